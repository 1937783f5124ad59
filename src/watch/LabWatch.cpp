#include "watch/LabWatch.h"

#include "publish/Topics.h"
#include "watch/LabBoard.h"

#include <QDateTime>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

int WakeFd = -1;
volatile sig_atomic_t StopSignal = 0;

void OnSignal(int signal)
{
    StopSignal = signal;
    const uint64_t one = 1;
    (void)!::write(WakeFd, &one, sizeof one);
}

// Redraws the whole table where it stood, so the lines stay put as stations come and go.
// The connection's state is its first line: printed apart, it would move the table.
class TTerminalTable {
public:
    void Draw(const TLabBoard& board, const std::string& notice)
    {
        size_t width = 7;
        for (const auto& [station, view] : board.Stations())
            width = std::max(width, station.size());
        if (FLines > 0)
            std::printf("\033[%zuF", FLines); // back to the table's first line
        std::printf("\033[K%s\n\033[K%s\n", notice.c_str(), StationHeader(width).c_str());
        for (const auto& [station, view] : board.Stations())
            std::printf("\033[K%s\n", StationLine(station, view, width).c_str());
        FLines = board.Stations().size() + 2;
        std::fflush(stdout);
    }

private:
    size_t FLines = 0;
};

} // namespace

int WatchLab(const TBrokerSettings& settings)
{
    WakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    const bool terminal = ::isatty(STDOUT_FILENO) == 1;
    const std::string url = BrokerUrlText(settings.Url);
    TLabBoard board;
    TTerminalTable table;
    std::string lastNotice = "MQTT: connecting to " + url;
    const bool stderrOnTable = terminal && ::isatty(STDERR_FILENO) == 1;
    auto notice = [&](const std::string& text) {
        if (text == lastNotice)
            return;
        lastNotice = text;
        if (terminal)
            table.Draw(board, text);
        if (!stderrOnTable)
            std::fprintf(stderr, "kadmor6: %s\n", text.c_str());
    };

    TBrokerSession* current = nullptr;
    TBrokerSession::THandlers handlers;
    handlers.Connected = [&] {
        for (std::string_view leaf : {OnlineLeaf, StatusLeaf, EventsLeaf})
            current->Subscribe(WatchFilter(leaf), 1);
        notice("MQTT: watching " + url);
    };
    handlers.NotConnected = [&](const std::string& why, int32_t) {
        notice("MQTT: not connected to " + url + ": " + why + "; trying again");
    };
    handlers.Message = [&](std::string_view topic, std::string_view payload, bool) {
        const auto station = board.Apply(topic, payload);
        if (!station)
            return;
        if (terminal) {
            table.Draw(board, lastNotice);
        } else {
            const std::string time = QDateTime::currentDateTime().toString("HH:mm:ss").toStdString();
            std::printf("%s %s\n", time.c_str(),
                        StationLine(*station, board.Stations().at(*station), station->size()).c_str());
            std::fflush(stdout);
        }
    };
    if (terminal)
        table.Draw(board, lastNotice);
    {
        TBrokerSession session(settings, std::string(), std::nullopt, handlers);
        current = &session;
        while (StopSignal == 0)
            session.Turn(WakeFd, 1000);
        session.Disconnect();
    }
    ::close(WakeFd);
    return 128 + StopSignal;
}
