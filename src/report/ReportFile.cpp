/*
 * Writes a report so that it appears complete under its final name or not at all. The contents go
 * to an exclusively created hidden temporary file and are synced. The file is then linked in under
 * the first free name, adding _1, _2 and so on, and the folder is synced. On failure the intended
 * path comes back with an error text.
 */
#include "report/ReportFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::string ErrorText(int code)
{
    char buffer[256] = {};
    return strerror_r(code, buffer, sizeof buffer);
}

// Gives 0, or errno of the write or sync that failed.
int WriteAllAndSync(int fd, std::string_view contents)
{
    while (!contents.empty()) {
        const ssize_t n = ::write(fd, contents.data(), contents.size());
        if (n < 0 && errno == EINTR)
            continue;
        // A write that takes no bytes counts as ENOSPC, so the loop cannot spin.
        if (n <= 0)
            return n < 0 ? errno : ENOSPC;
        contents.remove_prefix(static_cast<size_t>(n));
    }
    return ::fsync(fd) == 0 ? 0 : errno;
}

// Names the temporary file without replacing anything: rename with RENAME_NOREPLACE, or a
// hard link where the file system cannot do that.
int LinkWithoutReplacing(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    // Only a file system lacking the flag falls back to link. EEXIST and other errors go back to
    // the caller.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // link also fails with EEXIST on a taken name, so neither path replaces an existing file.
    if (::link(from.c_str(), to.c_str()) != 0)
        return errno;
    ::unlink(from.c_str());
    return 0;
}

void SyncFolder(const std::filesystem::path& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

std::string ReportFileName(const TReportStamp& s, uint32_t serial)
{
    char name[96];
    // Each field is zero padded, so month 3 shows as 03.
    std::snprintf(name, sizeof name, "Report %04d.%02d.%02d %02d-%02d-%02d", s.Year, s.Month, s.Day, s.Hour, s.Minute,
                  s.Second);
    std::string text = name;
    if (serial > 0)
        text += "_" + std::to_string(serial);
    return text + ".html";
}

TReportFileOutcome WriteReportFile(const std::filesystem::path& folder, const TReportStamp& stamp,
                                   std::string_view contents)
{
    const std::string first = ReportFileName(stamp, 0);
    std::string temporary;
    int fd = -1;
    // A name of our own, created exclusively; the umask gives it the mode of any new file.
    for (uint32_t attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary = (folder / ("." + first + "." + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".tmp"))
                        .string();
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return {folder / first, "cannot create a file in " + folder.string() + ": " + ErrorText(errno)};
    const int written = WriteAllAndSync(fd, contents);
    ::close(fd);
    if (written != 0) {
        ::unlink(temporary.c_str());
        return {folder / first, "cannot write " + temporary + ": " + ErrorText(written)};
    }

    // Serial 0 gives the plain name and serial 1 adds _1. Any error other than EEXIST stops the
    // search and removes the temporary file.
    for (uint32_t serial = 0;; ++serial) {
        const std::filesystem::path path = folder / ReportFileName(stamp, serial);
        const int code = LinkWithoutReplacing(temporary, path.string());
        if (code == 0) {
            // Syncing the folder makes the new directory entry durable, not just the file's
            // contents.
            SyncFolder(folder);
            return {path, {}};
        }
        if (code != EEXIST || serial == UINT32_MAX) {
            ::unlink(temporary.c_str());
            return {path, "cannot name " + path.string() + ": " + ErrorText(code)};
        }
    }
}
