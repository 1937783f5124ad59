#include "platform/RuntimeFolder.h"

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

std::filesystem::path PrivateRuntimeFolder(const std::filesystem::path& base)
{
    const std::filesystem::path folder = base / ("kadmor6-" + std::to_string(::getuid()));
    ::mkdir(folder.c_str(), 0700);
    // mkdir's result is ignored because the folder may already exist; lstat, which does not follow
    // a link, then accepts the path only as a directory owned by this user with no group or other
    // permission bits.
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()
        || (st.st_mode & 0077) != 0)
        return {};
    return folder;
}

std::filesystem::path EnsureRuntimeFolder(const std::filesystem::path& base)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // An absolute XDG_RUNTIME_DIR is left as it is, and the empty return tells the caller nothing
    // was set.
    if (runtime != nullptr && runtime[0] == '/')
        return {};
    std::filesystem::path folder = PrivateRuntimeFolder(base);
    if (!folder.empty())
        ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    return folder;
}
