#include "app/MainUnit.h"

#include "app/SettingsKey.h"
#include "app/SettingsStore.h"
#include "display/Colors.h"
#include "platform/SafeInt.h"
#include "platform/TextConversion.h"
#include "schedule/EditStates.h"
#include "schedule/TheseUtils.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include <limits>

namespace {

constexpr int CustomerTextLimit = 15;

struct TVoltRange {
    double Smallest;
    double Largest;
};
constexpr TVoltRange TargetRange{-10.0, 10.0};
constexpr TVoltRange ToleranceRange{0.01, 10.0};

std::string ToText(const QLineEdit* edit) { return edit->text().toStdString(); }

void SetEditText(QLineEdit* edit, const std::string& text)
{
    const QString q = QString::fromStdString(text);
    if (edit->text() != q)
        edit->setText(q);
}

// At most limit characters, never splitting a character made of two UTF-16 units.
QString CutText(const QString& text, int limit)
{
    if (text.size() <= limit)
        return text;
    int n = limit;
    if (text.at(n - 1).isHighSurrogate())
        --n;
    return text.left(n);
}

// A typed time, "s" suffix allowed. A total beyond the 32-bit range is taken as the
// nearest value the model holds, as an adjustment, rather than wrapped.
TEditState ReadTimeEdit(const QLineEdit* edit, int32_t& seconds)
{
    std::string text = ToText(edit);
    if (!text.empty() && text.back() == 's')
        text.pop_back();
    const TParsedTime t = ParseTimeText(text);
    if (t.Result == EditRejected)
        return EditRejected;
    const int64_t total = (int64_t{t.Hours} * 60 + t.Minutes) * 60 + t.Seconds;
    seconds = ClampTo32(total);
    return seconds == total ? t.Result : EditAdjusted;
}

// Volts read with "." always, and with the locale's separator where that differs, so the
// program's own texts read back under any locale.
std::optional<double> ReadVolts(const std::string& text)
{
    if (const auto v = TryStrToFloat(text, '.'))
        return v;
    const QString separator = QLocale().decimalPoint();
    if (separator.size() == 1 && separator.at(0).unicode() < 0x80 && separator.at(0) != '.')
        return TryStrToFloat(text, static_cast<char>(separator.at(0).unicode()));
    return std::nullopt;
}

} // namespace

void TMainForm::ConnectParameterEntry()
{
    connect(RepeatEdit, &QLineEdit::textChanged, this, &TMainForm::RepeatEditChange);
    connect(TotalTimeEdit, &QLineEdit::textChanged, this, &TMainForm::TotalTimeEditChange);
    connect(LogTimeEdit, &QLineEdit::textChanged, this, &TMainForm::LogTimeEditChange);
    connect(CustomerEdit, &QLineEdit::textChanged, this, &TMainForm::CustomerEditChange);
    connect(RefNumEdit, &QLineEdit::textChanged, this, &TMainForm::RefNumEditChange);
    connect(RelaysEdit, &QLineEdit::textChanged, this, &TMainForm::RelaysEditChange);
    connect(RelaysUpButton, &QPushButton::clicked, this, &TMainForm::RelaysUpButtonClick);
    connect(RelaysDnButton, &QPushButton::clicked, this, &TMainForm::RelaysDnButtonClick);
    connect(ViewTrack, &QSlider::valueChanged, this, &TMainForm::ViewTrackChange);
    for (QLineEdit* edit : TargetEdits)
        connect(edit, &QLineEdit::textChanged, this, [this, edit] { VEditChange(edit); });
    for (QLineEdit* edit : ToleranceEdits)
        connect(edit, &QLineEdit::textChanged, this, [this, edit] { VEditChange(edit); });

    for (QLineEdit* edit : {RepeatEdit, TotalTimeEdit, LogTimeEdit, RelaysEdit})
        edit->installEventFilter(this);
    TimePaint->installEventFilter(this);
    for (int i = 0; i < PSLimit; ++i) {
        TargetEdits[i]->installEventFilter(this);
        ToleranceEdits[i]->installEventFilter(this);
    }
}

void TMainForm::ColorEdit(QLineEdit* edit, TEditState state)
{
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, ToQColor(EditStateColors[state]));
    palette.setColor(QPalette::Text, ToQColor(EditStateColors[3 + state]));
    edit->setPalette(palette);
}

