/*
 * Maps a time to a diagram x; a NaN product fails the first test and gives INT32_MIN.
 */
#include "schedule/DiagramScale.h"

#include <cmath>

int32_t TimeToX(double t, float p)
{
    const double x = std::nearbyint(t * static_cast<double>(p));
    if (!(x >= -2147483648.0))
        return INT32_MIN;
    if (x > 2147483647.0)
        return INT32_MAX;
    return static_cast<int32_t>(x);
}
