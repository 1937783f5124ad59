#pragma once

#include "publish/BrokerSession.h"

// kadmor6 --watch: subscribes to every station's online, status and events topics and
// shows one line per station, rewritten in place on a terminal, else one line per change.
// Runs until SIGINT or SIGTERM; gives the exit status (128 + the signal).
int WatchLab(const TBrokerSettings& settings);