void TMainForm::RepeatEditChange()
{
    if (TestTime->isActive())
        return;
    int32_t v = 0;
    TEditState state = ReadTimeEdit(RepeatEdit, v);
    if (state != EditRejected) {
        // The cycle always ends after PS1 has opened.
        if (Schedule.PS[0].Off >= v) {
            v = SatAdd32(Schedule.PS[0].Off, 1);
            state = EditAdjusted;
        }
        if (v != Schedule.RepeatCycleSecs) {
            Schedule.RepeatCycleSecs = v;
            if (Schedule.CountdownTotalSecs < v) {
                Schedule.CountdownTotalSecs = v;
                SetEditText(TotalTimeEdit, SecsToText(v, 2));
            }
            SettingsDirty = true;
            RequestRepaint();
            SettingsChanged();
            UpdateViewTrackMax();
        }
    }
    ColorEdit(RepeatEdit, state);
}

void TMainForm::TotalTimeEditChange()
{
    if (TestTime->isActive())
        return;
    int32_t v = 0;
    TEditState state = ReadTimeEdit(TotalTimeEdit, v);
    if (state != EditRejected) {
        if (v < Schedule.RepeatCycleSecs) {
            v = Schedule.RepeatCycleSecs;
            state = EditAdjusted;
        }
        if (v != Schedule.CountdownTotalSecs) {
            Schedule.CountdownTotalSecs = v;
            SettingsDirty = true;
            RequestRepaint();
            SettingsChanged();
            UpdateViewTrackMax();
        }
    }
    ColorEdit(TotalTimeEdit, state);
}

void TMainForm::LogTimeEditChange()
{
    if (TestTime->isActive())
        return;
    const auto typed = TryStrToInt(ToText(LogTimeEdit));
    if (!typed) {
        ColorEdit(LogTimeEdit, EditRejected);
        return;
    }
    const int32_t n = std::clamp(*typed, 1, 100);
    ColorEdit(LogTimeEdit, n == *typed ? EditAccepted : EditAdjusted);
    Schedule.LogDivisor = n;
    SettingsDirty = true;
    SettingsChanged();
    LogCycleLabel->setText(Schedule.LogDivisor == 1 ? "Cycle" : "Cycles");
}

void TMainForm::CustomerEditChange() { TakeLimitedText(CustomerEdit, Schedule.CustomerStr); }

void TMainForm::RefNumEditChange() { TakeLimitedText(RefNumEdit, Schedule.RefNumStr); }

// The customer and reference texts: no run guard, no colours. A text cut to its limit
// sets the edit again, which takes the cut text in.
void TMainForm::TakeLimitedText(QLineEdit* edit, std::string& value)
{
    const QString text = edit->text();
    value = text.toStdString();
    if (text.size() > CustomerTextLimit)
        edit->setText(CutText(text, CustomerTextLimit));
    SettingsDirty = true;
    SettingsChanged();
}

// A count below 1 is shown as adjusted to 1, as the log interval edit does with 0.
void TMainForm::RelaysEditChange()
{
    if (TestTime->isActive())
        return;
    const std::string text = ToText(RelaysEdit);
    const auto typed = TryStrToInt(text);
    if (!typed) {
        ColorEdit(RelaysEdit, EditRejected);
        return;
    }
    const int32_t n = std::clamp(*typed, 1, Schedule.PSMax);
    ColorEdit(RelaysEdit, text == std::to_string(n) ? EditAccepted : EditAdjusted);

    // New relays are brought inside the span of the relay before them.
    for (int32_t k = Schedule.PSCount; k < n; ++k) {
        TPData& outer = Schedule.PS[k - 1];
        TPData& inner = Schedule.PS[k];
        if (outer.On >= inner.On)
            inner.On = SatAdd32(outer.On, 1);
        if (outer.Off <= inner.Off)
            inner.Off = SatSub32(outer.Off, 1);
        TargetEdits[k]->show();
        ToleranceEdits[k]->show();
    }
    for (int32_t k = n; k < Schedule.PSCount; ++k) {
        TargetEdits[k]->hide();
        ToleranceEdits[k]->hide();
    }
    Schedule.PSCount = n;
    SettingsDirty = true;
    RequestRepaint();
    SettingsChanged();
}

