#include "publish/StationPublisher.h"

#include "publish/EventQueue.h"
#include "publish/Pacing.h"
#include "publish/Payloads.h"
#include "publish/StationStatus.h"
#include "publish/Topics.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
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
    std::deque<std::pair<uint64_t, TReportWritten>> Reports; // guarded by Lock; numbered, not yet with the broker
    uint64_t ReportsQueued = 0;                              // guarded by Lock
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
        if (const auto* report = std::get_if<TReportWritten>(&event); report && report->Document) {
            // Its message is made on the publisher's thread: a document may be megabytes.
            if (FShared->Reports.size() == MaxReportsWaiting)
                FShared->Reports.pop_front();
            FShared->Reports.emplace_back(++FShared->ReportsQueued, *report);
        }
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

// The publisher's thread: one broker session; the latest status at most four times a second
// and one at a time; the events in order, a few awaiting the broker's acknowledgement; and,
// once stopping, what is left and "online" false within ShutdownWaitMs.
class TStationPublisher::TWorker {
public:
    TWorker(TStationPublisher& publisher, TShared& shared);
    void Run();

private:
    using TClock = std::chrono::steady_clock;
    static constexpr size_t MaxEventsInFlight = 16;

    void Connected();
    void Acknowledged(int mid);
    void Notice(const std::string& text);
    int PublishDueStatus(); // ms until the status may go, or -1 when none waits
    void PublishEvents();
    void PublishReport();
    bool Drained();
    bool Stopping();
    bool StopStep(bool drained, int& waitMs); // true once the goodbye is over
    void TellUnsent();
    static int64_t NowNs();

    TStationPublisher& FPublisher;
    TShared& FShared;
    const std::string FUrl;
    const std::string FOnlineTopic;
    const std::string FStatusTopic;
    const std::string FEventsTopic;
    const std::string FReportTopic;
    std::map<int, uint64_t> FEventMids; // message id -> event seq, of the events with the broker
    int FStatusMid = 0;                 // the status message not yet acknowledged
    int FReportMid = 0;                 // the first waiting report, when with the broker
    uint64_t FReportSent = 0;           // its number
    int FOfflineMid = 0;
    bool FOfflineAcknowledged = false;
    bool FStatusSent = false;
    int64_t FStatusSentNs = 0;
    std::string FLastNotice;
    uint64_t FDroppedTold = 0;
    std::optional<TClock::time_point> FStopBy;
    std::optional<TBrokerSession> FSession;
};

TStationPublisher::TWorker::TWorker(TStationPublisher& publisher, TShared& shared)
    : FPublisher(publisher), FShared(shared), FUrl(BrokerUrlText(shared.Settings.Url)),
      FOnlineTopic(StationTopic(shared.Station, OnlineLeaf)), FStatusTopic(StationTopic(shared.Station, StatusLeaf)),
      FEventsTopic(StationTopic(shared.Station, EventsLeaf)), FReportTopic(StationTopic(shared.Station, ReportLeaf))
{
    TBrokerSession::THandlers handlers;
    handlers.Connected = [this] { Connected(); };
    handlers.NotConnected = [this](const std::string& why, int32_t) {
        Notice("MQTT: not connected to " + FUrl + ": " + why + "; trying again");
    };
    handlers.Acknowledged = [this](int mid) { Acknowledged(mid); };
    FSession.emplace(FShared.Settings, "kadmor6-" + FShared.Station,
                     TBrokerSession::TWill{FOnlineTopic, OnlinePayload(false)}, handlers);
}

void TStationPublisher::TWorker::Run()
{
    while (true) {
        int waitMs = 1000;
        bool drained = false;
        if (FSession->Connected()) {
            if (const int statusWaitMs = PublishDueStatus(); statusWaitMs >= 0)
                waitMs = statusWaitMs;
            PublishEvents();
            PublishReport();
            drained = Drained();
        }
        if (Stopping() && StopStep(drained, waitMs))
            break;
        FSession->Turn(FShared.WakeFd, waitMs);
    }
    TellUnsent();
}

void TStationPublisher::TWorker::Connected()
{
    FEventMids.clear();
    FStatusMid = 0;
    FReportMid = 0;
    FSession->Publish(FOnlineTopic, OnlinePayload(true), 1, true);
    uint64_t dropped = 0;
    {
        std::lock_guard lock(FShared.Lock);
        FShared.Events.SendAgain();
        FShared.StatusDirty = true; // the broker may have lost the retained status
        dropped = FShared.Events.Dropped();
    }
    FStatusSent = false;
    std::string text = "MQTT: connected to " + FUrl + " as station " + FShared.Station;
    if (dropped > FDroppedTold)
        text += "; " + std::to_string(dropped - FDroppedTold) + " older events were dropped while it could not be reached";
    FDroppedTold = dropped;
    Notice(text);
}

