// The history database on a real engine: SQLite in a temporary folder, or
// (built as tallyglass_pg_tests) the PostgreSQL server named by
// TALLYGLASS_TEST_PG, which pg_server.sh starts.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <set>

#include "tallyglass/crawl/resume.h"
#include "tallyglass/db/history_db.h"
#include "tallyglass/db/query.h"

namespace tallyglass::db {
namespace {

HistoryRecord Row(std::int32_t id, const QString& title, std::int32_t trx, const QString& buyer = "alice",
                  std::int32_t day = 16000, std::int32_t list = 1999) {
  HistoryRecord r;
  r.nProductId = id;
  r.strTitle = title;
  r.nTrxPrice = trx;
  r.strBuyerName = buyer;
  r.nPrice = list;
  r.nBidTime = day;
  return r;
}

class HistoryDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(TG_ENGINE_POSTGRES)
    url_ = qEnvironmentVariable("TALLYGLASS_TEST_PG");
    if (url_.isEmpty()) {
      QString why = qEnvironmentVariable("TALLYGLASS_TEST_PG_SKIP");
      GTEST_SKIP() << (why.isEmpty()
                           ? "TALLYGLASS_TEST_PG is not set; run through tests/tallyglass/pg_server.sh"
                           : why.toStdString());
    }
    // Each test starts from an empty server.
    {
      HistoryDb fresh;
      ASSERT_TRUE(fresh.Open(tmp_.path(), url_)) << fresh.LastError().toStdString();
      QSqlQuery q(fresh.Database());
      ASSERT_TRUE(q.exec("DROP TABLE IF EXISTS \"History\""));
    }
#endif
    ASSERT_TRUE(tmp_.isValid());
    dataDir_ = tmp_.path() + "/data/Tallyglass";
  }

  bool Open(HistoryDb& db) { return db.Open(dataDir_, url_); }

  // The ids of the rows a result shows, in any order.
  static std::set<int> Ids(HistoryResultSet& rs) {
    QAbstractItemModel* m = rs.Model();
    while (m->canFetchMore({})) m->fetchMore({});
    int col = rs.FieldNames().indexOf("ProductID");
    std::set<int> ids;
    for (int r = 0; r < m->rowCount(); ++r) ids.insert(m->index(r, col).data().toInt());
    return ids;
  }

  std::set<int> Query(HistoryDb& db, const QueryInputs& in) {
    HistoryResultSet rs(&db);
    Statement s = BuildHistoryQuery(in, db.engine());
    EXPECT_TRUE(rs.Open(s)) << rs.LastError().toStdString() << " in " << s.sql.toStdString();
    return Ids(rs);
  }

  PriceStats Stats(HistoryDb& db, const QueryInputs& in) {
    HistoryResultSet rs(&db);
    EXPECT_TRUE(rs.Open(BuildHistoryQuery(in, db.engine()))) << rs.LastError().toStdString();
    PriceStats s;
    EXPECT_TRUE(rs.ComputeStatistics(&s)) << rs.LastError().toStdString();
    return s;
  }

  static void Add(HistoryDb& db, const std::vector<HistoryRecord>& rows) {
    HistoryResultSet rs(&db);
    for (const auto& r : rows) {
      bool stored = false;
      ASSERT_TRUE(rs.Append(r, &stored)) << rs.LastError().toStdString();
      ASSERT_TRUE(stored) << r.nProductId;
    }
  }

  QTemporaryDir tmp_;
  QString dataDir_;
  QString url_;
};

