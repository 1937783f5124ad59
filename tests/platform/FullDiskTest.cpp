// A settings save on a disk that runs out of space, on a small tmpfs of the test's own: the
// save fails in words, the old file stays whole and loads, nothing is left beside it, and
// once there is space again the next save goes through.
#include "RegistryGeneration.h"
#include "SmallTmpfs.h"

#include <gtest/gtest.h>

namespace {

int32_t StoredGeneration(const std::filesystem::path& file)
{
    TRegistryStore store(file, RegistryGeneration::Key);
    if (!store.OpenKey(false) || store.Damaged())
        return -1;
    const int32_t generation = RegistryGeneration::Check(store);
    store.CloseKey();
    return generation;
}

void Save(const std::filesystem::path& file, int32_t generation)
{
    TRegistryStore store(file, RegistryGeneration::Key);
    store.OpenKey(true);
    RegistryGeneration::Write(store, generation);
    store.CloseKey();
}

TEST(FullDisk, ASettingsSaveThatDoesNotFitKeepsTheOldFile)
{
    TSmallTmpfs disk(64 * 1024);
    if (!disk.Skipped().empty())
        GTEST_SKIP() << disk.Skipped();
    const std::filesystem::path file = disk.Path() / "1.0.reg";
    Save(file, 1);
    ASSERT_EQ(StoredGeneration(file), 1);
    ASSERT_GT(disk.Fill(), 0u);

    try {
        Save(file, 2);
        FAIL() << "a save onto a full disk succeeded";
    } catch (const ERegistryException& e) {
        EXPECT_NE(std::string(e.what()).find("No space left on device"), std::string::npos) << e.what();
    }
    EXPECT_EQ(StoredGeneration(file), 1);
    for (const auto& entry : std::filesystem::directory_iterator(disk.Path()))
        EXPECT_TRUE(entry.path().filename() == "1.0.reg" || entry.path().filename() == ".ballast") << entry.path();

    disk.Free();
    Save(file, 2);
    EXPECT_EQ(StoredGeneration(file), 2);
}

} // namespace
