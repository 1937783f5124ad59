// The main window as the operator first meets it: its controls where the layout puts
// them, the defaults of a first start written back to the settings file, the INI limit,
// and the refusal of a second copy.
#include "FormFixture.h"

#include "app/ProgramEntry.h"
#include "app/SettingsKey.h"
#include "app/SettingsStore.h"
#include "platform/SingleInstanceGuard.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include <regex>
#include <sstream>

namespace {

// Name is the objectName passed to findChild. Geometry is compared with QWidget::geometry, which
// is relative to the widget's parent. Caption is compared through CaptionOf, so it is "" for any
// control that is not a label, button or line edit.
struct TControlCase {
    const char* Name;
    QRect Geometry;
    const char* Caption;
};

// Tries label, then button, then line edit. Any other widget (slider, panel, paint box) yields an
// empty QString, which is why those rows in the table carry "".
QString CaptionOf(const QWidget* w)
{
    if (const auto* label = qobject_cast<const QLabel*>(w))
        return label->text();
    if (const auto* button = qobject_cast<const QPushButton*>(w))
        return button->text();
    if (const auto* edit = qobject_cast<const QLineEdit*>(w))
        return edit->text();
    return {};
}

// Counts the value lines of the registry-style settings file, the ones opening with a quoted name
// as in "PSCount"=dword:…; key headers and blank lines are skipped. A missing file gives 0, since
// the first getline already fails.
int CountValues(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::string line;
    int count = 0;
    while (std::getline(in, line))
        count += line.starts_with('"');
    return count;
}

} // namespace

using MainFormTest = FormFixture;

TEST_F(MainFormTest, ControlsStandWhereTheLayoutPutsThem)
{
    TMainForm& form = CreateForm();
    EXPECT_EQ(form.windowTitle(), "Tavenor Kadmor 6");
    EXPECT_EQ(form.size(), QSize(785, 513));
    EXPECT_EQ(form.minimumWidth(), 785);
    EXPECT_EQ(form.ControlPanel->geometry(), QRect(0, 224, 785, 289));

    const TControlCase cases[] = {
        {"Label1", {0, 0, 105, 17}, "Repeat Cycle"},
        {"RepeatEdit", {8, 16, 89, 21}, "0:15:00"},
        {"TotalTimeEdit", {8, 56, 89, 21}, "1:00:00"},
        {"LogTimeEdit", {8, 96, 89, 21}, "1"},
        {"LogCycleLabel", {0, 120, 105, 17}, "Cycle"},
        {"Label8", {112, 8, 57, 21}, "Customer"},
        {"Label9", {112, 32, 57, 21}, "Ref #"},
        {"RedetectButton", {120, 56, 73, 33}, "Redetect"},
        {"DetectLabel", {120, 88, 73, 49}, "Detected:\r\nRelays @ 0\r\nA/D @ 1"},
        {"RelaysEdit", {224, 72, 25, 24}, "6"},
        {"RelaysUpButton", {248, 72, 17, 12}, "/\\"},
        {"RelaysDnButton", {248, 84, 17, 12}, "\\/"},
        {"TimePaint", {272, 72, 321, 145}, ""},
        {"ViewLabel", {344, 8, 153, 17}, "View 2 cycles"},
        {"ViewTrack", {344, 24, 153, 25}, ""},
        {"DonePanel", {504, 0, 193, 49}, ""},
        {"CompletedLabel", {504, 48, 193, 17}, ""},
        {"VTarEdit0", {600, 88, 41, 16}, "5"},
        {"VTolEdit5", {648, 168, 41, 16}, "0.1"},
        {"GoButton", {704, 8, 73, 25}, "Start"},
        {"StopButton", {704, 40, 73, 25}, "End"},
        {"ResetButton", {704, 72, 73, 25}, "Reset"},
        {"ResumeButton", {704, 104, 73, 25}, "Resume"},
        {"ProcessReportLabel", {0, 225, 785, 40}, "Drag the rise and fall lines to adjust them."},
        {"USBReportLabel", {0, 265, 785, 24}, ""},
    };
    // An ASSERT here ends the whole test at the first missing control, so the rows after it go
    // unchecked until that one is found.
    for (const TControlCase& c : cases) {
        const auto* w = form.findChild<QWidget*>(c.Name);
        ASSERT_NE(w, nullptr) << c.Name;
        EXPECT_EQ(w->geometry(), c.Geometry) << c.Name;
        EXPECT_EQ(CaptionOf(w), c.Caption) << c.Name;
    }

    EXPECT_EQ(form.ResetButton->toolTip(), "Reset overall countdown and clear fault.");
    EXPECT_EQ(form.ResumeButton->toolTip(), "Resume overall countdown and clear fault.");
    EXPECT_FALSE(form.ResetButton->isEnabled());
    EXPECT_FALSE(form.ResumeButton->isEnabled());
    EXPECT_TRUE(form.DonePanel->isHidden());
    EXPECT_EQ(form.TargetEdits[3]->property("Tag").toInt(), 3);
    // The tolerance edit's Tag is 256 above the target edit's of the same index: 3 against 259 for
    // index 3.
    EXPECT_EQ(form.ToleranceEdits[3]->property("Tag").toInt(), 259);
    // Only the first six edits show, matching the default of six relays that
    // FirstStartSavesTheDefaultsAndEnablesStart checks; edits beyond that are hidden and, as index
    // 6 shows, left empty.
    for (int i = 0; i < PSLimit; ++i) {
        EXPECT_EQ(form.TargetEdits[i]->isHidden(), i >= 6) << i;
        EXPECT_EQ(form.ToleranceEdits[i]->isHidden(), i >= 6) << i;
    }
    EXPECT_EQ(form.TargetEdits[6]->text(), "");
    // Intervals are in milliseconds. None of the run timers may be running before a run is
    // started.
    EXPECT_EQ(form.TestTime->interval(), 15);
    EXPECT_EQ(form.RecoverTime->interval(), 1000);
    EXPECT_EQ(form.CorrectDragTime->interval(), 1);
    EXPECT_FALSE(form.TestTime->isActive());
}

