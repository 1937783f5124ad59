#pragma once

#include <cstdint>

// x of a time in seconds on the timing diagram, P pixels per second: t × P at full
// precision, rounded to the nearest integer with ties to even, held within the 32-bit
// range. Drawing and the edge hit test share it, so grab zones lie on the drawn edges.
int32_t TimeToX(double t, float p);
