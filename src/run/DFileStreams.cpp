#include "run/DFileStreams.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void RaiseOpenError(const std::string& fileName, TDFileFlags flags, int error)
{
    const uint32_t code = static_cast<uint32_t>(error);
    const std::string text = (flags.Has(dfCreate) ? "Cannot create file " : "Cannot open file ") + fileName
                             + ", error " + std::to_string(code) + ": " + SystemErrorText(code);
    throw EFOpenError(text, code);
}

int AccessMode(TDFileFlags flags)
{
    if (flags.Has(dfReadWrite))
        return O_RDWR;
    return flags.Has(dfWrite) ? O_WRONLY : O_RDONLY;
}

int CreationMode(TDFileFlags flags)
{
    if (flags.Has(dfCreateAlways))
        return O_CREAT | O_TRUNC;
    if (flags.Has(dfCreate))
        return O_CREAT | O_EXCL;
    return flags.Has(dfAlways) ? O_CREAT : 0;
}

} // namespace

std::string SystemErrorText(uint32_t code)
{
    char buffer[256];
    // The GNU strerror_r, which gives "Unknown error N" for a number it has no text for.
    return ::strerror_r(static_cast<int>(code), buffer, sizeof buffer);
}

TDFileStream::TDFileStream(const std::string& fileName, TDFileFlags flags)
{
    int access = AccessMode(flags);
    int creation = CreationMode(flags);
    const bool deny = flags.Has(dfDenyRead) || flags.Has(dfDenyWrite);
    // A file held by another locker must stay whole, so with a deny flag the file is
    // emptied only once the lock is ours. Emptying needs the write permission that
    // O_TRUNC would have needed, so a read-only open becomes read-write for it.
    const bool truncateLater = deny && (creation & O_TRUNC) != 0;
    if (truncateLater) {
        creation &= ~O_TRUNC;
        if (access == O_RDONLY)
            access = O_RDWR;
    }
    const int options = O_CLOEXEC | (flags.Has(dfNoBuffering) ? O_DSYNC : 0);

    // Descriptor 0 is a valid result: a process started with standard input closed gets it.
    const int fd = ::open(fileName.c_str(), access | creation | options, 0666);
    if (fd < 0)
        RaiseOpenError(fileName, flags, errno);

    if (deny) {
        const int lock = flags.Has(dfDenyRead) ? LOCK_EX : LOCK_SH;
        int failed = 0;
        if (::flock(fd, lock | LOCK_NB) != 0 || (truncateLater && ::ftruncate(fd, 0) != 0))
            failed = errno;
        if (failed != 0) {
            ::close(fd);
            RaiseOpenError(fileName, flags, failed);
        }
    }

    if (flags.Has(dfDeleteOnClose)) {
        // Kept absolute, and with the file's identity, so that neither a change of the
        // working directory nor a rename makes the destructor remove another file.
        std::error_code ignored;
        const std::filesystem::path absolute = std::filesystem::absolute(fileName, ignored);
        struct stat st {};
        if (!absolute.empty() && ::fstat(fd, &st) == 0) {
            FDeletePath = absolute.string();
            FDevice = st.st_dev;
            FInode = st.st_ino;
        }
    }
    FHandle = fd;
}

TDFileStream::~TDFileStream()
{
    if (!FDeletePath.empty()) {
        struct stat st {};
        if (::stat(FDeletePath.c_str(), &st) == 0 && st.st_dev == FDevice && st.st_ino == FInode)
            ::unlink(FDeletePath.c_str());
    }
    // The original told the Windows shell about the file here. Linux has no such call:
    // file managers watch folders with inotify, and the kernel reports the close itself.
    ::close(FHandle);
}

uint32_t TDFileStream::WriteText(std::string_view text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(FHandle, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return 0;
        done += static_cast<size_t>(n);
    }
    return static_cast<uint32_t>(std::min<size_t>(done, UINT32_MAX));
}

bool TDFileStream::Flush() { return ::fdatasync(FHandle) == 0; }

int64_t TDFileStream::Position() const { return ::lseek(FHandle, 0, SEEK_CUR); }

bool TDFileStream::SetSize(int64_t size)
{
    return ::ftruncate(FHandle, size) == 0 && ::lseek(FHandle, size, SEEK_SET) == size;
}

bool TDFileStream::StillNamed(const std::string& fileName) const
{
    struct stat open {};
    struct stat named {};
    if (::fstat(FHandle, &open) != 0 || open.st_nlink == 0)
        return false;
    if (::stat(fileName.c_str(), &named) != 0)
        return false;
    return named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}
