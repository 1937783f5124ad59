#include "platform/SingleInstanceGuard.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

TSingleInstanceGuard::TSingleInstanceGuard(std::filesystem::path lockFile) : FLockFile(std::move(lockFile)) {}

TSingleInstanceGuard::~TSingleInstanceGuard()
{
    if (FFd >= 0)
        ::close(FFd); // closing the descriptor releases the lock
}

bool TSingleInstanceGuard::TryAcquire()
{
    if (FFd >= 0)
        return true;
    // O_NOFOLLOW: a planted symlink must not make us create or lock another file.
    const int fd = ::open(FLockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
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

    // A folder of our own under /tmp, refused if someone else made it or it is a link.
    const std::filesystem::path folder = "/tmp/kadmor6-" + std::to_string(::getuid());
    ::mkdir(folder.c_str(), 0700);
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()
        || (st.st_mode & 0077) != 0)
        return {};
    return folder / (name + ".lock");
}