TEST_F(HistoryDbTest, FirstStartMakesFolderTableAndResumeFile) {
  HistoryDb db;
  ASSERT_TRUE(Open(db)) << db.LastError().toStdString();
  EXPECT_TRUE(QDir(dataDir_).exists());
  ASSERT_TRUE(crawl::EnsureResumeFile(dataDir_, crawl::kDeliveredResumeId));
  EXPECT_EQ(crawl::ReadResumeId(dataDir_), crawl::kDeliveredResumeId);

  HistoryResultSet rs(&db);
  ASSERT_TRUE(rs.OpenHistoryTable()) << rs.LastError().toStdString();
  EXPECT_EQ(rs.FieldNames(),
            (QStringList{"ProductID", "Title", "trxPrice", "trxBuyerName", "Price", "bidTime"}));
  EXPECT_EQ(rs.Model()->rowCount(), 0);
  EXPECT_EQ(rs.CurrentRow(), -1);

  // A later start keeps the rows and the id the crawl saved.
  Add(db, {Row(1234567, "手机", 99)});
  ASSERT_EQ(crawl::WriteResumeId(dataDir_, 1234567), crawl::SaveResult::Saved);
  rs.Close();
  db.Close();
  HistoryDb again;
  ASSERT_TRUE(Open(again)) << again.LastError().toStdString();
  ASSERT_TRUE(crawl::EnsureResumeFile(dataDir_, crawl::kDeliveredResumeId));
  EXPECT_EQ(crawl::ReadResumeId(dataDir_), 1234567);
  HistoryResultSet rs2(&again);
  ASSERT_TRUE(rs2.OpenHistoryTable());
  EXPECT_EQ(Ids(rs2), (std::set<int>{1234567}));
  EXPECT_EQ(rs2.CurrentRow(), 0);
}

TEST_F(HistoryDbTest, StoresOneRowPerAuction) {
  HistoryDb db;
  ASSERT_TRUE(Open(db)) << db.LastError().toStdString();
  HistoryResultSet rs(&db);
  bool stored = false;
  ASSERT_TRUE(rs.Append(Row(2000001, "第一次", 120, "alice"), &stored));
  EXPECT_TRUE(stored);
  // The same auction crawled again, after a crash or a rewound endID.dat.
  ASSERT_TRUE(rs.Append(Row(2000001, "第二次", 130, "bob"), &stored)) << rs.LastError().toStdString();
  EXPECT_FALSE(stored);

  ASSERT_TRUE(rs.OpenHistoryTable());
  ASSERT_EQ(rs.Model()->rowCount(), 1);
  EXPECT_EQ(rs.Collect("Title")->toString(), "第一次");
  EXPECT_EQ(rs.Collect("trxPrice")->toInt(), 120);
  EXPECT_EQ(rs.Collect("trxBuyerName")->toString(), "alice");
  EXPECT_EQ(rs.Collect("Price")->toInt(), 1999);
  EXPECT_EQ(rs.Collect("bidTime")->toInt(), 16000);
}

TEST_F(HistoryDbTest, KeywordsBuyerAndDays) {
  HistoryDb db;
  ASSERT_TRUE(Open(db)) << db.LastError().toStdString();
  Add(db, {Row(1, "Apple iPhone 手机 128G", 3000), Row(2, "手机壳 透明", 10), Row(3, "华为 手机", 2000),
           Row(4, "O'Neill 背包", 200), Row(5, "100% 纯棉 T恤", 50), Row(6, "a_b 测试", 1),
           Row(7, "axb 测试", 1), Row(8, "旧 手机", 500, "alice", 15985),
           Row(9, "新 手机", 600, "ALICEBOB", 15986), Row(10, "back\\slash", 1, "carol")});
  QueryInputs in;
  in.today = 16000;
  in.days = 15;

  in.include[0] = "手机";
  in.exclude[0] = "壳";
  EXPECT_EQ(Query(db, in), (std::set<int>{1, 3, 9})) << "day 15985 is outside 15 days counted with 16000";

  // Later fields of a row count only behind a filled first field.
  in.exclude = {"", "华为", "", ""};
  EXPECT_EQ(Query(db, in), (std::set<int>{1, 2, 3, 9}));
  in.exclude = {"壳", "华为", "", "新"};
  EXPECT_EQ(Query(db, in), (std::set<int>{1}));
  in.exclude = {};
  in.include = {"手机", "128", "apple", "G"};
  EXPECT_EQ(Query(db, in), (std::set<int>{1}));

  // ASCII letter case is ignored in titles and buyer names.
  in.include = {"IPHONE", "", "", ""};
  EXPECT_EQ(Query(db, in), (std::set<int>{1}));
  in.include = {};
  in.buyer = "AliCe";
  EXPECT_EQ(Query(db, in), (std::set<int>{1, 2, 3, 4, 5, 6, 7, 9}));
  in.buyer = "bob";
  EXPECT_EQ(Query(db, in), (std::set<int>{9}));
  in.buyer.clear();

  // Typed text cannot break the statement; the wildcards stay wildcards.
  in.include = {"O'Neill", "", "", ""};
  EXPECT_EQ(Query(db, in), (std::set<int>{4}));
  in.include = {"a_b", "", "", ""};
  EXPECT_EQ(Query(db, in), (std::set<int>{6, 7}));
  in.include = {"100%纯", "", "", ""};
  EXPECT_EQ(Query(db, in), (std::set<int>{5}));
  in.include = {"k\\s", "", "", ""};
  EXPECT_EQ(Query(db, in), (std::set<int>{10})) << "a backslash is an ordinary character";

  in.include = {"没有的词", "", "", ""};
  EXPECT_TRUE(Query(db, in).empty());
}

