#pragma once
// HistoryDb: the connection to the price history (SQLite file by default, a
// PostgreSQL server when configured) and the one result set through which
// every row passes: the whole table at window start, appended to by the
// crawl, replaced by each query. Qt Sql only; no widgets.
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QAbstractItemModel;
class QSqlError;

namespace tallyglass::db {

class HistoryRowsModel;
class QueryRunner;

// The engine's own text of an error, else the driver's.
QString EngineText(const QSqlError& e);

// One row of table History.
struct HistoryRecord {
  std::int32_t nProductId = 0;  // the auction's dealId
  QString strTitle;
  std::int32_t nTrxPrice = 0;  // deal price, whole yuan
  QString strBuyerName;
  std::int32_t nPrice = 0;    // list price, whole yuan
  std::int32_t nBidTime = 0;  // closing day number
};

enum class Engine { Sqlite, Postgres };

// The file name of the local database inside the data folder.
inline constexpr char kDatabaseFileName[] = "History.sqlite";

// $TALLYGLASS_DATA_DIR, else $XDG_DATA_HOME/Tallyglass (~/.local/share/Tallyglass).
QString DefaultDataDir();
// The demo's folder, apart from the real history: $XDG_DATA_HOME/Tallyglass-demo.
QString DemoDataDir();

// A PostgreSQL address as the settings take it:
// postgresql://user:password@host:port/dbname?sslmode=require&host=/run/postgresql
struct PgAddress {
  QString host, user, password, database;
  int port = -1;
  QString options;  // "key=value;key=value" for the driver
};
// Empty when `url` is not a postgres:// or postgresql:// address.
std::optional<PgAddress> ParsePgUrl(const QString& url);
// A QPSQL connection named `connectionName` to that address, not yet open.
QSqlDatabase AddPgConnection(const PgAddress& a, const QString& connectionName);

// The connection. Owned by the application for the whole run.
class HistoryDb {
 public:
  HistoryDb();
  ~HistoryDb();
  HistoryDb(const HistoryDb&) = delete;
  HistoryDb& operator=(const HistoryDb&) = delete;

  // Opens the database named by `databaseUrl` (empty: the SQLite file in
  // `dataDir`), creating what is missing: the folder, the file and table
  // History. False when it cannot be opened; LastError() has the engine's
  // text.
  bool Open(const QString& dataDir, const QString& databaseUrl);
  void Close();
  bool IsOpen() const;
  Engine engine() const { return engine_; }
  QString LastError() const { return lastError_; }
  QSqlDatabase Database() const;

  // Identifier as the engine needs it: PostgreSQL keeps the mixed case only
  // when quoted, and the grid's headings are the field names.
  QString Ident(const QString& name) const;

 private:
  bool CreateMissing();
  bool CheckSqliteFile(const QString& path);
  QString name_;
  Engine engine_ = Engine::Sqlite;
  QString lastError_;
};

// A statement with its bound values.
struct Statement {
  QString sql;
  QVariantList params;
  // What follows the select list (" FROM History WHERE ..."), so that the
  // same rows can be read with other columns (chart, export).
  QString from;
  // The day the range starts after, when the statement has one: the share
  // of the table it covers decides whether the bidTime index helps.
  std::optional<std::int64_t> dayBound;
  // The include keywords the title must hold: the keyword index narrows
  // the rows to read by them.
  QStringList includeKeywords;
  // Conditions besides those and the day range (exclude keywords, the
  // buyer name): with none, the index alone can answer exact keywords.
  int otherConditions = 0;
};

// Price statistics of a result, counted by the engine.
struct PriceStats {
  std::int64_t count = 0;
  std::int32_t max = 0;
  std::int32_t min = 0;
  std::uint32_t avg = 0;    // truncated
  std::int32_t median = 0;  // mean of the two middle prices when the count is even, truncated
};

// The one result set of the window.
class HistoryResultSet {
 public:
  explicit HistoryResultSet(HistoryDb* db);
  ~HistoryResultSet();
  HistoryResultSet(const HistoryResultSet&) = delete;
  HistoryResultSet& operator=(const HistoryResultSet&) = delete;

