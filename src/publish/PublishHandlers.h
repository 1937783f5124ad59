#pragma once

class TMainForm;
class TStationPublisher;

// Registers the publisher on the window's run events. With onWindow, a change of the
// connection's state shows on the window's bottom line, unless that line holds a board
// error: only an empty line or an earlier connection message is replaced.
void ConnectPublisher(TMainForm& form, TStationPublisher& publisher, bool onWindow);