TEST_F(MainFormTest, TabOrderRunsThroughTheEditsThenTheRunButtons)
{
    TMainForm& form = CreateForm();
    std::vector<QString> expected = {"RepeatEdit", "TotalTimeEdit", "LogTimeEdit", "CustomerEdit", "RefNumEdit",
                                     "ViewTrack", "RedetectButton", "RelaysEdit", "RelaysUpButton", "RelaysDnButton"};
    for (int i = 0; i < PSLimit; ++i) {
        expected.push_back(QString("VTarEdit%1").arg(i));
        expected.push_back(QString("VTolEdit%1").arg(i));
    }
    for (const char* name : {"GoButton", "StopButton", "ResetButton", "ResumeButton"})
        expected.push_back(name);
    // The focus chain also holds widgets that never take focus, such as labels. Skipping those
    // leaves only the tab stops. expected[0] is the starting widget itself, so the comparison
    // begins at 1.
    QWidget* w = form.RepeatEdit;
    for (size_t i = 1; i < expected.size(); ++i) {
        w = w->nextInFocusChain();
        while (w->focusPolicy() == Qt::NoFocus)
            w = w->nextInFocusChain();
        EXPECT_EQ(w->objectName(), expected[i]) << i;
    }
}

TEST_F(MainFormTest, FirstStartSavesTheDefaultsAndEnablesStart)
{
    TMainForm& form = CreateForm();
    // After settling, the drag-correction timer must be idle and nothing left unsaved, or the
    // count of values below would reflect a half-written file.
    SettleSchedule();
    EXPECT_EQ(form.Schedule.PSCount, 6);
    EXPECT_EQ(form.Schedule.ViewSpanSecs, 1800);
    EXPECT_TRUE(form.GoButton->isEnabled());
    EXPECT_TRUE(form.StopButton->isEnabled());
    EXPECT_FALSE(form.SettingsDirty);
    EXPECT_FALSE(form.CorrectDragTime->isActive());
    // 7 settings, 4 per relay in use, 4 window values.
    EXPECT_EQ(CountValues(SettingsFile()), 35);
}

TEST_F(MainFormTest, StartStaysDisabledWithoutBoards)
{
    // A default scripted board reports neither relays nor A/D, so detection fails and Start and
    // End stay disabled.
    Board = TScriptedFendra();
    TMainForm& form = CreateForm();
    EXPECT_EQ(form.DetectLabel->text(), "Detected:\r\nNO Relays\r\nNO A/D");
    EXPECT_FALSE(form.GoButton->isEnabled());
    EXPECT_FALSE(form.StopButton->isEnabled());
}

TEST_F(MainFormTest, IniFileLimitsTheRelaysOffered)
{
    WriteFile("Kadmor_6.ini", "[general]\r\npsmax=3\r\n");
    TMainForm& form = CreateForm();
    EXPECT_EQ(form.Schedule.PSMax, 3);
    EXPECT_EQ(form.Schedule.PSCount, 3);
    for (int i = 0; i < PSLimit; ++i)
        EXPECT_EQ(form.TargetEdits[i]->isHidden(), i >= 3) << i;
    // With PSMax 3 and three relays already in use, one step up wraps round to 1 instead of
    // offering a fourth relay.
    form.RelaysUpButton->click();
    EXPECT_EQ(form.RelaysEdit->text(), "1");
    EXPECT_EQ(form.Schedule.PSCount, 1);
}