bool TMainForm::RelaysEditKeyDown(int key)
{
    if (key == Qt::Key_Up) {
        RelaysUpButton->click();
        return true;
    }
    if (key == Qt::Key_Down) {
        RelaysDnButton->click();
        return true;
    }
    return false;
}

void TMainForm::RelaysUpButtonClick()
{
    if (TestTime->isActive())
        return;
    RelaysEdit->setText(Schedule.PSCount < Schedule.PSMax ? QString::number(Schedule.PSCount + 1) : "1");
}

void TMainForm::RelaysDnButtonClick()
{
    if (TestTime->isActive())
        return;
    RelaysEdit->setText(QString::number(Schedule.PSCount > 1 ? Schedule.PSCount - 1 : Schedule.PSMax));
}

// The volt field a target or tolerance edit stands for: its tag's low byte is the relay,
// the rest the field (0 target, 1 tolerance).
double* TMainForm::TaggedVolts(const QLineEdit* edit)
{
    const uint32_t tag = edit->property("Tag").toUInt();
    const uint32_t field = tag >> 8;
    const int32_t relay = static_cast<int32_t>(tag & 0xFF);
    if (field > 1 || relay >= Schedule.PSMax)
        return nullptr;
    return field == 0 ? &Schedule.PS[relay].TarV : &Schedule.PS[relay].TolV;
}

void TMainForm::VEditChange(QLineEdit* edit)
{
    if (TestTime->isActive())
        return;
    double* volts = TaggedVolts(edit);
    if (volts == nullptr)
        return;
    const std::string text = ToText(edit);
    const auto v = ReadVolts(text);
    const TVoltRange range = (edit->property("Tag").toUInt() >> 8) == 0 ? TargetRange : ToleranceRange;
    TEditState state = EditRejected;
    if (v && *v >= range.Smallest && *v <= range.Largest)
        state = text == FixedToText(*v, 2) ? EditAccepted : EditAdjusted;
    ColorEdit(edit, state);
    if (state == EditRejected)
        return;
    *volts = *v;
    SettingsDirty = true;
    RequestRepaint();
    SettingsChanged();
}

void TMainForm::RepeatEditExit() { SetEditText(RepeatEdit, SecsToText(Schedule.RepeatCycleSecs, 2)); }

void TMainForm::TotalTimeEditExit() { SetEditText(TotalTimeEdit, SecsToText(Schedule.CountdownTotalSecs, 2)); }

void TMainForm::LogTimeEditExit() { SetEditText(LogTimeEdit, std::to_string(Schedule.LogDivisor)); }

void TMainForm::RelaysEditExit() { SetEditText(RelaysEdit, std::to_string(Schedule.PSCount)); }

void TMainForm::VEditExit(QLineEdit* edit)
{
    if (const double* volts = TaggedVolts(edit))
        SetEditText(edit, FixedToText(*volts, 2));
}

void TMainForm::ViewTrackChange()
{
    Schedule.ViewCycles = std::max(ViewTrack->value(), 1);
    Schedule.ViewSpanSecs = ViewSpanTarget(Schedule);
    RequestRepaint();
    UpdateViewLabel();
    TRegistryStore store(FServices.SettingsFile, SettingsKeyName);
    WriteViewCycles(store, Schedule.ViewCycles);
}

// The track bar offers as many cycles as the overall time holds. A maximum below its
// minimum of 1 is ignored, as is a cycle length that is not positive (a stored value the
// cycle edit has not corrected yet).
void TMainForm::UpdateViewTrackMax()
{
    if (Schedule.RepeatCycleSecs <= 0)
        return;
    const int32_t maximum = Schedule.CountdownTotalSecs / Schedule.RepeatCycleSecs;
    if (maximum < ViewTrack->minimum())
        return;
    ViewTrack->setMaximum(maximum);
    // A tick at every position, unless they would crowd closer than a few pixels: the bar
    // can offer millions of positions.
    constexpr int TickSpacing = 4;
    const int64_t room = std::max(ViewTrack->width() / TickSpacing, 1);
    const int64_t positions = int64_t{maximum} - ViewTrack->minimum();
    ViewTrack->setTickInterval(static_cast<int>(std::max<int64_t>((positions + room - 1) / room, 1)));
}

void TMainForm::UpdateViewLabel()
{
    ViewLabel->setText(Schedule.ViewCycles == 1 ? QString("View 1 cycle")
                                                : QString("View %1 cycles").arg(Schedule.ViewCycles));
}
