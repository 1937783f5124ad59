// Every way the program ends while relays may be closed, seen from outside as an operator
// or a rack's service manager would: the exit status, what it says, and the rig's trace of
// relay writes, which must end with the relays opened one per second, highest first.
#include "ProgramRunFixture.h"

#include <csignal>

namespace {

struct TEndPath {
    const char* Name;
    const char* Settings;
    const char* Rig; // besides the trace
    bool Headless;
    size_t SignalAfterWrites; // 0: no signal
    std::vector<int> Signals;
    int Status;
    QStringList Writes;
    const char* Says; // on standard output or standard error
};

const TEndPath EndPaths[] = {
    {"WindowSignalDuringStartupRecovery", OneRelay, "relays-at-start 0xFA\n", false, 1, {SIGTERM, SIGTERM}, 143,
     {"0xFE", "0xFF"}, "SIGTERM again: still opening relays, 1 left"},
    {"HeadlessNoAdcBoardWithRelaysClosed", OneRelay, "relays-at-start 0xFA\nmissing adc-board\n", true, 0, {}, 3,
     {"0xFE", "0xFF"}, "no A/D board found"},
    {"HeadlessSignalDuringStartupRecovery", OneRelay, "relays-at-start 0xFA\n", true, 1, {SIGINT}, 130,
     {"0xFE", "0xFF"}, "SIGINT: ending the run, relays opened first"},
    {"HeadlessHangupDuringARun", TwoRelays, "", true, 2, {SIGHUP}, 129, {"0xFE", "0xFC", "0xFE", "0xFF"},
     "SIGHUP: ending the run, relays opened first"},
    {"AdcBoardFallsSilentInTheSecondCycle", TwoRelays, "fail ADC_GetScanV 5 always after 8.5 s\n", true, 0, {}, 1,
     {"0xFE", "0xFC", "0xFE", "0xFF", "0xFE", "0xFC", "0xFE", "0xFF"},
     "A/D board not read for 1 s: Error 5 reading from A/D. Click Reset or Resume to clear this fault."},
};

void PrintTo(const TEndPath& path, std::ostream* out) { *out << path.Name; }

class EndPathTest : public ProgramRunTest, public ::testing::WithParamInterface<TEndPath> {};

} // namespace

TEST_P(EndPathTest, RelaysAreOpenBeforeTheProgramEnds)
{
    const TEndPath& path = GetParam();
    WriteSettings(path.Settings);
    WriteRig(std::string("trace rig.trace\n") + path.Rig);
    Start({}, path.Headless);
    if (path.SignalAfterWrites > 0) {
        ASSERT_TRUE(WaitForWrites(path.SignalAfterWrites));
        for (int signal : path.Signals) {
            ::kill(static_cast<pid_t>(Program.processId()), signal);
            Program.waitForFinished(300); // a second signal sent at once would merge with the first
        }
    }
    EXPECT_EQ(Finish(), path.Status) << Err.toStdString();
    EXPECT_TRUE(Out.contains(path.Says) || Err.contains(path.Says)) << Out.toStdString() << Err.toStdString();

    const std::vector<TWrite> writes = TimedRelayWrites();
    EXPECT_EQ(RelayWrites(), path.Writes);
    // The closing writes of recovery come a second apart.
    ASSERT_GE(writes.size(), 2u);
    EXPECT_GE(writes.back().Ms - writes[writes.size() - 2].Ms, 900);
}

INSTANTIATE_TEST_SUITE_P(Cases, EndPathTest, ::testing::ValuesIn(EndPaths),
                         [](const auto& info) { return std::string(info.param.Name); });

// With no run and every relay open there is nothing to wait for.
TEST_F(ProgramRunTest, ASignalWithEveryRelayOpenEndsTheWindowAtOnce)
{
    WriteSettings(OneRelay);
    WriteRig("trace rig.trace\n");
    Start({}, false);
    ASSERT_FALSE(Program.waitForFinished(1000)); // up, with its signal handlers
    ::kill(static_cast<pid_t>(Program.processId()), SIGHUP);
    EXPECT_EQ(Finish(), 129);
    EXPECT_TRUE(RelayWrites().isEmpty());
}
