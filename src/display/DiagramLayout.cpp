#include "display/DiagramLayout.h"

#include "platform/SafeInt.h"

#include <algorithm>
#include <cmath>

TDiagramLayout DiagramLayout(int32_t clientWidth, int32_t progressTop, int32_t viewSpanSecs, int32_t psCount)
{
    TDiagramLayout l;
    l.W = clientWidth;
    l.H = progressTop;
    l.P = static_cast<float>(static_cast<double>(clientWidth) / std::max(viewSpanSecs, 1));
    l.R = l.H / std::max(SatAdd32(psCount, 1), 1);
    l.A = l.R / 3;
    return l;
}

int32_t TimeToX(double t, float p)
{
    const double x = std::nearbyint(t * static_cast<double>(p));
    if (!(x >= -2147483648.0))
        return INT32_MIN;
    if (x > 2147483647.0)
        return INT32_MAX;
    return static_cast<int32_t>(x);
}
