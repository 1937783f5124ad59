/*
 * Keeps a bounded, ordered buffer of event payloads, with a sent prefix and an acknowledgement
 * flag on each entry.
 */
#include "publish/EventQueue.h"

#include <algorithm>

void TEventQueue::Push(uint64_t seq, std::string payload)
{
    uint64_t droppedBefore = 0;
    if (FEntries.size() >= Capacity) {
        // The dropped entry's own count, plus one for itself, moves to the new front: a front
        // carrying 2 adds 3 to the entry after it.
        droppedBefore = FEntries.front().Entry.DroppedBefore + 1;
        FEntries.pop_front();
        if (FSent > 0)
            --FSent;
        ++FDropped;
        if (!FEntries.empty()) {
            FEntries.front().Entry.DroppedBefore += droppedBefore;
            droppedBefore = 0;
        }
    }
    FEntries.push_back({TEntry{seq, std::move(payload), droppedBefore}, false});
}

const TEventQueue::TEntry* TEventQueue::NextToSend() const
{
    return FSent < FEntries.size() ? &FEntries[FSent].Entry : nullptr;
}

void TEventQueue::MarkSent()
{
    if (FSent < FEntries.size())
        ++FSent;
}

void TEventQueue::Acknowledge(uint64_t seq)
{
    const auto sentEnd = FEntries.begin() + static_cast<std::ptrdiff_t>(FSent);
    // Only entries already handed out are searched. An acknowledged entry leaves only once every
    // older entry is acknowledged too.
    const auto it = std::find_if(FEntries.begin(), sentEnd, [seq](const TSlot& s) { return s.Entry.Seq == seq; });
    if (it == sentEnd)
        return;
    it->Acknowledged = true;
    while (!FEntries.empty() && FEntries.front().Acknowledged) {
        FEntries.pop_front();
        --FSent;
    }
}

void TEventQueue::SendAgain()
{
    // Acknowledged entries behind an unacknowledged one have reached the broker already.
    std::erase_if(FEntries, [](const TSlot& s) { return s.Acknowledged; });
    FSent = 0;
}