TEST_F(HistoryDbTest, PriceStatistics) {
  HistoryDb db;
  ASSERT_TRUE(Open(db)) << db.LastError().toStdString();
  Add(db, {Row(1, "单个 A", 120), Row(2, "两个 B", 100), Row(3, "两个 B", 101), Row(4, "贵 C", 40000),
           Row(5, "贵 C", 32767), Row(11, "很贵 D", 2000000000), Row(12, "很贵 D", 2000000000),
           Row(13, "很贵 D", 2000000001)});
  QueryInputs in;
  in.today = 16001;

  in.include[0] = "单个";
  PriceStats s = Stats(db, in);
  EXPECT_EQ(s.count, 1);
  EXPECT_EQ(s.max, 120);
  EXPECT_EQ(s.min, 120);
  EXPECT_EQ(s.avg, 120u);

  in.include[0] = "两个";
  s = Stats(db, in);
  EXPECT_EQ(s.max, 101);
  EXPECT_EQ(s.min, 100);
  EXPECT_EQ(s.avg, 100u) << "the average drops the fraction";

  // Above 32767 a sale stays positive.
  in.include[0] = "贵 C";
  s = Stats(db, in);
  EXPECT_EQ(s.max, 40000);
  EXPECT_EQ(s.min, 32767);
  EXPECT_EQ(s.avg, 36383u);

  // A sum beyond 32 bits.
  in.include[0] = "很贵";
  s = Stats(db, in);
  EXPECT_EQ(s.max, 2000000001);
  EXPECT_EQ(s.min, 2000000000);
  EXPECT_EQ(s.avg, 2000000000u);

  in.include[0] = "没有";
  s = Stats(db, in);
  EXPECT_EQ(s.count, 0);
  EXPECT_EQ(s.max, 0);
  EXPECT_EQ(s.min, 0);
  EXPECT_EQ(s.avg, 0u);
}

TEST_F(HistoryDbTest, CurrentRowIsSharedAndGoneAfterTheStatistics) {
  HistoryDb db;
  ASSERT_TRUE(Open(db)) << db.LastError().toStdString();
  Add(db, {Row(3000001, "甲 手机", 10), Row(3000002, "乙 手机", 20)});
  HistoryResultSet rs(&db);
  std::vector<int> seen;
  rs.onCurrentRowChanged = [&](int row) { seen.push_back(row); };
  QueryInputs in;
  in.today = 16001;
  in.include[0] = "手机";
  ASSERT_TRUE(rs.Open(BuildHistoryQuery(in, db.engine())));
  EXPECT_EQ(rs.FieldNames(), (QStringList{"ProductID", "Title", "trxPrice", "trxBuyerName", "Price"}));
  EXPECT_EQ(rs.CurrentRow(), 0);
  PriceStats s;
  ASSERT_TRUE(rs.ComputeStatistics(&s));
  EXPECT_EQ(rs.CurrentRow(), -1);
  EXPECT_EQ(seen, (std::vector<int>{0, -1}));
  EXPECT_FALSE(rs.Collect("ProductID").has_value());
  EXPECT_FALSE(rs.LastError().isEmpty());

  rs.SetCurrentRow(1);
  auto id = rs.Collect("ProductID");
  ASSERT_TRUE(id.has_value());
  int other = rs.Model()->index(0, 0).data().toInt();
  EXPECT_EQ(std::set<int>({id->toInt(), other}), (std::set<int>{3000001, 3000002}));
  EXPECT_FALSE(rs.Collect("bidTime").has_value()) << "a query holds five columns";
  rs.SetCurrentRow(2);
  EXPECT_EQ(rs.CurrentRow(), -1) << "no row past the last";
}

