// One complete settings save of 43 values, as the settings-changed hook does it after
// every accepted keystroke: open, write, atomic replace of the file with its flushes.

#include "app/SettingsStore.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

const std::string Key = "HKEY_LOCAL_MACHINE\\Software\\Ostrel\\Kadmor_6\\1.0";

// range(0): 0 for the temporary folder on disk, 1 for /dev/shm, where the flushes cost
// nothing and the rest of the save shows.
void BM_SaveSettings(benchmark::State& state)
{
    const fs::path base = state.range(0) == 0 ? fs::temp_directory_path() : fs::path("/dev/shm");
    std::string pattern = (base / "k6benchXXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const fs::path dir = pattern;
    TSchedule s;
    s.PSMax = s.PSCount = 8;
    s.CustomerStr = "Ostrel bench customer";
    s.RefNumStr = "REF-0001";
    TRegistryStore store(dir / "1.0.reg", Key);
    int32_t keystroke = 0;
    for (auto _ : state) {
        // Each keystroke changes a setting, so every save really rewrites the file.
        s.LogDivisor = 1 + keystroke++ % 100;
        if (!SaveSettings(store, s, {785, 513, 100, 100})) {
            state.SkipWithError("save failed");
            break;
        }
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_SaveSettings)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
