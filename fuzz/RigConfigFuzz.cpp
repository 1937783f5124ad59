// The simulated rig's configuration: a text gives a configuration within the documented
// ranges or a TSimulatedRigError that names a line of it, never anything else; line ends
// in CR LF, and tabs in place of blanks, read the same.

#include "FuzzProperty.h"
#include "board/SimulatedRigConfig.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace {

// The parser gets this path only as a name: every error must report it back, and a trace file
// given in the text must come out absolute, as CheckRanges requires.
const std::filesystem::path FileName = "/fuzz/rig.conf";

// Compares every field of a change, so two parses count as the same only when each change matches
// in volts, trigger kind, time and close number.
bool SameChange(const TSupplyChange& a, const TSupplyChange& b)
{
    return a.Volts == b.Volts && a.OnClose == b.OnClose && a.Seconds == b.Seconds && a.CloseNumber == b.CloseNumber;
}

bool SameSupply(const TSupplyConfig& a, const TSupplyConfig& b)
{
    // The four-iterator std::equal also returns false when the two supplies hold different numbers
    // of changes.
    return a.Volts == b.Volts && std::equal(a.Changes.begin(), a.Changes.end(), b.Changes.begin(), b.Changes.end(), SameChange);
}

bool SameFailure(const TRigFailure& a, const TRigFailure& b)
{
    return a.Call == b.Call && a.Code == b.Code && a.Count == b.Count && a.AfterSeconds == b.AfterSeconds;
}

bool Same(const TSimulatedRigConfig& a, const TSimulatedRigConfig& b)
{
    return a.Seed == b.Seed && a.NoiseVolts == b.NoiseVolts && a.RiseSeconds == b.RiseSeconds
           && a.StartRelays == b.StartRelays && a.RelayReadHighBits == b.RelayReadHighBits
           && a.RelayBoardMissing == b.RelayBoardMissing && a.AdcBoardMissing == b.AdcBoardMissing
           && std::equal(a.Supplies.begin(), a.Supplies.end(), b.Supplies.begin(), SameSupply)
           && std::equal(a.Failures.begin(), a.Failures.end(), b.Failures.begin(), b.Failures.end(), SameFailure)
           && a.TraceFile == b.TraceFile;
}

// A configuration, or the line of the error.
using TOutcome = std::variant<TSimulatedRigConfig, int32_t>;

// Any exception other than TSimulatedRigError leaves this function uncaught and ends the run as a
// crash does, which is how "never anything else" is held.
TOutcome Parse(const std::string& text)
{
    try {
        return ParseSimulatedRigConfig(text, FileName);
    } catch (const TSimulatedRigError& e) {
        // The line count is the LF count plus one: "a\nb" gives 2, "a\n" also gives 2 for its
        // empty last line, and an empty text gives 1.
        const int32_t lines = static_cast<int32_t>(std::count(text.begin(), text.end(), '\n')) + 1;
        Require(e.Line() >= 1 && e.Line() <= lines, "an error names a line of the text");
        Require(e.File() == FileName.string(), "an error names the file");
        // rfind with position 0 tests only that what() starts with the prefix, e.g.
        // "/fuzz/rig.conf:3: ".
        Require(std::string(e.what()).rfind(FileName.string() + ":" + std::to_string(e.Line()) + ": ", 0) == 0,
                "an error reads file:line: reason");
        // Only the line number is kept, so a variant text counts as the same outcome when it fails
        // at the same line, whatever its message says.
        return e.Line();
    }
}

bool SameOutcome(const TOutcome& a, const TOutcome& b)
{
    // Index 0 holds a configuration and index 1 an error line, so a configuration never equals an
    // error.
    if (a.index() != b.index())
        return false;
    if (a.index() == 1)
        return std::get<1>(a) == std::get<1>(b);
    return Same(std::get<0>(a), std::get<0>(b));
}

void CheckRanges(const TSimulatedRigConfig& c)
{
    // The fields hold volts and seconds while the messages give the file's units, so the limit 1
    // is 1000 mV and 60 is 60000 ms.
    Require(c.NoiseVolts >= 0 && c.NoiseVolts <= 1, "noise is 0 to 1000 mV");
    Require(c.RiseSeconds >= 0 && c.RiseSeconds <= 60, "rise time is 0 to 60000 ms");
    // Any of bits 0 to 7 set fails: 0x100 passes, 0x180 fails.
    Require((c.RelayReadHighBits & 0xFF) == 0, "read-back bits lie above bit 7");
    Require(c.TraceFile.empty() || c.TraceFile.is_absolute(), "a trace file is anchored at the file's folder");
    for (const TSupplyConfig& supply : c.Supplies) {
        Require(supply.Volts >= -1000 && supply.Volts <= 1000, "supply volts are -1000 to 1000");
        for (const TSupplyChange& change : supply.Changes) {
            Require(change.Volts >= -1000 && change.Volts <= 1000, "changed volts are -1000 to 1000");
            // A change on a close is checked only for its close number, a timed change only for
            // its seconds.
            Require(change.OnClose ? change.CloseNumber >= 1 : change.Seconds >= 0 && change.Seconds <= 1e9,
                    "a change happens at a close from 1 up or 0 to 1e9 s");
        }
    }
    for (size_t i = 0; i < c.Failures.size(); ++i) {
        const TRigFailure& f = c.Failures[i];
        Require(f.Code != 0 && f.Count >= 0, "a failure has a code and a count");
        const auto later = [&](bool timed) {
            // Only failures after index i are searched, for the same call and the same kind (timed
            // or not), so each pair is checked once, from its earlier member.
            return std::any_of(c.Failures.begin() + static_cast<std::ptrdiff_t>(i) + 1, c.Failures.end(),
                               [&](const TRigFailure& g) { return g.Call == f.Call && g.AfterSeconds.has_value() == timed; });
        };
        if (f.AfterSeconds) {
            Require(*f.AfterSeconds >= 0 && *f.AfterSeconds <= 1e9, "a timed failure waits 0 to 1e9 s");
            Require(!later(true), "a call has one timed failure");
        } else if (f.Count == 0) {
            Require(!later(false), "no untimed failure follows an 'always' for the same call");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const TOutcome outcome = Parse(text);
    if (outcome.index() == 0)
        CheckRanges(std::get<0>(outcome));

    // Only texts without any CR are converted, so each CR in the copy stands before an LF: "a\nb"
    // becomes "a\r\nb".
    if (text.find('\r') == std::string::npos) {
        std::string crlf;
        for (const char c : text)
            crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        Require(SameOutcome(Parse(crlf), outcome), "CR LF line ends read as LF");
    }
    // Texts holding "trace" anywhere are left out, so no blank in them is turned into a tab.
    if (text.find("trace") == std::string::npos) {
        std::string tabs = text;
        // Every blank becomes a tab, so "a b" is read as "a\tb"; both must give the same
        // configuration or fail at the same line.
        std::replace(tabs.begin(), tabs.end(), ' ', '\t');
        Require(SameOutcome(Parse(tabs), outcome), "tabs separate words as blanks do");
    }
    return 0;
}