void TStationPublisher::TWorker::Acknowledged(int mid)
{
    if (mid == FStatusMid) {
        FStatusMid = 0;
    } else if (mid == FOfflineMid) {
        FOfflineAcknowledged = true;
    } else if (mid == FReportMid) {
        FReportMid = 0;
        std::lock_guard lock(FShared.Lock);
        if (!FShared.Reports.empty() && FShared.Reports.front().first == FReportSent)
            FShared.Reports.pop_front();
    } else if (auto it = FEventMids.find(mid); it != FEventMids.end()) {
        std::lock_guard lock(FShared.Lock);
        FShared.Events.Acknowledge(it->second);
        FEventMids.erase(it);
    }
}

void TStationPublisher::TWorker::Notice(const std::string& text)
{
    if (text == FLastNotice)
        return;
    FLastNotice = text;
    std::fprintf(stderr, "kadmor6: %s\n", text.c_str());
    std::fflush(stderr);
    std::lock_guard lock(FShared.Lock);
    FShared.LastNotice = text;
    if (!FShared.Stopping) // once stopping, the publisher may be gone before the signal
        emit FPublisher.ConnectionChanged(QString::fromStdString(text));
}

int TStationPublisher::TWorker::PublishDueStatus()
{
    std::optional<std::string> status;
    {
        std::lock_guard lock(FShared.Lock);
        if (!FShared.StatusDirty || FStatusMid != 0)
            return -1;
        if (const int64_t wait = StatusWaitNs(FStatusSent, FStatusSentNs, NowNs()); wait > 0)
            return static_cast<int>(wait / 1'000'000) + 1;
        status = StatusPayload(FShared.Status, FShared.Station, FShared.Events.Dropped());
        FShared.StatusDirty = false;
    }
    FStatusMid = FSession->Publish(FStatusTopic, *status, 1, true);
    FStatusSent = true;
    FStatusSentNs = NowNs();
    return -1;
}

void TStationPublisher::TWorker::PublishEvents()
{
    while (FEventMids.size() < MaxEventsInFlight) {
        std::string payload;
        uint64_t seq = 0;
        {
            std::lock_guard lock(FShared.Lock);
            const TEventQueue::TEntry* next = FShared.Events.NextToSend();
            if (!next)
                return;
            seq = next->Seq;
            payload = WithDroppedCount(next->Payload, next->DroppedBefore);
            FShared.Events.MarkSent();
        }
        const int mid = FSession->Publish(FEventsTopic, payload, 1, false);
        if (mid == 0)
            return; // the connection is going; the next one sends it again
        FEventMids[mid] = seq;
    }
}

// One report at a time: each may be megabytes, and reports are rare.
void TStationPublisher::TWorker::PublishReport()
{
    while (FReportMid == 0) {
        std::optional<TReportWritten> report;
        {
            std::lock_guard lock(FShared.Lock);
            if (FShared.Reports.empty())
                return;
            FReportSent = FShared.Reports.front().first;
            report = FShared.Reports.front().second;
        }
        const std::string payload = ReportPayload(*report, FShared.Station);
        if (payload.size() <= ReportPayloadLimit) {
            FReportMid = FSession->Publish(FReportTopic, payload, 1, false);
            return; // 0: the connection is going; the next one sends it again
        }
        std::fprintf(stderr, "kadmor6: MQTT: the report %s is not published: %zu bytes, over the limit of %zu\n",
                     report->Path.c_str(), payload.size(), ReportPayloadLimit);
        std::fflush(stderr);
        std::lock_guard lock(FShared.Lock);
        FShared.Reports.pop_front();
    }
}

bool TStationPublisher::TWorker::Drained()
{
    std::lock_guard lock(FShared.Lock);
    return FShared.Events.Size() == 0 && FShared.Reports.empty() && !FShared.StatusDirty && FStatusMid == 0;
}

bool TStationPublisher::TWorker::Stopping()
{
    std::lock_guard lock(FShared.Lock);
    return FShared.Stopping;
}

bool TStationPublisher::TWorker::StopStep(bool drained, int& waitMs)
{
    if (!FStopBy)
        FStopBy = TClock::now() + std::chrono::milliseconds(ShutdownWaitMs);
    if (!FSession->Connected() || TClock::now() >= *FStopBy) {
        // The broker's last will says "false" once the connection is gone.
        FSession->Abandon();
        return true;
    }
    if (drained && FOfflineMid == 0)
        FOfflineMid = FSession->Publish(FOnlineTopic, OnlinePayload(false), 1, true);
    if (FOfflineAcknowledged) {
        FSession->Disconnect();
        return true;
    }
    waitMs = std::min(waitMs, 50);
    return false;
}

void TStationPublisher::TWorker::TellUnsent()
{
    size_t unsent = 0;
    {
        std::lock_guard lock(FShared.Lock);
        unsent = FShared.Events.Size() + FShared.Reports.size();
    }
    if (unsent > 0) {
        std::fprintf(stderr, "kadmor6: MQTT: %zu events or reports could not be sent to %s\n", unsent, FUrl.c_str());
        std::fflush(stderr);
    }
}

int64_t TStationPublisher::TWorker::NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(TClock::now().time_since_epoch()).count();
}

void TStationPublisher::Work(std::shared_ptr<TShared> shared)
{
    TWorker(*this, *shared).Run();
    ::close(shared->WakeFd);
    std::lock_guard lock(shared->Lock);
    shared->Done = true;
    shared->Finished.notify_all();
}
