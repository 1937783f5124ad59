#pragma once

#include <cstdint>
#include <limits>

// One relay's readings over one stretch of time: the extremes, the sum and count for the
// mean, and how many scans found the relay open. Only readings taken while the relay was
// closed count towards the volts: an open relay reads the rig's idle 0 V, which says
// nothing about the supply.
struct THistoryBucket {
    float Min = std::numeric_limits<float>::infinity();
    float Max = -std::numeric_limits<float>::infinity();
    double Sum = 0;
    uint32_t Count = 0;     // readings taken with the relay closed
    uint32_t OpenScans = 0; // scans that found the relay open

    void Add(float volts)
    {
        if (volts < Min)
            Min = volts;
        if (volts > Max)
            Max = volts;
        Sum += volts;
        ++Count;
    }

    void Merge(const THistoryBucket& other)
    {
        if (other.Min < Min)
            Min = other.Min;
        if (other.Max > Max)
            Max = other.Max;
        Sum += other.Sum;
        Count += other.Count;
        OpenScans += other.OpenScans;
    }
};
