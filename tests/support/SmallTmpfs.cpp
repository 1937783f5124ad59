/*
 * Mounts a size-limited tmpfs for a test inside a private mount namespace entered once per
 * process, and fills or frees it with a ballast file. The constructor records in FSkipped the
 * first step that fails, and the destructor undoes only the steps that succeeded.
 */
#include "SmallTmpfs.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

// Once per process: a mount namespace of its own whose mounts do not travel back to the
// machine's. Gives why not, or empty.
std::string EnterPrivateMountNamespace()
{
    // The static initializer runs only once, so later fixtures get the stored outcome and never
    // unshare again or retry after a failure.
    static const std::string failure = []() -> std::string {
        if (::unshare(CLONE_NEWNS) != 0)
            return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
        // Marking / recursively private keeps the tmpfs mounted later from propagating back to the
        // machine's mounts.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("making / private: ") + std::strerror(errno);
        return {};
    }();
    return failure;
}

std::filesystem::path Ballast(const std::filesystem::path& folder) { return folder / ".ballast"; }

} // namespace

TSmallTmpfs::TSmallTmpfs(size_t bytes)
{
    if (const std::string failure = EnterPrivateMountNamespace(); !failure.empty()) {
        FSkipped = "a full disk needs a small tmpfs mounted in a private mount namespace, which cannot be had "
                   "here (root on the machine's own root can, as in CI): "
                   + failure;
        return;
    }
    // mkdtemp replaces the trailing XXXXXX in place, so folder holds the created path afterwards.
    std::string folder = (std::filesystem::temp_directory_path() / "k6diskXXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) {
        FSkipped = std::string("no temporary folder: ") + std::strerror(errno);
        return;
    }
    FPath = folder;
    // For example 65536 bytes gives "size=65536,mode=0755".
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        FSkipped = std::string("mounting a tmpfs: ") + std::strerror(errno);
        return;
    }
    FMounted = true;
}

TSmallTmpfs::~TSmallTmpfs()
{
    if (FMounted)
        ::umount2(FPath.c_str(), MNT_DETACH);
    if (!FPath.empty())
        ::rmdir(FPath.c_str());
}

size_t TSmallTmpfs::Fill()
{
    const int fd = ::open(Ballast(FPath).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return 0;
    const std::string page(4096, 'b');
    size_t taken = 0;
    // The loop ends at the first write that returns zero or fails, such as ENOSPC once the tmpfs
    // is full; taken counts only bytes actually written.
    for (ssize_t n; (n = ::write(fd, page.data(), page.size())) > 0;)
        taken += static_cast<size_t>(n);
    ::close(fd);
    return taken;
}

void TSmallTmpfs::Free() { ::unlink(Ballast(FPath).c_str()); }
