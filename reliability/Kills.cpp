// The kills: COUNT SIGKILLs (1,000 unless told) at random moments during settings saves,
// and as many during a run's log writes, each into a child started afresh. After each, the
// settings file must load whole, with one save's values, never older than the last; and
// every log row but a file's last must be whole. Prints the figures; any failure fails.
#include "platform/RegistryStore.h"
#include "run/LogRow.h"

#include "ChildUnderWay.h"
#include "RegistryGeneration.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>


namespace fs = std::filesystem;

namespace {

pid_t StartChild(const std::string& program, const std::string& argument)
{
    return StartChildUnderWay(program, argument, 60'000);
}

// Whether the child is inside a call that puts data into a file at this moment: a write,
// a sync, a truncation or a rename, as /proc tells (root, or the right to trace it).
bool InFileWrite(pid_t child)
{
    std::ifstream in("/proc/" + std::to_string(child) + "/syscall");
    long call = -1;
    if (!(in >> call))
        return false; // "running", or not to be read
    return call == SYS_write || call == SYS_fdatasync || call == SYS_fsync || call == SYS_ftruncate
           || call == SYS_rename || call == SYS_renameat || call == SYS_renameat2;
}

// Kills the child; false if it had ended on its own.
bool Kill(pid_t child)
{
    ::kill(child, SIGKILL);
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

fs::path TemporaryFolder(const char* name)
{
    std::string pattern = (fs::temp_directory_path() / name).string() + "XXXXXX";
    return ::mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
}

struct TSettingsFigures {
    int Kills = 0, InWrite = 0, FailedToLoad = 0, MixedOrOlder = 0, Strays = 0, ChildFailures = 0;
    int32_t Generation = 0;
};

TSettingsFigures KillSettingsSaves(int count, std::mt19937& random)
{
    TSettingsFigures f;
    const fs::path dir = TemporaryFolder("k6kills-settings");
    const fs::path file = dir / "1.0.reg";
    std::uniform_int_distribution<int> delayMicros(0, 8000);
    for (int i = 0; i < count; ++i) {
        const pid_t child = StartChild(KADMOR6_REGISTRY_SAVE_LOOP, file.string());
        if (child < 0) {
            ++f.ChildFailures;
            continue;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delayMicros(random)));
        f.InWrite += InFileWrite(child);
        f.ChildFailures += !Kill(child);
        ++f.Kills;

        TRegistryStore store(file, RegistryGeneration::Key);
        int32_t generation = -1;
        try {
            if (store.OpenKey(false) && !store.Damaged()) {
                generation = RegistryGeneration::Check(store);
                store.CloseKey();
            } else {
                ++f.FailedToLoad;
                store.DiscardKey();
                continue;
            }
        } catch (const ERegistryException&) {
            ++f.FailedToLoad;
            continue;
        }
        if (generation < 0 || generation < f.Generation)
            ++f.MixedOrOlder;
        f.Generation = std::max(f.Generation, generation);
        int files = 0;
        for (const auto& entry : fs::directory_iterator(dir))
            files += entry.path().filename() != "1.0.reg";
        f.Strays = std::max(f.Strays, files); // the temporary file of the save cut short
    }
    fs::remove_all(dir);
    return f;
}

struct TLogFigures {
    int Kills = 0, InWrite = 0, Files = 0, TornBeforeLast = 0, TornLast = 0, ChildFailures = 0;
    int64_t Rows = 0;
};

// Reads one log file: its header, whole rows of 22 fields, and perhaps a last row cut
// short by the kill.
void CheckLogFile(const fs::path& file, TLogFigures& f)
{
    std::ifstream in(file, std::ios::binary);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    const std::string_view header = LogHeaderLine();
    if (text.compare(0, header.size(), header) != 0) {
        ++f.TornBeforeLast;
        std::printf("kills: %s: no whole header\n", file.filename().c_str());
        return;
    }
    size_t at = header.size();
    while (at < text.size()) {
        const size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            ++f.TornLast;
            return;
        }
        const std::string_view row(text.data() + at, end - at);
        if (std::count(row.begin(), row.end(), ',') != 21 || row.find('\n') != std::string_view::npos) {
            ++f.TornBeforeLast;
            std::printf("kills: %s: a torn row before the last: %.*s\n", file.filename().c_str(),
                        static_cast<int>(row.size()), row.data());
        }
        ++f.Rows;
        at = end + 2;
    }
}

TLogFigures KillLogWrites(int count, std::mt19937& random)
{
    TLogFigures f;
    const fs::path dir = TemporaryFolder("k6kills-log");
    std::uniform_int_distribution<int> delayMicros(0, 20'000);
    for (int i = 0; i < count; ++i) {
        const pid_t child = StartChild(KADMOR6_LOG_WRITE_LOOP, dir.string());
        if (child < 0) {
            ++f.ChildFailures;
            continue;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delayMicros(random)));
        f.InWrite += InFileWrite(child);
        f.ChildFailures += !Kill(child);
        ++f.Kills;
    }
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() != ".csv")
            continue;
        ++f.Files;
        CheckLogFile(entry.path(), f);
    }
    fs::remove_all(dir);
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    if (count < 1) {
        std::fprintf(stderr, "usage: %s [COUNT]   (1,000 unless told)\n", argv[0]);
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::mt19937 random(std::random_device{}());
    const auto started = std::chrono::steady_clock::now();

    const TSettingsFigures s = KillSettingsSaves(count, random);
    std::printf("kills: settings saves: %d SIGKILLs (%d seen inside a write, sync or rename), %d settings files that "
                "fail to load, %d with mixed or older values, at most %d temporary file left beside it, generation %d "
                "reached\n",
                s.Kills, s.InWrite, s.FailedToLoad, s.MixedOrOlder, s.Strays, s.Generation);
    const TLogFigures l = KillLogWrites(count, random);
    std::printf("kills: log writes: %d SIGKILLs (%d seen inside a write, sync or truncation), %lld rows in %d files, "
                "%d torn log rows before the last, %d files ending in a row cut short\n",
                l.Kills, l.InWrite, static_cast<long long>(l.Rows), l.Files, l.TornBeforeLast, l.TornLast);
    const double taken = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("kills: time taken: %.0f s\n", taken);

    std::vector<std::string> failures;
    if (s.Kills != count || s.ChildFailures > 0)
        failures.push_back("a settings-saving child did not start, save, or wait for its kill");
    if (s.FailedToLoad > 0 || s.MixedOrOlder > 0 || s.Strays > 1)
        failures.push_back("a killed settings save damaged the settings");
    if (l.Kills != count || l.ChildFailures > 0 || l.Files != count)
        failures.push_back("a logging child did not start, log, or wait for its kill");
    if (l.TornBeforeLast > 0)
        failures.push_back("a killed run tore a log row before the last");
    for (const std::string& failure : failures)
        std::printf("kills: FAILED: %s\n", failure.c_str());
    if (failures.empty())
        std::printf("kills: passed\n");
    return failures.empty() ? 0 : 1;
}
