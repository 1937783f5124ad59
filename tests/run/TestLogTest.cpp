// The daily log files in the working directory: one new file per start and per local day,
// its header, rows that a real CSV reader reads back whole, the report and the retry when
// the file cannot be created, and rows that stay whole, and are reported lost, when a
// write is cut short.
#include "run/TestLog.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <iterator>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Binary mode keeps CR LF as written, so whole files compare byte for byte with header and rows.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs check where directory permissions bind it: as it is, or, when the tests run as
// root, in a child that has become the unprivileged user 65534. Gives check's finding.
std::string RunWithoutPrivileges(const std::function<std::string()>& check)
{
    if (::geteuid() != 0)
        return check();
    // The pipe carries the child's finding back; an empty finding means every check passed.
    int out[2];
    if (::pipe(out) != 0)
        return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        // Supplementary groups and the group are dropped while still root, since once setuid gives
        // up root neither can be changed.
        const bool dropped = ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0;
        // If dropping fails, check is not run at all, since as root it would pass the permission
        // checks the test needs to fail.
        const std::string finding = dropped ? check() : "could not drop root";
        (void)!::write(out[1], finding.data(), finding.size());
        ::_exit(0);
    }
    ::close(out[1]);
    std::string finding;
    char buffer[512];
    // Reads until end of file, which comes once the child exits, because the parent has already
    // closed its own write end.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        finding.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return finding;
}

// Each test runs with a fresh temporary folder as the working directory, where TTestLog creates
// its files, and with two relays in use.
class TestLog : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FOldDir = std::filesystem::current_path();
        std::filesystem::current_path(FDir.path().toStdString());
        Schedule.PSCount = 2;
        Schedule.CustomerStr = "ACME";
        Schedule.RefNumStr = "R-17";
        Volts[0] = 4.98;
        Volts[1] = 12.01;
    }
    // Restores the old directory before FDir removes the temporary one.
    void TearDown() override { std::filesystem::current_path(FOldDir); }

    TLogRowInput Input() { return {&Schedule, 0xFC, &Volts, 1770}; }
    static QDateTime At(int day, int hour, int minute, int second)
    {
        return QDateTime(QDate(2024, 3, day), QTime(hour, minute, second));
    }
    // Keeps only the report: nullopt when the row went out with nothing to tell.
    std::optional<std::string> Write(TTestLog& log, const QDateTime& now) { return log.WriteLogRow(Input(), now, Locale).Report; }
    std::string Row(const char* date, const char* time) { return LogRowText(date, time, Input()); }
    // QDir::System also lists broken symbolic links, so a dangling link left by a test is counted.
    static QStringList Files() { return QDir(".").entryList(QDir::Files | QDir::System, QDir::Name); }

    const std::string Header{LogHeaderLine()};
    const QLocale Locale{QLocale::English, QLocale::UnitedStates}; // short date "M/d/yy"
    TSchedule Schedule;
    std::array<double, 16> Volts{};
    QTemporaryDir FDir;

private:
    std::filesystem::path FOldDir;
};

} // namespace

TEST_F(TestLog, EachStartBeginsItsOwnFileUnderAFreeName)
{
    {
        // Each TTestLog goes out of scope before the next is made, so each start finds the earlier
        // files already taken.
        TTestLog first;
        EXPECT_EQ(Write(first, At(7, 9, 5, 7)), std::nullopt);
        EXPECT_EQ(Write(first, At(7, 9, 20, 7)), std::nullopt);
    }
    {
        TTestLog second;
        EXPECT_EQ(Write(second, At(7, 10, 0, 0)), std::nullopt);
    }
    // A link left under the next name is passed over, never followed.
    std::filesystem::create_symlink(FDir.filePath("elsewhere").toStdString(), "Log 2024.03.07_2.csv");
    {
        TTestLog third;
        EXPECT_EQ(Write(third, At(7, 11, 0, 0)), std::nullopt);
    }
    // The link keeps _2 occupied, so the third start takes _3; the link's target is never created.
    EXPECT_EQ(Files(), QStringList({"Log 2024.03.07.csv", "Log 2024.03.07_1.csv", "Log 2024.03.07_2.csv",
                                    "Log 2024.03.07_3.csv"}));
    // The header is written once per file, not per row.
    EXPECT_EQ(ReadAll("Log 2024.03.07.csv"), Header + Row("3/7/24", "9:05:07") + Row("3/7/24", "9:20:07"));
    EXPECT_EQ(ReadAll("Log 2024.03.07_1.csv"), Header + Row("3/7/24", "10:00:00"));
    EXPECT_EQ(ReadAll("Log 2024.03.07_3.csv"), Header + Row("3/7/24", "11:00:00"));
    EXPECT_FALSE(std::filesystem::exists(FDir.filePath("elsewhere").toStdString()));
}

