#pragma once

#include "history/HistoryBucket.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// One resolution of the readings history: buckets of BucketSecs() run seconds for each
// relay, bucket i covering [i * BucketSecs(), (i + 1) * BucketSecs()). A level keeps at
// most `capacity` buckets per relay. A recent-past level then forgets its oldest bucket;
// a whole-run level instead merges neighbours in pairs and doubles its bucket width, so
// it always reaches back to the start of the run. Memory grows with use up to the cap.
// The capacity is a power of two, so that a bucket's slot is a mask, not a division.
class TBucketLevel {
public:
    TBucketLevel(double bucketSecs, int32_t capacity, bool wholeRun, int32_t relays);

    // Makes the bucket holding `secs` current and returns it for `relay`; buckets skipped
    // since the last scan stay empty. `secs` never goes back.
    void MoveTo(double secs);
    THistoryBucket& Current(int32_t relay);

    double BucketSecs() const { return FBucketSecs; }
    int64_t FirstIndex() const { return FFirst; } // the oldest bucket kept
    int64_t EndIndex() const { return FEnd; }     // one past the newest bucket
    bool ReachesStart() const { return FFirst == 0; }
    const THistoryBucket& At(int32_t relay, int64_t index) const;
    size_t MemoryBytes() const;

private:
    void HalveResolution();

    double FBucketSecs;
    int32_t FCapacity;
    int64_t FMask; // FCapacity - 1
    bool FWholeRun;
    int64_t FFirst = 0;
    int64_t FEnd = 0;
    std::vector<std::vector<THistoryBucket>> FRelays; // per relay, slot index % capacity
};
