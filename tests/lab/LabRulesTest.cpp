// The lab server's small rules: JSON that stays text in a page, texts cut at a character,
// the listening address, HTTP basic auth, and the report message read back as stations
// write it.
#include "lab/HttpAccess.h"
#include "lab/ReportMessage.h"
#include "lab/SafeJson.h"
#include "publish/Payloads.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

// The result must hold none of <, >, &, U+2028 or U+2029, yet parse back to the same object. So
// those characters must come out as JSON escapes, while é may stay as it is.
TEST(LabRulesTest, HtmlSafeJsonHasNoMarkupAndReadsBackTheSame)
{
    const QJsonObject value{{"text", "</script><img src=x onerror=alert(1)>&amp; \u2028 \u2029 é"}};
    const std::string json = QJsonDocument(value).toJson(QJsonDocument::Compact).toStdString();
    const std::string safe = HtmlSafeJson(json);
    // U+2028 and U+2029 are three bytes each in UTF-8, so find looks for those byte sequences.
    for (const char* forbidden : {"<", ">", "&", "\u2028", "\u2029"})
        EXPECT_EQ(safe.find(forbidden), std::string::npos) << forbidden;
    // Equality after parsing shows the escapes decode back to the original characters.
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(safe)).object(), value);
}

// max counts bytes. The result is the longest prefix within max that does not end inside a
// character. Example: "aé" is 3 bytes, so max 2 would split é and gives "a". "a€b" has a 3-byte €,
// so max 3 gives "a" and max 4 gives "a€".
TEST(LabRulesTest, CutUtf8KeepsWholeCharacters)
{
    const std::tuple<std::string, size_t, std::string> cases[] = {
        {"abc", 5, "abc"}, {"abcdef", 3, "abc"}, {"aé", 2, "a"}, {"aé", 3, "aé"}, {"a€b", 3, "a"}, {"a€b", 4, "a€"}, {"", 0, ""},
    };
    for (const auto& [text, max, cut] : cases)
        EXPECT_EQ(CutUtf8(text, max), cut) << text << " " << max;
}

