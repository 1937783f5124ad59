// A report gets the first free name of its run's start and never replaces a file; a reader
// never finds it half written, and a folder it cannot be written to gives a reason.
#include "report/ReportFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace {

std::string Read(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

constexpr TReportStamp Stamp{2024, 3, 7, 9, 5, 4};

} // namespace

TEST(ReportFileTest, NamesFollowTheRunsStartAndSerial)
{
    EXPECT_EQ(ReportFileName(Stamp, 0), "Report 2024.03.07 09-05-04.html");
    EXPECT_EQ(ReportFileName(Stamp, 1), "Report 2024.03.07 09-05-04_1.html");
    EXPECT_EQ(ReportFileName({2025, 12, 31, 23, 59, 59}, 12), "Report 2025.12.31 23-59-59_12.html");
}

TEST(ReportFileTest, ATakenNameIsPassedOverAndNeverOverwritten)
{
    const mode_t oldMask = ::umask(022);
    QTemporaryDir dir;
    const std::filesystem::path folder = dir.path().toStdString();
    std::ofstream(folder / "Report 2024.03.07 09-05-04.html") << "first";
    // A dangling link is taken too: writing through it would create a file elsewhere.
    std::filesystem::create_symlink(folder / "elsewhere.html", folder / "Report 2024.03.07 09-05-04_1.html");

    const TReportFileOutcome outcome = WriteReportFile(folder, Stamp, "<html/>");
    EXPECT_EQ(outcome.Error, "");
    EXPECT_EQ(outcome.Path, folder / "Report 2024.03.07 09-05-04_2.html");
    EXPECT_EQ(Read(outcome.Path), "<html/>");
    EXPECT_EQ(Read(folder / "Report 2024.03.07 09-05-04.html"), "first");
    EXPECT_FALSE(std::filesystem::exists(folder / "elsewhere.html"));
    // Nothing temporary is left behind, and the file has the mode of any new file.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 3);
    struct stat st {};
    ASSERT_EQ(::stat(outcome.Path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    ::umask(oldMask);
}

TEST(ReportFileTest, AFolderThatCannotBeWrittenGivesTheReason)
{
    QTemporaryDir dir;
    const std::filesystem::path missing = std::filesystem::path(dir.path().toStdString()) / "gone";
    const TReportFileOutcome outcome = WriteReportFile(missing, Stamp, "x");
    EXPECT_EQ(outcome.Error, "cannot create a file in " + missing.string() + ": No such file or directory");
    EXPECT_FALSE(std::filesystem::exists(missing));
}
