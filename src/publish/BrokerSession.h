#pragma once

#include "publish/BrokerUrl.h"
#include "publish/Credentials.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

struct mosquitto;
struct mosquitto_message;

// How to reach a lab's broker, read once at start-up.
struct TBrokerSettings {
    TBrokerUrl Url;
    std::filesystem::path CaFile; // empty: the system's CAs (with TLS)
    std::optional<TCredentials> Credentials;
};

// Reads the credentials file (if given) and checks that the CA file can be read. Throws
// std::runtime_error with a message for the operator; it never quotes the password.
TBrokerSettings LoadBrokerSettings(const TBrokerUrl& url, const std::filesystem::path& caFile,
                                   const std::filesystem::path& credentialsFile);

// One client's connection to the broker, driven by its owner's loop on one thread
// (libmosquitto's socket interface): each Turn connects when a try is due, waits for the
// socket or the owner's wake-up descriptor, and does the reading, writing and keep-alive.
// A lost or refused connection is tried again after growing pauses (1 s up to 30 s), each
// time with a fresh client, so nothing of an old connection is sent twice by the library.
class TBrokerSession {
public:
    struct TWill {
        std::string Topic;
        std::string Payload;
    };
    // Called on the owner's thread from Turn. Connected comes once the library's read has
    // returned, so it may publish; the others come from inside the library's callbacks,
    // under its locks, and must not call the session.
    struct THandlers {
        std::function<void()> Connected;
        std::function<void(const std::string& why, int32_t retrySecs)> NotConnected;
        std::function<void(int mid)> Acknowledged; // a QoS 1 message is with the broker
        std::function<void(std::string_view topic, std::string_view payload, bool retained)> Message;
    };

    // clientId empty: the library makes one up (a watcher may run many times). With
    // keepSession (and a client id) the broker keeps the subscriptions and queues QoS 1
    // messages while the client is away, and hands them over when it connects again.
    TBrokerSession(TBrokerSettings settings, std::string clientId, std::optional<TWill> will, THandlers handlers,
                   bool keepSession = false);
    ~TBrokerSession();
    TBrokerSession(const TBrokerSession&) = delete;
    TBrokerSession& operator=(const TBrokerSession&) = delete;

    // Waits at most timeoutMs for the broker or for wakeFd (-1: none) to be readable.
    void Turn(int wakeFd, int timeoutMs);

    bool Connected() const { return FConnected; }
    // Gives the message id, or 0 when it could not be handed to the library.
    int Publish(const std::string& topic, std::string_view payload, int qos, bool retain);
    bool Subscribe(const std::string& filter, int qos);
    // A clean goodbye: the broker does not send the last will.
    void Disconnect();
    // Drops the connection without a goodbye, so that the broker sends the last will.
    void Abandon();

    static constexpr int KeepAliveSecs = 10;
    static constexpr std::chrono::seconds ConnectTimeout{10};

private:
    void TryConnect();
    void Lost(const std::string& why);
    std::string Describe(int rc) const;
    std::string Failure(int rc) const; // why a read or write ended the connection
    static void OnConnect(mosquitto*, void* self, int rc);
    static void OnPublish(mosquitto*, void* self, int mid);
    static void OnMessage(mosquitto*, void* self, const mosquitto_message* message);

    TBrokerSettings FSettings;
    std::string FClientId;
    std::optional<TWill> FWill;
    THandlers FHandlers;
    bool FKeepSession = false;
    mosquitto* FClient = nullptr;
    bool FConnected = false;
    bool FJustConnected = false; // the Connected handler is due once the read returns
    std::string FRefusal; // the broker's reason for refusing this try
    int32_t FFailures = 0;
    std::chrono::steady_clock::time_point FNextTry{};
    std::chrono::steady_clock::time_point FTryStarted{};
};
