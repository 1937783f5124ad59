#include "publish/StationPublisher.h"

#include "publish/EventQueue.h"
#include "publish/Pacing.h"
#include "publish/Payloads.h"
#include "publish/StationStatus.h"
#include "publish/Topics.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <sys/eventfd.h>
#include <unistd.h>

// What the window's thread and the publisher's thread share. The thread holds it too, so
// that a publisher stuck on an unreachable host can be left behind at exit.
struct TStationPublisher::TShared {
    std::mutex Lock;
    std::condition_variable Finished;
    TStationStatus Status;      // guarded by Lock
    bool StatusDirty = true;    // guarded by Lock; the first status goes on connecting
    TEventQueue Events;         // guarded by Lock
    bool Stopping = false;      // guarded by Lock
    bool Done = false;          // guarded by Lock
    std::string LastNotice;     // guarded by Lock
    int WakeFd = -1;
    TBrokerSettings Settings;
    std::string Station;

    void Wake() const
    {
        const uint64_t one = 1;
        (void)!::write(WakeFd, &one, sizeof one);
    }
};

TStationPublisher::TStationPublisher(TBrokerSettings settings, std::string station)
    : FShared(std::make_shared<TShared>()), FStation(std::move(station))
{
    FShared->WakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    FShared->Settings = std::move(settings);
    FShared->Station = FStation;
    FThread = std::thread(&TStationPublisher::Work, this, FShared);
}

TStationPublisher::~TStationPublisher()
{
    std::unique_lock lock(FShared->Lock);
    FShared->Stopping = true;
    FShared->Wake();
    // The thread bounds its own goodbye; the extra second covers a name look-up or a
    // handshake in progress, after which it is left to the process's exit.
    const bool done = FShared->Finished.wait_for(lock, std::chrono::milliseconds(ShutdownWaitMs + 1000),
                                                 [this] { return FShared->Done; });
    lock.unlock();
    if (done)
        FThread.join();
    else
        FThread.detach();
}

QString TStationPublisher::LastNotice() const
{
    std::lock_guard lock(FShared->Lock);
    return QString::fromStdString(FShared->LastNotice);
}

void TStationPublisher::RunEvent(const TRunEvent& event)
{
    // Outside a run only the relay switches of recovery and a report's path matter.
    if (std::holds_alternative<TRunStarted>(event))
        FInRun = true;
    else if (!FInRun && !std::holds_alternative<TRelaySwitched>(event) && !std::holds_alternative<TReportWritten>(event))
        return;
    if (std::holds_alternative<TRunEnded>(event))
        FInRun = false;

    std::optional<std::string> payload;
    if (!std::holds_alternative<TScan>(event) && !std::holds_alternative<TRelaySwitched>(event))
        payload = EventPayload(event, FStation, FNextSeq);
    bool wake = false;
    {
        std::lock_guard lock(FShared->Lock);
        if (ApplyRunEvent(FShared->Status, event) && !FShared->StatusDirty) {
            FShared->StatusDirty = true;
            wake = true;
        }
        if (payload) {
            FShared->Events.Push(FNextSeq++, std::move(*payload));
            wake = true;
        }
    }
    if (wake)
        FShared->Wake();
}

