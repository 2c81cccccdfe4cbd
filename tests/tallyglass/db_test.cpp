// The history database on a real engine: SQLite in a temporary folder, or
// (built as tallyglass_pg_tests) the PostgreSQL server named by
// TALLYGLASS_TEST_PG, which pg_server.sh starts.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "tallyglass/db/history_db.h"
#include "tallyglass/db/keyword_facts.h"
#include "tallyglass/db/keyword_index.h"
#include "tallyglass/db/keyword_posts.h"
#include "tallyglass/db/query.h"
#include "tallyglass/db/query_controller.h"
#include "tallyglass/db/rows_model.h"

namespace tallyglass::db {
namespace {

// Turns the event loop until `done` holds, as the window would; false if it
// never does. The limit is only for a hung worker.
bool PumpUntil(const std::function<bool()>& done, int limitMs = 60000) {
  for (QDeadlineTimer d(limitMs); !done();) {
    if (d.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
  }
  return true;
}

// Reads every page into the grid's model, as scrolling to the end would.
void FetchAll(HistoryResultSet& rs) {
  QAbstractItemModel* m = rs.Model();
  PumpUntil([&] {
    if (m->canFetchMore({})) m->fetchMore({});
    return !m->canFetchMore({}) && !rs.Fetching();
  });
}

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

// Opens `rs` on `s` (none: the whole table); its first page arrives as the
// window's would, through the event loop.
bool Opened(HistoryResultSet& rs, const std::optional<Statement>& s = std::nullopt) {
  std::optional<bool> result;
  auto done = [&](bool ok) { result = ok; };
  s ? rs.Open(*s, done) : rs.OpenHistoryTable(done);
  PumpUntil([&] { return result.has_value(); });
  return result.value_or(false);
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

  // The ids of the rows a result shows, in the grid's order, after the grid
  // has read every page.
  static std::vector<int> RowIds(HistoryResultSet& rs) {
    QAbstractItemModel* m = rs.Model();
    FetchAll(rs);
    int col = rs.FieldNames().indexOf("ProductID");
    std::vector<int> ids;
    for (int r = 0; r < m->rowCount(); ++r) ids.push_back(m->index(r, col).data().toInt());
    return ids;
  }
  static std::set<int> Ids(HistoryResultSet& rs) {
    std::vector<int> ids = RowIds(rs);
    return {ids.begin(), ids.end()};
  }

  std::set<int> Query(HistoryDb& db, const QueryInputs& in) {
    HistoryResultSet rs(&db);
    Statement s = BuildHistoryQuery(in, db.engine());
    EXPECT_TRUE(Opened(rs, s)) << rs.LastError().toStdString() << " in " << s.sql.toStdString();
    return Ids(rs);
  }

  PriceStats Stats(HistoryDb& db, const QueryInputs& in) {
    HistoryResultSet rs(&db);
    EXPECT_TRUE(Opened(rs, BuildHistoryQuery(in, db.engine()))) << rs.LastError().toStdString();
    PriceStats s;
    EXPECT_TRUE(rs.ComputeStatistics(&s)) << rs.LastError().toStdString();
    return s;
  }

  static void Add(HistoryDb& db, const std::vector<HistoryRecord>& rows) {
    HistoryResultSet rs(&db);
    // One transaction: hundreds of rows need no commit each.
    db.Database().transaction();
    for (const auto& r : rows) {
      bool stored = false;
      ASSERT_TRUE(rs.Append(r, &stored)) << rs.LastError().toStdString();
      ASSERT_TRUE(stored) << r.nProductId;
    }
    ASSERT_TRUE(db.Database().commit());
  }

  QTemporaryDir tmp_;
  QString dataDir_;
  QString url_;
};

TEST_F(HistoryDbTest, FirstStartMakesTheTableALaterStartKeepsIt) {
  HistoryDb db;
  ASSERT_TRUE(Open(db)) << db.LastError().toStdString();
  EXPECT_TRUE(QDir(dataDir_).exists()) << "the folder holds endID.dat whatever the engine";
  HistoryResultSet rs(&db);
  ASSERT_TRUE(Opened(rs)) << rs.LastError().toStdString();
  EXPECT_EQ(rs.FieldNames(),
            (QStringList{"ProductID", "Title", "trxPrice", "trxBuyerName", "Price", "bidTime"}));
  EXPECT_EQ(rs.Model()->rowCount(), 0);

  Add(db, {Row(1234567, "手机", 99)});
  rs.Close();
  db.Close();
  HistoryDb again;
  ASSERT_TRUE(Open(again)) << again.LastError().toStdString();
  HistoryResultSet rs2(&again);
  ASSERT_TRUE(Opened(rs2));
  EXPECT_EQ(Ids(rs2), (std::set<int>{1234567}));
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

  ASSERT_TRUE(Opened(rs));
  ASSERT_EQ(rs.Model()->rowCount(), 1);
  EXPECT_EQ(rs.Collect("Title")->toString(), "第一次");
  EXPECT_EQ(rs.Collect("trxPrice")->toInt(), 120);
  EXPECT_EQ(rs.Collect("trxBuyerName")->toString(), "alice");
  EXPECT_EQ(rs.Collect("Price")->toInt(), 1999);
  EXPECT_EQ(rs.Collect("bidTime")->toInt(), 16000);
}

TEST_F(HistoryDbTest, BatchThatFailsKeepsTheRowsBeforeTheFailingRow) {
  HistoryDb db;
  ASSERT_TRUE(Open(db)) << db.LastError().toStdString();
  QSqlQuery q(db.Database());
  // The database refuses auction 3 (a full disk, say).
  if (db.engine() == Engine::Postgres) {
    ASSERT_TRUE(q.exec("ALTER TABLE \"History\" ADD CONSTRAINT no3 CHECK (\"ProductID\" <> 3)"));
  } else {
    ASSERT_TRUE(
        q.exec("CREATE TRIGGER no3 BEFORE INSERT ON History WHEN NEW.ProductID = 3 "
               "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
  }
  const struct {
    std::vector<int> ids;
    bool ok;
    std::size_t saved;
  } batches[] = {
      {{1, 2}, true, 2},
      {{2, 6}, true, 2},  // 2 again: kept once
      {{4, 3, 5}, false, 1},
  };
  for (const auto& b : batches) {
    std::vector<HistoryRecord> rows;
    for (int id : b.ids) rows.push_back(Row(id, "拍品", 100, "u"));
    std::size_t saved = 99;
    QString error;
    EXPECT_EQ(AppendBatch(&db, rows, &saved, &error), b.ok) << error.toStdString();
    EXPECT_EQ(saved, b.saved);
    EXPECT_EQ(error.isEmpty(), b.ok) << error.toStdString();
  }
  HistoryResultSet rs(&db);
  ASSERT_TRUE(Opened(rs));
  EXPECT_EQ(Ids(rs), (std::set<int>{1, 2, 4, 6}));
  QString error;
  EXPECT_EQ(LargestProductId(&db, &error), 6);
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

// An existing history gets its keyword index on a worker while queries
// answer by the scan (a history from before the index, or with an index of
// an older layout beside it); afterwards, and for rows the walk adds, the
// window's query shows the scan's rows and statistics for any keyword,
// whether the index alone answers or the rows are read.
TEST_F(HistoryDbTest, KeywordIndexAnswersAsTheScanOnRandomKeywords) {
  const QStringList alphabet = {"手", "机", "壳", "古", "琴", "a", "B", "b", "%", "_", " ", "Ä", "ä", "'"};
  // Keywords of each kind the index treats apart: one to three characters
  // (answered from the index alone, in any ASCII case but not other
  // cases), longer ones and wildcards (the rows are read), with and without
  // an exclude keyword or a buyer name.
  struct Fixed {
    QString include0, include1, exclude, buyer;
  };
  const Fixed fixed[] = {
      {"琴", "", "", ""},      {"古琴", "", "", ""},    {"A", "", "", ""},      {"b", "", "", ""},
      {"Ä", "", "", ""},       {"古", "a", "", ""},     {"手机壳", "", "", ""}, {"a b", "", "", ""},
      {"%", "", "", ""},       {"_琴", "", "", ""},     {"琴", "", "古", ""},   {"b", "", "", "a"},
      {"手机", "", "壳", "B"}, {"手机壳a", "", "", ""}, {"k", "", "", ""},
  };
  std::mt19937 rng(20);
  auto text = [&](int lo, int hi) {
    QString t;
    for (int n = lo + static_cast<int>(rng() % (hi - lo + 1)); n > 0; --n)
      t += alphabet[rng() % alphabet.size()];
    return t;
  };
  auto rows = [&](int first, int n, int step) {
    std::vector<HistoryRecord> r;
    for (int i = 0; i < n; ++i)
      r.push_back(Row(first + i * step, text(0, 20), 1 + static_cast<int>(rng() % 900), text(1, 4),
                      15990 + static_cast<int>(rng() % 20)));
    return r;
  };
  enum class Before { NoIndex, OlderIndex };
  for (Before before : {Before::NoIndex, Before::OlderIndex}) {
    SCOPED_TRACE(before == Before::NoIndex ? "no index before" : "an index of an older layout before");
#if defined(TG_ENGINE_POSTGRES)
    if (before != Before::NoIndex) continue;  // the server keeps its index itself
#endif
    dataDir_ = tmp_.path() + QStringLiteral("/history-%1").arg(static_cast<int>(before));
    {
      HistoryDb db;
      ASSERT_TRUE(Open(db)) << db.LastError().toStdString();
      Add(db, rows(1000, 700, 2));
#if !defined(TG_ENGINE_POSTGRES)
      QSqlQuery q(db.Database());
      if (before == Before::NoIndex) {
        // None of it is indexed.
        ASSERT_TRUE(q.exec("DROP TABLE HistoryKeywords"));
        ASSERT_TRUE(q.exec("DROP TABLE HistoryKeywordState"));
        ASSERT_TRUE(q.exec("DROP TABLE HistoryKeywordPacks"));
      } else {
        // As an index with a row of facts per row left it.
        ASSERT_TRUE(q.exec("UPDATE HistoryKeywordState SET layout = 3"));
        ASSERT_TRUE(q.exec("DROP TABLE HistoryKeywordPacks"));
        ASSERT_TRUE(
            q.exec("CREATE TABLE HistoryKeywordFacts (ProductID INTEGER PRIMARY KEY, trxPrice, bidTime)"));
      }
#endif
    }
    HistoryDb db;
    ASSERT_TRUE(Open(db)) << db.LastError().toStdString();
    // The scan's rows, and the statistics counted from them.
    auto scan = [&](const QueryInputs& in, PriceStats* stats) {
      const Statement s = BuildHistoryQuery(in, db.engine());
      QSqlQuery q(db.Database());
      EXPECT_TRUE(q.prepare(s.sql));
      for (const QVariant& v : s.params) q.addBindValue(v);
      EXPECT_TRUE(q.exec()) << s.sql.toStdString();
      std::vector<int> ids;
      std::vector<std::int64_t> prices;
      while (q.next()) {
        ids.push_back(q.value(0).toInt());
        prices.push_back(q.value(2).toLongLong());
      }
      std::sort(ids.begin(), ids.end());
      std::sort(prices.begin(), prices.end());
      *stats = {};
      stats->count = static_cast<std::int64_t>(prices.size());
      if (!prices.empty()) {
        const std::int64_t n = stats->count;
        stats->max = static_cast<std::int32_t>(prices.back());
        stats->min = static_cast<std::int32_t>(prices.front());
        std::int64_t sum = 0;
        for (std::int64_t p : prices) sum += p;
        stats->avg = static_cast<std::uint32_t>(sum / n);
        stats->median = static_cast<std::int32_t>((prices[(n - 1) / 2] + prices[n / 2]) / 2);
      }
      return ids;
    };
    auto check = [&](const QueryInputs& in) {
      SCOPED_TRACE(in.include[0].toStdString() + " / " + in.include[1].toStdString() + " -" +
                   in.exclude[0].toStdString() + " buyer " + in.buyer.toStdString() + " days " +
                   std::to_string(in.days));
      PriceStats expected;
      const std::vector<int> ids = scan(in, &expected);
      // As the window asks: the first page with the statistics, then the
      // grid's further pages.
      HistoryResultSet rs(&db);
      std::optional<HistoryResultSet::Finished> got;
      rs.Start(BuildHistoryQuery(in, db.engine()), [&](const HistoryResultSet::Finished& f) { got = f; });
      PumpUntil([&] { return got.has_value(); });
      ASSERT_TRUE(got && got->ok) << (got ? got->error.toStdString() : "no answer");
      ASSERT_EQ(RowIds(rs), ids);
      auto figures = [](const PriceStats& s) { return std::tuple(s.count, s.max, s.min, s.avg, s.median); };
      ASSERT_EQ(figures(got->stats), figures(expected));
      PriceStats engine;
      ASSERT_TRUE(rs.ComputeStatistics(&engine)) << rs.LastError().toStdString();
      ASSERT_EQ(figures(engine), figures(expected));
    };
    auto compare = [&](int n) {
      for (const Fixed& f : fixed) {
        for (int days : {5000, 10}) {
          QueryInputs in;
          in.today = 16010;
          in.days = days;
          in.include[0] = f.include0;
          in.include[1] = f.include1;
          in.exclude[0] = f.exclude;
          in.buyer = f.buyer;
          check(in);
        }
      }
      for (int i = 0; i < n; ++i) {
        QueryInputs in;
        in.today = 16010;
        in.days = rng() % 2 ? 5000 : 10;
        for (std::size_t k = 0, m = 1 + rng() % 2; k < m; ++k) in.include[k] = text(1, 5);
        if (rng() % 3 == 0) in.exclude[0] = text(1, 2);
        if (rng() % 5 == 0) in.buyer = text(1, 1);
        check(in);
      }
    };
    EXPECT_FALSE(KeywordIndexReady(db.Database(), db.engine()));
    compare(10);  // by the scan

    IndexBuilder builder(db);
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
    bool finished = false, built = false;
    QString damage;
    builder.Start({[&](const QString& d) { damage = d; },
                   [&](std::int64_t done, std::int64_t total) { progress.emplace_back(done, total); },
                   [&](bool ok, const QString& error) {
                     finished = true;
                     built = ok;
                     EXPECT_TRUE(ok) << error.toStdString();
                   }});
    PumpUntil([&] { return finished; }, 120000);
    ASSERT_TRUE(built);
    EXPECT_TRUE(damage.isEmpty()) << damage.toStdString();
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().first, progress.back().second) << "the progress ends at the whole";
    ASSERT_TRUE(KeywordIndexReady(db.Database(), db.engine()));
    compare(100);

    // The walk's rows are in the index as soon as they are stored, in
    // whatever order they come.
    std::vector<HistoryRecord> walked = rows(1001, 300, 2), later = rows(5000, 100, 1);
    walked.insert(walked.end(), later.begin(), later.end());
    std::shuffle(walked.begin(), walked.end(), rng);
    Add(db, walked);
    compare(100);
#if defined(TG_ENGINE_POSTGRES)
    // Another client's writes count at once, and still after the worker has
    // moved them into the lists; so does a title with U+212A KELVIN SIGN,
    // which a server's lower() may fold to 'k'.
    QSqlQuery other(db.Database());
    ASSERT_TRUE(other.exec("UPDATE \"History\" SET \"Title\" = '古琴 A' WHERE \"ProductID\" % 7 = 0"));
    ASSERT_TRUE(other.exec("DELETE FROM \"History\" WHERE \"ProductID\" % 11 = 0"));
    ASSERT_TRUE(other.exec("INSERT INTO \"History\" VALUES (9000, '\u212A琴 ab', 5, 'x', 6, 16005)"));
    compare(30);
    std::int64_t moved = 0;
    QString error;
    do {
      ASSERT_TRUE(MergePgFresh(db.Database(), 64, &moved, &error)) << error.toStdString();
    } while (moved > 0);
    compare(30);
#endif
  }
}

TEST_F(HistoryDbTest, PriceStatisticsAtFullWidth) {
  HistoryDb db;
  ASSERT_TRUE(Open(db)) << db.LastError().toStdString();
  Add(db, {Row(2, "两个 B", 100), Row(3, "两个 B", 101), Row(11, "很贵 D", 2000000000),
           Row(12, "很贵 D", 2000000000), Row(13, "很贵 D", 2000000001)});
  QueryInputs in;
  in.today = 16001;
  in.include[0] = "两个";
  PriceStats s = Stats(db, in);
  EXPECT_EQ(s.count, 2);
  EXPECT_EQ(s.max, 101);
  EXPECT_EQ(s.min, 100);
  EXPECT_EQ(s.avg, 100u) << "the average drops the fraction";

  // A sum beyond 32 bits.
  in.include[0] = "很贵";
  s = Stats(db, in);
  EXPECT_EQ(s.max, 2000000001);
  EXPECT_EQ(s.min, 2000000000);
  EXPECT_EQ(s.avg, 2000000000u);
}

TEST_F(HistoryDbTest, StatisticsEqualTheRows) {
  HistoryDb db;
  ASSERT_TRUE(Open(db)) << db.LastError().toStdString();
  Add(db, {Row(1, "奇数 A", 130), Row(2, "奇数 A", 100), Row(3, "奇数 A", 120), Row(4, "偶数 B", 300),
           Row(5, "偶数 B", 100), Row(6, "偶数 B", 1000), Row(7, "偶数 B", 200), Row(8, "相同 C", 5),
           Row(9, "相同 C", 5), Row(10, "相同 C", 6), Row(11, "相同 C", 5), Row(12, "两件 D", 100),
           Row(13, "两件 D", 101), Row(14, "贵重 E", 40000), Row(15, "贵重 E", 39999)});
  struct Case {
    const char* keyword;
    std::vector<int> ids;
    std::int32_t max, min;
    std::uint32_t avg;
    std::int32_t median;
  };
  const Case cases[] = {
      {"奇数", {1, 2, 3}, 130, 100, 116, 120},      // odd count: the middle price
      {"偶数", {4, 5, 6, 7}, 1000, 100, 400, 250},  // even: the mean of the two middle prices
      {"相同", {8, 9, 10, 11}, 6, 5, 5, 5},
      {"两件", {12, 13}, 101, 100, 100, 100},  // the average and the median drop the fraction
      {"贵重", {14, 15}, 40000, 39999, 39999, 39999},
      {"没有", {}, 0, 0, 0, 0},
  };
  // One controller for every query, as the window has: each shows only its
  // own rows.
  QueryController query(&db);
  for (const Case& c : cases) {
    QueryInputs in;
    in.today = 16001;
    in.include[0] = c.keyword;
    std::optional<bool> finished;
    QMetaObject::Connection k =
        QObject::connect(&query, &QueryController::queryFinished, [&](bool ok) { finished = ok; });
    ASSERT_EQ(query.Run(in), "");
    EXPECT_EQ(query.state(), QueryController::State::Running);
    PumpUntil([&] { return finished.has_value(); });
    QObject::disconnect(k);
    ASSERT_TRUE(finished.value_or(false)) << query.error().toStdString();
    EXPECT_EQ(query.state(), QueryController::State::Queried);
    HistoryResultSet& rs = query.results();
    EXPECT_EQ(RowIds(rs), c.ids) << c.keyword;
    EXPECT_EQ(rs.FieldNames().size(), 5) << "an empty result still has its headings";
    const PriceStats& got = query.stats();
    EXPECT_EQ(got.count, static_cast<std::int64_t>(c.ids.size())) << c.keyword;
    EXPECT_EQ(std::tuple(got.max, got.min, got.avg, got.median), std::tuple(c.max, c.min, c.avg, c.median))
        << c.keyword;
    // The engine counts a result beyond the first page: the same figures.
    PriceStats engine;
    ASSERT_TRUE(rs.ComputeStatistics(&engine)) << rs.LastError().toStdString();
    EXPECT_EQ(std::tuple(engine.count, engine.max, engine.min, engine.avg, engine.median),
              std::tuple(got.count, got.max, got.min, got.avg, got.median))
        << c.keyword;
  }
}

TEST_F(HistoryDbTest, GridReadsPageByPageEveryRowOnce) {
  HistoryDb db;
  ASSERT_TRUE(Open(db)) << db.LastError().toStdString();
  // Stored out of id order, one a day over 2000 days; every third one is a
  // 手机. Both queries below take more than one page.
  std::vector<HistoryRecord> rows;
  std::vector<int> all, phones, recent;
  for (int i = 0; i < 2000; ++i) {
    const int id = 3000000 + (i * 7919) % 2000;
    const bool phone = id % 3 == 0;
    rows.push_back(Row(id, phone ? "手机" : "耳机", 100 + i, "alice", 15000 + i));
    all.push_back(id);
    if (phone) phones.push_back(id);
    if (i >= 2000 - 450) recent.push_back(id);
  }
  Add(db, rows);
  for (auto* v : {&all, &phones, &recent}) std::sort(v->begin(), v->end());

  HistoryResultSet rs(&db);
  ASSERT_TRUE(Opened(rs)) << rs.LastError().toStdString();
  EXPECT_LT(rs.Model()->rowCount(), 2000) << "the whole table is never read at once";
  EXPECT_TRUE(rs.Model()->canFetchMore({}));
  EXPECT_EQ(RowIds(rs), all);

  // Most of the table (read by a scan) and its last 450 days (through the
  // bidTime index).
  struct Case {
    int days;
    const char* keyword;
    const std::vector<int>& ids;
  };
  for (const Case& c : {Case{5000, "手机", phones}, Case{450, "机", recent}}) {
    QueryInputs in;
    in.today = 16999;
    in.days = c.days;
    in.include[0] = c.keyword;
    ASSERT_TRUE(Opened(rs, BuildHistoryQuery(in, db.engine()))) << rs.LastError().toStdString();
    EXPECT_EQ(RowIds(rs), c.ids) << c.days << " days";
  }
}

// Scrolling through a long result keeps only a window of whole rows; a
// block scrolled back to is read again, with the same rows.
TEST_F(HistoryDbTest, GridKeepsAWindowOfRowsAndReadsBlocksAgain) {
  HistoryDb db;
  ASSERT_TRUE(Open(db)) << db.LastError().toStdString();
  constexpr int kRows = HistoryRowsModel::kBlockRows * (HistoryRowsModel::kKeptBlocks + 6) + 17;
  std::vector<HistoryRecord> rows;
  for (int i = 0; i < kRows; ++i) rows.push_back(Row(4000000 + i, "耳机", 100 + i % 50));
  Add(db, rows);
  HistoryResultSet rs(&db);
  ASSERT_TRUE(Opened(rs)) << rs.LastError().toStdString();
  auto* m = static_cast<HistoryRowsModel*>(rs.Model());
  FetchAll(rs);
  ASSERT_EQ(m->rowCount(), kRows);
  EXPECT_LE(m->BlocksHeld(), static_cast<std::size_t>(HistoryRowsModel::kKeptBlocks + 1));
  const int col = rs.FieldNames().indexOf("ProductID");
  auto idAt = [&](int row) {
    PumpUntil([&] { return !m->index(row, col).data().isNull(); });
    return m->index(row, col).data().toInt();
  };
  for (int row : {kRows - 1, 5, HistoryRowsModel::kBlockRows * 3 + 1, kRows - 2})
    EXPECT_EQ(idAt(row), 4000000 + row);
  EXPECT_LE(m->BlocksHeld(), static_cast<std::size_t>(HistoryRowsModel::kKeptBlocks + 1));
}

TEST_F(HistoryDbTest, ANewQueryCancelsTheOneRunning) {
  HistoryDb db;
  ASSERT_TRUE(Open(db)) << db.LastError().toStdString();
  Add(db, {Row(1, "手机", 10), Row(2, "耳机", 20)});
  // A statement that would run for hours.
  Statement endless;
#if defined(TG_ENGINE_POSTGRES)
  endless.sql = "SELECT 1 AS \"ProductID\", 1 AS \"trxPrice\" FROM pg_sleep(3600)";
#else
  endless.sql =
      "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 100000000000) "
      "SELECT n AS ProductID, n AS trxPrice FROM c";
#endif
  HistoryResultSet rs(&db);
  bool endlessFinished = false;
  rs.Start(endless, [&](const HistoryResultSet::Finished&) { endlessFinished = true; });
  QCoreApplication::processEvents(QEventLoop::AllEvents, 200);

  QueryInputs in;
  in.today = 16001;
  in.include[0] = "耳机";
  HistoryResultSet::Finished got;
  bool finished = false;
  rs.Start(BuildHistoryQuery(in, db.engine()), [&](const HistoryResultSet::Finished& f) {
    got = f;
    finished = true;
  });
  PumpUntil([&] { return finished; });
  ASSERT_TRUE(finished) << "the first statement was not stopped";
  EXPECT_TRUE(got.ok) << got.error.toStdString();
  EXPECT_FALSE(endlessFinished) << "a cancelled query reports nothing";
  EXPECT_EQ(RowIds(rs), std::vector<int>{2});
  EXPECT_EQ(got.stats.count, 1);
}

#if defined(TG_ENGINE_POSTGRES)

TEST_F(HistoryDbTest, AServerGoneIsNamedInTheQuerysError) {
  HistoryDb db;
  ASSERT_TRUE(Open(db)) << db.LastError().toStdString();
  Add(db, {Row(1, "手机", 10)});
  QueryInputs in;
  in.today = 16001;
  in.include[0] = "手机";
  HistoryResultSet rs(&db);
  std::optional<HistoryResultSet::Finished> got;
  auto start = [&] {
    got.reset();
    rs.Start(BuildHistoryQuery(in, db.engine()), [&](const HistoryResultSet::Finished& f) { got = f; });
    PumpUntil([&] { return got.has_value(); });
  };
  start();
  ASSERT_TRUE(got && got->ok) << (got ? got->error.toStdString() : "no answer");
  // As when the server goes away: every other connection to it ends.
  {
    HistoryDb other;
    ASSERT_TRUE(other.Open(tmp_.path() + "/other", url_)) << other.LastError().toStdString();
    QSqlQuery q(other.Database());
    ASSERT_TRUE(
        q.exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE pid <> pg_backend_pid() "
               "AND datname = current_database()"));
  }
  start();
  ASSERT_TRUE(got.has_value());
  EXPECT_FALSE(got->ok);
  EXPECT_FALSE(got->error.trimmed().isEmpty()) << "the error names no cause";
}

#endif

#if defined(TG_ENGINE_SQLITE)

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
  ASSERT_TRUE(rs.Append(Row(7, "a", 1))) << rs.LastError().toStdString();
  ASSERT_TRUE(rs.Append(Row(7, "b", 2), &stored)) << rs.LastError().toStdString();
  EXPECT_FALSE(stored);
  ASSERT_TRUE(Opened(rs));
  EXPECT_EQ(rs.Model()->rowCount(), 1);
  EXPECT_EQ(rs.FieldNames().size(), 7) << "every column of the table shows";
}

// The packed prices and days of the keyword index: whatever order the rows
// arrive in (the walk's own, a builder's chunks, a row stored twice), each
// keeps the facts it was first stored with, NULLs and extremes included,
// and a reader finds exactly those, the day compared as the engine compares
// bidTime.
TEST(KeywordFactsTest, EveryRowKeepsItsFactsWhateverOrderItArrivesIn) {
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &h), SQLITE_OK);
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> close(h, &sqlite3_close);
  ASSERT_EQ(sqlite3_exec(h, kPacksTableSql, nullptr, nullptr, nullptr), SQLITE_OK);

