#include "app/ProgramEntry.h"

#include "app/HeadlessRun.h"
#include "app/MainUnit.h"
#include "app/SessionEnd.h"
#include "app/SignalWatcher.h"
#include "board/DynamicFendraLibrary.h"
#include "board/RigLibrary.h"
#include "board/RigFile.h"
#include "board/SimulatedRig.h"
#include "board/SimulatedRigConfig.h"
#include "platform/SettingsFile.h"
#include "platform/SingleInstanceGuard.h"
#include "publish/PublishHandlers.h"
#include "publish/StationPublisher.h"
#include "report/RunReports.h"

#include <QApplication>
#include <QIcon>
#include <QSessionManager>
#include <QSysInfo>

#include <cctype>

#include <iostream>
#include <memory>
#include <unistd.h>

namespace {

// One line to stderr in one write, so lines from a device's thread never interleave.
void ReportToStderr(const std::string& lines)
{
    std::string text;
    size_t start = 0;
    while (start < lines.size()) {
        const size_t end = lines.find('\n', start);
        text += "kadmor6: " + lines.substr(start, end - start) + "\n";
        start = end == std::string::npos ? lines.size() : end + 1;
    }
    (void)!::write(STDERR_FILENO, text.data(), text.size());
}

// The guards of a bench: one per relay device and one per settings file, so that benches
// with their own rig and settings run side by side and no two copies share either.
std::vector<std::string> BenchGuardNames(const TRigDescription& rig, const std::filesystem::path& settings)
{
    std::string relays;
    for (const TRigDevice& device : rig.Devices)
        if (device.Name == rig.Relays.Device) {
            if (const auto* tcp = std::get_if<TModbusTcpAddress>(&device.Where))
                relays = tcp->Host + ":" + std::to_string(tcp->Port) + " unit " + std::to_string(rig.Relays.Unit);
            else
                relays = std::get<TSerialLine>(device.Where).Path; // the whole bus
        } else if (rig.ScpiRelays && device.Name == rig.ScpiRelays->Device) {
            if (const auto* usb = std::get_if<TScpiUsbtmcPath>(&device.Where))
                relays = "scpi " + usb->Path;
            else
                relays = "scpi " + std::get<TScpiTcpAddress>(device.Where).Host + ":"
                         + std::to_string(std::get<TScpiTcpAddress>(device.Where).Port);
        } else if (rig.HidRelays && device.Name == rig.HidRelays->Device) {
            relays = "usb-hid-relay " + std::get<THidRelayBoardId>(device.Where).Id; // empty for the only board
        }
    std::error_code error;
    const std::filesystem::path file = std::filesystem::weakly_canonical(settings, error);
    std::vector<std::string> names = {"relays " + relays, "settings " + (error ? settings : file).string()};
    for (std::string& name : names)
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != ' ')
                c = '_';
    return names;
}

} // namespace

