#include "app/CommandLine.h"
#include "app/ProgramEntry.h"
#include "app/ServeModbus.h"
#include "board/DeviceList.h"
#include "platform/RuntimeFolder.h"
#include "lab/LabServer.h"
#include "lab/RunStore.h"
#include "watch/LabWatch.h"

#include <QApplication>
#include <QMessageBox>

#include <iostream>

int main(int argc, char** argv)
{
    // Options first: --help and a wrong command line must work without a display.
    TOptions options;
    try {
        options = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const ECommandLineError& e) {
        std::cerr << "kadmor6: " << e.what() << "\n\n" << UsageText();
        return 2;
    }
    if (options.Help) {
        std::cout << UsageText();
        return 0;
    }
    if (options.Version) {
        std::cout << "kadmor6 " << KADMOR6_VERSION << "\n";
        return 0;
    }

    if (options.ListDevices) {
        std::cout << DeviceListText(FindHidRelayBoards(*SystemHidApi()), FindDeviceNodes("/dev", {"ttyUSB", "ttyACM"}),
                                    FindDeviceNodes("/dev", {"usbtmc"}));
        return 0;
    }

    if (options.Watch) { // no display, no boards, no single-instance guard
        try {
            const TBrokerSettings broker = LoadBrokerSettings(*options.Watch, options.MqttCa, options.MqttCredentials);
            if (options.Serve) {
                TLabServerOptions lab{*options.Serve,
                                      options.LabDatabase.empty() ? DefaultLabDatabase() : options.LabDatabase,
                                      std::nullopt};
                if (!options.ServeCredentials.empty())
                    lab.Credentials = ReadCredentialsFile(options.ServeCredentials);
                return ServeLab(broker, lab);
            }
            return WatchLab(broker);
        } catch (const std::exception& e) {
            std::cerr << "kadmor6: " << e.what() << "\n";
            return 2;
        }
    }

    if (options.ServeModbus) // no display, no window, no single-instance guard
        return ServeModbusRig(options);

    if (options.Headless) {
        qputenv("QT_QPA_PLATFORM", "offscreen"); // no display needed
        // Qt's own event loop costs less per wake-up than GLib's, and a headless run wakes
        // 67 times a second; nothing without a screen needs GLib's loop.
        if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
            qputenv("QT_NO_GLIB", "1");
    }
    EnsureRuntimeFolder();
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    TProgramHooks hooks;
    hooks.ShowWarning = [headless = options.Headless](const QString& caption, const QString& text) {
        if (headless)
            std::cerr << "kadmor6: " << caption.toStdString() << ": " << text.toStdString() << "\n";
        else
            QMessageBox::warning(nullptr, caption, text, QMessageBox::Ok);
    };
    return RunKadmor6(app, options, hooks);
}
