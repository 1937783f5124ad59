/*
 * Serves the lab's pages, data and reports over HTTP with cpp-httplib. The constructor sets up a
 * fixed worker pool and timeouts and registers the routes, Start binds and runs the listen loop on
 * a thread of its own, and Stop ends it. Routes share TLabState with the broker's thread: they
 * read the stations under its Lock, and live streams wait on its Changed condition until a change
 * is for them or a heartbeat is due. A pre-routing handler checks Basic credentials before any
 * route runs, and every answer gets the same security headers through Secure.
 */
#include "lab/LabHttp.h"

#include "lab/LabJson.h"
#include "lab/SafeJson.h"
#include "publish/StationName.h"

#include <QFile>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <stdexcept>

namespace {

// The pages run only the server's own script and style and talk only to it.
constexpr const char* PagePolicy = "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
                                   "connect-src 'self'; form-action 'self'; base-uri 'none'; frame-ancestors 'none'";
// A report is any broker user's document: sandboxed without scripts, in an origin of its
// own, loading nothing; only its inline style applies.
constexpr const char* ReportPolicy = "sandbox; default-src 'none'; style-src 'unsafe-inline'; frame-ancestors 'none'";

// One resource's bytes and the Content-Type it is served with.
struct TAsset {
    std::string Body;
    std::string Type;
};

// Reads each page, style, script and icon from the program's Qt resources under ":/lab/", keyed by
// the URL path it answers. The type comes from the file's ending, so "lab.js" gets text/javascript
// and any other ending is served as SVG. A resource that cannot be opened throws, which makes the
// constructor fail before anything listens.
std::map<std::string, TAsset> LoadAssets()
{
    const std::pair<const char*, const char*> files[] = {
        {"/", "lab.html"}, {"/runs", "runs.html"}, {"/station", "station.html"},
        {"/assets/lab.css", "lab.css"}, {"/assets/lab.js", "lab.js"}, {"/assets/icon.svg", "icon.svg"},
    };
    std::map<std::string, TAsset> assets;
    for (const auto& [path, file] : files) {
        QFile f(QString(":/lab/") + file);
        if (!f.open(QIODevice::ReadOnly))
            throw std::runtime_error(std::string("the lab page's resource is missing: ") + file);
        const std::string name = file;
        const std::string type = name.ends_with(".html")  ? "text/html; charset=utf-8"
                                 : name.ends_with(".css") ? "text/css; charset=utf-8"
                                 : name.ends_with(".js")  ? "text/javascript; charset=utf-8"
                                                          : "image/svg+xml";
        assets[path] = {f.readAll().toStdString(), type};
    }
    return assets;
}

// Reports pass ReportPolicy and everything else gets PagePolicy. nosniff holds browsers to the
// declared type, and the frame and opener headers keep the pages out of other sites' frames and
// windows.
void Secure(httplib::Response& res, const char* policy = PagePolicy)
{
    res.set_header("Content-Security-Policy", policy);
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_header("X-Frame-Options", "DENY");
    res.set_header("Cross-Origin-Opener-Policy", "same-origin");
    res.set_header("Cross-Origin-Resource-Policy", "same-origin");
}

// no-store makes a page that reads again get the current state, not a cached copy.
void Json(httplib::Response& res, const std::string& body)
{
    Secure(res);
    res.set_header("Cache-Control", "no-store");
    res.set_content(body, "application/json; charset=utf-8");
}

// Plain-text answer with the given status; a newline is appended to the text.
void Status(httplib::Response& res, int status, const std::string& text)
{
    res.status = status;
    Secure(res);
    res.set_content(text + "\n", "text/plain; charset=utf-8");
}

// A query parameter cut to MaxLabTextBytes at a character, so a filter is no longer than the texts
// it is matched against.
std::string Param(const httplib::Request& req, const char* name)
{
    return CutUtf8(req.get_param_value(name), MaxLabTextBytes);
}

// One live stream: waits for a change the page shows (or the heartbeat), at most one
// message per StreamPaceMs, so that a busy lab costs a page a few messages a second, not
// one per status.
class TStream {
public:
    // Under the state's lock: the message of what changed after change number `sent`, or
    // nothing when none of it is for this page; sets `sent` to the latest change.
    using TMessage = std::function<std::optional<std::string>(uint64_t& sent)>;

