// A disk that runs out of space under a run, on a small tmpfs of the test's own: a log row
// that does not fit is taken back whole and the bottom line says why in words, the run goes
// on, and once there is space again the next row is written and the loss told; a report
// that does not fit leaves no file behind and is told the same way, and the run ends as
// usual.
#include "FormFixture.h"

#include "RecordedRunEvents.h"
#include "SmallTmpfs.h"
#include "report/RunReports.h"
#include "run/LogRow.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <iterator>

namespace {

std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class FullDisk : public FormFixture {
protected:
    void TearDown() override
    {
        Reports.reset();
        FormFixture::TearDown();
    }

    // PS1 closed from 0 to 18 s and PS2 from 1 to 15 s of a 20-second cycle: a row at
    // second 9 of each, reports into the small disk.
    TMainForm& ReadyForm(int32_t totalSecs)
    {
        TMainForm& form = CreateForm();
        SettleSchedule();
        form.Schedule.RepeatCycleSecs = 20;
        form.Schedule.CountdownTotalSecs = totalSecs;
        form.Schedule.PSCount = 2;
        form.Schedule.PS[0].Off = 18;
        form.Schedule.ViewSpanSecs = ViewSpanTarget(form.Schedule);
        Reports = std::make_unique<TRunReports>(form.RunEvents, form.History, Disk.Path(),
                                                TReportContext{"6.0.0", "bench"},
                                                [&form](const TReportWritten& o) { form.ReportWritten(o); });
        form.RunEvents.Add(Reports.get());
        form.RunEvents.Add(&Events);
        Board.ScanVolts.fill(5);
        return form;
    }

    // Runs the run's ticks, and recovery's when it is active, until done() or the time is up.
    bool RunUntil(double seconds, const std::function<bool()>& done)
    {
        for (double t = 0; t < seconds; t += 0.015) {
            if (done())
                return true;
            if (Form->RecoverTime->isActive())
                Form->RecoverTimeTimer();
            else
                Tick();
        }
        return done();
    }

    size_t Rows() const { return Events.Of<TLogRowWritten>().size(); }
    std::string Label() const { return Form->USBReportLabel->text().toStdString(); }

    TSmallTmpfs Disk{64 * 1024};
    TRecordedRunEvents Events;
    std::unique_ptr<TRunReports> Reports;
};

TEST_F(FullDisk, ALogRowThatDoesNotFitIsTakenBackTheRunGoesOnAndTheNextFitsAgain)
{
    if (!Disk.Skipped().empty())
        GTEST_SKIP() << Disk.Skipped();
    TMainForm& form = ReadyForm(1'000'000);
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(Disk.Path().string())));
    form.GoButton->click();
    ASSERT_TRUE(RunUntil(60, [&] { return Rows() == 1; }));

    ASSERT_GT(Disk.Fill(), 0u);
    // The rows fill the rest of the file's last page; the one that would need another is
    // the first to fail, part-way through its write.
    const std::string full = "Error writing log file Log 2024.03.07.csv, error 28: No space left on device. "
                             "The row is lost; the next one tries again.";
    ASSERT_TRUE(RunUntil(200 * 20, [&] { return Label() == full; })) << Label();
    const size_t rowsBeforeFull = Rows();
    EXPECT_GT(rowsBeforeFull, 10u);
    form.USBReportLabel->clear();
    RunUntil(3 * 20, [] { return false; }); // three more rows, each lost and told
    EXPECT_EQ(Label(), full);
    EXPECT_EQ(Rows(), rowsBeforeFull);
    EXPECT_TRUE(form.TestTime->isActive());
    EXPECT_FALSE(form.Run.Halted);

    Disk.Free();
    ASSERT_TRUE(RunUntil(20, [&] { return Rows() == rowsBeforeFull + 1; }));
    EXPECT_EQ(Label(), "Log file Log 2024.03.07.csv written again; 4 rows lost.");

    // The file holds the header and exactly the rows the run's observers were told of,
    // each whole: nothing of a row that was cut short.
    std::string expected(LogHeaderLine());
    for (const TLogRowWritten& row : Events.Of<TLogRowWritten>())
        expected += LogRowText(row.Fields);
    EXPECT_EQ(ReadAll(Disk.Path() / "Log 2024.03.07.csv"), expected);
}

TEST_F(FullDisk, AReportThatDoesNotFitLeavesNothingAndTheRunEndsAsUsual)
{
    if (!Disk.Skipped().empty())
        GTEST_SKIP() << Disk.Skipped();
    TMainForm& form = ReadyForm(29);
    form.GoButton->click();
    ASSERT_TRUE(RunUntil(5, [&] { return form.TestTime->isActive() && form.Run.OverallElapsed > 1; }));
    ASSERT_GT(Disk.Fill(), 0u);
    ASSERT_TRUE(RunUntil(60, [&] { return !form.TestTime->isActive(); }));
    EXPECT_EQ(form.GoButton->text(), "Start");

    const std::optional<TReportWritten> failed = Reports->Flush();
    ASSERT_TRUE(failed);
    EXPECT_NE(failed->Error.find("No space left on device"), std::string::npos) << failed->Error;
    EXPECT_EQ(Label(), "Report not written: " + failed->Error);
    for (const auto& entry : std::filesystem::directory_iterator(Disk.Path()))
        EXPECT_EQ(entry.path().filename(), ".ballast") << "a report or its temporary file was left";

    Disk.Free();
    form.GoButton->click();
    ASSERT_TRUE(RunUntil(60, [&] { return !form.TestTime->isActive(); }));
    const std::optional<TReportWritten> written = Reports->Flush();
    ASSERT_TRUE(written);
    EXPECT_EQ(written->Error, "");
    EXPECT_TRUE(std::filesystem::is_regular_file(written->Path));
}

} // namespace

// A settings save that does not fit: the old file stays and loads, the bottom line says why,
// and the next change once there is space saves everything.
TEST_F(FullDisk, ASettingsSaveThatDoesNotFitIsToldAndTheNextChangeSaves)
{
    if (!Disk.Skipped().empty())
        GTEST_SKIP() << Disk.Skipped();
    const std::filesystem::path settings = Disk.Path() / "settings.reg";
    Form = std::make_unique<TMainForm>(TMainFormServices{Board, Clock, LocalClock, settings});
    SettleSchedule();
    const std::string before = ReadAll(settings);
    ASSERT_NE(before.find("CustomerStr"), std::string::npos);

    ASSERT_GT(Disk.Fill(), 0u);
    Form->CustomerEdit->setText("Acme");
    EXPECT_NE(Label().find("Settings not saved: "), std::string::npos) << Label();
    EXPECT_NE(Label().find("No space left on device"), std::string::npos) << Label();
    EXPECT_EQ(ReadAll(settings), before);

    Disk.Free();
    Form->RefNumEdit->setText("R-7");
    EXPECT_EQ(Label(), "Settings saved.");
    const std::string after = ReadAll(settings);
    EXPECT_NE(after.find("Acme"), std::string::npos);
    EXPECT_NE(after.find("R-7"), std::string::npos);
}
