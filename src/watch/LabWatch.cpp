#include "watch/LabWatch.h"

#include "platform/StopSignals.h"
#include "publish/Topics.h"
#include "watch/LabBoard.h"

#include <QDateTime>

#include <clocale>
#include <cstdio>
#include <langinfo.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Whether the terminal takes UTF-8, from the locale the watcher was started in.
bool TakesUtf8()
{
    if (!std::setlocale(LC_CTYPE, ""))
        return false;
    const std::string codeset = ::nl_langinfo(CODESET);
    std::setlocale(LC_CTYPE, "C");
    return codeset == "UTF-8";
}

TScreen ScreenOf(int fd, bool unicode)
{
    TScreen screen;
    screen.Unicode = unicode;
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        screen.Columns = size.ws_col;
        screen.Rows = size.ws_row;
    }
    return screen;
}

// Redraws the whole table where it stood, so the lines stay put as stations come and go.
// The connection's state is its first line: printed apart, it would move the table. Every
// line fits the terminal's width, so the rows counted are the rows on the screen.
class TTerminalTable {
public:
    explicit TTerminalTable(bool unicode) : FUnicode(unicode) {}

    void Draw(const TLabBoard& board, const std::string& notice)
    {
        const std::vector<std::string> lines = WatchTable(board, notice, ScreenOf(STDOUT_FILENO, FUnicode));
        if (FLines > 0)
            std::printf("\033[%zuF", FLines); // back to the table's first line
        for (const std::string& line : lines)
            std::printf("\033[K%s\n", line.c_str());
        std::printf("\033[J"); // rows an earlier, longer table left, as after a resize
        FLines = lines.size();
        std::fflush(stdout);
    }

private:
    bool FUnicode;
    size_t FLines = 0;
};

// 1, 10, 100, ...: how often a flood of ignored messages is told on a pipe.
bool PowerOfTen(uint64_t n)
{
    while (n >= 10 && n % 10 == 0)
        n /= 10;
    return n == 1;
}

} // namespace

int WatchLab(const TBrokerSettings& settings)
{
    const TStopSignals stop;

    const bool terminal = ::isatty(STDOUT_FILENO) == 1;
    const bool unicode = TakesUtf8();
    const std::string url = BrokerUrlText(settings.Url);
    TLabBoard board;
    TTerminalTable table(unicode);
    bool redraw = false;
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
        const uint64_t ignoredBefore = board.OversizePayloads() + board.UnshownStationMessages();
        const auto station = board.Apply(topic, payload);
        const uint64_t ignored = board.OversizePayloads() + board.UnshownStationMessages();
        if (terminal) {
            redraw = redraw || station || ignored != ignoredBefore; // once per turn, not per message
            return;
        }
        const std::string time = QDateTime::currentDateTime().toString("HH:mm:ss").toStdString();
        if (station)
            std::printf("%s %s\n", time.c_str(),
                        StationLine(*station, board.Stations().at(*station), station->size(), SIZE_MAX, unicode)
                            .c_str());
        else if (ignored != ignoredBefore && PowerOfTen(ignored))
            std::printf("%s %s\n", time.c_str(), IgnoredText(board).c_str());
        std::fflush(stdout);
    };
    if (terminal)
        table.Draw(board, lastNotice);
    {
        TBrokerSession session(settings, std::string(), std::nullopt, handlers);
        current = &session;
        while (stop.Signal() == 0) {
            session.Turn(stop.WakeFd(), 1000);
            if (redraw)
                table.Draw(board, lastNotice);
            redraw = false;
        }
        session.Disconnect();
    }
    return 128 + stop.Signal();
}
