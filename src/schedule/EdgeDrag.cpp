#include "schedule/EdgeDrag.h"

#include "platform/SafeInt.h"
#include "schedule/DiagramScale.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// Records in use, held inside the array whatever count an edited settings file gave.
int32_t InUse(const TSchedule& s) { return std::clamp(s.PSCount, int32_t{1}, PSLimit); }

// A whole number held within 32 bits; NaN gives 0.
int32_t SaturateRounded(long double v)
{
    if (std::isnan(v))
        return 0;
    if (v <= -2147483648.0L)
        return std::numeric_limits<int32_t>::min();
    if (v >= 2147483647.0L)
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(v);
}

TPData& Relay(TSchedule& s, int32_t k) { return s.PS[static_cast<size_t>(k)]; }

// Relay k against the next inner relay k + 1: close before it and open after it.
void PushOutward(TSchedule& s, int32_t k)
{
    const TPData& inner = Relay(s, k + 1);
    TPData& p = Relay(s, k);
    if (inner.On <= p.On) {
        p.On = SatSub32(inner.On, 1);
        LimitWidthFromOn(s, k);
    }
    if (inner.Off >= p.Off) {
        p.Off = SatAdd32(inner.Off, 1);
        LimitWidthFromOff(s, k);
    }
}

// Relay k against the next outer relay k - 1: close after it and open before it.
void PushInward(TSchedule& s, int32_t k)
{
    const TPData& outer = Relay(s, k - 1);
    TPData& p = Relay(s, k);
    if (outer.On >= p.On) {
        p.On = SatAdd32(outer.On, 1);
        LimitWidthFromOn(s, k);
    }
    if (outer.Off <= p.Off) {
        p.Off = SatSub32(outer.Off, 1);
        LimitWidthFromOff(s, k);
    }
}

struct TEdges {
    int32_t On;
    int32_t Off;
    bool operator==(const TEdges&) const = default;
};

std::array<TEdges, PSLimit> EdgesOf(const TSchedule& s)
{
    std::array<TEdges, PSLimit> edges;
    for (size_t k = 0; k < PSLimit; ++k)
        edges[k] = {s.PS[k].On, s.PS[k].Off};
    return edges;
}

// Passes of the push before giving up. Pushing a relay again against a neighbour that has
// not moved ends where the first push ended: only a neighbour wider than the relay's limit
// lets the fall's push carry the rise past the neighbour's rise, and then the next push
// moves the rise back and the fall's push carries it to the same place again. So after the
// first pass every relay is at rest against its neighbour, whatever the widths, and the
// second pass confirms it. The cap keeps a hang impossible should the width rules change.
constexpr int32_t PassLimit = PSLimit;

void Propagate(TSchedule& s, int32_t dragged)
{
    const int32_t count = InUse(s);
    for (int32_t pass = 0; pass < PassLimit; ++pass) {
        // Passes are compared by where they end, not by whether they assigned anything: a
        // neighbour wider than the limits, or a push saturated at the 32-bit limits,
        // assigns the same values in every pass.
        const auto before = EdgesOf(s);
        for (int32_t k = dragged - 1; k >= 0; --k)
            PushOutward(s, k);
        for (int32_t k = dragged + 1; k < count; ++k)
            PushInward(s, k);
        if (EdgesOf(s) == before)
            return;
    }
}

} // namespace

std::optional<TEdgeHit> HitTestEdge(const TSchedule& s, int32_t x, int32_t y, int32_t r, float p, int32_t a)
{
    if (r < 1)
        return std::nullopt;
    const int64_t d = int64_t{y} + a - r;
    if (d < 0)
        return std::nullopt;
    const int64_t relay = d / r;
    if (relay >= InUse(s) || d - relay * r > 2 * int64_t{a})
        return std::nullopt;

    const TPData& ps = s.PS[static_cast<size_t>(relay)];
    // In long double the product of the float scale and a 33-bit width is exact, and the
    // tolerance never has to fit an integer type.
    const long double width = static_cast<long double>(int64_t{ps.Off} - ps.On);
    const long double tol = std::ceil(static_cast<long double>(0.25f * p) * width);
    const auto within = [&](int32_t second) {
        const int64_t offset = int64_t{x} - TimeToX(second, p);
        return static_cast<long double>(std::llabs(offset)) <= tol
                   ? std::optional<int32_t>(ClampTo32(offset))
                   : std::nullopt;
    };
    if (const auto offset = within(ps.On))
        return TEdgeHit{0, static_cast<int32_t>(relay), *offset};
    if (const auto offset = within(ps.Off))
        return TEdgeHit{1, static_cast<int32_t>(relay), *offset};
    return std::nullopt;
}

int32_t DraggedSecond(int32_t x, int32_t dragOffset, float p)
{
    // In long double a quotient below 2^31 is never rounded onto or off a half second.
    const auto pixels = static_cast<long double>(int64_t{x} - dragOffset);
    return SaturateRounded(std::nearbyint(pixels / static_cast<long double>(p)));
}

bool MoveEdge(TSchedule& s, int32_t relay, uint8_t edge, int32_t second)
{
    if (relay < 0 || relay >= InUse(s) || edge > 1)
        return false;
    second = std::clamp(second, std::numeric_limits<int32_t>::min() + PushMargin,
                        std::numeric_limits<int32_t>::max() - PushMargin);
    TPData& p = Relay(s, relay);
    if (edge == 0) {
        if (second == p.On)
            return false;
        p.On = second;
        LimitWidthFromOn(s, relay);
    } else {
        if (second == p.Off)
            return false;
        p.Off = second;
        LimitWidthFromOff(s, relay);
    }
    Propagate(s, relay);
    return true;
}
