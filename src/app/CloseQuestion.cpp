/*
 * Builds the question asked when the window closes while relays may still be closed: the situation
 * picks the text and the label of the answer that opens them, and the count of relays closed or
 * left goes into the text.
 */
#include "app/CloseQuestion.h"

namespace {

// A count of 1 gives "1 relay"; any other count, 0 included, takes the plural, as in "0 relays".
std::string Relays(int32_t count)
{
    return std::to_string(count) + (count == 1 ? " relay" : " relays");
}

} // namespace

TCloseQuestion CloseQuestion(TCloseSituation situation, int32_t closedRelays, bool sessionEnding)
{
    TCloseQuestion question;
    switch (situation) {
    case TCloseSituation::Run:
        // The verb follows the same count, so 1 reads "1 relay is closed." and 3 reads "3 relays
        // are closed."
        question.Text = "A run is in progress and " + Relays(closedRelays) + (closedRelays == 1 ? " is" : " are")
                        + " closed.";
        question.OpenAnswer = "End Run and Close";
        break;
    case TCloseSituation::StartingRun:
        question.Text = "A run is starting: relays found closed are being opened first, " + Relays(closedRelays)
                        + " left.";
        question.OpenAnswer = "Open Relays and Close";
        break;
    case TCloseSituation::Recovery:
        question.Text = "Relays found closed are being opened: " + Relays(closedRelays) + " left.";
        question.OpenAnswer = "Open Relays and Close";
        break;
    }
    // Prefixed after the switch, so a session ending adds it in every situation.
    if (sessionEnding)
        question.Text = "The desktop session is ending. " + question.Text;
    return question;
}
