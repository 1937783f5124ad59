// A report for every run of the real window: each way a run can end gives one, named by the
// run's start and never replacing another; its outcome is told to the run's observers, and a
// report that cannot be written is told on the bottom line while the run ends as usual.
#include "FormFixture.h"

#include "ReportDocument.h"
#include "report/RunReports.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <csignal>
#include <functional>

namespace {

// Keeps the report outcomes the run's observers are told.
struct TOutcomes : TRunObserver {
    void RunEvent(const TRunEvent& event) override
    {
        if (const auto* written = std::get_if<TReportWritten>(&event))
            Seen.push_back(*written);
    }
    std::vector<TReportWritten> Seen;
};

class RunReportsFormTest : public FormFixture {
protected:
    void TearDown() override
    {
        Reports.reset();
        FormFixture::TearDown();
    }

    // PS1 closed from 0 to 18 s and PS2 from 1 to 15 s of a 20-second cycle, 29 s in all.
    TMainForm& ReadyForm(const std::filesystem::path& folder)
    {
        TMainForm& form = CreateForm();
        SettleSchedule();
        form.Schedule.RepeatCycleSecs = 20;
        form.Schedule.CountdownTotalSecs = 29;
        form.Schedule.PSCount = 2;
        form.Schedule.PS[0].Off = 18;
        form.Schedule.CustomerStr = "ACME <b>&\"";
        form.Schedule.ViewSpanSecs = ViewSpanTarget(form.Schedule);
        Reports = std::make_unique<TRunReports>(form.RunEvents, form.History, folder, TReportContext{"6.0.0", "bench"},
                                                [&form](const TReportWritten& o) { form.ReportWritten(o); });
        form.RunEvents.Add(Reports.get());
        form.RunEvents.Add(&Outcomes);
        Board.ScanVolts.fill(5);
        return form;
    }

    std::filesystem::path Folder() const { return Dir.path().toStdString(); }

    void TickFor(double seconds)
    {
        for (double t = 0; t < seconds && Form->TestTime->isActive(); t += 0.015) {
            Clock.AdvanceSeconds(0.015);
            Form->TestTimeTimer();
        }
    }

    // Lets recovery open the relays, as its one-second timer would.
    void RecoverAll()
    {
        for (int i = 0; i < 8 && Form->RecoverTime->isActive(); ++i)
            Form->RecoverTimeTimer();
    }

    std::unique_ptr<TRunReports> Reports;
    TOutcomes Outcomes;
};

} // namespace

TEST_F(RunReportsFormTest, EveryWayARunEndsGivesAReport)
{
    struct TCase {
        const char* Name;
        std::function<void(TMainForm&)> End;
        const char* Ending;
    };
    const TCase cases[] = {
        {"time used", [this](TMainForm&) { TickFor(30); }, "Completed: the overall time was used up"},
        {"End", [](TMainForm& f) { f.StopButton->click(); }, "Stopped early: ended with End"},
        {"cycles", [](TMainForm& f) { f.EndRunBecause(TRunEndReason::CyclesReached); },
         "Completed: the cycles asked for were completed"},
        {"signal", [](TMainForm& f) { f.EndRunBecause(TRunEndReason::Signal, SIGTERM); },
         "Stopped early: ended by signal 15 (SIGTERM)"},
        {"window closed", [](TMainForm& f) { f.EndRunBecause(TRunEndReason::WindowClosed); },
         "Stopped early: ended by closing the window"},
    };
    TMainForm& form = ReadyForm(Folder());
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].Name);
        form.GoButton->click();
        ASSERT_TRUE(form.TestTime->isActive());
        TickFor(3);
        cases[i].End(form);
        RecoverAll();
        ASSERT_FALSE(form.TestTime->isActive());

        const std::optional<TReportWritten> written = Reports->Flush();
        ASSERT_TRUE(written);
        EXPECT_EQ(written->Error, "");
        // Every run started at the same second of the fixed clock: each takes the next name.
        const std::string name = i == 0 ? "Report 2024.03.07 12-00-00.html"
                                        : "Report 2024.03.07 12-00-00_" + std::to_string(i) + ".html";
        EXPECT_EQ(written->Path, (Folder() / name).string());
        ASSERT_EQ(Outcomes.Seen.size(), i + 1);
        EXPECT_EQ(Outcomes.Seen.back().Path, written->Path);

        const TReportDocument report = TReportDocument::Load(QString::fromStdString(written->Path));
        ASSERT_EQ(report.Error, "");
        EXPECT_EQ(report["ending"], cases[i].Ending);
        EXPECT_EQ(report["customer"], "ACME <b>&\"");
        EXPECT_EQ(report["relay1-verdict"], "pass");
        EXPECT_EQ(report["relay1-min"], "5.000");
        EXPECT_EQ(report["logs"], i == 0 ? "Log 2024.03.07.csv" : "none: no row was logged"); // a row at 10 s
        EXPECT_EQ(report.SvgCount, 2);
        EXPECT_EQ(report.ClassCount.at("band"), 2);
    }
    EXPECT_EQ(form.USBReportLabel->text(), "");
}

