#pragma once

#include <cstdint>
#include <string>

// What the window is doing with its relays when the operator closes it.
enum class TCloseSituation {
    Run,         // a run is going or paused
    StartingRun, // Start was clicked and the relays found closed are opened first
    Recovery,    // no run: the relays found closed at start-up or by Redetect are being opened
};

// The close question's text, and the answer that opens the relays before closing.
struct TCloseQuestion {
    std::string Text;
    std::string OpenAnswer; // "End Run and Close", or "Open Relays and Close" when no run is going
};

// "A run is in progress and 2 relays are closed." or, with no run, "Relays found closed are
// being opened: 1 relay left." The desktop session's logout says so first.
TCloseQuestion CloseQuestion(TCloseSituation situation, int32_t closedRelays, bool sessionEnding = false);