  // These read the first page on the worker and call `done` on the
  // caller's thread; a later open, Start or Close replaces them and their
  // `done` is never called. LastError() says why one failed.
  // SELECT * FROM History: every column.
  void OpenHistoryTable(std::function<void(bool ok)> done = {});
  // A query's statement; replaces what was open.
  void Open(const Statement& statement, std::function<void(bool ok)> done = {});
  void Close();
  bool IsOpen() const { return open_; }
  // The statement the result set holds, with its bound values.
  const Statement& statement() const { return statement_; }
  // Runs the open statement again, so that rows appended since show; false
  // when nothing is open.
  bool Requery(std::function<void(bool ok)> done = {});

  // What the grid shows. Lives as long as the result set.
  QAbstractItemModel* Model() const;
  QStringList FieldNames() const;

  // The current row, shared with the grid; -1: none (before the first or
  // past the last row).
  int CurrentRow() const { return current_; }
  void SetCurrentRow(int row);
  std::function<void(int)> onCurrentRowChanged;

  // The current row's value of `column`; empty when there is no current row
  // or no such column (LastError() says which).
  std::optional<QVariant> Collect(const QString& column);

  // The statistics of the open statement, counted by the engine (waits for
  // the worker); leaves no row current. False on a database error.
  bool ComputeStatistics(PriceStats* out);

  // The query off the caller's thread: the first page of rows, then the
  // statistics, each delivered on the caller's thread. A later Start (or an
  // Open) cancels what is still running; its results never show.
  struct Finished {
    bool ok = false;
    QString error;
    PriceStats stats;
  };
  void Start(const Statement& statement, std::function<void(const Finished&)> onFinished);
  bool Running() const;
  // A page of rows is on its way (the grid asked for more).
  bool Fetching() const;
  // A page the grid asked for failed; the rows shown stay.
  std::function<void(const QString& error)> onPageError;
  // These read every matching row on the worker, also those the grid has
  // not fetched.
  void ExportCsv(const QString& path, std::function<void(bool ok, std::int64_t rows, QString error)> done);
  struct ChartData {
    std::vector<std::pair<std::int32_t, std::int32_t>>
        sales;  // (closing day, trxPrice), at most kChartPoints
    std::vector<std::pair<std::int32_t, std::int32_t>> weeklyMedian;  // (Monday's day number, median)
    std::int64_t count = 0;                                           // every matching sale
    std::int32_t lastDay = 0;  // closing day of the latest matching sale
  };
  static constexpr std::size_t kChartPoints = 5000;
  void LoadChart(std::function<void(bool ok, const ChartData& data, QString error)> done);

  // Saves one row at once. A row whose ProductID is already stored is left
  // as it is (*stored = false). False on a database error.
  bool Append(const HistoryRecord& record, bool* stored = nullptr);

  QString LastError() const { return lastError_; }

 private:
  void Exec(const Statement& statement, std::function<void(bool ok)> done);
  void RequestPage();
  HistoryDb* db_;
  std::unique_ptr<HistoryRowsModel> model_;
  std::unique_ptr<QueryRunner> runner_;
  // Exports take a worker of their own: a long one holds up no query.
  std::unique_ptr<QueryRunner> exportRunner_;
  std::uint64_t generation_ = 0;  // of the statement the model shows
  bool running_ = false;
  Statement statement_;
  bool open_ = false;
  int current_ = -1;
  QString lastError_;
};

// Saves `rows` in one transaction. When one of them fails, the batch is
// rolled back and the rows are saved one by one up to the failing one, so
// what is kept is what saving row by row would have kept. *saved: how many
// of the rows, from the first, are in the database; *error: the engine's
// text of the failure.
bool AppendBatch(HistoryDb* db, const std::vector<HistoryRecord>& rows, std::size_t* saved, QString* error);

// The largest ProductID stored; empty when the table is empty or cannot be
// read (*error then says why).
std::optional<std::int32_t> LargestProductId(HistoryDb* db, QString* error);

}  // namespace tallyglass::db
