#pragma once

#include <filesystem>
#include <string>

// Keeps a second copy of the program from starting. Holds an exclusive lock on a file
// named after the guard for the life of the object; the kernel drops the lock when the
// process ends in any way, so a crashed or killed copy never leaves a stale lock.
class TSingleInstanceGuard {
public:
    explicit TSingleInstanceGuard(std::filesystem::path lockFile);
    ~TSingleInstanceGuard();
    TSingleInstanceGuard(const TSingleInstanceGuard&) = delete;
    TSingleInstanceGuard& operator=(const TSingleInstanceGuard&) = delete;

    // true when this object now holds the lock; false when another holder has it or the
    // lock file cannot be opened safely.
    bool TryAcquire();

    // The lock file for a guard name: in the user's runtime folder, or else in a private
    // folder of the user's under /tmp.
    static std::filesystem::path DefaultLockFile(const std::string& name);

private:
    std::filesystem::path FLockFile;
    int FFd = -1;
};
