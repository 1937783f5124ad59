// Typing into the real edits: what each edit takes into the model, how it colours itself
// (accepted, adjusted, rejected), what leaving it writes back, and that a run locks the
// schedule while the customer texts stay free.
#include "FormFixture.h"

#include "display/Colors.h"
#include "schedule/EditStates.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>

namespace {

// Each test gets a freshly created form with its schedule settled; the helpers type like an
// operator, read an edit's state back from its background colour, and end an edit with a focus-out
// of a chosen reason.
class ParameterEntryTest : public FormFixture {
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        CreateForm();
        SettleSchedule();
    }

    // Replaces the edit's text by typing, as the operator would.
    static void Type(QLineEdit* edit, const QString& text)
    {
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        // Each character is its own key event, so the edit sees every prefix in turn; typing "1:x"
        // passes through "1:" before the x is rejected.
        QTest::keyClicks(edit, text);
    }

    static TEditState StateOf(const QLineEdit* edit)
    {
        const QColor background = edit->palette().color(QPalette::Base);
        for (TEditState s : {EditAccepted, EditAdjusted, EditRejected})
            if (background == ToQColor(EditStateColors[s]))
                return s;
        // 255 matches no state, so an edit showing none of the three colours fails any state
        // expectation.
        return 255;
    }

    static void Leave(QLineEdit* edit, Qt::FocusReason reason = Qt::TabFocusReason)
    {
        // The event goes straight to the edit without moving the real focus; the default
        // TabFocusReason counts as a move to another control.
        QFocusEvent out(QEvent::FocusOut, reason);
        QCoreApplication::sendEvent(edit, &out);
    }
};

} // namespace

TEST_F(ParameterEntryTest, CycleLengthTakesTimesAndKeepsPs1Inside)
{
    TMainForm& f = *Form;
    struct TCase {
        const char* Typed;
        int32_t Seconds;
        TEditState State;
    } cases[] = {
        {"90", 90, EditAdjusted},    // a field above 59
        {"1:30", 90, EditAccepted},
        {"90s", 90, EditAdjusted},
        {"0:16", 17, EditAdjusted},  // PS1 opens at 16
        {"", 17, EditAdjusted},
        {"2:00:00", 7200, EditAccepted},
        {"1:x", 60, EditRejected}, // "1:" was taken; the rejected text leaves it
        {"999999999:00:00", 2147483647, EditAdjusted},
    };
    // The cases run in order on one edit, so the empty and rejected texts leave whatever the
    // previous case stored (17, then 60 from "1:").
    for (const TCase& c : cases) {
        Type(f.RepeatEdit, c.Typed);
        EXPECT_EQ(f.Schedule.RepeatCycleSecs, c.Seconds) << c.Typed;
        EXPECT_EQ(StateOf(f.RepeatEdit), c.State) << c.Typed;
    }
    Type(f.RepeatEdit, "90");
    // Leaving rewrites the adjusted "90" in h:mm:ss form, which then reads back as accepted.
    Leave(f.RepeatEdit);
    EXPECT_EQ(f.RepeatEdit->text(), "0:01:30");
    EXPECT_EQ(StateOf(f.RepeatEdit), EditAccepted);
}

TEST_F(ParameterEntryTest, OverallTimeStaysAtLeastOneCycle)
{
    TMainForm& f = *Form;
    Type(f.RepeatEdit, "2:00:00");
    // Lengthening the cycle to 7200 s lifts the overall time to match and rewrites its text.
    EXPECT_EQ(f.Schedule.CountdownTotalSecs, 7200);
    EXPECT_EQ(f.TotalTimeEdit->text(), "2:00:00");
    Type(f.TotalTimeEdit, "1:00:00");
    // An overall time shorter than one cycle keeps 7200 in the model and colours the edit as
    // adjusted.
    EXPECT_EQ(f.Schedule.CountdownTotalSecs, 7200);
    EXPECT_EQ(StateOf(f.TotalTimeEdit), EditAdjusted);
    EXPECT_EQ(f.TotalTimeEdit->text(), "1:00:00"); // until the operator leaves it
    Leave(f.TotalTimeEdit);
    EXPECT_EQ(f.TotalTimeEdit->text(), "2:00:00");
}

