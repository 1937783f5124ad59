#pragma once

#include "run/RunEvents.h"

#include <vector>

// Keeps every run event it is told, for tests to read back.
class TRecordedRunEvents : public TRunObserver {
public:
    void RunEvent(const TRunEvent& event) override { Events.push_back(event); }

    template <typename T>
    std::vector<T> Of() const
    {
        std::vector<T> found;
        for (const TRunEvent& event : Events)
            if (const T* e = std::get_if<T>(&event))
                found.push_back(*e);
        return found;
    }

    std::vector<TRunEvent> Events;
};
