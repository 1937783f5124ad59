/*
 * Keeps ended runs in SQLite: the runs table holds one row per run, and the reports table holds
 * its document under the same id. Add writes both in one transaction and skips a run whose station
 * and start are already stored. List reads runs without their documents, and Find joins the
 * document in. Every public method takes FLock, and each statement is prepared per call and
 * finalized by TStatement when it leaves scope.
 */
#include "lab/RunStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sqlite3.h>

#include <cstdlib>
#include <memory>

namespace {

// UNIQUE (station, started) is what turns a resent run into an ignored insert, and runs_by_start
// serves List's newest-first order.
constexpr const char* Schema = R"(
CREATE TABLE IF NOT EXISTS runs (
    id INTEGER PRIMARY KEY,
    station TEXT NOT NULL,
    started TEXT NOT NULL,
    ended TEXT NOT NULL,
    reason TEXT NOT NULL,
    after_fault INTEGER NOT NULL,
    cycles_completed INTEGER NOT NULL,
    customer TEXT NOT NULL,
    reference TEXT NOT NULL,
    supplies TEXT NOT NULL,
    file TEXT NOT NULL,
    UNIQUE (station, started)
);
CREATE TABLE IF NOT EXISTS reports (
    run_id INTEGER PRIMARY KEY REFERENCES runs(id),
    document BLOB NOT NULL
);
CREATE INDEX IF NOT EXISTS runs_by_start ON runs(started DESC);
)";

std::string SuppliesJson(const std::vector<TLabSupply>& supplies)
{
    QJsonArray array;
    for (const TLabSupply& s : supplies)
        array.append(QJsonObject{{"relay", s.Relay},
                                 {"name", QString::fromStdString(s.Name)},
                                 {"verdict", QString::fromStdString(s.Verdict)}});
    return QJsonDocument(array).toJson(QJsonDocument::Compact).toStdString();
}

// Text that is not a JSON array reads as an empty array, so it gives no supplies rather than an
// error.
std::vector<TLabSupply> SuppliesOf(const std::string& json)
{
    std::vector<TLabSupply> supplies;
    for (const QJsonValue& v : QJsonDocument::fromJson(QByteArray::fromStdString(json)).array()) {
        const QJsonObject o = v.toObject();
        supplies.push_back({o.value("relay").toInt(), o.value("name").toString().toStdString(),
                            o.value("verdict").toString().toStdString()});
    }
    return supplies;
}

std::string Column(sqlite3_stmt* s, int column)
{
    // A NULL column gives an empty string, and the byte count keeps any NUL inside the text.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
    return text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(s, column))) : std::string();
}

