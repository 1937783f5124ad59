// A save killed at any moment leaves the settings file as one complete generation: the
// last completed save or the one under way, never a mix, a damaged or a missing file.

#include "ChildUnderWay.h"
#include "RegistryGeneration.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>


namespace fs = std::filesystem;

namespace {

// Starts the saving child and waits until its first save is complete.
pid_t StartSaving(const fs::path& file) { return StartChildUnderWay(KADMOR6_REGISTRY_SAVE_LOOP, file.string(), 30'000); }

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
