#pragma once

#include "lab/HttpAccess.h"
#include "lab/LabStations.h"
#include "lab/RunStore.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

// What the broker's thread and the HTTP server's threads share: the stations, under Lock,
// and Changed, notified after each change so that live pages send it.
struct TLabState {
    std::mutex Lock;
    std::condition_variable Changed;
    TLabStations Stations; // guarded by Lock
    size_t StreamsOpen = 0; // guarded by Lock
    bool Stopping = false;  // guarded by Lock
};

// The lab's web server: the pages and their script and style from the program's
// resources, the JSON and live streams they read, and the stored reports. Read-only: no
// request changes anything. Each connection is served on a worker of a fixed pool; a
// client that sends nothing for ReadTimeoutSecs, or reads nothing for WriteTimeoutSecs,
// loses its connection.
class TLabHttp {
public:
    TLabHttp(TLabState& state, TRunStore& store, std::optional<TCredentials> credentials);
    ~TLabHttp();
    TLabHttp(const TLabHttp&) = delete;
    TLabHttp& operator=(const TLabHttp&) = delete;

    // Binds and starts serving on a thread of its own; throws std::runtime_error when the
    // address cannot be bound.
    void Start(const TListenAddress& address);
    // Ends the live streams and the server; waits for its workers.
    void Stop();

    static constexpr int ReadTimeoutSecs = 5;
    static constexpr int WriteTimeoutSecs = 5;
    static constexpr int KeepAliveSecs = 2;
    static constexpr int HeartbeatSecs = 15;
    static constexpr int StreamPaceMs = 100; // changes within this share one message
    static constexpr size_t Workers = MaxLabStreams + 16;
    static constexpr size_t MaxRequestBodyBytes = 1024;

private:
    void Routes();

    TLabState& FState;
    TRunStore& FStore;
    std::optional<TCredentials> FCredentials;
    std::unique_ptr<httplib::Server> FServer;
    std::thread FThread;
};
