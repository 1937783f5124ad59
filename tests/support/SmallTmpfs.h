#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

// A small tmpfs of a test's own, to run a disk out of space. It is mounted in a private
// mount namespace that the test's process enters, so nothing outside sees it and it goes
// away with the process. Mounting needs the right to (root, as in CI); without it
// Skipped() says why, for GTEST_SKIP.
class TSmallTmpfs {
public:
    explicit TSmallTmpfs(size_t bytes);
    ~TSmallTmpfs();
    TSmallTmpfs(const TSmallTmpfs&) = delete;
    TSmallTmpfs& operator=(const TSmallTmpfs&) = delete;

    // Empty once mounted; otherwise why the test cannot run.
    const std::string& Skipped() const { return FSkipped; }
    const std::filesystem::path& Path() const { return FPath; }

    // Takes all the space left with a ballast file, in whole pages, so that only what the
    // files already there have of their last page stays free. Gives the bytes taken.
    size_t Fill();
    // Gives the ballast's space back.
    void Free();

private:
    std::filesystem::path FPath;
    std::string FSkipped;
    bool FMounted = false;
};
