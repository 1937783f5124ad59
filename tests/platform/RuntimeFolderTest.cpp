// The runtime folder that stands in for a missing XDG_RUNTIME_DIR: private to the user,
// and never one that someone else could have prepared.
#include "platform/RuntimeFolder.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Builds the path the tests expect the runtime folder to have: the base folder joined with
// "kadmor6-" and the numeric user id. For example, uid 1000 under /tmp/b gives
// /tmp/b/kadmor6-1000.
std::filesystem::path Expected(const QTemporaryDir& base)
{
    return std::filesystem::path(base.path().toStdString()) / ("kadmor6-" + std::to_string(getuid()));
}

// Uses lstat, so it reports the bits of the path itself and never of a link's target. Only
// permission and special bits are kept. A path that cannot be examined yields 0, so a missing
// folder fails any mode check.
mode_t ModeOf(const std::filesystem::path& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Restores the variable the test changes.
class RuntimeFolder : public testing::Test {
protected:
    void SetUp() override
    {
        // The outer value is saved and then cleared, so each test starts as a session that gives
        // no runtime folder.
        if (const char* value = std::getenv("XDG_RUNTIME_DIR"))
            FSaved = value;
        unsetenv("XDG_RUNTIME_DIR");
    }
    void TearDown() override
    {
        // An empty saved string counts as unset, so a variable that was set to an empty string
        // comes back unset.
        if (FSaved.empty())
            unsetenv("XDG_RUNTIME_DIR");
        else
            setenv("XDG_RUNTIME_DIR", FSaved.c_str(), 1);
    }
    // Each test gets a fresh temporary folder, used as the base under which the runtime folder is
    // made.
    QTemporaryDir Base;

private:
    std::string FSaved;
};

} // namespace

TEST_F(RuntimeFolder, MadePrivateAndSetWhenTheSessionGivesNone)
{
    const auto folder = EnsureRuntimeFolder(Base.path().toStdString());
    EXPECT_EQ(folder, Expected(Base));
    EXPECT_EQ(ModeOf(folder), 0700u);
    // ASSERT is used because the next line builds a std::string from the pointer, and that must
    // not happen with null.
    ASSERT_NE(std::getenv("XDG_RUNTIME_DIR"), nullptr);
    EXPECT_EQ(std::string(std::getenv("XDG_RUNTIME_DIR")), folder.string());
    // A second start finds its own folder and takes it again.
    unsetenv("XDG_RUNTIME_DIR");
    // Clearing the variable forces the fallback path again, and the folder left by the first call
    // is accepted and returned unchanged.
    EXPECT_EQ(EnsureRuntimeFolder(Base.path().toStdString()), folder);
}

TEST_F(RuntimeFolder, TheSessionsOwnFolderIsKept)
{
    setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
    // An existing value yields an empty path, and the variable keeps its value.
    EXPECT_TRUE(EnsureRuntimeFolder(Base.path().toStdString()).empty());
    EXPECT_EQ(std::string(std::getenv("XDG_RUNTIME_DIR")), "/run/user/1000");
}

TEST_F(RuntimeFolder, AFolderOthersCouldUseOrALinkIsRefused)
{
    const auto folder = Expected(Base);
    ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
    // The chmod is needed because the umask may strip group and other bits from mkdir's 0777,
    // which would leave the folder private.
    ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    EXPECT_TRUE(EnsureRuntimeFolder(Base.path().toStdString()).empty());
    // A refused folder must not be exported to the environment.
    EXPECT_EQ(std::getenv("XDG_RUNTIME_DIR"), nullptr);

    ASSERT_EQ(rmdir(folder.c_str()), 0);
    QTemporaryDir elsewhere;
    // The folder is replaced by a link to another private temporary folder, so the refusal is
    // because it is a link, not because of the target.
    ASSERT_EQ(symlink(elsewhere.path().toStdString().c_str(), folder.c_str()), 0);
    EXPECT_TRUE(PrivateRuntimeFolder(Base.path().toStdString()).empty());
}
