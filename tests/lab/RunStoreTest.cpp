// The lab's database of runs: each run stored once whatever resends it, kept across a
// restart, listed newest first and filtered, and its report given back byte for byte.
#include "lab/RunStore.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Builds a complete run whose document holds a NUL byte in the middle, so an exact match after
// Find shows the report is kept as bytes, not cut at the NUL.
TLabRun StoredRun(const std::string& station, const std::string& started, const std::string& customer,
            const std::string& reference)
{
    TLabRun run;
    run.Station = station;
    run.Started = started;
    run.Ended = started;
    run.Reason = "overall time used";
    run.CyclesCompleted = 3;
    run.Customer = customer;
    run.Reference = reference;
    run.Supplies = {{1, "PS1", "pass"}, {2, "PS2", "fail"}};
    run.File = "Report.html";
    run.Document = "<html>" + station + " " + started + std::string(1, '\0') + "</html>";
    return run;
}

std::vector<std::string> Stations(const std::vector<TLabRun>& runs)
{
    std::vector<std::string> names;
    for (const TLabRun& r : runs)
        names.push_back(r.Station + "@" + r.Started.substr(11, 2));
    return names;
}

} // namespace

TEST(RunStoreTest, EachRunIsStoredOnceAndKeptAcrossARestart)
{
    QTemporaryDir dir;
    // A path inside a folder that does not exist yet, with a space in its name, so the store must
    // create the folder.
    const std::filesystem::path file = dir.filePath("new folder/lab.sqlite").toStdString();
    {
        TRunStore store(file);
        EXPECT_TRUE(store.Add(StoredRun("bench-1", "2026-12-14T10:00:00.000Z", "ACME", "R-1")));
        // Same station and start time: Add returns false and stores nothing new. The next line
        // shows that the same start on another station counts as a new run.
        EXPECT_FALSE(store.Add(StoredRun("bench-1", "2026-12-14T10:00:00.000Z", "ACME", "R-1"))) << "a resend";
        EXPECT_TRUE(store.Add(StoredRun("bench-2", "2026-12-14T10:00:00.000Z", "ACME", "R-1"))) << "another station";
    }
    struct stat st {};
    ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "a folder it made is the owner's alone";

    // A second store on the same file sees the earlier runs, so the resend is still refused after
    // a restart.
    TRunStore again(file);
    EXPECT_FALSE(again.Add(StoredRun("bench-1", "2026-12-14T10:00:00.000Z", "ACME", "R-1")));
    const std::vector<TLabRun> runs = again.List({}, 10);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_TRUE(runs[0].Document.empty()) << "a list leaves the documents out";
    const auto found = again.Find(runs[0].Id);
    ASSERT_TRUE(found);
    // Rebuilds the expected run from the found run's own station and start, because the order of
    // two runs with equal start times is not what is checked here.
    const TLabRun original = StoredRun(found->Station, found->Started, "ACME", "R-1");
    EXPECT_EQ(found->Document, original.Document);
    EXPECT_EQ(found->Supplies, original.Supplies);
    EXPECT_EQ(found->Reason, "overall time used");
    // No run has this id, so Find gives an empty result.
    EXPECT_FALSE(again.Find(999));
}

TEST(RunStoreTest, ListsNewestFirstFilteredByStationCustomerAndReference)
{
    QTemporaryDir dir;
    TRunStore store(dir.filePath("lab.sqlite").toStdString());
    store.Add(StoredRun("bench-1", "2026-12-14T09:00:00.000Z", "ACME Power", "R-2026-1"));
    store.Add(StoredRun("bench-2", "2026-12-14T11:00:00.000Z", "Globex", "R-2026-2"));
    store.Add(StoredRun("bench-1", "2026-12-14T10:00:00.000Z", "acme power", "X-9"));
    store.Add(StoredRun("bench-10", "2026-12-14T12:00:00.000Z", "Initech", "R-2026-1"));

    // Expected lists are newest first by Started. The station filter matches the whole name.
    // Customer matches any part in any case, and reference matches any part. Filters combine, so
    // every one given must match.
    const std::pair<TRunFilter, std::vector<std::string>> cases[] = {
        {{}, {"bench-10@12", "bench-2@11", "bench-1@10", "bench-1@09"}},
        {{"bench-1", "", ""}, {"bench-1@10", "bench-1@09"}}, // the whole name: not bench-10
        {{"", "ACME", ""}, {"bench-1@10", "bench-1@09"}},    // a part, in any case
        {{"", "", "2026-1"}, {"bench-10@12", "bench-1@09"}},
        {{"bench-1", "acme", "X"}, {"bench-1@10"}},
        {{"", "%", ""}, {}}, // no wildcards
        {{"nobody", "", ""}, {}},
    };
    for (const auto& [filter, expected] : cases)
        EXPECT_EQ(Stations(store.List(filter, 10)), expected)
            << filter.Station << "|" << filter.Customer << "|" << filter.Reference;
    // The second argument caps how many runs come back.
    EXPECT_EQ(store.List({}, 1).size(), 1u);
}

TEST(RunStoreTest, ADatabaseThatCannotBeOpenedSaysWhich)
{
    QTemporaryDir dir;
    const std::string file = dir.filePath("not-a-database").toStdString();
    {
        std::FILE* f = std::fopen(file.c_str(), "w");
        // Text that is not an SQLite database, written where the store expects one.
        std::fputs("this is not SQLite, but long enough to be looked at as a database header....", f);
        std::fclose(f);
    }
    try {
        TRunStore store(file);
        FAIL() << "opened";
    } catch (const ERunStoreError& e) {
        // The error names the file that could not be opened.
        EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
    }
}