TEST(LabRulesTest, ListenAddress)
{
    const std::tuple<const char*, const char*, int> good[] = {
        {"8080", "127.0.0.1", 8080}, {"0.0.0.0:80", "0.0.0.0", 80}, {"[::1]:65535", "::1", 65535},
        {"192.168.1.20:1", "192.168.1.20", 1},
    };
    for (const auto& [text, host, port] : good) {
        std::string error;
        const auto address = ParseListenAddress(text, error);
        ASSERT_TRUE(address) << text << ": " << error;
        EXPECT_EQ(*address, (TListenAddress{host, static_cast<uint16_t>(port)})) << text;
    }
    EXPECT_EQ(ListenUrl({"::1", 8080}), "http://[::1]:8080/");
    EXPECT_EQ(ListenUrl({"127.0.0.1", 8080}), "http://127.0.0.1:8080/");
    // Refused: empty text, port 0 or 65536, trailing letters, a sign, a host name, unbracketed
    // IPv6, a bracketed IPv4 address, an empty port and an empty host. Each must also fill in
    // error.
    for (const char* bad : {"", "0", "65536", "80a", "+80", "host:80", "::1:80", "[127.0.0.1]:80", "1.2.3.4:", ":80"}) {
        std::string error;
        EXPECT_FALSE(ParseListenAddress(bad, error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

// The password holds a colon, so the decoded text must be split at its first colon only. A
// password cut short or made longer, a missing password, another scheme and bad base64 are each
// refused.
TEST(LabRulesTest, BasicAuthNeedsTheWholeUserAndPassword)
{
    const TCredentials lab{"lab", "pa:ss"};
    const std::pair<const char*, bool> cases[] = {
        {"Basic bGFiOnBhOnNz", true},     // lab:pa:ss
        {"basic bGFiOnBhOnNz", true},     // the scheme in any case
        {"Basic bGFiOnBhOnN", false},     // lab:pa:s, cut
        {"Basic bGFiOnBhOnNzcw==", false}, // lab:pa:sss
        {"Basic bGFiOg==", false},        // lab:
        {"Bearer bGFiOnBhOnNz", false},
        {"Basic !!!!", false},
        {"", false},
    };
    for (const auto& [header, ok] : cases)
        EXPECT_EQ(BasicAuthorized(header, lab), ok) << header;
}

// ReportPayload builds the payload the way a station publishes it, and ParseReportMessage reads it
// back. The station name must come from the topic argument, not from the payload's "spoofed".
TEST(LabRulesTest, AReportMessageReadsBackAsTheStationWroteIt)
{
    TReportWritten report;
    report.Path = "/home/lab/Report 2026.12.14 10-36-21.html";
    // The end's wall time is 180 118 ms after this, matching 10:36:21.412 to 10:39:21.530 in the
    // times read back.
    report.Start.WallMs = 1'797'244'581'412;
    report.Start.Schedule.PSCount = 2;
    report.Start.Schedule.PS[0].Name = "PS1";
    report.Start.Schedule.PS[1].Name = "<b>PS2</b>";
    report.Start.Schedule.CustomerStr = "ACME";
    report.Start.Schedule.RefNumStr = "R-7";
    // Read back as reason "End", AfterFault true and 9 completed cycles.
    report.End = TRunEnded{180, 1'797'244'761'530, TRunEndReason::EndClicked, 0, 9, true};
    // Verdicts by position become relays 1 and 2 with the words "pass" and "fail"; the marked-up
    // name is kept as text.
    report.Verdicts = {TRelayVerdict::Pass, TRelayVerdict::Fail};
    report.Document = std::make_shared<const std::string>("<html><body>the report</body></html>");

    const TReportMessageOutcome outcome = ParseReportMessage("bench-7", ReportPayload(report, "spoofed"));
    ASSERT_TRUE(outcome.Run) << outcome.Refusal;
    const TLabRun& run = *outcome.Run;
    EXPECT_EQ(run.Station, "bench-7") << "the topic's, not the payload's";
    EXPECT_EQ(run.Started, "2026-12-14T10:36:21.412Z");
    EXPECT_EQ(run.Ended, "2026-12-14T10:39:21.530Z");
    EXPECT_EQ(run.Reason, "End");
    EXPECT_TRUE(run.AfterFault);
    EXPECT_EQ(run.CyclesCompleted, 9);
    EXPECT_EQ(run.Customer, "ACME");
    EXPECT_EQ(run.Reference, "R-7");
    EXPECT_EQ(run.Supplies, (std::vector<TLabSupply>{{1, "PS1", "pass"}, {2, "<b>PS2</b>", "fail"}}));
    EXPECT_EQ(run.File, "Report 2026.12.14 10-36-21.html") << "the name only, not the station's folders";
    EXPECT_EQ(run.Document, *report.Document);

    // Each payload must be refused with exactly this reason: an array or broken JSON, a start time
    // that is not a timestamp, or a missing or empty document.
    const std::pair<const char*, const char*> refused[] = {
        {"[1,2]", "not a JSON object"},
        {"{", "not a JSON object"},
        {R"({"started":"yesterday","ended":"2026-12-14T10:39:21.530Z","document":"x"})", "no valid start or end time"},
        {R"({"started":"2026-12-14T10:36:21.412Z","ended":"2026-12-14T10:39:21.530Z"})", "no document"},
        {R"({"started":"2026-12-14T10:36:21.412Z","ended":"2026-12-14T10:39:21.530Z","document":""})", "no document"},
    };
    for (const auto& [payload, why] : refused) {
        const TReportMessageOutcome o = ParseReportMessage("b", payload);
        EXPECT_FALSE(o.Run) << payload;
        EXPECT_EQ(o.Refusal, why) << payload;
    }
}