TEST_F(ParameterEntryTest, LogIntervalIsClampedToOneToHundred)
{
    TMainForm& f = *Form;
    struct TCase {
        const char* Typed;
        int32_t Divisor;
        TEditState State;
        const char* Label;
    } cases[] = {{"0", 1, EditAdjusted, "Cycle"},
                 {"150", 100, EditAdjusted, "Cycles"},
                 {"2", 2, EditAccepted, "Cycles"},
                 {"abc", 2, EditRejected, "Cycles"},
                 {"1", 1, EditAccepted, "Cycle"}};
    // The divisor is held between 1 and 100, the label is singular only at 1, and "abc" leaves the
    // previous 2 in place.
    for (const TCase& c : cases) {
        Type(f.LogTimeEdit, c.Typed);
        EXPECT_EQ(f.Schedule.LogDivisor, c.Divisor) << c.Typed;
        EXPECT_EQ(StateOf(f.LogTimeEdit), c.State) << c.Typed;
        EXPECT_EQ(f.LogCycleLabel->text(), c.Label) << c.Typed;
    }
}

TEST_F(ParameterEntryTest, CustomerAndReferenceKeepFifteenCharacters)
{
    TMainForm& f = *Form;
    // Sixteen letters are typed and the sixteenth is dropped, in both the edit and the model.
    Type(f.CustomerEdit, "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(f.CustomerEdit->text(), "ABCDEFGHIJKLMNO");
    EXPECT_EQ(f.Schedule.CustomerStr, "ABCDEFGHIJKLMNO");
    Type(f.RefNumEdit, "R-17");
    EXPECT_EQ(f.Schedule.RefNumStr, "R-17");
}

TEST_F(ParameterEntryTest, RelayCountWrapsAndNestsNewRelays)
{
    TMainForm& f = *Form;
    // Up from the starting count gives 1 and down from 1 gives 6, so the count wraps at both ends
    // of 1 to 6; the arrow keys step it the same way.
    f.RelaysUpButton->click();
    EXPECT_EQ(f.Schedule.PSCount, 1);
    f.RelaysDnButton->click();
    EXPECT_EQ(f.Schedule.PSCount, 6);
    QTest::keyClick(f.RelaysEdit, Qt::Key_Down);
    EXPECT_EQ(f.Schedule.PSCount, 5);
    QTest::keyClick(f.RelaysEdit, Qt::Key_Up);
    EXPECT_EQ(f.Schedule.PSCount, 6);

    Type(f.RelaysEdit, "2");
    EXPECT_TRUE(f.TargetEdits[2]->isHidden());
    f.Schedule.PS[1].On = 5;
    f.Schedule.PS[1].Off = 6;
    // The relay added back takes its edges from PS2's narrowed span at 5 and 6.
    Type(f.RelaysEdit, "3");
    EXPECT_EQ(f.Schedule.PS[2].On, 6);
    EXPECT_EQ(f.Schedule.PS[2].Off, 5);
    EXPECT_FALSE(f.TargetEdits[2]->isHidden());

    struct TCase {
        const char* Typed;
        int32_t Count;
        TEditState State;
    } cases[] = {{"9", 6, EditAdjusted}, {"04", 4, EditAdjusted}, {"0", 1, EditAdjusted},
                 {"-3", 1, EditAdjusted}, {"x", 1, EditRejected}, {"5", 5, EditAccepted}};
    // Nine is clamped to 6, "04" reads as 4 but is shown as adjusted, 0 and -3 are clamped to 1,
    // and "x" keeps the 1 from before.
    for (const TCase& c : cases) {
        Type(f.RelaysEdit, c.Typed);
        EXPECT_EQ(f.Schedule.PSCount, c.Count) << c.Typed;
        EXPECT_EQ(StateOf(f.RelaysEdit), c.State) << c.Typed;
    }
}

TEST_F(ParameterEntryTest, VoltsAreRangeCheckedAndSnapToTwoDecimals)
{
    TMainForm& f = *Form;
    struct TCase {
        QLineEdit* Edit;
        const char* Typed;
        double Stored;
        TEditState State;
    } cases[] = {
        {f.TargetEdits[0], "10", 10, EditAccepted},
        {f.TargetEdits[0], "10.01", 10, EditRejected},
        {f.TargetEdits[0], "-10", -10, EditAccepted},
        {f.TargetEdits[0], "5.0", 5, EditAdjusted},
        {f.TargetEdits[0], "5.123", 5.123, EditAdjusted},
        {f.ToleranceEdits[1], "0.01", 0.01, EditAccepted},
        {f.ToleranceEdits[1], "0", 0.01, EditRejected},
        {f.ToleranceEdits[1], "nan", 0.01, EditRejected},
    };
    // Targets from -10 to 10 V are taken; "5.0" and "5.123" are kept but shown as adjusted, and a
    // tolerance of 0 or nan keeps the previous 0.01.
    for (const TCase& c : cases) {
        Type(c.Edit, c.Typed);
        const double stored = c.Edit == f.TargetEdits[0] ? f.Schedule.PS[0].TarV : f.Schedule.PS[1].TolV;
        EXPECT_DOUBLE_EQ(stored, c.Stored) << c.Typed;
        EXPECT_EQ(StateOf(c.Edit), c.State) << c.Typed;
    }
    Type(f.TargetEdits[0], "5.123");
    // Leaving rounds to two decimals in both the text and the model.
    Leave(f.TargetEdits[0]);
    EXPECT_EQ(f.TargetEdits[0]->text(), "5.12");
    EXPECT_DOUBLE_EQ(f.Schedule.PS[0].TarV, 5.12);
}

TEST_F(ParameterEntryTest, VoltsReadWithTheLocaleSeparatorToo)
{
    const QLocale old;
    // The German locale reads a comma as the decimal separator; the earlier default is put back at
    // the end.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    TMainForm& f = *Form;
    Type(f.TargetEdits[0], "4,5");
    EXPECT_DOUBLE_EQ(f.Schedule.PS[0].TarV, 4.5);
    Type(f.TargetEdits[0], "4.5"); // the program's own form reads back as accepted
    EXPECT_EQ(StateOf(f.TargetEdits[0]), EditAccepted);
    QLocale::setDefault(old);
}

TEST_F(ParameterEntryTest, ARunLocksTheScheduleButNotTheCustomer)
{
    TMainForm& f = *Form;
    f.GoButton->click();
    ASSERT_TRUE(f.TestTime->isActive());
    Type(f.LogTimeEdit, "7");
    // While a run is active the typed value never reaches the model, and leaving writes the
    // model's 1 back into the edit.
    EXPECT_EQ(f.Schedule.LogDivisor, 1);
    Leave(f.LogTimeEdit);
    EXPECT_EQ(f.LogTimeEdit->text(), "1");
    // Setting the text directly is locked out as well, so the 900 s cycle stays.
    f.RepeatEdit->setText("0:20:00");
    EXPECT_EQ(f.Schedule.RepeatCycleSecs, 900);
    Type(f.CustomerEdit, "ACME");
    EXPECT_EQ(f.Schedule.CustomerStr, "ACME");
}

TEST_F(ParameterEntryTest, ViewTrackWritesViewCyclesAtOnce)
{
    TMainForm& f = *Form;
    f.ViewTrack->setValue(3);
    EXPECT_EQ(f.Schedule.ViewCycles, 3);
    // Three cycles of 900 s give a span of 2700 s.
    EXPECT_EQ(f.Schedule.ViewSpanSecs, 2700);
    EXPECT_EQ(f.ViewLabel->text(), "View 3 cycles");
    f.ViewTrack->setValue(1);
    EXPECT_EQ(f.ViewLabel->text(), "View 1 cycle");
    // The new cycle count is already in the settings file, stored as a hexadecimal dword.
    std::ifstream in(SettingsFile());
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("\"ViewCycles\"=dword:00000001"), std::string::npos);
}

