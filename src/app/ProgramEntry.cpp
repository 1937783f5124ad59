#include "app/ProgramEntry.h"

#include "app/HeadlessRun.h"
#include "app/MainUnit.h"
#include "app/SessionEnd.h"
#include "app/SignalWatcher.h"
#include "board/DynamicFendraLibrary.h"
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


#include <iostream>
#include <memory>

int RunKadmor6(QApplication& app, const TOptions& options, const TProgramHooks& hooks)
{
    TSteadyClock clock;
    std::unique_ptr<TFendraLibrary> board;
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

    TSingleInstanceGuard guard(hooks.LockFile.empty() ? TSingleInstanceGuard::DefaultLockFile(RunOnceMutexName)
                                                      : hooks.LockFile);
    if (!guard.TryAcquire()) {
        hooks.ShowWarning(AlreadyRunningCaption, AlreadyRunningText);
        return 3;
    }

    if (!board)
        board = std::make_unique<TDynamicFendraLibrary>(options.BoardLibrary);

    QApplication::setApplicationName("Kadmor_6");
    // Lets the desktop match the window to the menu entry (Wayland's app id) and its icon.
    QGuiApplication::setDesktopFileName(DesktopEntryId);
    QApplication::setWindowIcon(QIcon::fromTheme(DesktopEntryId));
    TSystemLocalClock localClock;
    const TMainFormServices services{*board, clock, localClock,
                                     options.SettingsFile.empty() ? DefaultSettingsFile() : options.SettingsFile};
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
