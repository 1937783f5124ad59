#pragma once

#include "lab/HttpAccess.h"
#include "publish/BrokerSession.h"

#include <filesystem>
#include <optional>

struct TLabServerOptions {
    TListenAddress Listen;
    std::filesystem::path Database;
    std::optional<TCredentials> Credentials; // HTTP basic auth; none: open to whoever reaches it
};

// kadmor6 --watch=URL --serve=[ADDRESS:]PORT: the lab server. Follows every station on the
// broker, keeps every run's report in the database, and serves the lab's pages. Its broker
// session is persistent (a fixed client id, clean session off) and subscribes to the
// reports at QoS 1, so a report published while it was away arrives when it is back; the
// live topics are taken at QoS 0, so the broker queues nothing else for it meanwhile.
// Runs until SIGINT or SIGTERM; gives the exit status (128 + the signal), or 1 when the
// database or the address cannot be opened.
int ServeLab(const TBrokerSettings& broker, const TLabServerOptions& options);

// The lab server's client id on the broker: "kadmor6-lab-<host>", the same on every start.
std::string LabClientId();