TEST_F(TestLog, TheFirstRowOfANewDayOpensThatDaysFile)
{
    TTestLog log;
    EXPECT_EQ(Write(log, At(7, 23, 59, 50)), std::nullopt);
    // The date changes between these rows, so the 8th's first row starts a file with its own
    // header.
    EXPECT_EQ(Write(log, At(8, 0, 0, 5)), std::nullopt);
    EXPECT_EQ(Write(log, At(8, 0, 15, 5)), std::nullopt);
    // Read while the log still holds the file: every row is in it already.
    EXPECT_EQ(ReadAll("Log 2024.03.07.csv"), Header + Row("3/7/24", "23:59:50"));
    EXPECT_EQ(ReadAll("Log 2024.03.08.csv"), Header + Row("3/8/24", "0:00:05") + Row("3/8/24", "0:15:05"));

    // After Close the next row needs a file again; the day's own name is taken, so it goes to _1.
    log.Close();
    EXPECT_EQ(Write(log, At(8, 0, 30, 5)), std::nullopt);
    EXPECT_EQ(ReadAll("Log 2024.03.08_1.csv"), Header + Row("3/8/24", "0:30:05")) << "a row after Close is not lost";
}

TEST_F(TestLog, RowsReadBackWholeByPythonsCsvModule)
{
    if (QStandardPaths::findExecutable("python3").isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    Schedule.CustomerStr = "Bob \"Best\", Co.";
    ASSERT_EQ(Schedule.CustomerStr.size(), 15u);
    // A quote, a comma and a CR LF inside one field: a line-based reader would split this row.
    Schedule.RefNumStr = "\"7\",\r\nA";
    TTestLog log;
    ASSERT_EQ(Write(log, At(7, 9, 5, 7)), std::nullopt);
    ASSERT_EQ(Write(log, At(7, 9, 20, 7)), std::nullopt);

    // newline="" leaves the CR LF inside quoted fields for the csv module to handle; the parsed
    // rows come out as one JSON list.
    FILE* python = ::popen("python3 -c 'import csv, json, sys; "
                           "print(json.dumps(list(csv.reader(open(sys.argv[1], newline=\"\", encoding=\"utf-8\")))))' "
                           "'Log 2024.03.07.csv'",
                           "r");
    ASSERT_NE(python, nullptr);
    std::string output;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, python)) > 0;)
        output.append(buffer, n);
    ASSERT_EQ(::pclose(python), 0) << output;

    const QJsonArray rows = QJsonDocument::fromJson(QByteArray::fromStdString(output)).array();
    // Header plus two rows, despite the line break inside the reference.
    ASSERT_EQ(rows.size(), 3) << output;
    EXPECT_EQ(rows[0].toArray()[3].toString(), "Reference Number");
    for (const QJsonValue& row : rows)
        EXPECT_EQ(row.toArray().size(), 22);
    const QJsonArray first = rows[1].toArray();
    EXPECT_EQ(first[0].toString(), "3/7/24");
    EXPECT_EQ(first[1].toString(), "9:05:07");
    EXPECT_EQ(first[2].toString().toStdString(), Schedule.CustomerStr);
    EXPECT_EQ(first[3].toString().toStdString(), Schedule.RefNumStr);
    EXPECT_EQ(first[5].toString(), "4.98");
    EXPECT_EQ(first[21].toString(), "0:29:30");
}

TEST_F(TestLog, AnUnwritableFolderIsReportedAndTriedAgainAtTheNextRow)
{
    if (::geteuid() == 0) {
        // As root, the folder goes to user 65534 so the dropped child owns it and can change its
        // mode both ways.
        ASSERT_EQ(::chown(".", 65534, 65534), 0);
    }
    const std::string finding = RunWithoutPrivileges([this]() -> std::string {
        TTestLog log;
        ::chmod(".", 0555);
        const std::optional<std::string> error = Write(log, At(7, 9, 5, 7));
        const bool noFile = Files().isEmpty();
        ::chmod(".", 0755);
        const std::string name = "Log 2024.03.07.csv";
        const std::string expected = "Error creating log file " + name + ":\r\nEFOpenError=Cannot create file " + name
                                     + ", error " + std::to_string(EACCES) + ": " + SystemErrorText(EACCES);
        if (error != expected)
            return "first row reported: " + error.value_or("nothing");
        if (!noFile)
            return "a file was made in the unwritable folder";
        // The retry comes with the next row and must succeed silently; the file then holds only
        // that row, the first one is not written late.
        if (const std::optional<std::string> retry = Write(log, At(7, 9, 20, 7)))
            return "the retry reported: " + *retry;
        if (ReadAll(name) != Header + Row("3/7/24", "9:20:07"))
            return "the retry wrote: " + ReadAll(name);
        return "";
    });
    EXPECT_EQ(finding, "");
}