TEST_F(HistoryDbTest, RequeryShowsAppendedRows) {
  HistoryDb db;
  ASSERT_TRUE(Open(db)) << db.LastError().toStdString();
  HistoryResultSet rs(&db);
  ASSERT_TRUE(rs.OpenHistoryTable());
  ASSERT_TRUE(rs.Append(Row(2000005, "新来的", 5)));
  ASSERT_TRUE(rs.Requery());
  EXPECT_EQ(Ids(rs), (std::set<int>{2000005}));
}

TEST_F(HistoryDbTest, BrokenStatementIsReportedNotThrown) {
  HistoryDb db;
  ASSERT_TRUE(Open(db)) << db.LastError().toStdString();
  HistoryResultSet rs(&db);
  EXPECT_FALSE(rs.Open({"SELECT nosuchcolumn FROM History", {}}));
  EXPECT_FALSE(rs.LastError().isEmpty());
  EXPECT_FALSE(rs.IsOpen());
  PriceStats s;
  EXPECT_FALSE(rs.ComputeStatistics(&s));
}

#if defined(TG_ENGINE_SQLITE)

TEST_F(HistoryDbTest, FileThatIsNoDatabaseIsAConnectionFailure) {
  ASSERT_TRUE(QDir().mkpath(dataDir_));
  QFile f(dataDir_ + "/" + kDatabaseFileName);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QByteArray(4096, 'x'));
  f.close();
  HistoryDb db;
  EXPECT_FALSE(Open(db));
  EXPECT_TRUE(db.LastError().contains("not a database")) << db.LastError().toStdString();
  EXPECT_FALSE(db.IsOpen());
  HistoryResultSet rs(&db);
  EXPECT_FALSE(rs.OpenHistoryTable());
  EXPECT_FALSE(rs.Append(Row(1, "x", 1)));
  // The file is left for the user to look at.
  EXPECT_EQ(QFile(dataDir_ + "/" + kDatabaseFileName).size(), 4096);
}

TEST_F(HistoryDbTest, FolderThatCannotBeMadeIsAConnectionFailure) {
  QFile blocker(tmp_.path() + "/plainfile");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  HistoryDb db;
  EXPECT_FALSE(db.Open(tmp_.path() + "/plainfile/Tallyglass", {}));
  EXPECT_TRUE(db.LastError().contains("plainfile")) << db.LastError().toStdString();
}

TEST_F(HistoryDbTest, TableMadeElsewhereGetsTheKey) {
  ASSERT_TRUE(QDir().mkpath(dataDir_));
  {
    QSqlDatabase raw = QSqlDatabase::addDatabase("QSQLITE", "raw");
    raw.setDatabaseName(dataDir_ + "/" + kDatabaseFileName);
    ASSERT_TRUE(raw.open());
    QSqlQuery q(raw);
    ASSERT_TRUE(
        q.exec("CREATE TABLE History (ProductID INTEGER, Title TEXT, trxPrice INTEGER, trxBuyerName TEXT, "
               "Price INTEGER, bidTime INTEGER, Note TEXT)"));
    raw.close();
  }
  QSqlDatabase::removeDatabase("raw");
  HistoryDb db;
  ASSERT_TRUE(Open(db)) << db.LastError().toStdString();
  HistoryResultSet rs(&db);
  bool stored = true;
  ASSERT_TRUE(rs.Append(Row(7, "a", 1)));
  ASSERT_TRUE(rs.Append(Row(7, "b", 2), &stored));
  EXPECT_FALSE(stored);
  ASSERT_TRUE(rs.OpenHistoryTable());
  EXPECT_EQ(rs.Model()->rowCount(), 1);
  EXPECT_EQ(rs.FieldNames().size(), 7) << "every column of the table shows";
}

