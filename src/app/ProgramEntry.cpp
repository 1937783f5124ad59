#include "app/ProgramEntry.h"

#include "app/HeadlessRun.h"
#include "app/MainUnit.h"
#include "board/DynamicFendraLibrary.h"
#include "board/SimulatedRig.h"
#include "board/SimulatedRigConfig.h"
#include "platform/SettingsFile.h"
#include "platform/SingleInstanceGuard.h"
#include "report/RunReports.h"

#include <QApplication>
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

    TSingleInstanceGuard guard(hooks.LockFile.empty() ? TSingleInstanceGuard::DefaultLockFile(RunOnceMutexName)
                                                      : hooks.LockFile);
    if (!guard.TryAcquire()) {
        hooks.ShowWarning(AlreadyRunningCaption, AlreadyRunningText);
        return 3;
    }

    if (!board)
        board = std::make_unique<TDynamicFendraLibrary>(options.BoardLibrary);

    QApplication::setApplicationName("Kadmor_6");
    TSystemLocalClock localClock;
    const TMainFormServices services{*board, clock, localClock,
                                     options.SettingsFile.empty() ? DefaultSettingsFile() : options.SettingsFile};
    TMainForm form(services);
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
    form.show();
    return app.exec();
}
