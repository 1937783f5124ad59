/*
 * Folds run events into a station status by visiting the event variant with TApply. Each handler
 * edits the status in place and reports whether any published field changed, and Set makes an
 * equal value count as no change. A run start rebuilds the status from the schedule. Scans,
 * faults, halts, resumes and ends count only inside a run, while relay switches always update the
 * relays.
 */
#include "publish/StationStatus.h"

#include <cmath>

namespace {

// Readings are published to 0.01 V: finer changes are noise and would only add traffic.
double Hundredths(double volts)
{
    // Example: 12.345 V becomes round(1234.5) / 100 = 12.35 V. NaN and infinities pass through
    // unchanged.
    return std::isfinite(volts) ? std::round(volts * 100.0) / 100.0 : volts;
}

template <typename T>
bool Set(T& field, const T& value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

bool SetRelayWord(TStationStatus& s, uint16_t word)
{
    bool changed = false;
    for (size_t k = 0; k < s.Relays.size(); ++k)
        changed |= Set(s.Relays[k].Closed, (word & (1u << k)) == 0);
    return changed;
}

// Recovery opens the relays one per second; once all are open the state says why it ran.
TStationState AfterRecoveryStep(const TStationStatus& s, uint16_t word)
{
    // Recovery goes on until the low eight bits are all set, meaning every relay is open.
    if ((word & 0xFF) != 0xFF)
        return TStationState::Recovering;
    if (s.InRun)
        return s.Halted ? TStationState::Halted : TStationState::Recovering; // the end follows at once
    return s.RunEnded ? TStationState::Ended : TStationState::Idle;
}

bool AnyClosed(const TStationStatus& s)
{
    for (const TRelayStatus& relay : s.Relays)
        if (relay.Closed)
            return true;
    return false;
}

struct TApply {
    TStationStatus& S;

    bool operator()(const TRunStarted& e)
    {
        // The status is built as a whole copy so that Set compares everything at once. A restart
        // that leaves every field as it was then reports no change.
        TStationStatus next = S;
        next.State = TStationState::Running;
        next.InRun = true;
        next.Halted = false;
        next.CycleSecs = e.Schedule.RepeatCycleSecs;
        next.OverallSecs = e.Schedule.CountdownTotalSecs;
        next.CycleTime = 0;
        next.CyclesCompleted = 0;
        next.OverallLeftSecs = e.Schedule.CountdownTotalSecs;
        next.Customer = e.Schedule.CustomerStr;
        next.Reference = e.Schedule.RefNumStr;
        next.Fault.clear();
        next.Relays.clear();
        // The relays are capped by both PSCount and PSLimit. Each starts open at 0 V with the
        // schedule's target and tolerance.
        for (int32_t k = 0; k < e.Schedule.PSCount && k < PSLimit; ++k) {
            const TPData& ps = e.Schedule.PS[k];
            next.Relays.push_back({ps.Name, ps.On, ps.Off, false, 0.0, ps.TarV, ps.TolV});
        }
        return Set(S, next);
    }

    bool operator()(const TScan& e)
    {
        if (!S.InRun)
            return false;
        bool changed = SetRelayWord(S, e.RelayWord);
        for (size_t k = 0; k < S.Relays.size(); ++k) {
            const double volts = Hundredths(e.Volts[k]);
            // NaN never equals itself: compare as the payload would show it.
            if (!(S.Relays[k].Volts == volts) && !(std::isnan(volts) && std::isnan(S.Relays[k].Volts)))
                changed |= Set(S.Relays[k].Volts, volts);
        }
        // The cycle time is truncated to whole seconds, so 12.9 s publishes as 12.
        changed |= Set(S.CycleTime, static_cast<int32_t>(std::floor(e.CycleSecs)));
        changed |= Set(S.CyclesCompleted, e.CyclesCompleted);
        changed |= Set(S.OverallLeftSecs, e.OverallLeftSecs);
        return changed;
    }

    bool operator()(const TRelaySwitched& e)
    {
        bool changed = SetRelayWord(S, e.RelayWord);
        if (e.Recovery)
            changed |= Set(S.State, AfterRecoveryStep(S, e.RelayWord));
        return changed;
    }

    bool operator()(const TFault& e) { return S.InRun && Set(S.Fault, e.Message); }

    bool operator()(const THalted& e)
    {
        if (!S.InRun)
            return false;
        S.Halted = true;
        // While a relay is still closed, the state stays Recovering; recovery's relay switches
        // later settle it through AfterRecoveryStep.
        bool changed = Set(S.State, AnyClosed(S) ? TStationState::Recovering : TStationState::Halted);
        if (e.ByFault)
            changed |= Set(S.Fault, e.Message);
        return changed;
    }

    bool operator()(const TResumed&) { return Cleared(); }
    bool operator()(const TReset&) { return Cleared(); }

    bool Cleared()
    {
        if (!S.InRun)
            return false;
        S.Halted = false;
        bool changed = Set(S.State, TStationState::Running);
        changed |= Set(S.Fault, std::string());
        return changed;
    }

    bool operator()(const TLogRowWritten&) { return false; }

    bool operator()(const TRunEnded& e)
    {
        if (!S.InRun)
            return false;
        S.InRun = false;
        S.Halted = false;
        // RunEnded makes a later recovery finish as Ended rather than Idle.
        S.RunEnded = true;
        bool changed = Set(S.State, TStationState::Ended);
        changed |= Set(S.CyclesCompleted, e.CyclesCompleted);
        // After a fault the message is kept, so the ended status still says why.
        if (!e.AfterFault)
            changed |= Set(S.Fault, std::string());
        return changed;
    }

    bool operator()(const TReportWritten&) { return false; }
};

} // namespace

const char* StationStateText(TStationState state)
{
    switch (state) {
    case TStationState::Idle:
        return "idle";
    case TStationState::Recovering:
        return "recovering";
    case TStationState::Running:
        return "running";
    case TStationState::Halted:
        return "halted";
    case TStationState::Ended:
        return "ended";
    }
    // A value outside the enumerators gives an empty string.
    return "";
}

bool ApplyRunEvent(TStationStatus& status, const TRunEvent& event)
{
    // std::visit needs an operator in TApply for every event alternative, or the code does not
    // compile.
    return std::visit(TApply{status}, event);
}