TEST(PgUrlTest, ReadsTheAddress) {
  auto a = ParsePgUrl("postgresql://tg:s%40cret@db.example:5433/history?sslmode=require");
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->host, "db.example");
  EXPECT_EQ(a->port, 5433);
  EXPECT_EQ(a->user, "tg");
  EXPECT_EQ(a->password, "s@cret");
  EXPECT_EQ(a->database, "history");
  EXPECT_EQ(a->options, "sslmode=require;connect_timeout=10");

  a = ParsePgUrl("postgres:///history?host=/run/postgresql&connect_timeout=3");
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->host, "/run/postgresql");
  EXPECT_EQ(a->port, -1);
  EXPECT_EQ(a->options, "connect_timeout=3");

  EXPECT_FALSE(ParsePgUrl("mysql://x/y").has_value());
  EXPECT_FALSE(ParsePgUrl("/home/u/history.sqlite").has_value());
  EXPECT_FALSE(ParsePgUrl("postgresql://h/db?options=a%3Bb").has_value())
      << "';' would split the driver options";

  HistoryDb db;
  QTemporaryDir tmp;
  EXPECT_FALSE(db.Open(tmp.path(), "mysql://x/y"));
  EXPECT_TRUE(db.LastError().contains("TALLYGLASS_DATABASE"));
}

TEST(QueryStatementTest, ConditionsInOrderWithBoundText) {
  QueryInputs in;
  in.today = 16000;
  in.days = 15;
  in.include[0] = "手机";
  in.exclude[0] = "壳";
  Statement s = BuildHistoryQuery(in, Engine::Sqlite);
  EXPECT_EQ(
      s.sql,
      "SELECT ProductID,Title,trxPrice,trxBuyerName,Price FROM History WHERE Title like '%' || ? || '%' AND "
      "Title not like '%' || ? || '%' AND bidTime > 15985");
  EXPECT_EQ(s.params, (QVariantList{"手机", "壳"}));

  in = {};
  in.today = 16000;
  in.buyer = "abc";
  s = BuildHistoryQuery(in, Engine::Sqlite);
  EXPECT_TRUE(s.sql.endsWith(" FROM History WHERE trxBuyerName like '%' || ? || '%' AND bidTime > 15985"))
      << s.sql.toStdString();
  EXPECT_EQ(s.params, (QVariantList{"abc"}));

  in = {};
  in.today = 20000;
  in.days = 5000;
  in.include = {"a", "b", "c", "d"};
  in.exclude = {"", "x", "", ""};
  in.buyer = "o'k";
  s = BuildHistoryQuery(in, Engine::Sqlite);
  EXPECT_EQ(
      s.sql,
      "SELECT ProductID,Title,trxPrice,trxBuyerName,Price FROM History WHERE Title like '%' || ? || '%' AND "
      "Title like '%' || ? || '%' AND Title like '%' || ? || '%' AND Title like '%' || ? || '%' AND "
      "trxBuyerName like '%' || ? || '%' AND bidTime > 15000");
  EXPECT_EQ(s.params, (QVariantList{"a", "b", "c", "d", "o'k"}));
  EXPECT_FALSE(s.sql.contains("o'k"));

  in = {};
  in.include = {"", "only second", "", ""};
  EXPECT_FALSE(HasSearchCondition(in));
  in.exclude[0] = "x";
  EXPECT_TRUE(HasSearchCondition(in));

  in = {};
  in.today = 16000;
  in.include[0] = "k";
  in.exclude[0] = "e";
  s = BuildHistoryQuery(in, Engine::Postgres);
  EXPECT_EQ(
      s.sql,
      "SELECT \"ProductID\",\"Title\",\"trxPrice\",\"trxBuyerName\",\"Price\" FROM \"History\" WHERE "
      "\"Title\" "
      "ilike '%' || ? || '%' ESCAPE '' AND \"Title\" not ilike '%' || ? || '%' ESCAPE '' AND \"bidTime\" > "
      "15985");
}

TEST(PriceStatsTest, NegativeGarbageDoesNotWrapTheAverage) {
  PriceStatsAccumulator acc;
  acc.Add(-5);
  acc.Add(1);
  PriceStats s = acc.Result();
  EXPECT_EQ(s.min, -5);
  EXPECT_EQ(s.max, 1);
  EXPECT_EQ(s.avg, 0u);
}

#endif

}  // namespace
}  // namespace tallyglass::db
