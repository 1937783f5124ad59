// The queue of events on their way to the broker, the pauses between tries and the status
// pace: nothing is lost while the broker acknowledges, a new connection sends the rest
// again in order, and a long outage drops the oldest and counts them.
#include "publish/EventQueue.h"
#include "publish/Pacing.h"

#include <gtest/gtest.h>

namespace {

std::vector<uint64_t> SendAll(TEventQueue& q)
{
    std::vector<uint64_t> sent;
    while (const TEventQueue::TEntry* e = q.NextToSend()) {
        sent.push_back(e->Seq);
        q.MarkSent();
    }
    return sent;
}

} // namespace

TEST(EventQueueTest, KeepsWhatTheBrokerHasNotAcknowledgedAndSendsItAgainInOrder)
{
    TEventQueue q;
    for (uint64_t seq = 1; seq <= 5; ++seq)
        q.Push(seq, "e" + std::to_string(seq));
    EXPECT_EQ(SendAll(q), (std::vector<uint64_t>{1, 2, 3, 4, 5}));
    q.Acknowledge(1);
    q.Acknowledge(3); // out of order: 2 still holds the front
    EXPECT_EQ(q.Size(), 4u);
    q.Acknowledge(99); // unknown
    q.Push(6, "e6");
    EXPECT_EQ(q.NextToSend()->Seq, 6u);

    q.SendAgain(); // the connection was lost
    EXPECT_EQ(SendAll(q), (std::vector<uint64_t>{2, 4, 5, 6}));
    for (uint64_t seq : {2, 4, 5, 6})
        q.Acknowledge(seq);
    EXPECT_EQ(q.Size(), 0u);
    EXPECT_EQ(q.Dropped(), 0u);
}

TEST(EventQueueTest, DropsTheOldestWhenFullAndSaysHowMany)
{
    TEventQueue q;
    q.Push(1, "first");
    q.MarkSent(); // with the broker when it went away
    for (uint64_t seq = 2; seq <= TEventQueue::Capacity + 3; ++seq)
        q.Push(seq, "e");
    EXPECT_EQ(q.Size(), TEventQueue::Capacity);
    EXPECT_EQ(q.Dropped(), 3u);
    EXPECT_EQ(q.SentCount(), 0u);
    q.Acknowledge(1); // too late: already dropped
    EXPECT_EQ(q.Size(), TEventQueue::Capacity);

    q.SendAgain();
    const TEventQueue::TEntry* front = q.NextToSend();
    ASSERT_NE(front, nullptr);
    EXPECT_EQ(front->Seq, 4u);
    EXPECT_EQ(front->DroppedBefore, 3u);
    q.MarkSent();
    EXPECT_EQ(q.NextToSend()->DroppedBefore, 0u);
}

TEST(PacingTest, RetriesAfterGrowingPausesUpToThirtySeconds)
{
    const int32_t expected[] = {1, 1, 2, 4, 8, 16, 30, 30};
    for (int32_t failures = 0; failures < 8; ++failures)
        EXPECT_EQ(ReconnectDelaySecs(failures), expected[failures]) << failures;
    EXPECT_EQ(ReconnectDelaySecs(1'000'000), 30);
}

TEST(PacingTest, StatusAtMostFourTimesASecond)
{
    EXPECT_EQ(StatusWaitNs(false, 0, 5), 0);
    EXPECT_EQ(StatusWaitNs(true, 1'000'000'000, 1'000'000'000), 250'000'000);
    EXPECT_EQ(StatusWaitNs(true, 1'000'000'000, 1'100'000'000), 150'000'000);
    EXPECT_EQ(StatusWaitNs(true, 1'000'000'000, 1'250'000'000), 0);
    EXPECT_EQ(StatusWaitNs(true, 1'000'000'000, 9'000'000'000), 0);
    EXPECT_EQ(StatusWaitNs(true, 2'000'000'000, 1'000'000'000), 250'000'000); // a clock that went back
}
