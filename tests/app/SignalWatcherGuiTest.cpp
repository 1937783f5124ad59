// The ending signals reach the program through its event loop, whatever their number.
#include "app/SignalWatcher.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <vector>

namespace {

std::vector<int> WaitForSignals(const std::vector<int>& seen, size_t count)
{
    QElapsedTimer timer;
    timer.start();
    while (seen.size() < count && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return seen;
}

} // namespace

TEST(SignalWatcherTest, EachEndingSignalArrivesOnTheEventLoop)
{
    std::vector<int> seen;
    TSignalWatcher watcher([&](int signal) { seen.push_back(signal); });
    for (int signal : {SIGHUP, SIGINT, SIGTERM})
        ASSERT_EQ(::raise(signal), 0);
    EXPECT_TRUE(seen.empty()); // nothing runs inside the handler
    EXPECT_EQ(WaitForSignals(seen, 3), (std::vector<int>{SIGHUP, SIGINT, SIGTERM}));
}

// More signals than the pipe holds, before the loop reads any: the handler must never wait
// for room, or the program would hang inside it.
TEST(SignalWatcherTest, AFloodOfSignalsNeverBlocksTheHandler)
{
    std::vector<int> seen;
    TSignalWatcher watcher([&](int signal) { seen.push_back(signal); });
    for (int i = 0; i < 70'000; ++i) // a pipe holds 65,536 bytes by default
        ::raise(SIGHUP);
    ASSERT_FALSE(WaitForSignals(seen, 1).empty());
    EXPECT_EQ(seen.front(), SIGHUP);
}
