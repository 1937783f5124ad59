// The file stream under the test log: how its flags create, replace, open or refuse a file,
// the error text of a failed open, whole writes, and what each Linux stand-in for the
// Windows share and file flags does.
#include "run/DFileStreams.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Returns the full path of name inside the temporary folder.
std::string Path(const QTemporaryDir& dir, const char* name) { return dir.filePath(name).toStdString(); }

// Returns nullopt when the file cannot be opened, so a test can tell a missing file from an empty
// one.
std::optional<std::string> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::string& text)
{
    // Creates or empties the file and writes text as raw bytes.
    std::ofstream(path, std::ios::binary) << text;
}

// The open(2) flags of this process's descriptor on path, from /proc/self/fdinfo.
std::optional<long> OpenFlagsOf(const std::string& path)
{
    // Each entry in /proc/self/fd is a link to the file it has open. The first descriptor whose
    // link target equals path is the one reported, and the error_code overload gives an empty path
    // instead of throwing for a descriptor that closes during the scan.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (std::filesystem::read_symlink(entry.path(), ec) != path)
            continue;
        std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
        std::string key;
        while (info >> key) {
            if (key == "flags:") {
                std::string octal;
                info >> octal;
                // The fdinfo "flags:" value is printed in octal, hence base 8.
                return std::stol(octal, nullptr, 8);
            }
        }
    }
    return std::nullopt;
}

// The message of the EFOpenError that opening raises, or none when it opens.
std::optional<std::string> OpenError(const std::string& path, TDFileFlags flags)
{
    // The stream is built and destroyed inside the try block, so a file that does open is closed
    // again before returning.
    try {
        TDFileStream stream(path, flags);
        return std::nullopt;
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.ClassName(), "EFOpenError");
        return e.what();
    }
}

} // namespace

TEST(DFileStream, CreationFlagsCreateReplaceOpenOrRefuse)
{
    struct TCase {
        TDFileFlags Creation;
        bool Exists;
        int Error;             // errno of a refused open, 0 when it opens
        const char* Prefix;    // of the error text
        const char* Remaining; // content afterwards, null when there is no file
    };
    // dfCreateAlways empties an existing file, and dfCreate refuses one with EEXIST and leaves
    // "old" in place. dfAlways opens or creates without emptying. With no creation flag only an
    // existing file opens, and a missing one fails with ENOENT.
    const TCase cases[] = {
        {dfCreateAlways, true, 0, "", ""},
        {dfCreateAlways, false, 0, "", ""},
        {dfCreate, true, EEXIST, "Cannot create file ", "old"},
        {dfCreate, false, 0, "", ""},
        {dfAlways, true, 0, "", "old"},
        {dfAlways, false, 0, "", ""},
        {TDFileFlags{}, true, 0, "", "old"},
        {TDFileFlags{}, false, ENOENT, "Cannot open file ", nullptr},
    };
    // Fixing the umask at 022 keeps the expected 0644 of a new file independent of the caller's
    // umask. The old mask is restored after the loop.
    const mode_t mask = ::umask(022);
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << int(c.Creation.Bits) << (c.Exists ? ", file exists" : ""));
        QTemporaryDir dir;
        const std::string path = Path(dir, "a.csv");
        if (c.Exists)
            WriteAll(path, "old");
        // Every case adds dfReadWrite, so only the creation flag varies between cases.
        const std::optional<std::string> error = OpenError(path, c.Creation | dfReadWrite);
        if (c.Error == 0)
            EXPECT_EQ(error, std::nullopt);
        else
            EXPECT_EQ(error, c.Prefix + path + ", error " + std::to_string(c.Error) + ": " + SystemErrorText(c.Error));
        EXPECT_EQ(ReadAll(path), c.Remaining ? std::optional<std::string>(c.Remaining) : std::nullopt);
        struct stat st {};
        // The mode is checked only on files that this case created.
        if (!c.Exists && c.Error == 0 && ::stat(path.c_str(), &st) == 0) {
            EXPECT_EQ(st.st_mode & 0777, 0644u) << "new files are readable by everyone the umask allows";
        }
    }
    ::umask(mask);
}

TEST(DFileStream, WritesOnlyWithTheWriteFlag)
{
    const struct {
        TDFileFlags Access;
        bool Writes;
    } cases[] = {{dfRead, false}, {dfWrite, true}, {dfReadWrite, true}, {TDFileFlags{}, false}};
    for (const auto& c : cases) {
        QTemporaryDir dir;
        const std::string path = Path(dir, "a.csv");
        WriteAll(path, "");
        {
            TDFileStream stream(path, c.Access);
            EXPECT_EQ(stream.WriteText("abc"), c.Writes ? 3u : 0u) << int(c.Access.Bits);
        }
        EXPECT_EQ(ReadAll(path), c.Writes ? "abc" : "");
    }
}

TEST(DFileStream, WriteTextWritesEveryByteUnchangedAtThePosition)
{
    QTemporaryDir dir;
    const std::string path = Path(dir, "a.csv");
    const std::string text("a\0b\r\n\xff", 6);
    {
        TDFileStream stream(path, dfCreateAlways | dfReadWrite);
        // NUL, CR LF and 0xff are all written unchanged. After the empty write and "z", the
        // position is 6 + 0 + 1 = 7.
        EXPECT_EQ(stream.WriteText(text), 6u);
        EXPECT_EQ(stream.WriteText(""), 0u);
        EXPECT_EQ(stream.WriteText("z"), 1u);
        EXPECT_EQ(stream.Position(), 7);
        EXPECT_EQ(ReadAll(path), text + "z") << "written through to the file before it is closed";
        EXPECT_TRUE(stream.SetSize(2));
        // After SetSize(2) the file holds "a" and NUL. The expected three bytes show that "c"
        // lands at offset 2, not at the old position 7.
        EXPECT_EQ(stream.WriteText("c"), 1u);
    }
    EXPECT_EQ(ReadAll(path), std::string("a\0c", 3));
}

