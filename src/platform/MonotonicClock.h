#pragma once

#include <cstdint>

// The performance counter: a monotonic tick count and its rate. The program uses the
// steady clock; tests drive a manual clock so that run timing is exact and repeatable.
class TMonotonicClock {
public:
    virtual ~TMonotonicClock() = default;
    virtual int64_t Counter() const = 0;
    virtual int64_t Frequency() const = 0;
};

class TSteadyClock final : public TMonotonicClock {
public:
    int64_t Counter() const override;
    int64_t Frequency() const override;
};

class TManualClock final : public TMonotonicClock {
public:
    explicit TManualClock(int64_t frequency = 1'000'000) : FFrequency(frequency) {}
    int64_t Counter() const override { return FCounter; }
    int64_t Frequency() const override { return FFrequency; }
    void Advance(int64_t ticks) { FCounter += ticks; }
    void AdvanceSeconds(double secs) { FCounter += static_cast<int64_t>(secs * static_cast<double>(FFrequency)); }

private:
    int64_t FFrequency;
    int64_t FCounter = 0;
};