    TStream(TLabState& state, TMessage message) : FState(state), FMessage(std::move(message)) {}

    // Called by the chunked content provider each time it wants more. Returns false to end the
    // stream, either on Stopping or when the write fails. Example: after a message at time t, the
    // next cannot go before t + 100 ms, and changes made in between are sent as one message
    // because FMessage reports everything after FSent.
    bool Next(httplib::DataSink& sink)
    {
        using namespace std::chrono;
        // The pacing sleep happens before the lock is taken, so the broker's thread is not held
        // back meanwhile.
        if (FLastSent)
            std::this_thread::sleep_until(*FLastSent + milliseconds(TLabHttp::StreamPaceMs));
        std::string text;
        {
            std::unique_lock lock(FState.Lock);
            // The deadline is fixed once per call, so wakeups for other pages' changes do not push
            // it back. After 15 s with nothing for this page, a heartbeat goes out instead.
            const auto heartbeat = steady_clock::now() + seconds(TLabHttp::HeartbeatSecs);
            for (;;) {
                if (FState.Stopping)
                    return false;
                // The first call always asks, with FSent at 0, so the page gets the whole state at
                // once. Later calls ask only when a change numbered after FSent exists.
                if (!FLastSent || FState.Stations.LastChange() > FSent)
                    if (auto message = FMessage(FSent)) {
                        text = std::move(*message);
                        break;
                    }
                // wait_until releases the lock while it waits. Stop sets Stopping under the lock
                // and notifies, so a waiting stream wakes, sees Stopping at the top of the loop
                // and returns false.
                if (FState.Changed.wait_until(lock, heartbeat) == std::cv_status::timeout) {
                    // A line starting with ':' is an event-stream comment: the browser ignores it,
                    // and the write shows whether the client still reads.
                    text = ": still here\n\n";
                    break;
                }
            }
        }
        FLastSent = steady_clock::now();
        return sink.write(text.data(), text.size());
    }

private:
    TLabState& FState;
    TMessage FMessage;
    // The change number up to which this page has been told.
    uint64_t FSent = 0;
    // Empty until the first message, which is why that message is neither paced nor made to wait.
    std::optional<std::chrono::steady_clock::time_point> FLastSent;
};

// Reason phrases for the error handler. Unlisted codes fall back to "Server Error" for 5xx and
// "Error" otherwise.
const char* StatusText(int status)
{
    switch (status) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 416: return "Range Not Satisfiable";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    default: return status >= 500 ? "Server Error" : "Error";
    }
}

} // namespace

// Workers is MaxLabStreams + 16 = 80 threads. Each of the 64 allowed live streams can hold a
// worker for as long as it lasts, and 16 are left for ordinary requests.
TLabHttp::TLabHttp(TLabState& state, TRunStore& store, std::optional<TCredentials> credentials)
    : FState(state), FStore(store), FCredentials(std::move(credentials)), FServer(std::make_unique<httplib::Server>())
{
    FServer->new_task_queue = [] { return new httplib::ThreadPool(Workers); };
    FServer->set_read_timeout(ReadTimeoutSecs);
    FServer->set_write_timeout(WriteTimeoutSecs);
    FServer->set_keep_alive_timeout(KeepAliveSecs);
    FServer->set_payload_max_length(MaxRequestBodyBytes); // the pages only read: a body is refused, a big one unread
    Routes();
}

TLabHttp::~TLabHttp()
{
    Stop();
}