TEST(DFileStream, DescriptorZeroIsAValidHandle)
{
    // A process started with standard input closed gets descriptor 0 from its first open.
    QTemporaryDir dir;
    const std::string path = Path(dir, "a.csv");
    // Stdin is saved only if descriptor 0 is open, since F_GETFD fails on a closed one. It is
    // duplicated so it can be restored.
    const int savedStdin = ::fcntl(0, F_GETFD) == -1 ? -1 : ::dup(0);
    ::close(0);
    std::optional<std::string> error;
    bool onZero = false;
    uint32_t written = 0;
    // Open takes the lowest free descriptor, so with 0 closed the stream must get it. Any
    // exception is caught so stdin is restored before any check runs.
    try {
        TDFileStream stream(path, dfCreateAlways | dfReadWrite);
        std::error_code ec;
        onZero = std::filesystem::read_symlink("/proc/self/fd/0", ec) == path;
        written = stream.WriteText("row\r\n");
    } catch (const EFOpenError& e) {
        error = e.what();
    }
    if (savedStdin >= 0) {
        ::dup2(savedStdin, 0);
        ::close(savedStdin);
    }
    EXPECT_EQ(error, std::nullopt);
    EXPECT_TRUE(onZero) << "the stream did not get descriptor 0";
    EXPECT_EQ(written, 5u);
    EXPECT_EQ(ReadAll(path), "row\r\n");
}

TEST(DFileStream, SystemErrorTextIsOneLineForAnyNumber)
{
    // These cover a known code, zero, an unknown number and the largest value. Each text must be
    // non-empty and on one line, since it ends up inside a one-line error message.
    for (uint32_t code : {uint32_t{EACCES}, uint32_t{0}, uint32_t{99999}, UINT32_MAX}) {
        const std::string text = SystemErrorText(code);
        EXPECT_FALSE(text.empty()) << code;
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << code;
    }
}

TEST(DFileStream, DenyFlagsExcludeOtherLockersButNotPlainReaders)
{
    QTemporaryDir dir;
    const std::string path = Path(dir, "a.csv");
    const std::string busy = ", error " + std::to_string(EWOULDBLOCK) + ": " + SystemErrorText(EWOULDBLOCK);
    // The holder keeps a lock that denies writing for the whole test.
    TDFileStream holder(path, dfCreateAlways | dfReadWrite | dfDenyWrite);
    ASSERT_EQ(holder.WriteText("kept"), 4u);

    // Two openers that deny writing can hold the file together. An opener that takes no lock is
    // never refused.
    EXPECT_EQ(OpenError(path, dfRead | dfDenyWrite), std::nullopt) << "two openers may both deny writing";
    EXPECT_EQ(OpenError(path, dfRead), std::nullopt) << "an opener that does not lock is not kept out";
    // Denying reading asks for the file alone, which clashes with the holder and fails with
    // EWOULDBLOCK.
    EXPECT_EQ(OpenError(path, dfReadWrite | dfDenyRead), "Cannot open file " + path + busy);
    EXPECT_EQ(OpenError(path, dfCreateAlways | dfWrite | dfDenyRead), "Cannot create file " + path + busy);
    EXPECT_EQ(ReadAll(path), "kept") << "a refused replacement must not empty the holder's file";

    // On a file that no one holds, create-always with dfDenyRead takes the lock and then empties
    // "old".
    const std::string free = Path(dir, "b.csv");
    WriteAll(free, "old");
    EXPECT_EQ(OpenError(free, dfCreateAlways | dfRead | dfDenyRead), std::nullopt);
    EXPECT_EQ(ReadAll(free), "") << "replaced once the lock is taken";
}

TEST(DFileStream, OpenFlagsOfTheDescriptor)
{
    QTemporaryDir dir;
    const std::string path = Path(dir, "a.csv");
    {
        TDFileStream plain(path, dfCreateAlways | dfReadWrite);
        const std::optional<long> flags = OpenFlagsOf(path);
        ASSERT_TRUE(flags.has_value());
        EXPECT_NE(*flags & O_CLOEXEC, 0) << "a started program must not inherit the log";
        EXPECT_EQ(*flags & O_DSYNC, 0);
    }
    TDFileStream unbuffered(path, dfReadWrite | dfNoBuffering);
    const std::optional<long> flags = OpenFlagsOf(path);
    ASSERT_TRUE(flags.has_value());
    // O_DSYNC is set only with dfNoBuffering, while O_CLOEXEC is set in the plain case as well.
    EXPECT_EQ(*flags & O_DSYNC, O_DSYNC);
}

TEST(DFileStream, DeleteOnCloseRemovesOnlyTheFileItOpened)
{
    QTemporaryDir dir;
    const std::string path = Path(dir, "a.csv");
    {
        // The name stays in place while the stream is open and is removed when it closes.
        TDFileStream stream(path, dfCreateAlways | dfReadWrite | dfDeleteOnClose);
        EXPECT_TRUE(std::filesystem::exists(path)) << "the name stays until the stream is closed";
    }
    EXPECT_FALSE(std::filesystem::exists(path));

    {
        TDFileStream stream(path, dfCreateAlways | dfReadWrite | dfDeleteOnClose);
        // After the rename, a new file takes the old name. Closing the stream must leave that new
        // file alone.
        std::filesystem::rename(path, Path(dir, "moved.csv"));
        WriteAll(path, "someone else's");
    }
    EXPECT_EQ(ReadAll(path), "someone else's");
}
