/*
 * Runs the simulated rig as a Modbus TCP server in the foreground until an ending signal arrives.
 * The signals are blocked and read through a signalfd that Serve watches, so they end the loop
 * instead of the process. A configuration or server error is printed and gives status 2.
 */
#include "app/ServeModbus.h"

#include "board/ModbusRigServer.h"
#include "board/SimulatedRig.h"
#include "board/SimulatedRigConfig.h"
#include "platform/MonotonicClock.h"

#include <csignal>
#include <iostream>
#include <sys/signalfd.h>
#include <unistd.h>

int ServeModbusRig(const TOptions& options)
{
    // The ending signals arrive as a readable descriptor, which the server's loop watches.
    sigset_t ending;
    sigemptyset(&ending);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&ending, signal);
    // The signals must be blocked for signalfd to receive them instead of taking their default
    // action.
    sigprocmask(SIG_BLOCK, &ending, nullptr);
    const int stopFd = signalfd(-1, &ending, SFD_CLOEXEC);

    TSteadyClock clock;
    try {
        TSimulatedRigConfig config;
        if (!options.SimulateConfig.empty())
            config = LoadSimulatedRigConfig(options.SimulateConfig);
        TSimulatedRig rig(std::move(config), clock);
        const auto& [address, port] = *options.ServeModbus;
        TModbusRigServer server(rig, address, port);
        // Prints the port the server reports rather than the one asked for.
        std::cout << "Serving the simulated rig over Modbus TCP at " << address << ":" << server.Port()
                  << " until interrupted" << std::endl;
        server.Serve(stopFd);
    } catch (const std::exception& e) {
        std::cerr << "kadmor6: " << e.what() << "\n";
        close(stopFd);
        return 2;
    }
    close(stopFd);
    std::cout << "Stopped serving." << std::endl;
    return 0;
}
