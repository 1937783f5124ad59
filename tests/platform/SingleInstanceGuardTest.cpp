// The single-instance guard: one holder at a time, released when the holder goes away,
// however it goes, and never fooled into following a planted link.
#include "platform/SingleInstanceGuard.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <csignal>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Every guard in a test uses this one path inside the test's temporary folder, so they all contend
// for the same lock.
std::filesystem::path LockIn(const QTemporaryDir& dir) { return dir.filePath("Kadmor RunOnce Mutex.lock").toStdString(); }

} // namespace

TEST(SingleInstanceGuard, OneHolderAtATime)
{
    QTemporaryDir dir;
    TSingleInstanceGuard first(LockIn(dir));
    ASSERT_TRUE(first.TryAcquire());
    {
        TSingleInstanceGuard second(LockIn(dir));
        EXPECT_FALSE(second.TryAcquire());
    }
    // The failed attempt ended with its scope, yet first still holds. Destroying a guard that
    // never acquired must not release another holder's lock.
    TSingleInstanceGuard third(LockIn(dir));
    EXPECT_FALSE(third.TryAcquire());
}

TEST(SingleInstanceGuard, ReleasedWhenTheHolderEnds)
{
    QTemporaryDir dir;
    {
        TSingleInstanceGuard holder(LockIn(dir));
        ASSERT_TRUE(holder.TryAcquire());
    }
    // The holder's lock was released when it left scope, so a new guard on the same path succeeds.
    TSingleInstanceGuard next(LockIn(dir));
    EXPECT_TRUE(next.TryAcquire());
}

TEST(SingleInstanceGuard, ReleasedWhenTheHolderIsKilled)
{
    QTemporaryDir dir;
    // The child writes one byte only after trying the lock. The parent's blocking read orders the
    // checks, so it never tests before the child holds.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TSingleInstanceGuard holder(LockIn(dir));
        const char ok = holder.TryAcquire() ? '1' : '0';
        (void)!write(ready[1], &ok, 1);
        // The child blocks here and keeps holding until it is killed; _exit is not reached in the
        // normal run.
        pause();
        _exit(0);
    }
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, '1');
    TSingleInstanceGuard whileHeld(LockIn(dir));
    EXPECT_FALSE(whileHeld.TryAcquire());

    // SIGKILL runs no destructors, so the release checked below cannot come from the guard's own
    // cleanup.
    kill(child, SIGKILL);
    int status = 0;
    // Waiting until the child has fully ended makes the next attempt see its lock gone.
    waitpid(child, &status, 0);
    TSingleInstanceGuard afterKill(LockIn(dir));
    EXPECT_TRUE(afterKill.TryAcquire());
    close(ready[0]);
    close(ready[1]);
}

TEST(SingleInstanceGuard, RefusesALinkInPlaceOfTheLockFile)
{
    QTemporaryDir dir;
    const std::filesystem::path target = dir.filePath("elsewhere").toStdString();
    // The link points at a name that does not exist yet. The check below proves that acquiring
    // never created it through the link.
    std::filesystem::create_symlink(target, LockIn(dir));
    TSingleInstanceGuard guard(LockIn(dir));
    EXPECT_FALSE(guard.TryAcquire());
    EXPECT_FALSE(std::filesystem::exists(target));
}