TEST_F(ParameterEntryTest, ViewTrackSpacesOutItsTicksOverManyCycles)
{
    TMainForm& f = *Form;
    Type(f.RepeatEdit, "0:00:20");
    Type(f.TotalTimeEdit, "9999:00:00");
    // At 3600 / 20 = 180 cycles an hour, 9999 hours give 9999 * 180 cycles as the slider's
    // maximum.
    EXPECT_EQ(f.ViewTrack->maximum(), 9999 * 180);
    // Spaced this far apart, the ticks come no closer than about four pixels.
    EXPECT_GE(f.ViewTrack->tickInterval() * (f.ViewTrack->width() / 4), f.ViewTrack->maximum() - 1);
    Type(f.TotalTimeEdit, "0:01:00");
    // One minute holds only three cycles, so every cycle gets a tick.
    EXPECT_EQ(f.ViewTrack->tickInterval(), 1);
}

// Switching to another application or opening the edit's context menu is no exit: the
// text stays as typed until the focus moves to another control.
TEST_F(ParameterEntryTest, OnlyAMoveToAnotherControlIsAnExit)
{
    TMainForm& f = *Form;
    Type(f.RepeatEdit, "90");
    for (Qt::FocusReason reason : {Qt::ActiveWindowFocusReason, Qt::PopupFocusReason}) {
        Leave(f.RepeatEdit, reason);
        EXPECT_EQ(f.RepeatEdit->text(), "90") << reason;
    }
    // A focus-out by mouse is a move to another control, so the text is rewritten.
    Leave(f.RepeatEdit, Qt::MouseFocusReason);
    EXPECT_EQ(f.RepeatEdit->text(), "0:01:30");
}
