/*
 * Builds a TRunRecord from a run's events. TRunRecorder::Take starts a fresh record on
 * TRunStarted, folds each later event into it, and on TRunEnded hands out the finished record with
 * trends read from the readings history. Scans go through Scan, which counts checks and keeps each
 * relay's min, max and sum, while faults, pauses, resumes and resets become incidents.
 * RelayVerdict then reads the collected figures.
 */
#include "report/RunRecord.h"

#include "run/VoltCheck.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>

TRelayVerdict RelayVerdict(const TRelayFigures& figures)
{
    // A fault outranks everything; without one, a relay that was never checked gets no verdict
    // rather than a pass.
    if (figures.Faulted)
        return TRelayVerdict::Fail;
    return figures.Checks == 0 ? TRelayVerdict::NotChecked : TRelayVerdict::Pass;
}

std::optional<TRunRecord> TRunRecorder::Take(const TRunEvent& event)
{
    if (const auto* started = std::get_if<TRunStarted>(&event)) {
        // A new start always begins a fresh record and drops any run that never reached its end.
        FRecord = TRunRecord{};
        FRecord.Start = *started;
        FInRun = true;
        return std::nullopt;
    }
    if (!FInRun)
        return std::nullopt;
    if (const auto* ended = std::get_if<TRunEnded>(&event)) {
        FInRun = false;
        // exchange moves the record out and leaves an empty one in its place. Trends for the
        // relays in use are queried from 0 to the later of the history's latest time and the run's
        // end, in TrendColumns columns.
        std::optional<TRunRecord> finished = std::exchange(FRecord, TRunRecord());
        finished->End = *ended;
        const int32_t count = std::clamp(finished->Start.Schedule.PSCount, 0, PSLimit);
        for (int32_t k = 0; k < count; ++k)
            finished->Trends[k] = FHistory.Query(k, 0, std::max(FHistory.LatestSecs(), ended->RunSecs), TrendColumns);
        return finished;
    }
    std::visit(
        [&](const auto& e) {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, TScan>) {
                Scan(e);
            } else if constexpr (std::is_same_v<T, TFault>) {
                FRecord.Incidents.push_back({TRunIncident::TKind::Fault, e.RunSecs, e.WallMs, e.Relays, e.Message});
                // A relay index outside 0..PSLimit stays in the incident but marks no figures.
                for (int32_t relay : e.Relays)
                    if (relay >= 0 && relay < PSLimit)
                        FRecord.Relays[relay].Faulted = true;
            } else if constexpr (std::is_same_v<T, THalted>) {
                if (!e.ByFault) // a fault's halt is told by its TFault
                    FRecord.Incidents.push_back({TRunIncident::TKind::Paused, e.RunSecs, e.WallMs, {}, e.Message});
            } else if constexpr (std::is_same_v<T, TResumed>) {
                FRecord.Incidents.push_back({TRunIncident::TKind::Resumed, e.RunSecs, e.WallMs, {}, {}});
            } else if constexpr (std::is_same_v<T, TReset>) {
                FRecord.Incidents.push_back({TRunIncident::TKind::Reset, e.RunSecs, e.WallMs, {}, {}});
            } else if constexpr (std::is_same_v<T, TLogRowWritten>) {
                // Each log file is listed once, in the order it was first written.
                if (!e.File.empty() && std::find(FRecord.LogFiles.begin(), FRecord.LogFiles.end(), e.File) == FRecord.LogFiles.end())
                    FRecord.LogFiles.push_back(e.File);
            }
        },
        event);
    return std::nullopt;
}

void TRunRecorder::Scan(const TScan& scan)
{
    // Only scans taken while judging and holding fresh readings count, as in the run's own checks.
    if (!scan.Judging || !scan.Fresh)
        return;
    // The same judgement as the run's, so a reading the run let pass never fails here.
    for (int32_t relay : FaultyRelays(FRecord.Start.Schedule, scan.RelayWord, scan.Volts))
        FRecord.Relays[relay].Faulted = true;
    const int32_t count = std::clamp(FRecord.Start.Schedule.PSCount, 0, PSLimit);
    for (int32_t i = 0; i < count; ++i) {
        if (scan.RelayWord & (1u << i))
            continue; // open: nothing to judge
        TRelayFigures& relay = FRecord.Relays[i];
        const double volts = scan.Volts[i];
        // A non-numeric reading counts as a check but not as measured; the first measured reading
        // seeds min and max.
        ++relay.Checks;
        if (!std::isfinite(volts))
            continue;
        relay.Min = relay.Measured == 0 ? volts : std::min(relay.Min, volts);
        relay.Max = relay.Measured == 0 ? volts : std::max(relay.Max, volts);
        relay.Sum += volts;
        ++relay.Measured;
    }
}