void TStationPublisher::Work(std::shared_ptr<TShared> shared)
{
    using TClock = std::chrono::steady_clock;
    const std::string url = BrokerUrlText(shared->Settings.Url);
    const std::string onlineTopic = StationTopic(shared->Station, OnlineLeaf);
    const std::string statusTopic = StationTopic(shared->Station, StatusLeaf);
    const std::string eventsTopic = StationTopic(shared->Station, EventsLeaf);
    constexpr size_t MaxEventsInFlight = 16;

    std::map<int, uint64_t> eventMids; // message id -> event seq, of the events with the broker
    int statusMid = 0;                 // the status message not yet acknowledged
    int offlineMid = 0;
    bool offlineAcknowledged = false;
    bool statusSent = false;
    int64_t statusSentNs = 0;
    std::string lastNotice;
    uint64_t droppedTold = 0;

    auto notice = [&](const std::string& text) {
        if (text == lastNotice)
            return;
        lastNotice = text;
        std::fprintf(stderr, "kadmor6: %s\n", text.c_str());
        std::fflush(stderr);
        std::lock_guard lock(shared->Lock);
        shared->LastNotice = text;
        if (!shared->Stopping) // once stopping, the publisher may be gone before the signal
            emit ConnectionChanged(QString::fromStdString(text));
    };
    auto nowNs = [] { return std::chrono::duration_cast<std::chrono::nanoseconds>(TClock::now().time_since_epoch()).count(); };

    TBrokerSession* current = nullptr;
    TBrokerSession::THandlers handlers;
    handlers.Connected = [&] {
        eventMids.clear();
        statusMid = 0;
        current->Publish(onlineTopic, OnlinePayload(true), 1, true);
        uint64_t dropped = 0;
        {
            std::lock_guard lock(shared->Lock);
            shared->Events.SendAgain();
            shared->StatusDirty = true; // the broker may have lost the retained status
            dropped = shared->Events.Dropped();
        }
        statusSent = false;
        std::string text = "MQTT: connected to " + url + " as station " + shared->Station;
        if (dropped > droppedTold)
            text += "; " + std::to_string(dropped - droppedTold) + " older events were dropped while it could not be reached";
        droppedTold = dropped;
        notice(text);
    };
    handlers.NotConnected = [&](const std::string& why, int32_t) {
        notice("MQTT: not connected to " + url + ": " + why + "; trying again");
    };
    handlers.Acknowledged = [&](int mid) {
        if (mid == statusMid) {
            statusMid = 0;
        } else if (mid == offlineMid) {
            offlineAcknowledged = true;
        } else if (auto it = eventMids.find(mid); it != eventMids.end()) {
            std::lock_guard lock(shared->Lock);
            shared->Events.Acknowledge(it->second);
            eventMids.erase(it);
        }
    };
    TBrokerSession session(shared->Settings, "kadmor6-" + shared->Station,
                           TBrokerSession::TWill{onlineTopic, OnlinePayload(false)}, handlers);
    current = &session;

    std::optional<TClock::time_point> stopBy;
    while (true) {
        int waitMs = 1000;
        bool drained = false;
        if (session.Connected()) {
            // The latest status, at most four a second and one at a time.
            std::optional<std::string> status;
            {
                std::lock_guard lock(shared->Lock);
                if (shared->StatusDirty && statusMid == 0) {
                    const int64_t wait = StatusWaitNs(statusSent, statusSentNs, nowNs());
                    if (wait == 0) {
                        status = StatusPayload(shared->Status, shared->Station, shared->Events.Dropped());
                        shared->StatusDirty = false;
                    } else {
                        waitMs = static_cast<int>(wait / 1'000'000) + 1;
                    }
                }
            }
            if (status) {
                statusMid = session.Publish(statusTopic, *status, 1, true);
                statusSent = true;
                statusSentNs = nowNs();
            }
            // The events in order, a few in flight at a time.
            while (eventMids.size() < MaxEventsInFlight) {
                std::string payload;
                uint64_t seq = 0;
                {
                    std::lock_guard lock(shared->Lock);
                    const TEventQueue::TEntry* next = shared->Events.NextToSend();
                    if (!next)
                        break;
                    seq = next->Seq;
                    payload = WithDroppedCount(next->Payload, next->DroppedBefore);
                    shared->Events.MarkSent();
                }
                const int mid = session.Publish(eventsTopic, payload, 1, false);
                if (mid == 0)
                    break; // the connection is going; the next one sends it again
                eventMids[mid] = seq;
            }
            std::lock_guard lock(shared->Lock);
            drained = shared->Events.Size() == 0 && !shared->StatusDirty && statusMid == 0;
        }

        bool stopping = false;
        {
            std::lock_guard lock(shared->Lock);
            stopping = shared->Stopping;
        }
        if (stopping) {
            if (!stopBy)
                stopBy = TClock::now() + std::chrono::milliseconds(ShutdownWaitMs);
            if (!session.Connected() || TClock::now() >= *stopBy) {
                // The broker's last will says "false" once the connection is gone.
                session.Abandon();
                break;
            }
            if (drained && offlineMid == 0)
                offlineMid = session.Publish(onlineTopic, OnlinePayload(false), 1, true);
            if (offlineAcknowledged) {
                session.Disconnect();
                break;
            }
            waitMs = std::min(waitMs, 50);
        }
        session.Turn(shared->WakeFd, waitMs);
    }

    size_t unsent = 0;
    {
        std::lock_guard lock(shared->Lock);
        unsent = shared->Events.Size();
    }
    if (unsent > 0) {
        std::fprintf(stderr, "kadmor6: MQTT: %zu events could not be sent to %s\n", unsent, url.c_str());
        std::fflush(stderr);
    }
    ::close(shared->WakeFd);
    std::lock_guard lock(shared->Lock);
    shared->Done = true;
    shared->Finished.notify_all();
}
