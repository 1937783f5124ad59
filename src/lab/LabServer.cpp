/*
 * Runs the lab server. It opens the run store, starts the HTTP server, then turns the broker
 * session on this thread until a stop signal. Report messages are parsed and stored; other station
 * topics are applied to the shared TLabState under its Lock, and Changed is notified so live
 * streams wake. Limits hits are counted under that lock and logged only when Worth allows. On a
 * signal the session disconnects first, then the HTTP server stops, and the exit code is 128 plus
 * the signal number.
 */
#include "lab/LabServer.h"

#include "lab/LabHttp.h"
#include "lab/ReportMessage.h"
#include "lab/RunStore.h"
#include "platform/StopSignals.h"
#include "publish/Payloads.h"
#include "publish/StationName.h"
#include "publish/Topics.h"

#include <QDateTime>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

// Writes one prefixed line to stderr and flushes it.
void Say(const std::string& text)
{
    std::fprintf(stderr, "kadmor6: %s\n", text.c_str());
    std::fflush(stderr);
}

// Counts a limit when first hit and every thousandth time after, so that a flood cannot
// fill the log.
bool Worth(uint64_t count)
{
    // Example: counts 1, 1000, 2000 and so on are logged; 2 to 999 are not.
    return count == 1 || count % 1000 == 0;
}

} // namespace

std::string LabClientId()
{
    return "kadmor6-lab-" + DefaultStationName();
}

int ServeLab(const TBrokerSettings& broker, const TLabServerOptions& options)
{
    const TStopSignals stop;

    // Optionals so that both can be built inside the try. http is declared after state and store
    // and so is destroyed before them, while it still holds references to both.
    std::optional<TRunStore> store;
    TLabState state;
    std::optional<TLabHttp> http;
    try {
        store.emplace(options.Database);
        http.emplace(state, *store, options.Credentials);
        http->Start(options.Listen);
    } catch (const std::exception& e) {
        Say(std::string("lab: ") + e.what());
        return 1;
    }
    Say("lab: serving " + ListenUrl(options.Listen) + ", runs kept in " + options.Database.string());

    const std::string url = BrokerUrlText(broker.Url);
    std::string lastNotice;
    // The same text is not logged twice in a row, so a broker that keeps failing the same way is
    // logged once until the reason changes.
    auto notice = [&](const std::string& text) {
        if (text != lastNotice)
            Say(text);
        lastNotice = text;
    };

    // A payload over ReportPayloadLimit is refused without being parsed. The store write happens
    // after the lock is released, so a slow database does not hold up the stations or the live
    // pages. A run is logged only when Add returns true.
    auto keepReport = [&](std::string_view station, std::string_view payload) {
        TReportMessageOutcome outcome;
        if (payload.size() > ReportPayloadLimit)
            outcome.Refusal = std::to_string(payload.size()) + " bytes, over the limit of "
                              + std::to_string(ReportPayloadLimit);
        else
            outcome = ParseReportMessage(station, payload);
        {
            std::lock_guard lock(state.Lock);
            TLabLimitsHit& hit = state.Stations.LimitsHit();
            hit.TextsCut += outcome.TextsCut;
            hit.RelaysCut += outcome.RelaysCut ? 1 : 0;
            if (!outcome.Run && Worth(++hit.ReportsRefused))
                Say("lab: a report from " + std::string(station) + " was refused (" + outcome.Refusal + "); "
                    + std::to_string(hit.ReportsRefused) + " refused so far");
        }
        if (!outcome.Run)
            return;
        try {
            if (store->Add(*outcome.Run))
                Say("lab: stored the run of " + outcome.Run->Station + " started " + outcome.Run->Started);
        } catch (const ERunStoreError& e) {
            Say(std::string("lab: ") + e.what());
        }
    };

    // The handlers reach the session through this pointer, which is set once the session exists.
    TBrokerSession* current = nullptr;
    TBrokerSession::THandlers handlers;
    handlers.Connected = [&] {
        // QoS 0 for what is live: only reports wait at the broker while the server is away.
        for (std::string_view leaf : {OnlineLeaf, StatusLeaf, EventsLeaf})
            current->Subscribe(WatchFilter(leaf), 0);
        current->Subscribe(WatchFilter(ReportLeaf), 1);
        notice("MQTT: watching " + url + " for the lab server");
    };
    handlers.NotConnected = [&](const std::string& why, int32_t) {
        notice("MQTT: not connected to " + url + ": " + why + "; trying again");
    };
    // Reports go to the run store, not to the stations. The refused count is compared before and
    // after Apply, so only a new refusal is logged.
    handlers.Message = [&](std::string_view topic, std::string_view payload, bool) {
        const auto where = SplitStationTopic(topic);
        if (where && where->Leaf == ReportLeaf)
            return keepReport(where->Station, payload);
        bool changed = false;
        {
            std::lock_guard lock(state.Lock);
            const uint64_t refused = state.Stations.LimitsHit().StationsRefused;
            changed = state.Stations.Apply(topic, payload, QDateTime::currentMSecsSinceEpoch());
            if (const uint64_t now = state.Stations.LimitsHit().StationsRefused; now != refused && Worth(now))
                Say("lab: more than " + std::to_string(MaxLabStations) + " stations; messages of others refused: "
                    + std::to_string(now));
        }
        // The notification goes out after the lock is released, so woken streams can take it
        // straight away.
        if (changed)
            state.Changed.notify_all();
    };
    {
        TBrokerSession session(broker, LabClientId(), std::nullopt, handlers, true);
        current = &session;
        // Turn also wakes on the stop signal's descriptor, and otherwise after at most 1000 ms, so
        // the signal is seen without delay.
        while (stop.Signal() == 0)
            session.Turn(stop.WakeFd(), 1000);
        session.Disconnect();
    }
    // Stopped after the session is gone, so no message handler runs while the streams end.
    http->Stop();
    return 128 + stop.Signal();
}