// The bind happens on the caller's thread, so a failure throws there with errno's reason. Only the
// accept loop runs on FThread. `ended` is shared with the thread so the wait below also ends when
// the loop returns at once.
void TLabHttp::Start(const TListenAddress& address)
{
    if (!FServer->bind_to_port(address.Host, address.Port))
        throw std::runtime_error("cannot listen on " + ListenUrl(address) + ": " + std::strerror(errno));
    auto ended = std::make_shared<std::atomic<bool>>(false);
    FThread = std::thread([this, ended] {
        FServer->listen_after_bind();
        *ended = true;
    });
    // A stop before the loop runs would be lost, and the loop would never end.
    while (!FServer->is_running() && !*ended)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Wakes and ends every live stream first, so none keeps a worker busy, then stops the server and
// joins its thread. The destructor calls it again; the join is skipped once the thread has been
// joined.
void TLabHttp::Stop()
{
    {
        std::lock_guard lock(FState.Lock);
        FState.Stopping = true;
    }
    FState.Changed.notify_all();
    FServer->stop();
    if (FThread.joinable())
        FThread.join();
}

void TLabHttp::Routes()
{
    // Handlers copy this pointer, not the map, and the map lives as long as any handler does.
    auto assets = std::make_shared<const std::map<std::string, TAsset>>(LoadAssets());
    httplib::Server& s = *FServer;

    s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        // cpp-httplib 0.11 compresses every text/* answer a browser accepts compressed, live
        // streams too, whose compressor then holds the messages back. Nothing here is big
        // enough to need it: no answer is compressed. The request is the server's own object.
        const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
        // Without configured credentials every request passes. Unhandled lets routing go on to the
        // routes.
        if (!FCredentials || BasicAuthorized(req.get_header_value("Authorization"), *FCredentials))
            return httplib::Server::HandlerResponse::Unhandled;
        // This header makes a browser ask the user for a name and password.
        res.set_header("WWW-Authenticate", "Basic realm=\"Kadmor 6 lab\", charset=\"UTF-8\"");
        Status(res, 401, "401 Unauthorized");
        return httplib::Server::HandlerResponse::Handled;
    });
    // Fills in a body only where the route left none, e.g. httplib's own 404 for an unknown path,
    // so the texts set through Status stand.
    s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty())
            Status(res, res.status, std::to_string(res.status) + " " + StatusText(res.status));
    });
    // Whatever a handler threw, the client gets only a plain 500, never the exception's text.
    s.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        Status(res, 500, "500 Internal Server Error");
    });

    // no-cache makes the browser check with the server before using a stored copy.
    auto asset = [assets](const std::string& path) {
        return [assets, path](const httplib::Request&, httplib::Response& res) {
            const TAsset& a = assets->at(path);
            Secure(res);
            res.set_header("Cache-Control", "no-cache");
            res.set_content(a.Body, a.Type.c_str());
        };
    };
    // Every asset is served at its own path, except the station page: it answers /stations/<name>
    // instead, for names of 1 to 64 letters, digits, '.', '_' or '-'.
    for (const auto& [path, a] : *assets)
        if (path != "/station")
            s.Get(path, asset(path));
    s.Get(R"(/stations/([A-Za-z0-9._-]{1,64}))", asset("/station"));

    // A change number of 0 gives every station's row.
    s.Get("/api/stations", [this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(FState.Lock);
        Json(res, LabRowsJson(FState.Stations, 0));
    });
    // The full trend, for a page's first load; the stream then sends only new samples.
    s.Get(R"(/api/stations/([A-Za-z0-9._-]{1,64}))", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(FState.Lock);
        if (const auto json = StationJson(FState.Stations, req.matches[1], true))
            Json(res, *json);
        else
            Status(res, 404, "404 Not Found: no such station");
    });

    // Live streams (server-sent events): the lab's rows, or one station's page.
    auto stream = [this](httplib::Response& res, TStream::TMessage message) {
        {
            // The check and the increment share one lock, so two requests cannot both take the
            // 64th place. The releaser below gives the place back.
            std::lock_guard lock(FState.Lock);
            if (FState.StreamsOpen >= MaxLabStreams) {
                ++FState.Stations.LimitsHit().StreamsRefused;
                res.set_header("Retry-After", "10");
                // Retry-After asks the client to try again in 10 seconds.
                return Status(res, 503, "503 Service Unavailable: too many live pages");
            }
            ++FState.StreamsOpen;
        }
        Secure(res);
        res.set_header("Cache-Control", "no-store");
        // Shared, so that FSent and FLastSent stay one object across every call of the provider,
        // however the provider is copied.
        auto live = std::make_shared<TStream>(FState, std::move(message));
        res.set_chunked_content_provider(
            "text/event-stream; charset=utf-8",
            [live](size_t, httplib::DataSink& sink) { return live->Next(sink); },
            [this](bool) {
                // Runs when the stream ends for any reason, including a client that left.
                std::lock_guard lock(FState.Lock);
                --FState.StreamsOpen;
            });
    };
    s.Get("/api/stream", [this, stream](const httplib::Request&, httplib::Response& res) {
        // Always gives a message: the rows changed after `sent`. Example: with sent at 5 and
        // stations changed at 6 and 8, both rows go out and sent becomes 8.
        stream(res, [this](uint64_t& sent) -> std::optional<std::string> {
            std::string text = "event: rows\ndata: " + LabRowsJson(FState.Stations, sent) + "\n\n";
            sent = FState.Stations.LastChange();
            return text;
        });
    });
    s.Get(R"(/api/stations/([A-Za-z0-9._-]{1,64})/stream)",
          [this, stream](const httplib::Request& req, httplib::Response& res) {
              const std::string name = req.matches[1];
              // `sent` moves on even when only other stations changed, so the next wait needs a
              // newer change. changed is true only when the station exists, so StationJson gives a
              // value here. Without the trend, only the newest sample goes out.
              stream(res, [this, name](uint64_t& sent) -> std::optional<std::string> {
                  const auto it = FState.Stations.Stations().find(name);
                  const bool changed = it != FState.Stations.Stations().end() && it->second.Changed > sent;
                  sent = FState.Stations.LastChange();
                  if (!changed)
                      return std::nullopt; // other stations changed
                  return "event: station\ndata: " + *StationJson(FState.Stations, name, false) + "\n\n";
              });
          });

    // Each filter field is cut like any text, and at most MaxLabRunsListed (500) runs are listed.
    s.Get("/api/runs", [this](const httplib::Request& req, httplib::Response& res) {
        const TRunFilter filter{Param(req, "station"), Param(req, "customer"), Param(req, "reference")};
        Json(res, RunsJson(FStore.List(filter, MaxLabRunsListed)));
    });
    // At most 18 digits always fit in a long long, so std::stoll cannot overflow. The report is
    // served as XHTML under ReportPolicy's sandbox.
    s.Get(R"(/reports/([0-9]{1,18}))", [this](const httplib::Request& req, httplib::Response& res) {
        const auto run = FStore.Find(std::stoll(req.matches[1]));
        if (!run)
            return Status(res, 404, "404 Not Found: no such report");
        Secure(res, ReportPolicy);
        res.set_header("Cache-Control", "no-cache");
        res.set_content(run->Document, "application/xhtml+xml; charset=utf-8");
    });

    // Read-only: every other method is refused.
    const httplib::Server::Handler refuse = [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Allow", "GET, HEAD");
        Status(res, 405, "405 Method Not Allowed: the lab server only serves pages");
    };
    // ".*" matches every path, so no POST, PUT, PATCH, DELETE or OPTIONS request reaches anything
    // but refuse.
    s.Post(".*", refuse);
    s.Put(".*", refuse);
    s.Patch(".*", refuse);
    s.Delete(".*", refuse);
    s.Options(".*", refuse);
}