TEST_F(MainFormTest, StoredValuesAreTakenInAsTheEditsWouldTakeThem)
{
    TSchedule stored;
    // Each stored value is deliberately out of range. PSCount 0 is raised to 1, a 10-second cycle
    // becomes 17, a divisor of 500 is lowered to 100, and the customer name is cut to its first 15
    // characters, "A customer name".
    stored.PSCount = 0; // as an edited file could hold it
    stored.RepeatCycleSecs = 10;
    stored.LogDivisor = 500;
    stored.CustomerStr = "A customer name longer than fifteen";
    TRegistryStore store(SettingsFile(), SettingsKeyName);
    // The window values are width, height and position.
    // AWindowStoredOffEveryScreenIsCentredInstead shows this: a stored width of 100 comes back as
    // the 785 minimum while a height of 900 is kept.
    ASSERT_TRUE(SaveSettings(store, stored, {785, 513, 10, 10}));

    TMainForm& form = CreateForm();
    EXPECT_EQ(form.Schedule.PSCount, 1);
    EXPECT_EQ(form.Schedule.RepeatCycleSecs, 17); // PS1 opens at 16
    EXPECT_EQ(form.Schedule.LogDivisor, 100);
    EXPECT_EQ(form.Schedule.CustomerStr, "A customer name");
}

TEST_F(MainFormTest, AWindowStoredOffEveryScreenIsCentredInstead)
{
    TSchedule stored;
    TRegistryStore store(SettingsFile(), SettingsKeyName);
    ASSERT_TRUE(SaveSettings(store, stored, {100, 900, -50000, -50000}));
    TMainForm& form = CreateForm();
    EXPECT_EQ(form.width(), 785); // never narrower than at start-up
    EXPECT_EQ(form.height(), 900);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(screen.contains(form.geometry().center()));
}

TEST_F(MainFormTest, ABoardLibraryThatCannotBeLoadedIsReported)
{
    Board = TScriptedFendra();
    // The board's load error is shown word for word in USBReportLabel, and detection then reports
    // no boards.
    Board.LoadErrorText = "Board library libfendra.so not loaded: no such file";
    TMainForm& form = CreateForm();
    EXPECT_EQ(form.USBReportLabel->text(), "Board library libfendra.so not loaded: no such file");
    EXPECT_EQ(form.DetectLabel->text(), "Detected:\r\nNO Relays\r\nNO A/D");
}

TEST_F(MainFormTest, ANewCycleLengthIsSavedOnceTheSpanHasSettled)
{
    TMainForm& form = CreateForm();
    SettleSchedule();
    // Editing marks the settings dirty at once, but the span is still moving, so the file keeps
    // 900 s (0:15:00) until settling. After that it holds 1200 s, which is 20 minutes.
    form.RepeatEdit->setText("0:20:00");
    EXPECT_TRUE(form.SettingsDirty);
    EXPECT_EQ(ValidateSchedule(form.Schedule), ScheduleSpanMoving);
    // A separate store reads the file as it stands on disk, independent of the form's own state.
    TRegistryStore before(SettingsFile(), SettingsKeyName);
    ASSERT_TRUE(before.OpenKey(false));
    EXPECT_EQ(before.ReadInteger("RepeatCycleSecs"), 900);
    before.CloseKey();

    SettleSchedule();
    EXPECT_FALSE(form.SettingsDirty);
    TRegistryStore after(SettingsFile(), SettingsKeyName);
    ASSERT_TRUE(after.OpenKey(false));
    EXPECT_EQ(after.ReadInteger("RepeatCycleSecs"), 1200);
}

TEST(ProgramEntry, ASecondCopyIsRefusedWithoutAWindow)
{
    QTemporaryDir dir;
    const std::filesystem::path lock = dir.filePath("lock").toStdString();
    // The first guard holds the lock file, so RunKadmor6 on the same path must find it taken and
    // return 3.
    TSingleInstanceGuard first(lock);
    ASSERT_TRUE(first.TryAcquire());

    QString caption, text;
    TProgramHooks hooks;
    hooks.LockFile = lock;
    // The warning goes through this hook instead of a dialog, so the test can read the caption and
    // text without any user action.
    hooks.ShowWarning = [&](const QString& c, const QString& t) {
        caption = c;
        text = t;
    };
    TOptions options;
    options.Simulate = true;
    EXPECT_EQ(RunKadmor6(*qApp, options, hooks), 3);
    EXPECT_EQ(caption, "Kadmor_6 Running");
    EXPECT_EQ(text, "Kadmor_6 is already running; please close it before running another. "
                    "(You might need to kill it in Task Manager.)");
    // No top-level widget is a TMainForm, so the refusal happens before any main window is built.
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_EQ(dynamic_cast<TMainForm*>(w), nullptr);
}
