#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

// The events waiting for the broker's acknowledgement, oldest first, at most Capacity of
// them. When full, the oldest is dropped and counted, so a long outage costs the oldest
// events, never memory or the newest. Entries handed to the broker stay until it
// acknowledges them: after a lost connection they are sent again, in order.
class TEventQueue {
public:
    static constexpr size_t Capacity = 1000;

    struct TEntry {
        uint64_t Seq = 0;
        std::string Payload;
        uint64_t DroppedBefore = 0; // events dropped just before this one
    };

    void Push(uint64_t seq, std::string payload);

    // The oldest entry not yet handed to the broker on this connection, or null.
    const TEntry* NextToSend() const;
    void MarkSent();

    // The broker has the event numbered seq. Unknown numbers (dropped meanwhile) are ignored.
    void Acknowledge(uint64_t seq);

    // A new connection: everything not acknowledged goes again.
    void SendAgain();

    size_t Size() const { return FEntries.size(); }
    size_t SentCount() const { return FSent; }
    uint64_t Dropped() const { return FDropped; }

private:
    struct TSlot {
        TEntry Entry;
        bool Acknowledged = false;
    };
    std::deque<TSlot> FEntries;
    size_t FSent = 0; // the first FSent entries are with the broker
    uint64_t FDropped = 0;
};
