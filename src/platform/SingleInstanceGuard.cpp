/*
 * TryAcquire opens the lock file and takes a non-blocking flock on it, keeping the descriptor in
 * FFd while the lock is held; the destructor's close releases it.
 */
#include "platform/SingleInstanceGuard.h"
#include "platform/RuntimeFolder.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

TSingleInstanceGuard::TSingleInstanceGuard(std::filesystem::path lockFile) : FLockFile(std::move(lockFile)) {}

TSingleInstanceGuard::~TSingleInstanceGuard()
{
    if (FFd >= 0)
        ::close(FFd); // closing the descriptor releases the lock
}

bool TSingleInstanceGuard::TryAcquire()
{
    // A second descriptor for the same file would be refused by this object's own lock, so a lock
    // already held is simply reported.
    if (FFd >= 0)
        return true;
    // O_NOFOLLOW: a planted symlink must not make us create or lock another file.
    const int fd = ::open(FLockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // LOCK_NB fails at once when another holder has the lock, and the descriptor is closed so
    // nothing leaks.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    FFd = fd;
    return true;
}

std::filesystem::path TSingleInstanceGuard::DefaultLockFile(const std::string& name)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/')
        return std::filesystem::path(runtime) / (name + ".lock");

    // The folder is empty when it is refused, and then the lock file path is empty too.
    const std::filesystem::path folder = PrivateRuntimeFolder();
    if (folder.empty())
        return {};
    return folder / (name + ".lock");
}
