#pragma once

#include "publish/BrokerSession.h"
#include "run/RunEvents.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

// Publishes a station's runs to the lab's broker: kadmor6/<station>/online, status and
// events. It watches the run's events on the window's thread and returns at once; the
// network is handled on a thread of its own, so a broker that is slow, stalled or gone
// never delays a tick. It subscribes to nothing: no message can reach the run.
class TStationPublisher : public QObject, public TRunObserver {
    Q_OBJECT
public:
    TStationPublisher(TBrokerSettings settings, std::string station);
    // Sends what is still queued and "online" false, waiting at most ShutdownWait for a
    // broker that is there; then leaves.
    ~TStationPublisher() override;

    void RunEvent(const TRunEvent& event) override;

    // The latest connection notice, for a window that connects after it was emitted.
    QString LastNotice() const;

    static constexpr int ShutdownWaitMs = 2000;
    // Written reports kept for the broker; past that the oldest is dropped.
    static constexpr size_t MaxReportsWaiting = 16;

signals:
    // The connection's state changed: "MQTT: connected to ...", "MQTT: not connected ...".
    // Emitted on the publisher's thread.
    void ConnectionChanged(const QString& text);

private:
    struct TShared;
    class TWorker;
    void Work(std::shared_ptr<TShared> shared);

    std::shared_ptr<TShared> FShared;
    std::thread FThread;
    std::string FStation;
    uint64_t FNextSeq = 1;
    bool FInRun = false;
};
