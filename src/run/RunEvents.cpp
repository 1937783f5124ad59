/*
 * Keeps a list of observer pointers with no duplicates, tells each in the order added, and turns
 * each end reason into the text shown for it.
 */
#include "run/RunEvents.h"

#include <algorithm>

void TRunEvents::Add(TRunObserver* observer)
{
    // Adding an observer already present does nothing, so Emit tells each one once.
    if (std::find(FObservers.begin(), FObservers.end(), observer) == FObservers.end())
        FObservers.push_back(observer);
}

void TRunEvents::Remove(TRunObserver* observer)
{
    std::erase(FObservers, observer);
}

void TRunEvents::Emit(const TRunEvent& event) const
{
    for (TRunObserver* observer : FObservers)
        observer->RunEvent(event);
}

const char* RunEndReasonText(TRunEndReason reason)
{
    switch (reason) {
    case TRunEndReason::TimeUsed:
        return "overall time used";
    case TRunEndReason::CyclesReached:
        return "cycles reached";
    case TRunEndReason::EndClicked:
        return "End";
    case TRunEndReason::Signal:
        return "signal";
    case TRunEndReason::WindowClosed:
        return "window closed";
    case TRunEndReason::FaultUnattended:
        return "fault, unattended";
    }
    // A value outside the listed reasons falls through the switch to this.
    return "";
}
