/*
 * Turns the text of a rig configuration into a TSimulatedRigConfig one line at a time, and names
 * board calls for messages and for the fail setting. The parser keeps the current line number and
 * a map from each setting already given to the line that gave it, used to refuse repeats and
 * failures that could never apply. The first invalid line throws TSimulatedRigError carrying the
 * file name and that line. LoadSimulatedRigConfig reads the file and hands its text to
 * ParseSimulatedRigConfig, which runs a fresh parser.
 */
#include "board/SimulatedRigConfig.h"

#include "board/ConfigText.h"
#include "platform/TextConversion.h"

#include <charconv>
#include <map>
#include <optional>
#include <string_view>

namespace {

// In enum order; lets fail look a call up by name and list every name when none matches.
constexpr std::array<TRigCall, RigCallCount> AllCalls = {TRigCall::Fendra_CloseDevice, TRigCall::GetDevices,
    TRigCall::QueryDeviceInfo, TRigCall::DIO_ReadAll, TRigCall::DIO_WriteAll, TRigCall::ADC_SetConfig,
    TRigCall::ADC_GetScanV};

// Decimal, or hexadecimal after "0x"; the full unsigned 32-bit range, which the error
// codes of a board library use.
std::optional<uint32_t> ParseWord(std::string_view text)
{
    // The prefix needs at least one digit after it, so a bare 0x stays decimal and fails at the x.
    // Example: 0x1F gives 31; 4294967296 is out of range and gives no value, as does -1, which
    // from_chars refuses for an unsigned type.
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // end must reach the last character, so 12ab is refused rather than read as 12.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<double> ParseNumber(std::string_view text, double low, double high)
{
    const std::optional<double> value = TryStrToFloat(text);
    // Both limits are inclusive: noise-mv 1000 is accepted, 1000.5 is not.
    if (!value || *value < low || *value > high)
        return std::nullopt;
    return value;
}

std::string_view Trim(std::string_view text)
{
    // Only spaces and tabs count as blanks; other control characters are refused earlier in
    // ParseLine.
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

class TParser {
public:
    explicit TParser(std::filesystem::path fileName) : FFileName(std::move(fileName)) {}

    TSimulatedRigConfig Parse(const std::string& text)
    {
        // Each newline ends a line; text ending in a newline leaves an empty rest and adds no
        // further line, while a last line without one is still parsed.
        std::string_view rest = text;
        while (!rest.empty()) {
            ++FLine;
            const size_t end = rest.find('\n');
            std::string_view line = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            ParseLine(line);
        }
        // Settings that no line named keep their defaults.
        return FConfig;
    }

private:
    [[noreturn]] void Fail(const std::string& reason) const
    {
        throw TSimulatedRigError(FFileName.string(), FLine, reason);
    }

    // Refuses a second value for a setting that takes one.
    void Once(const std::string& setting)
    {
        // The first line that set it stays recorded, so the message points at that line.
        const auto [it, added] = FSeen.emplace(setting, FLine);
        if (!added)
            Fail(QuoteToken(setting) + " already set on line " + std::to_string(it->second));
    }

    void ParseLine(std::string_view line)
    {
        // A carriage return before the newline is dropped, so CRLF files parse the same.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Checked on the whole line, comment included, so a control character is refused even
        // after '#'.
        for (const char c : line)
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F)
                Fail("control character in line");
        // A '#' anywhere starts a comment, so no value, trace file names included, can contain
        // one.
        line = line.substr(0, line.find('#'));
        const std::vector<std::string_view> words = SplitBlanks(line);
        if (words.empty())
            return;

        const std::string_view key = words[0];
        if (key == "trace") {
            // The path is the rest of the line after the keyword, trimmed, so it may contain
            // spaces; find lands on the keyword because it is the first word.
            ParseTrace(Trim(line.substr(line.find("trace") + 5)));
        } else if (key == "seed") {
            ExpectValues(words, 1);
            Once("seed");
            const std::optional<uint32_t> seed = ParseWord(words[1]);
            if (!seed)
                Fail("'seed': " + QuoteToken(words[1]) + " is not a whole number from 0 to 4294967295");
            FConfig.Seed = *seed;
        } else if (key == "noise-mv") {
            ExpectValues(words, 1);
            Once("noise-mv");
            const std::optional<double> mv = ParseNumber(words[1], 0.0, 1000.0);
            if (!mv)
                Fail("'noise-mv': " + QuoteToken(words[1]) + " is not a number from 0 to 1000");
            // Given in millivolts, stored in volts: 3 becomes 0.003.
            FConfig.NoiseVolts = *mv / 1000.0;
        } else if (key == "rise-ms") {
            ExpectValues(words, 1);
            Once("rise-ms");
            const std::optional<double> ms = ParseNumber(words[1], 0.0, 60000.0);
            if (!ms)
                Fail("'rise-ms': " + QuoteToken(words[1]) + " is not a number from 0 to 60000");
            // Given in milliseconds, stored in seconds: 30 becomes 0.030.
            FConfig.RiseSeconds = *ms / 1000.0;
        } else if (key == "relays-at-start") {
            ExpectValues(words, 1);
            Once("relays-at-start");
            const std::optional<uint32_t> mask = ParseWord(words[1]);
            // Must fit the 8 relays: 0x1FF is refused.
            if (!mask || *mask > 0xFF)
                Fail("'relays-at-start': " + QuoteToken(words[1]) + " is not a mask from 0x00 to 0xFF");
            FConfig.StartRelays = static_cast<uint8_t>(*mask);
        } else if (key == "relay-read-high-bits") {
            ExpectValues(words, 1);
            Once("relay-read-high-bits");
            const std::optional<uint32_t> bits = ParseWord(words[1]);
            // Must be non-zero and leave the low byte clear, since the low byte reports the
            // relays: 0x100 is accepted, 0x101 and 0 are not.
            if (!bits || *bits == 0 || (*bits & 0xFFu) != 0)
                Fail("'relay-read-high-bits': " + QuoteToken(words[1]) + " is not a mask with bits above bit 7 only, such as 0x100");
            FConfig.RelayReadHighBits = *bits;
        } else if (key == "missing") {
            ParseMissing(words);
        } else if (key == "fail") {
            ParseFail(words);
        } else if (key.size() == 3 && key.substr(0, 2) == "PS") {
            ParseSupply(words);
        } else {
            Fail("unknown setting " + QuoteToken(key));
        }
    }

    void ExpectValues(const std::vector<std::string_view>& words, size_t count) const
    {
        // words[0] is the key, so one value means exactly two words.
        if (words.size() != count + 1)
            Fail(QuoteToken(words[0]) + " takes " + (count == 1 ? "one value" : std::to_string(count) + " values"));
    }

    void ParseTrace(std::string_view path)
    {
        if (path.empty())
            Fail("'trace' needs a file name");
        Once("trace");
        const std::filesystem::path trace(path);
        // A relative name is joined to the configuration file's folder; a file name with no folder
        // has an empty parent, and the trace path stays relative.
        FConfig.TraceFile = trace.is_absolute() ? trace : FFileName.parent_path() / trace;
    }

    void ParseMissing(const std::vector<std::string_view>& words)
    {
        // No Once here: naming the same board twice is accepted and leaves it missing.
        if (words.size() != 2 || (words[1] != "relay-board" && words[1] != "adc-board"))
            Fail("'missing' takes relay-board or adc-board");
        (words[1] == "relay-board" ? FConfig.RelayBoardMissing : FConfig.AdcBoardMissing) = true;
    }

    // PSk volts V [after T s | from close N]
    void ParseSupply(const std::vector<std::string_view>& words)
    {
        const char digit = words[0][2];
        if (digit < '1' || digit > '8')
            Fail("unknown setting " + QuoteToken(words[0]) + "; supplies are PS1 to PS8");
        // PS1 maps to index 0, PS8 to index 7.
        TSupplyConfig& supply = FConfig.Supplies[static_cast<size_t>(digit - '1')];
        const std::string name(words[0]);

        // Word counts tell the forms apart: PS2 volts 12 has 3 words, PS2 volts 0 after 1.5 s and
        // PS2 volts 0 from close 2 have 6.
        const bool plain = words.size() == 3;
        const bool timed = words.size() == 6 && words[3] == "after" && words[5] == "s";
        const bool onClose = words.size() == 6 && words[3] == "from" && words[4] == "close";
        if (words.size() < 2 || words[1] != "volts" || !(plain || timed || onClose))
            Fail(QuoteToken(name) + " takes 'volts V', 'volts V after T s' or 'volts V from close N'");

        // words[2] exists here, since each accepted form has at least 3 words.
        const std::optional<double> volts = ParseNumber(words[2], -1000.0, 1000.0);
        if (!volts)
            Fail(QuoteToken(name + " volts") + ": " + QuoteToken(words[2]) + " is not a number from -1000 to 1000");
        // The steady voltage may be set once; changes may be added without limit and keep file
        // order, which SupplyVolts uses to break ties.
        if (plain) {
            Once(name + " volts");
            supply.Volts = *volts;
            return;
        }

        TSupplyChange change;
        change.Volts = *volts;
        if (timed) {
            const std::optional<double> secs = ParseNumber(words[4], 0.0, 1e9);
            if (!secs)
                Fail("'after': " + QuoteToken(words[4]) + " is not a number of seconds from 0 to 1e9");
            change.Seconds = *secs;
        } else {
            // Close numbers start at 1, matching the first close counted in DIO_WriteAll.
            const std::optional<int32_t> n = TryStrToInt(words[5]);
            if (!n || *n < 1)
                Fail("'from close': " + QuoteToken(words[5]) + " is not a whole number from 1 up");
            change.OnClose = true;
            change.CloseNumber = *n;
        }
        supply.Changes.push_back(change);
    }

    // fail CALL CODE once | always | N times, then optionally: after T s
    void ParseFail(std::vector<std::string_view> words)
    {
        std::optional<double> after;
        // The optional tail is removed first so the remaining words can be checked as the untimed
        // form. Example: fail DIO_WriteAll 0x20 3 times after 5 s has 8 words and leaves 5; seven
        // words is the shortest timed form.
        if (words.size() >= 7 && words[words.size() - 3] == "after" && words.back() == "s") {
            after = ParseNumber(words[words.size() - 2], 0.0, 1e9);
            if (!after)
                Fail("'after': " + QuoteToken(words[words.size() - 2]) + " is not a number of seconds from 0 to 1e9");
            words.resize(words.size() - 3);
        }
        if (words.size() < 4)
            Fail("'fail' takes a call, a code and 'once', 'always' or 'N times'");
        std::optional<TRigCall> call;
        for (const TRigCall c : AllCalls)
            if (words[1] == RigCallName(c))
                call = c;
        if (!call) {
            std::string names;
            for (const TRigCall c : AllCalls)
                names += (names.empty() ? "" : ", ") + std::string(RigCallName(c));
            Fail("'fail': unknown call " + QuoteToken(words[1]) + "; the calls are " + names);
        }
        const std::optional<uint32_t> code = ParseWord(words[2]);
        // Code 0 is refused because InjectedFailure returns 0 for no failure.
        if (!code || *code == 0)
            Fail("'fail': code " + QuoteToken(words[2]) + " is not a whole number from 1 to 4294967295");

        TRigFailure failure;
        failure.Call = *call;
        failure.Code = *code;
        failure.AfterSeconds = after;
        // Count 0 stands for always, as TPendingFailure and TTimedFailure read Left.
        if (words.size() == 4 && words[3] == "once") {
            failure.Count = 1;
        } else if (words.size() == 4 && words[3] == "always") {
            failure.Count = 0;
        } else if (words.size() == 5 && words[4] == "times") {
            const std::optional<int32_t> n = TryStrToInt(words[3]);
            if (!n || *n < 1)
                Fail("'fail': " + QuoteToken(words[3]) + " is not a whole number of times from 1 up");
            failure.Count = *n;
        } else {
            Fail("'fail' ends with 'once', 'always' or 'N times'");
        }

        // Timed failures stand apart from the ordered ones: one of each kind per call.
        const std::string always = std::string("fail ") + RigCallName(*call) + " always";
        const std::string key = after ? "fail " + std::string(RigCallName(*call)) + " after" : always;
        // At most one timed failure per call, matching the single timed slot the rig keeps for
        // each call.
        if (after) {
            if (const auto earlier = FSeen.find(key); earlier != FSeen.end())
                Fail("a timed failure of " + std::string(RigCallName(*call)) + " is already set on line "
                     + std::to_string(earlier->second));
            FSeen.emplace(key, FLine);
        } else {
            // An untimed failure after an untimed always of the same call is refused, since the
            // always one never leaves the front of the queue. Only untimed always failures are
            // recorded for this check, so finite ones may come before it.
            if (const auto earlier = FSeen.find(always); earlier != FSeen.end())
                Fail("never applies: " + QuoteToken(always) + " is set on line " + std::to_string(earlier->second));
            if (failure.Count == 0)
                FSeen.emplace(always, FLine);
        }
        FConfig.Failures.push_back(failure);
    }

    std::filesystem::path FFileName;
    int32_t FLine = 0;
    std::map<std::string, int32_t> FSeen;
    TSimulatedRigConfig FConfig;
};

} // namespace

const char* RigCallName(TRigCall call)
{
    switch (call) {
    case TRigCall::Fendra_CloseDevice:
        return "Fendra_CloseDevice";
    case TRigCall::GetDevices:
        return "GetDevices";
    case TRigCall::QueryDeviceInfo:
        return "QueryDeviceInfo";
    case TRigCall::DIO_ReadAll:
        return "DIO_ReadAll";
    case TRigCall::DIO_WriteAll:
        return "DIO_WriteAll";
    case TRigCall::ADC_SetConfig:
        return "ADC_SetConfig";
    case TRigCall::ADC_GetScanV:
        return "ADC_GetScanV";
    }
    // Reached only for a value outside the listed enumerators.
    return "?";
}

TSimulatedRigConfig ParseSimulatedRigConfig(const std::string& text, const std::filesystem::path& fileName)
{
    return TParser(fileName).Parse(text);
}

TSimulatedRigConfig LoadSimulatedRigConfig(const std::filesystem::path& file)
{
    std::string error;
    const std::optional<std::string> text = ReadConfigText(file, "rig configuration", error);
    if (!text)
        throw TSimulatedRigError(file.string(), 0, error);
    return ParseSimulatedRigConfig(*text, file);
}