void BindText(sqlite3_stmt* s, int index, const std::string& text)
{
    // SQLITE_TRANSIENT makes SQLite copy the text, which the temporary from SuppliesJson in Add
    // needs because it is destroyed before the step.
    sqlite3_bind_text(s, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// RunOf reads by these positions, and Find reads the document at position 11 just after them, so
// their order must stay as listed.
constexpr const char* RunColumns =
    "id, station, started, ended, reason, after_fault, cycles_completed, customer, reference, supplies, file";

TLabRun RunOf(sqlite3_stmt* s)
{
    TLabRun run;
    run.Id = sqlite3_column_int64(s, 0);
    run.Station = Column(s, 1);
    run.Started = Column(s, 2);
    run.Ended = Column(s, 3);
    run.Reason = Column(s, 4);
    run.AfterFault = sqlite3_column_int(s, 5) != 0;
    run.CyclesCompleted = sqlite3_column_int(s, 6);
    run.Customer = Column(s, 7);
    run.Reference = Column(s, 8);
    run.Supplies = SuppliesOf(Column(s, 9));
    run.File = Column(s, 10);
    return run;
}

} // namespace

void TRunStore::TStatementCloser::operator()(sqlite3_stmt* s) const
{
    sqlite3_finalize(s);
}

std::filesystem::path DefaultLabDatabase()
{
    // XDG_DATA_HOME counts only when it is absolute. Set to data/x it is passed over for HOME's
    // .local/share, and without HOME the current folder is used.
    const char* data = std::getenv("XDG_DATA_HOME");
    std::filesystem::path base;
    if (data && *data == '/')
        base = data;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::filesystem::path(home) / ".local" / "share";
    else
        base = ".";
    return base / "kadmor6" / "lab.sqlite";
}

TRunStore::TRunStore(const std::filesystem::path& file) : FFile(file)
{
    std::error_code ec;
    // Errors go into ec and are not raised here; a folder that could not be made shows up as the
    // open failing below.
    if (const auto folder = file.parent_path(); !folder.empty() && !std::filesystem::exists(folder, ec)) {
        std::filesystem::create_directories(folder, ec);
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
    }
    const int rc = sqlite3_open_v2(file.c_str(), &FDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                                   nullptr);
    if (rc != SQLITE_OK) {
        // When open failed before a handle existed, the message comes from the result code alone.
        const std::string why = FDb ? sqlite3_errmsg(FDb) : sqlite3_errstr(rc);
        sqlite3_close(FDb);
        FDb = nullptr;
        throw ERunStoreError("cannot open the lab database " + file.string() + ": " + why);
    }
    // Waits up to five seconds for another connection's lock before a statement gives SQLITE_BUSY.
    sqlite3_busy_timeout(FDb, 5000);
    try {
        Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
        Exec(Schema);
    } catch (...) {
        sqlite3_close(FDb);
        throw;
    }
}

TRunStore::~TRunStore()
{
    sqlite3_close(FDb);
}

TRunStore::TStatement TRunStore::Prepare(const std::string& sql) const
{
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(FDb, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
        throw ERunStoreError("lab database " + FFile.string() + ": " + sqlite3_errmsg(FDb));
    return TStatement(raw);
}

void TRunStore::Exec(const char* sql) const
{
    char* error = nullptr;
    if (sqlite3_exec(FDb, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string why = error ? error : "unknown error";
        sqlite3_free(error);
        throw ERunStoreError("lab database " + FFile.string() + ": " + why);
    }
}

bool TRunStore::Add(const TLabRun& run)
{
    std::lock_guard lock(FLock);
    // BEGIN IMMEDIATE takes the write lock at the start, and the run row and its report commit
    // together or not at all.
    Exec("BEGIN IMMEDIATE");
    try {
        TStatement insert(Prepare("INSERT OR IGNORE INTO runs (station, started, ended, reason, after_fault,"
                                  " cycles_completed, customer, reference, supplies, file)"
                                  " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)"));
        sqlite3_stmt* raw = insert.get();
        BindText(raw, 1, run.Station);
        BindText(raw, 2, run.Started);
        BindText(raw, 3, run.Ended);
        BindText(raw, 4, run.Reason);
        sqlite3_bind_int(raw, 5, run.AfterFault ? 1 : 0);
        sqlite3_bind_int(raw, 6, run.CyclesCompleted);
        BindText(raw, 7, run.Customer);
        BindText(raw, 8, run.Reference);
        BindText(raw, 9, SuppliesJson(run.Supplies));
        BindText(raw, 10, run.File);
        if (sqlite3_step(raw) != SQLITE_DONE)
            throw ERunStoreError("lab database " + FFile.string() + ": " + sqlite3_errmsg(FDb));
        // Zero changes means INSERT OR IGNORE met an existing station and start, so the stored
        // report is left as it was and false is returned.
        const bool added = sqlite3_changes(FDb) > 0;
        if (added) {
            const int64_t id = sqlite3_last_insert_rowid(FDb);
            TStatement report(Prepare("INSERT INTO reports (run_id, document) VALUES (?1, ?2)"));
            raw = report.get();
            sqlite3_bind_int64(raw, 1, id);
            sqlite3_bind_blob64(raw, 2, run.Document.data(), run.Document.size(), SQLITE_TRANSIENT);
            if (sqlite3_step(raw) != SQLITE_DONE)
                throw ERunStoreError("lab database " + FFile.string() + ": " + sqlite3_errmsg(FDb));
        }
        Exec("COMMIT");
        return added;
    } catch (...) {
        // Any failure, including one in COMMIT, rolls back, so no run is kept without its report.
        sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

std::vector<TLabRun> TRunStore::List(const TRunFilter& filter, size_t limit) const
{
    std::lock_guard lock(FLock);
    // An empty filter field matches every row. Customer and reference match any part once both
    // sides have passed through SQLite's lower(), and runs with the same start time are ordered by
    // the newer id.
    const std::string sql = std::string("SELECT ") + RunColumns
                            + " FROM runs WHERE (?1 = '' OR station = ?1)"
                              " AND (?2 = '' OR instr(lower(customer), lower(?2)) > 0)"
                              " AND (?3 = '' OR instr(lower(reference), lower(?3)) > 0)"
                              " ORDER BY started DESC, id DESC LIMIT ?4";
    TStatement select(Prepare(sql));
    sqlite3_stmt* raw = select.get();
    BindText(raw, 1, filter.Station);
    BindText(raw, 2, filter.Customer);
    BindText(raw, 3, filter.Reference);
    // A limit of 0 lists no runs.
    sqlite3_bind_int64(raw, 4, static_cast<sqlite3_int64>(limit));
    std::vector<TLabRun> runs;
    while (sqlite3_step(raw) == SQLITE_ROW)
        runs.push_back(RunOf(raw));
    return runs;
}

std::optional<TLabRun> TRunStore::Find(int64_t id) const
{
    std::lock_guard lock(FLock);
    // Because of the inner join, a run that has no reports row is not found.
    const std::string sql = std::string("SELECT ") + RunColumns
                            + ", document FROM runs JOIN reports ON reports.run_id = runs.id WHERE id = ?1";
    TStatement select(Prepare(sql));
    sqlite3_stmt* raw = select.get();
    sqlite3_bind_int64(raw, 1, id);
    if (sqlite3_step(raw) != SQLITE_ROW)
        return std::nullopt;
    TLabRun run = RunOf(raw);
    const auto* blob = static_cast<const char*>(sqlite3_column_blob(raw, 11));
    // An empty blob can come back as a null pointer, hence the empty-string fallback with a byte
    // count of 0.
    run.Document.assign(blob ? blob : "", static_cast<size_t>(sqlite3_column_bytes(raw, 11)));
    return run;
}
