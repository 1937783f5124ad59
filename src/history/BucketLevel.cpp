/*
 * Keeps one resolution of the history as one ring of buckets per relay, indexed by absolute bucket
 * number masked into the ring. MoveTo must be called before Current on each scan: it advances FEnd
 * to the bucket holding the given time, empties skipped slots and, for a whole-run level, halves
 * the resolution first until that bucket fits. FFirst and FEnd bound the buckets At may read;
 * older indices map to slots that have since been reused.
 */
#include "history/BucketLevel.h"

#include <algorithm>
#include <bit>
#include <cmath>

// Capacity is raised to at least 2 and then to a power of two, so 1000 gives 1024 and 0 gives 2;
// each relay's ring starts empty.
TBucketLevel::TBucketLevel(double bucketSecs, int32_t capacity, bool wholeRun, int32_t relays)
    : FBucketSecs(bucketSecs), FCapacity(std::bit_ceil(static_cast<uint32_t>(std::max(capacity, 2)))),
      FMask(FCapacity - 1), FWholeRun(wholeRun), FRelays(static_cast<size_t>(relays))
{
}

void TBucketLevel::MoveTo(double secs)
{
    int64_t index = static_cast<int64_t>(std::floor(secs / FBucketSecs));
    // Example: capacity 1024 at 0.1 s and secs 150 gives index 1500; one halving makes buckets 0.2
    // s wide and the index 750, which fits.
    while (FWholeRun && index >= FCapacity) {
        HalveResolution();
        index = static_cast<int64_t>(std::floor(secs / FBucketSecs));
    }
    // A time inside the current bucket, or earlier, changes nothing.
    if (FEnd > index)
        return;
    const int64_t end = index + 1;
    for (auto& ring : FRelays) {
        const size_t wanted = static_cast<size_t>(std::min<int64_t>(FCapacity, end));
        if (ring.size() < wanted) {
            if (wanted > ring.capacity()) // grow by doubling, but never past the cap
                ring.reserve(std::min<size_t>(FCapacity, std::max(wanted, 2 * ring.capacity())));
            ring.resize(wanted);
        }
        // Slots a long silence skipped (every relay's recovery, say) are emptied; at most
        // one lap of the ring.
        for (int64_t i = std::max(FEnd, end - FCapacity); i < end; ++i)
            ring[static_cast<size_t>(i & FMask)] = THistoryBucket{};
    }
    FEnd = end;
    if (FEnd - FFirst > FCapacity)
        FFirst = FEnd - FCapacity;
}

THistoryBucket& TBucketLevel::Current(int32_t relay)
{
    return FRelays[static_cast<size_t>(relay)][static_cast<size_t>((FEnd - 1) & FMask)];
}

const THistoryBucket& TBucketLevel::At(int32_t relay, int64_t index) const
{
    return FRelays[static_cast<size_t>(relay)][static_cast<size_t>(index & FMask)];
}

// Only a whole-run level, which never wraps: slot i is bucket i.
void TBucketLevel::HalveResolution()
{
    for (auto& ring : FRelays) {
        // Buckets 2i and 2i+1 merge into slot i; an odd last bucket stays alone. Writing forwards
        // is fine because slot i is read before it is overwritten.
        const size_t half = (ring.size() + 1) / 2;
        for (size_t i = 0; i < half; ++i) {
            THistoryBucket merged = ring[2 * i];
            if (2 * i + 1 < ring.size())
                merged.Merge(ring[2 * i + 1]);
            ring[i] = merged;
        }
        ring.resize(half);
    }
    // Rounds up: 5 buckets become 3.
    FEnd = (FEnd + 1) / 2;
    FBucketSecs *= 2;
}

size_t TBucketLevel::MemoryBytes() const
{
    // Counts reserved capacity, not just the slots in use.
    size_t bytes = sizeof(*this) + FRelays.capacity() * sizeof(FRelays[0]);
    for (const auto& ring : FRelays)
        bytes += ring.capacity() * sizeof(THistoryBucket);
    return bytes;
}
