// A save killed at any moment leaves the settings file as one complete generation: the
// last completed save or the one under way, never a mix, a damaged or a missing file.

#include "RegistryGeneration.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <random>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

// Starts the saving child and waits until its first save is complete.
pid_t StartSaving(const fs::path& file)
{
    int out[2];
    if (::pipe(out) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string program = KADMOR6_REGISTRY_SAVE_LOOP;
    const std::string fileArg = file.string();
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(fileArg.c_str()), nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    char started = 0;
    pollfd ready{out[0], POLLIN, 0};
    const bool ok = spawned == 0 && ::poll(&ready, 1, 30'000) == 1 && ::read(out[0], &started, 1) == 1;
    ::close(out[0]);
    if (!ok && spawned == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return -1;
    }
    return ok ? pid : -1;
}

TEST(RegistryCrash, AKilledSaveLeavesOneCompleteGeneration)
{
    std::string pattern = (fs::temp_directory_path() / "k6crashXXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    const fs::path file = dir / "1.0.reg";
    std::mt19937 random(2024);
    std::uniform_int_distribution<int> delayMicros(0, 8000);

    int32_t lastGeneration = 0;
    for (int kill = 0; kill < 80; ++kill) {
        const pid_t child = StartSaving(file);
        ASSERT_GT(child, 0) << "the saving child did not start or did not save";
        std::this_thread::sleep_for(std::chrono::microseconds(delayMicros(random)));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended on its own with " << WEXITSTATUS(status);

        TRegistryStore store(file, RegistryGeneration::Key);
        ASSERT_TRUE(store.OpenKey(false)) << "kill " << kill;
        ASSERT_FALSE(store.Damaged()) << "kill " << kill;
        const int32_t generation = RegistryGeneration::Check(store);
        store.CloseKey();
        ASSERT_GT(generation, lastGeneration) << "kill " << kill << ": a mixed or an older set of values";
        lastGeneration = generation;
        // At most the file of the save that was cut short is left behind.
        int strays = 0;
        for (const auto& entry : fs::directory_iterator(dir))
            strays += entry.path().filename() != "1.0.reg";
        ASSERT_LE(strays, 1) << "kill " << kill;
    }
    EXPECT_FALSE(fs::exists(dir / "1.0.reg.bak"));
    fs::remove_all(dir);
}

} // namespace
