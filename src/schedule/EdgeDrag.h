#pragma once

#include "schedule/Schedule.h"

#include <cstdint>
#include <optional>

// The rules of dragging a relay's edge on the diagram: which edge the pointer grabs, which
// second the pointer stands for, and how the other relays are pushed along so that the
// spans stay nested. The window's mouse handlers apply them.

struct TEdgeHit {
    uint8_t Edge;   // 0 the rise (On), 1 the fall (Off)
    int32_t Relay;  // 0 to PSCount - 1
    int32_t Offset; // pointer x minus the edge's x, pixels
};

// The edge under (x, y) on the first displayed cycle, or none. r, p and a are the
// diagram's row height, pixels per second and amplitude. Each edge can be grabbed within a
// quarter of its relay's closed span; where the zones of a short span overlap, the rise
// wins. A row height below 1 leaves nothing to grab.
std::optional<TEdgeHit> HitTestEdge(const TSchedule& s, int32_t x, int32_t y, int32_t r, float p, int32_t a);

// The second an edge dragged to pointer x lands on: (x - dragOffset) / p rounded ties to
// even, held within the 32-bit range (0 where the quotient is undefined, p = 0 at x =
// dragOffset).
int32_t DraggedSecond(int32_t x, int32_t dragOffset, float p);

// Moves edge `edge` (0 On, 1 Off) of relay `relay` to `second` and holds that relay's
// width within its limits, then pushes the other relays in passes until each closes after
// and opens before the next outer one; the dragged relay is never pushed. Gives false,
// changing nothing, when the edge already stands at that second or the relay is not in
// use. `second` is held PushMargin inside the 32-bit range, so that the relays pushed
// around it stay representable.
bool MoveEdge(TSchedule& s, int32_t relay, uint8_t edge, int32_t second);

// How far inside the 32-bit range a dragged edge stays: the widest span plus one second of
// nesting for each relay, so that nothing pushed along has to saturate.
constexpr int32_t PushMargin = 300 + PSLimit;