int RunKadmor6(QApplication& app, const TOptions& options, const TProgramHooks& hooks)
{
    TSteadyClock clock;
    std::unique_ptr<TFendraLibrary> board;
    std::optional<TRigDescription> rig;
    if (!options.RigFile.empty()) {
        try {
            rig = LoadRigFile(options.RigFile);
        } catch (const std::exception& e) {
            std::cerr << "kadmor6: " << e.what() << "\n";
            return 2;
        }
    }
    if (options.Simulate) {
        try {
            TSimulatedRigConfig config;
            if (!options.SimulateConfig.empty())
                config = LoadSimulatedRigConfig(options.SimulateConfig);
            board = std::make_unique<TSimulatedRig>(std::move(config), clock);
        } catch (const std::exception& e) {
            std::cerr << "kadmor6: " << e.what() << "\n";
            return 2;
        }
    }

    // --mqtt (src/publish): a refused credentials file is a wrong command line.
    std::optional<TBrokerSettings> broker;
    try {
        if (options.Mqtt)
            broker = LoadBrokerSettings(*options.Mqtt, options.MqttCa, options.MqttCredentials);
    } catch (const std::exception& e) {
        std::cerr << "kadmor6: " << e.what() << "\n";
        return 2;
    }

    const std::filesystem::path settingsFile = options.SettingsFile.empty() ? DefaultSettingsFile() : options.SettingsFile;
    std::vector<std::filesystem::path> lockFiles;
    if (rig) {
        for (const std::string& name : BenchGuardNames(*rig, settingsFile))
            lockFiles.push_back(hooks.LockFile.empty()
                                    ? TSingleInstanceGuard::DefaultLockFile(std::string(RunOnceMutexName) + " " + name)
                                    : hooks.LockFile.parent_path() / (hooks.LockFile.filename().string() + " " + name));
    } else {
        lockFiles.push_back(hooks.LockFile.empty() ? TSingleInstanceGuard::DefaultLockFile(RunOnceMutexName)
                                                   : hooks.LockFile);
    }
    std::vector<std::unique_ptr<TSingleInstanceGuard>> guards;
    for (const std::filesystem::path& lockFile : lockFiles) {
        guards.push_back(std::make_unique<TSingleInstanceGuard>(lockFile));
        if (!guards.back()->TryAcquire()) {
            hooks.ShowWarning(AlreadyRunningCaption, AlreadyRunningText);
            return 3;
        }
    }

    if (rig)
        board = std::make_unique<TRigLibrary>(*rig, ReportToStderr);
    else if (!board)
        board = std::make_unique<TDynamicFendraLibrary>(options.BoardLibrary);

    QApplication::setApplicationName("Kadmor_6");
    // Lets the desktop match the window to the menu entry (Wayland's app id) and its icon.
    QGuiApplication::setDesktopFileName(DesktopEntryId);
    QApplication::setWindowIcon(QIcon::fromTheme(DesktopEntryId));
    TSystemLocalClock localClock;
    const TMainFormServices services{*board, clock, localClock, settingsFile};
    // --mqtt: started after the guard (one client per station) and before the window,
    // which it outlives so that its goodbye follows the run's last event.
    std::unique_ptr<TStationPublisher> publisher;
    if (broker)
        publisher = std::make_unique<TStationPublisher>(std::move(*broker), options.Station);
    TMainForm form(services);
    form.RedrawPolicy = options.FullRedraw ? TRedrawPolicy::Everything
                        : options.Headless ? TRedrawPolicy::Nothing
                                           : TRedrawPolicy::Changes;
    if (publisher)
        ConnectPublisher(form, *publisher, !options.Headless);
    std::unique_ptr<TRunReports> reports;
    if (!options.NoReport) {
        std::error_code error;
        const std::filesystem::path folder = std::filesystem::current_path(error); // next to the log
        reports = std::make_unique<TRunReports>(
            form.RunEvents, form.History, error ? "." : folder, TReportContext{KADMOR6_VERSION, QSysInfo::machineHostName().toStdString()},
            [&form](const TReportWritten& outcome) { form.ReportWritten(outcome); });
        form.RunEvents.Add(reports.get());
    }
    if (options.Headless) {
        THeadlessRun run(form, options, localClock);
        run.Begin();
        const int status = app.exec();
        if (const auto report = reports ? reports->Flush() : std::nullopt) {
            if (report->Error.empty())
                std::cout << "Report: " << report->Path << std::endl;
            else
                std::cerr << "kadmor6: report not written: " << report->Error << std::endl;
        }
        return status;
    }
    // A signal or the end of the desktop session ends a run as End does before the program.
    // A session save ends nothing: at a logout that allows it, the operator is asked.
    TSignalWatcher endingSignals([&form](int signal) { form.EndingSignal(signal); });
    TSessionEndWatcher sessionEnd([&form] { return form.SessionEnding(); });
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &form, [&form](QSessionManager& manager) {
        if (!form.SessionSave([&manager] { return manager.allowsInteraction(); }))
            manager.cancel();
    });
    form.show();
    return app.exec();
}
