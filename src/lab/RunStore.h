#pragma once

#include "lab/ReportMessage.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

class ERunStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Which runs a table lists: each filter empty or a text the field must hold (station:
// the whole name; customer and reference: a part, in any case).
struct TRunFilter {
    std::string Station;
    std::string Customer;
    std::string Reference;
};

// The lab's ended runs and their reports in one SQLite file. A run is known by its
// station and start time: the same run published twice (a QoS 1 resend, a station sending
// again after a lost acknowledgement) is stored once. Safe to use from several threads.
class TRunStore {
public:
    // Opens or creates the database, and its folder (for the owner only) when missing.
    // Throws ERunStoreError naming the file.
    explicit TRunStore(const std::filesystem::path& file);
    ~TRunStore();
    TRunStore(const TRunStore&) = delete;
    TRunStore& operator=(const TRunStore&) = delete;

    // Stores the run and its document; false when that run was stored before.
    bool Add(const TLabRun& run);
    // Newest first, at most limit, without their documents.
    std::vector<TLabRun> List(const TRunFilter& filter, size_t limit) const;
    // The run with its document.
    std::optional<TLabRun> Find(int64_t id) const;

private:
    struct TStatementCloser {
        void operator()(sqlite3_stmt* s) const;
    };
    using TStatement = std::unique_ptr<sqlite3_stmt, TStatementCloser>;
    TStatement Prepare(const std::string& sql) const;
    void Exec(const char* sql) const;

    std::filesystem::path FFile;
    sqlite3* FDb = nullptr;
    mutable std::mutex FLock;
};

// $XDG_DATA_HOME/kadmor6/lab.sqlite, or ~/.local/share/kadmor6/lab.sqlite.
std::filesystem::path DefaultLabDatabase();