TEST_F(RunReportsFormTest, ARunHaltedByAFaultGetsItsReportWhenEnded)
{
    TMainForm& form = ReadyForm(Folder());
    form.GoButton->click();
    TickFor(2);
    Board.ScanVolts[1] = 4.5; // PS2 sags out of its tolerance
    TickFor(0.1);
    ASSERT_TRUE(form.Run.Halted);
    RecoverAll();
    EXPECT_FALSE(Reports->Flush()); // halted is not ended
    form.StopButton->click();

    const std::optional<TReportWritten> written = Reports->Flush();
    ASSERT_TRUE(written);
    const TReportDocument report = TReportDocument::Load(QString::fromStdString(written->Path));
    ASSERT_EQ(report.Error, "");
    EXPECT_EQ(report["ending"], "Halted by a fault, then ended with End");
    EXPECT_EQ(report["verdict"], "FAIL");
    EXPECT_EQ(report["relay1-verdict"], "pass");
    EXPECT_EQ(report["relay2-verdict"], "fail");
    EXPECT_EQ(report["relay2-min"], "4.500");
    EXPECT_EQ(report["incident1-what"], "Fault: PS2");
    EXPECT_EQ(report["incident1-message"], "PS2, expected 5V, got 4.5V. Click Reset or Resume to clear this fault.");
    EXPECT_TRUE(report["incident1-runtime"].startsWith("2.0")) << report["incident1-runtime"].toStdString();
    EXPECT_EQ(report.ClassCount.at("fault"), 1); // marked on PS2's trend only
}

TEST_F(RunReportsFormTest, AReportThatCannotBeWrittenIsShownOnTheBottomLineOnly)
{
    const std::filesystem::path gone = Folder() / "gone";
    TMainForm& form = ReadyForm(gone);
    form.GoButton->click();
    TickFor(12); // a log row at second 10
    form.StopButton->click();
    RecoverAll();
    EXPECT_FALSE(form.TestTime->isActive());
    EXPECT_EQ(form.GoButton->text(), "Start"); // the run ended as usual

    const std::optional<TReportWritten> written = Reports->Flush();
    ASSERT_TRUE(written);
    EXPECT_EQ(written->Error, "cannot create a file in " + gone.string() + ": No such file or directory");
    EXPECT_EQ(form.USBReportLabel->text().toStdString(), "Report not written: " + written->Error);
    EXPECT_EQ(QDir(Dir.path()).entryList({"Log *.csv"}), QStringList{"Log 2024.03.07.csv"});
    EXPECT_TRUE(QDir(Dir.path()).entryList({"Report*", ".Report*"}, QDir::Files | QDir::Hidden).isEmpty());

    form.GoButton->click(); // the next run starts with a clear bottom line
    EXPECT_EQ(form.USBReportLabel->text(), "");
}