  // bidTime as stored against "bidTime > n", for each type a hand-edited
  // file may hold.
  const char* values[] = {"NULL", "5", "5.0", "5.3", "-2.5", "'abc'", "x'00'", "1e300", "-1e300"};
  ASSERT_EQ(sqlite3_exec(
                h, "CREATE TABLE History (ProductID INTEGER PRIMARY KEY, trxPrice INTEGER, bidTime INTEGER)",
                nullptr, nullptr, nullptr),
            SQLITE_OK);
  for (const char* v : values)
    ASSERT_EQ(sqlite3_exec(
                  h, (std::string("INSERT INTO History (trxPrice, bidTime) VALUES (2, ") + v + ")").c_str(),
                  nullptr, nullptr, nullptr),
              SQLITE_OK);
  std::vector<KeywordFact> read;
  std::string error;
  ASSERT_TRUE(ReadFacts(h, "ORDER BY ProductID", &read, &error)) << error;
  ASSERT_EQ(read.size(), std::size(values));
  for (const KeywordFact& f : read) {
    for (long long n : {-3LL, 4LL, 5LL, 6LL, 2147483647LL}) {
      sqlite3_stmt* cmp = nullptr;
      const std::string sql = "SELECT coalesce(bidTime > " + std::to_string(n) +
                              ", 0) FROM History WHERE ProductID = " + std::to_string(f.id);
      ASSERT_EQ(sqlite3_prepare_v2(h, sql.c_str(), -1, &cmp, nullptr), SQLITE_OK);
      ASSERT_EQ(sqlite3_step(cmp), SQLITE_ROW);
      EXPECT_EQ(f.day && *f.day > n, sqlite3_column_int(cmp, 0) != 0) << values[f.id - 1] << " > " << n;
      sqlite3_finalize(cmp);
    }
  }

