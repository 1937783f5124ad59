#pragma once

#include "app/CommandLine.h"

#include <QString>

#include <filesystem>
#include <functional>

class QApplication;

struct TProgramHooks {
    std::filesystem::path LockFile; // empty: the guard's default lock file
    // Shows a warning box with no owner window and waits for OK.
    std::function<void(const QString& caption, const QString& text)> ShowWarning;
};

constexpr const char* RunOnceMutexName = "Kadmor RunOnce Mutex";
// The installed desktop entry and icon are named after it (packaging/).
constexpr const char* DesktopEntryId = "com.ostrel.Kadmor6";
constexpr const char* AlreadyRunningCaption = "Kadmor_6 Running";
constexpr const char* AlreadyRunningText =
    "Kadmor_6 is already running; please close it before running another. "
    "(You might need to kill it in Task Manager.)";

// Takes the single-instance guard, creates the main window and runs the message loop.
// Gives the process's exit status.
int RunKadmor6(QApplication& app, const TOptions& options, const TProgramHooks& hooks);