namespace {

// A file size limit stands in for a full disk: a write past it stops part-way (EFBIG).
// Runs write under the limit; false when the limit cannot be set.
bool WriteUnderSizeLimit(uint64_t bytes, const std::function<void()>& write)
{
    rlimit old{};
    // The soft limit cannot go above the hard one, so a hard limit below bytes means the limit
    // cannot be set.
    if (::getrlimit(RLIMIT_FSIZE, &old) != 0 || (old.rlim_max != RLIM_INFINITY && old.rlim_max < bytes))
        return false;
    rlimit tight = old;
    tight.rlim_cur = bytes;
    // By default SIGXFSZ ends the process when a write crosses the limit; ignored, the write
    // instead stops short or fails with EFBIG.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // write runs only if the limit took; limit and handler are restored either way.
    const bool set = ::setrlimit(RLIMIT_FSIZE, &tight) == 0;
    if (set)
        write();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    return set;
}

} // namespace

TEST_F(TestLog, ARowCutShortIsTakenBackSoLaterRowsStayWhole)
{
    TTestLog log;
    ASSERT_EQ(Write(log, At(7, 9, 5, 7)), std::nullopt);
    const std::string name = "Log 2024.03.07.csv";

    std::optional<std::string> cut;
    // Twenty bytes past the first row leave room for only the start of the second, which is
    // longer, so that write is cut part-way.
    if (!WriteUnderSizeLimit(std::filesystem::file_size(name) + 20, [&] { cut = Write(log, At(7, 9, 20, 7)); }))
        GTEST_SKIP() << "the file size limit cannot be set";

    EXPECT_EQ(cut, "Error writing log file " + name + ", error " + std::to_string(EFBIG) + ": "
                       + SystemErrorText(EFBIG) + ". The row is lost; the next one tries again.");
    // The next row is written whole after the first, and the report counts the one row lost.
    EXPECT_EQ(Write(log, At(7, 9, 35, 7)), "Log file " + name + " written again; 1 row lost.");
    EXPECT_EQ(Write(log, At(7, 9, 50, 7)), std::nullopt);
    // No fragment of the cut row stays between the rows around it.
    EXPECT_EQ(ReadAll(name), Header + Row("3/7/24", "9:05:07") + Row("3/7/24", "9:35:07") + Row("3/7/24", "9:50:07"));
}

TEST_F(TestLog, AFileWhoseHeaderDidNotFitGetsItWithItsFirstRow)
{
    TTestLog log;
    std::optional<std::string> cut;
    // 100 bytes is less than the 236-byte header, so even the header is cut.
    if (!WriteUnderSizeLimit(100, [&] { cut = Write(log, At(7, 9, 5, 7)); }))
        GTEST_SKIP() << "the file size limit cannot be set";
    ASSERT_NE(cut, std::nullopt);
    // The same file is used again, not a _1, and it starts over with header and row.
    EXPECT_EQ(Write(log, At(7, 9, 20, 7)), "Log file Log 2024.03.07.csv written again; 1 row lost.");
    EXPECT_EQ(Files(), QStringList{"Log 2024.03.07.csv"});
    EXPECT_EQ(ReadAll("Log 2024.03.07.csv"), Header + Row("3/7/24", "9:20:07"));
}

// A log file deleted or renamed during a run: the next row goes to a new file by the daily
// rule, header first, and the operator is told where logging went on.
TEST_F(TestLog, AMovedOrDeletedFileLosesNoRow)
{
    TTestLog log;
    EXPECT_EQ(Write(log, At(7, 9, 0, 0)), std::nullopt);
    // Deleted: the name is free again, so the next row recreates it, header first.
    std::filesystem::remove("Log 2024.03.07.csv");
    EXPECT_EQ(Write(log, At(7, 9, 0, 1)),
              "Log file Log 2024.03.07.csv was moved or deleted; logging to Log 2024.03.07.csv.");
    EXPECT_EQ(Write(log, At(7, 9, 0, 2)), std::nullopt);
    // Renamed: kept.csv holds the rows written before the rename, and the next row goes to a new
    // file under the old name.
    std::filesystem::rename("Log 2024.03.07.csv", "kept.csv");
    EXPECT_EQ(Write(log, At(7, 9, 0, 3)),
              "Log file Log 2024.03.07.csv was moved or deleted; logging to Log 2024.03.07.csv.");
    std::filesystem::rename("Log 2024.03.07.csv", "moved.csv");
    // A different file now under the log's name is not taken as the log's own: it stays untouched
    // and logging goes to _1.
    std::ofstream("Log 2024.03.07.csv") << "someone else's file\n"; // a new file under the old name
    EXPECT_EQ(Write(log, At(7, 9, 0, 4)),
              "Log file Log 2024.03.07.csv was moved or deleted; logging to Log 2024.03.07_1.csv.");

    EXPECT_EQ(ReadAll("kept.csv"), Header + Row("3/7/24", "9:00:01") + Row("3/7/24", "9:00:02"));
    EXPECT_EQ(ReadAll("moved.csv"), Header + Row("3/7/24", "9:00:03"));
    EXPECT_EQ(ReadAll("Log 2024.03.07.csv"), "someone else's file\n");
    EXPECT_EQ(ReadAll("Log 2024.03.07_1.csv"), Header + Row("3/7/24", "9:00:04"));
}