  std::mt19937_64 rng(7);
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  auto maybe = [&](std::int64_t v) {
    return rng() % 10 == 0 ? std::nullopt : std::optional<std::int64_t>(v);
  };
  // Dense runs, wide gaps and both ends of the key.
  std::map<std::int64_t, KeywordFact> stored;
  std::vector<KeywordFact> all;
  for (std::int64_t id : {kMin, kMax, std::int64_t{0}}) all.push_back({id, kMax, kMin});
  for (std::int64_t id = 1000; all.size() < 6000;
       id += rng() % 50 == 0 ? 1 + rng() % 100000 : 1 + rng() % 3) {
    const std::int64_t price = rng() % 100 == 0 ? static_cast<std::int64_t>(rng()) : 1 + rng() % 20000;
    all.push_back({id, maybe(price), maybe(16000 + static_cast<std::int64_t>(rng() % 400))});
  }
  std::shuffle(all.begin(), all.end(), rng);
  for (std::size_t i = 0; i < all.size();) {
    std::vector<KeywordFact> batch(all.begin() + i, all.begin() + std::min(all.size(), i + 1 + rng() % 300));
    i += batch.size();
    // A row stored again keeps its first facts.
    if (!stored.empty()) batch.push_back({std::next(stored.begin(), rng() % stored.size())->first, 1, 1});
    std::sort(batch.begin(), batch.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    for (const KeywordFact& f : batch) stored.emplace(f.id, f);
    std::string error;
    ASSERT_TRUE(AddFacts(h, batch, &error)) << error;
  }

  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(
      sqlite3_prepare_v2(h, "SELECT count(*), max(length(data)) FROM HistoryKeywordPacks", -1, &st, nullptr),
      SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_GT(sqlite3_column_int(st, 0), 10) << "the packs split as they fill";
  EXPECT_LE(sqlite3_column_int(st, 1), kPackBytes);
  sqlite3_finalize(st);

  // Every id in order, a sparse selection with ids never stored, and
  // backwards.
  std::vector<std::int64_t> asked;
  for (const auto& [id, f] : stored) asked.push_back(id);
  std::vector<std::int64_t> sparse;
  for (std::int64_t id : asked)
    if (id > kMin && id < kMax && rng() % 40 == 0) sparse.insert(sparse.end(), {id - 1, id, id + 1});
  std::vector<std::int64_t> backwards(asked.rbegin(), asked.rend());
  for (const auto& ids : {asked, sparse, backwards}) {
    FactsReader reader(h);
    for (std::int64_t id : ids) {
      KeywordFact got;
      const auto it = stored.find(id);
      ASSERT_EQ(reader.Find(id, &got), it != stored.end()) << id;
      if (it != stored.end()) {
        ASSERT_EQ(got, it->second) << id;
      }
    }
    EXPECT_EQ(reader.Error(), SQLITE_OK);
  }
}

TEST(PgUrlTest, ReadsTheAddress) {
  auto a = ParsePgUrl("postgresql://tg:s%40cret@db.example:5433/history?sslmode=require");
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->host + "|" + QString::number(a->port) + "|" + a->user + "|" + a->password + "|" + a->database,
            "db.example|5433|tg|s@cret|history");
  EXPECT_EQ(a->options, "sslmode=require;connect_timeout=10");
  EXPECT_FALSE(ParsePgUrl("/home/u/history.sqlite").has_value());
  EXPECT_FALSE(ParsePgUrl("postgresql://h/db?options=a%3Bb").has_value())
      << "';' would split the driver options";
}

#endif

}  // namespace
}  // namespace tallyglass::db

// Results of the query worker come back through the event loop.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
