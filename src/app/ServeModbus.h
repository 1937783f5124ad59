#pragma once

#include "app/CommandLine.h"

// --serve-modbus: serves the simulated rig the options describe as a Modbus TCP server until
// SIGINT, SIGTERM or SIGHUP. Gives the exit status: 0 after a signal, 2 when the rig's
// configuration or the address is refused.
int ServeModbusRig(const TOptions& options);
