// The lab server under a busy lab: 100 stations sending four statuses a second each
// through a real Mosquitto into the real server (kadmor6 --watch --serve), with 20 pages
// following the live stream. Reports the server's CPU (its user and system time over the
// wall time, 100 % = one core) and the delay from a status's publishing to a page reading
// it, median and worst. The stations are one client publishing on the 100 stations'
// topics; each status carries its sending time (the monotonic clock, the same for every
// process) in its reference, which the pages read back. A page gets each station's latest
// status at most ten times a second, so a status replaced within 100 ms is never shown:
// the delay is measured for those the pages got.
#include "LocalPort.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <mosquitto.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <pwd.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int Stations = 100;
constexpr int StatusesPerSecond = 4;
constexpr int Pages = 20;
constexpr auto Warmup = std::chrono::seconds(2);
constexpr auto Measured = std::chrono::seconds(10);

int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The process's user and system time in seconds, from /proc/<pid>/stat.
double CpuSeconds(qint64 pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int k = 3; fields >> field; ++k)
        if (k == 14 || k == 15)
            ticks += std::stod(field);
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// One page: the live stream, each row's delay from the stamp in its reference.
class TPage {
public:
    TPage(uint16_t port, std::atomic<bool>& measuring) : FMeasuring(measuring)
    {
        FThread = std::thread([this, port] {
            httplib::Client client("127.0.0.1", port);
            client.set_read_timeout(60);
            std::string pending;
            client.Get("/api/stream", [&](const char* data, size_t length) {
                const int64_t now = NowNs();
                pending.append(data, length);
                for (size_t end; (end = pending.find("\n\n")) != std::string::npos; pending.erase(0, end + 2))
                    Read(pending.substr(0, end), now);
                return !FStop;
            });
        });
    }

    void Stop() { FStop = true; }
    void Join() { FThread.join(); }
    const std::vector<double>& DelaysMs() const { return FDelaysMs; }

private:
    void Read(const std::string& message, int64_t now)
    {
        // Every row's "reference":"t<ns>": a new stamp is a new status shown.
        for (size_t at = message.find("\"reference\":\"t"); at != std::string::npos;
             at = message.find("\"reference\":\"t", at + 1)) {
            const int64_t sent = std::stoll(message.substr(at + 14));
            const size_t station = message.rfind("\"station\":\"", message.find('}', at));
            const std::string name = message.substr(station + 11, message.find('"', station + 11) - station - 11);
            if (FSeen[name] == sent)
                continue;
            FSeen[name] = sent;
            if (FMeasuring)
                FDelaysMs.push_back(static_cast<double>(now - sent) / 1e6);
        }
    }

    std::atomic<bool>& FMeasuring;
    std::atomic<bool> FStop = false;
    std::map<std::string, int64_t> FSeen;
    std::vector<double> FDelaysMs;
    std::thread FThread;
};

void BM_LabServer(benchmark::State& state)
{
    QTemporaryDir dir;
    const uint16_t brokerPort = FreeLocalPort();
    std::ofstream(dir.filePath("mosquitto.conf").toStdString())
        << "user " << ::getpwuid(::getuid())->pw_name << "\nlistener " << brokerPort
        << " 127.0.0.1\nallow_anonymous true\nmax_queued_messages 100000\n";
    QProcess broker;
    broker.start("mosquitto", {"-c", dir.filePath("mosquitto.conf")});
    for (int i = 0; i < 500 && !LocalPortAccepts(brokerPort); ++i)
        QThread::msleep(20);
    const uint16_t webPort = FreeLocalPort();
    QProcess server;
    server.start(KADMOR6_PROGRAM, {"--watch=mqtt://127.0.0.1:" + QString::number(brokerPort),
                                   "--serve=" + QString::number(webPort), "--lab-db=" + dir.filePath("lab.sqlite")});
    for (int i = 0; i < 500 && !LocalPortAccepts(webPort); ++i)
        QThread::msleep(20);
    QThread::msleep(300); // subscribed

    mosquitto_lib_init();
    mosquitto* stations = mosquitto_new("bench-stations", true, nullptr);
    mosquitto_connect(stations, "127.0.0.1", brokerPort, 30);
    mosquitto_loop_start(stations);

    std::atomic<bool> measuring = false;
    std::vector<std::unique_ptr<TPage>> pages;
    for (int k = 0; k < Pages; ++k)
        pages.push_back(std::make_unique<TPage>(webPort, measuring));

    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto interval = std::chrono::nanoseconds(1'000'000'000 / (Stations * StatusesPerSecond));
        double cpuBefore = 0;
        auto measuredFrom = start;
        int64_t sent = 0;
        for (auto next = start; next < start + Warmup + Measured; next += interval) {
            std::this_thread::sleep_until(next);
            if (!measuring && next >= start + Warmup) {
                measuring = true;
                cpuBefore = CpuSeconds(server.processId());
                measuredFrom = std::chrono::steady_clock::now();
            }
            const int station = static_cast<int>(sent % Stations);
            const std::string topic = "kadmor6/bench-" + std::to_string(station) + "/status";
            const std::string payload =
                R"({"state":"running","cycles_completed":)" + std::to_string(sent / Stations)
                + R"(,"overall_left":3600,"customer":"ACME","reference":"t)" + std::to_string(NowNs())
                + R"(","fault":"","relays":[{"relay":1,"name":"PS1","on":0,"off":16,"closed":true,"volts":5.01,"target":5,"tolerance":0.1}]})";
            mosquitto_publish(stations, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1, true);
            ++sent;
        }
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - measuredFrom).count();
        const double cpu = CpuSeconds(server.processId()) - cpuBefore;
        measuring = false;
        QThread::msleep(500); // the last statuses reach the pages

        std::vector<double> delays;
        for (const auto& page : pages)
            delays.insert(delays.end(), page->DelaysMs().begin(), page->DelaysMs().end());
        std::sort(delays.begin(), delays.end());
        state.SetIterationTime(wall);
        state.counters["server_cpu_pct"] = 100.0 * cpu / wall;
        state.counters["statuses_per_s"] = Stations * StatusesPerSecond;
        state.counters["pages"] = Pages;
        state.counters["shown_per_page_per_s"] = static_cast<double>(delays.size()) / Pages / wall;
        state.counters["delay_median_ms"] = delays.empty() ? -1 : delays[delays.size() / 2];
        state.counters["delay_p99_ms"] = delays.empty() ? -1 : delays[delays.size() * 99 / 100];
        state.counters["delay_worst_ms"] = delays.empty() ? -1 : delays.back();
    }

    ::kill(static_cast<pid_t>(server.processId()), SIGTERM); // ends the streams
    server.waitForFinished(10000);
    for (const auto& page : pages) {
        page->Stop();
        page->Join();
    }
    mosquitto_disconnect(stations);
    mosquitto_loop_stop(stations, true);
    mosquitto_destroy(stations);
    mosquitto_lib_cleanup();
    broker.kill();
    broker.waitForFinished();
}
BENCHMARK(BM_LabServer)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
