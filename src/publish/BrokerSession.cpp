/*
 * Keeps one libmosquitto client connected to the broker from the owner's loop, with no thread of
 * its own. Turn drives it all: it starts a try once FNextTry has passed, polls the socket and the
 * wake-up descriptor, and runs the library's read, write and housekeeping steps. Every failure
 * goes through Lost, which destroys the client and schedules the next try. The library's callbacks
 * only record state (FConnected, FJustConnected, FRefusal, FFailures) or forward to the handlers,
 * and Turn acts on that state after the read.
 */
#include "publish/BrokerSession.h"

#include "publish/Pacing.h"

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <stdexcept>
#include <utility>
#include <unistd.h>

namespace {

void InitLibrary()
{
    // This runs once per process however many sessions are made, because the library's init and
    // the signal disposition are global.
    static std::once_flag once;
    std::call_once(once, [] {
        mosquitto_lib_init();
        // A TLS write to a broker that has gone raises SIGPIPE, which would end the program.
        std::signal(SIGPIPE, SIG_IGN);
    });
}

} // namespace

TBrokerSettings LoadBrokerSettings(const TBrokerUrl& url, const std::filesystem::path& caFile,
                                   const std::filesystem::path& credentialsFile)
{
    TBrokerSettings settings{url, caFile, std::nullopt};
    if (!caFile.empty()) {
        // The file is only opened and closed here, to fail early with a clear message; the library
        // is given just the path.
        const int fd = ::open(caFile.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            throw std::runtime_error("cannot read the CA file " + caFile.string() + ": " + std::strerror(errno));
        ::close(fd);
    }
    if (!credentialsFile.empty())
        settings.Credentials = ReadCredentialsFile(credentialsFile);
    return settings;
}

// libmosquitto refuses a kept session without a client id, so keepSession is dropped when the id
// is empty.
TBrokerSession::TBrokerSession(TBrokerSettings settings, std::string clientId, std::optional<TWill> will,
                               THandlers handlers, bool keepSession)
    : FSettings(std::move(settings)), FClientId(std::move(clientId)), FWill(std::move(will)),
      FHandlers(std::move(handlers)), FKeepSession(keepSession && !FClientId.empty())
{
    InitLibrary();
}

TBrokerSession::~TBrokerSession()
{
    if (FClient)
        mosquitto_destroy(FClient);
}

std::string TBrokerSession::Describe(int rc) const
{
    if (rc == MOSQ_ERR_ERRNO)
        return std::strerror(errno);
    if (rc == MOSQ_ERR_TLS)
        return "the TLS handshake failed (is the broker's certificate signed by the CA given with --mqtt-ca?)";
    return mosquitto_strerror(rc);
}

std::string TBrokerSession::Failure(int rc) const
{
    // Before the connection stood, or when the code itself says the connection was lost, the
    // description goes out without the prefix.
    if (!FConnected || rc == MOSQ_ERR_CONN_LOST)
        return Describe(rc);
    return "the connection was lost: " + Describe(rc);
}

void TBrokerSession::TryConnect()
{
    // A fresh client is made for every try, with this session as the callbacks' user data.
    FClient = mosquitto_new(FClientId.empty() ? nullptr : FClientId.c_str(), !FKeepSession, this);
    if (!FClient)
        return Lost("out of memory");
    mosquitto_connect_callback_set(FClient, &TBrokerSession::OnConnect);
    mosquitto_publish_callback_set(FClient, &TBrokerSession::OnPublish);
    mosquitto_message_callback_set(FClient, &TBrokerSession::OnMessage);
    int rc = MOSQ_ERR_SUCCESS;
    // The will goes at QoS 1 and retained, so the broker keeps it as the topic's last value.
    if (FWill)
        rc = mosquitto_will_set(FClient, FWill->Topic.c_str(), static_cast<int>(FWill->Payload.size()),
                                FWill->Payload.data(), 1, true);
    if (rc == MOSQ_ERR_SUCCESS && FSettings.Credentials)
        rc = mosquitto_username_pw_set(FClient, FSettings.Credentials->User.c_str(),
                                       FSettings.Credentials->Password.c_str());
    if (rc == MOSQ_ERR_SUCCESS && FSettings.Url.Tls) {
        if (FSettings.CaFile.empty())
            rc = mosquitto_int_option(FClient, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        else
            rc = mosquitto_tls_set(FClient, FSettings.CaFile.c_str(), nullptr, nullptr, nullptr, nullptr);
    }
    if (rc != MOSQ_ERR_SUCCESS)
        return Lost(Describe(rc));
    FRefusal.clear();
    FTryStarted = std::chrono::steady_clock::now();
    // On this thread: a slow name look-up or handshake delays the publisher, never the run.
    rc = mosquitto_connect(FClient, FSettings.Url.Host.c_str(), FSettings.Url.Port, KeepAliveSecs);
    if (rc != MOSQ_ERR_SUCCESS)
        return Lost(Describe(rc));
}

void TBrokerSession::Lost(const std::string& why)
{
    if (FClient) {
        mosquitto_destroy(FClient);
        FClient = nullptr;
    }
    FConnected = false;
    FJustConnected = false;
    // FFailures resets only in OnConnect, so failed tries in a row wait 1, 2, 4, 8 and 16 s, then
    // 30 s.
    ++FFailures;
    const int32_t delay = ReconnectDelaySecs(FFailures);
    FNextTry = std::chrono::steady_clock::now() + std::chrono::seconds(delay);
    std::string reason = why;
    if (reason.ends_with('.'))
        reason.pop_back(); // the library's texts end in one; the notice goes on
    if (FHandlers.NotConnected)
        FHandlers.NotConnected(reason, delay);
}

void TBrokerSession::Turn(int wakeFd, int timeoutMs)
{
    auto now = std::chrono::steady_clock::now();
    if (!FClient && now >= FNextTry)
        TryConnect();

    pollfd fds[2] = {{wakeFd, POLLIN, 0}, {-1, 0, 0}};
    const int sock = FClient ? mosquitto_socket(FClient) : -1;
    // POLLOUT is asked for only while the library has output queued; otherwise an idle, writable
    // socket would wake the poll at once.
    if (sock >= 0)
        fds[1] = {sock, static_cast<short>(POLLIN | (mosquitto_want_write(FClient) ? POLLOUT : 0)), 0};
    int wait = std::max(0, timeoutMs);
    if (!FClient) {
        // Without a client the wait ends at the next try. With a 5000 ms timeout and the try due
        // in 1200 ms, it waits 1200 ms; an overdue try gives 0.
        const auto untilTry = std::chrono::duration_cast<std::chrono::milliseconds>(FNextTry - now).count();
        wait = static_cast<int>(std::clamp<int64_t>(untilTry, 0, wait));
    } else {
        wait = std::min(wait, 1000); // keep-alive and the connect timeout
    }
    if (::poll(fds, 2, wait) < 0 && errno != EINTR)
        return;
    if (wakeFd >= 0 && (fds[0].revents & POLLIN)) {
        uint64_t count = 0;
        (void)!::read(wakeFd, &count, sizeof count);
    }
    if (!FClient)
        return;
    if (fds[1].revents & (POLLIN | POLLERR | POLLHUP)) {
        if (const int rc = mosquitto_loop_read(FClient, 1); rc != MOSQ_ERR_SUCCESS)
            return Lost(!FRefusal.empty() ? FRefusal : Failure(rc));
    }
    // This fires at most once per connection, because the flag is cleared in the same test.
    if (std::exchange(FJustConnected, false) && FHandlers.Connected)
        FHandlers.Connected();
    // The Connected handler may have called Disconnect or Abandon, so the client is checked again.
    if (FClient && mosquitto_want_write(FClient)) {
        if (const int rc = mosquitto_loop_write(FClient, 1); rc != MOSQ_ERR_SUCCESS)
            return Lost(Failure(rc));
    }
    if (!FClient)
        return;
    if (const int rc = mosquitto_loop_misc(FClient); rc != MOSQ_ERR_SUCCESS)
        return Lost(rc == MOSQ_ERR_KEEPALIVE || rc == MOSQ_ERR_NO_CONN ? "the broker stopped answering"
                                                                       : Describe(rc));
    // A broker that neither accepts nor refuses within ConnectTimeout is given up. The one-second
    // poll cap keeps Turn from sleeping past that limit by more than a second.
    if (!FConnected && std::chrono::steady_clock::now() - FTryStarted > ConnectTimeout)
        Lost("the broker did not answer the connection");
}

int TBrokerSession::Publish(const std::string& topic, std::string_view payload, int qos, bool retain)
{
    if (!FClient || !FConnected)
        return 0;
    int mid = 0;
    const int rc = mosquitto_publish(FClient, &mid, topic.c_str(), static_cast<int>(payload.size()), payload.data(),
                                     qos, retain);
    // The id is raised to at least 1, so that 0 always means failure to the caller.
    return rc == MOSQ_ERR_SUCCESS ? std::max(mid, 1) : 0;
}

bool TBrokerSession::Subscribe(const std::string& filter, int qos)
{
    return FClient && FConnected && mosquitto_subscribe(FClient, nullptr, filter.c_str(), qos) == MOSQ_ERR_SUCCESS;
}

void TBrokerSession::Disconnect()
{
    if (FClient && FConnected) {
        // One write pushes the goodbye out before the client is destroyed; its result is not
        // checked.
        mosquitto_disconnect(FClient);
        mosquitto_loop_write(FClient, 1);
    }
    Abandon();
}

void TBrokerSession::Abandon()
{
    if (FClient)
        mosquitto_destroy(FClient);
    // FFailures and FNextTry are left as they are, so a later Turn starts a new try once FNextTry
    // has passed.
    FClient = nullptr;
    FConnected = false;
    FJustConnected = false;
}

void TBrokerSession::OnConnect(mosquitto*, void* self, int rc)
{
    auto* session = static_cast<TBrokerSession*>(self);
    // A refusal only records the broker's reason. Turn reports that reason instead of the
    // library's code when the read fails.
    if (rc != 0) {
        // Refused: a wrong password, an unknown user, a client id not allowed.
        session->FRefusal = mosquitto_connack_string(rc);
        return;
    }
    session->FConnected = true;
    // Success resets the back-off, so the next loss waits 1 s again.
    session->FFailures = 0;
    // Told once the read returns: a handler that publishes from inside this callback would
    // take the library's locks in the opposite order to its own writes.
    session->FJustConnected = true;
}

void TBrokerSession::OnPublish(mosquitto*, void* self, int mid)
{
    auto* session = static_cast<TBrokerSession*>(self);
    if (session->FHandlers.Acknowledged)
        session->FHandlers.Acknowledged(mid);
}

void TBrokerSession::OnMessage(mosquitto*, void* self, const mosquitto_message* message)
{
    auto* session = static_cast<TBrokerSession*>(self);
    // The views point into the library's message and last only for the handler call. A message
    // without a topic is skipped.
    if (session->FHandlers.Message && message->topic)
        session->FHandlers.Message(
            message->topic,
            std::string_view(static_cast<const char*>(message->payload), static_cast<size_t>(message->payloadlen)),
            message->retain);
}
