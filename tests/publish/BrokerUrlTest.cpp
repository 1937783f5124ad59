// The broker URL and the credentials file: what the operator may write, what is refused
// and why, and that a refusal never repeats the password.
#include "publish/BrokerUrl.h"
#include "publish/Credentials.h"
#include "publish/StationName.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

TEST(BrokerUrlTest, ReadsHostPortAndTls)
{
    // The braces give the TLS flag, host and port in that order. When the port is omitted it is
    // 1883 for mqtt and 8883 for mqtts. One trailing "/" is accepted, and IPv6 hosts come back
    // without brackets.
    struct TCase {
        const char* Text;
        TBrokerUrl Url;
    } cases[] = {
        {"mqtt://127.0.0.1", {false, "127.0.0.1", 1883}},
        {"mqtts://broker.lab", {true, "broker.lab", 8883}},
        {"mqtt://broker.lab:1884", {false, "broker.lab", 1884}},
        {"mqtts://b-1_x.lab:443/", {true, "b-1_x.lab", 443}},
        {"mqtt://[::1]:1883", {false, "::1", 1883}},
        {"mqtts://[fe80::1]", {true, "fe80::1", 8883}},
        {"mqtt://h:65535", {false, "h", 65535}},
    };
    for (const TCase& c : cases) {
        std::string error;
        const auto url = ParseBrokerUrl(c.Text, error);
        ASSERT_TRUE(url) << c.Text << ": " << error;
        EXPECT_EQ(*url, c.Url) << c.Text;
    }
    // Text output puts the brackets back around an IPv6 host and always writes the port, even the
    // default one.
    EXPECT_EQ(BrokerUrlText({true, "::1", 8883}), "mqtts://[::1]:8883");
    EXPECT_EQ(BrokerUrlText({false, "broker.lab", 1883}), "mqtt://broker.lab:1883");
}

TEST(BrokerUrlTest, RefusesWhatItCannotConnectTo)
{
    // The scheme must be lower case, and the port must be digits from 1 to 65535. Paths, user
    // info, whitespace and a trailing newline are refused. Brackets may only enclose an IPv6
    // address, so an IPv4 address inside them is refused. Every refusal must leave a non-empty
    // error.
    for (const char* text : {"", "http://h", "mqtt://", "mqtt://:1883", "mqtt://h:", "mqtt://h:0", "mqtt://h:65536",
                             "mqtt://h:123456", "mqtt://h:12a", "mqtt://h:1883/topic", "mqtt://user:pw@h",
                             "mqtt://h h", "mqtt://[::1", "mqtt://[]:1", "mqtt://[1.2.3.4]:1", "mqtt://[::1]x", "MQTT://h",
                             "mqtt://h\n"}) {
        std::string error;
        EXPECT_FALSE(ParseBrokerUrl(text, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

TEST(StationNameTest, OneTopicLevelOfSafeCharacters)
{
    // Names of 1 to 64 characters of letters, digits, '-', '_' and '.' pass, so the 64-character
    // name passes and the 65-character one fails.
    for (const char* name : {"bench-14", "B_2.hall-a", "x", "0123456789012345678901234567890123456789012345678901234567890123"})
        EXPECT_TRUE(IsStationName(name)) << name;
    // '/', '+' and '#' are the MQTT level separator and wildcards. These fail, and so do spaces
    // and non-ASCII letters.
    for (const char* name : {"", "a/b", "+", "#", "bench 14", "bänk",
                             "01234567890123456789012345678901234567890123456789012345678901234"})
        EXPECT_FALSE(IsStationName(name)) << name;
    EXPECT_TRUE(IsStationName(DefaultStationName()));
}

TEST(CredentialsTest, OneLineUserColonPassword)
{
    std::string error;
    // The text is split at the first colon, so the password may contain colons. One trailing LF or
    // CRLF is dropped.
    auto c = ParseCredentials("bench:s3cr:et\n", error);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->User, "bench");
    EXPECT_EQ(c->Password, "s3cr:et");
    c = ParseCredentials("bench:\r\n", error);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->Password, "");

    // An empty user is refused, while the empty password above is accepted. A second line is
    // refused, and so is a blank trailing line.
    for (const char* bad : {"", "\n", "nocolon", ":pw", "a:b\nc:d", "a:b\n\n"}) {
        error.clear();
        EXPECT_FALSE(ParseCredentials(bad, error)) << bad;
        EXPECT_FALSE(error.empty());
    }
    // The explicit length keeps the embedded NUL in the view, and the NUL must be refused.
    EXPECT_FALSE(ParseCredentials(std::string_view("a:b\0c", 5), error));
}

TEST(CredentialsTest, TheFileMustBeTheOwnersAlone)
{
    QTemporaryDir dir;
    const std::string file = dir.filePath("creds").toStdString();
    std::ofstream(file) << "bench:TopSecret42\n";

    ::chmod(file.c_str(), 0600);
    EXPECT_EQ(ReadCredentialsFile(file).Password, "TopSecret42");
    ::chmod(file.c_str(), 0400);
    EXPECT_EQ(ReadCredentialsFile(file).User, "bench");

    // Modes 0600 and 0400 pass, but any group or other bit throws. The message must name the cause
    // and never contain the password.
    for (mode_t mode : {0640, 0604, 0620, 0644}) {
        ::chmod(file.c_str(), mode);
        try {
            ReadCredentialsFile(file);
            ADD_FAILURE() << "mode " << std::oct << mode << " was accepted";
        } catch (const ECredentialsError& e) {
            EXPECT_NE(std::string(e.what()).find("group or others"), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find("TopSecret42"), std::string::npos);
        }
    }

    // With no colon the only line is the password itself, so the parse error must not echo the
    // line.
    std::ofstream(file) << "TopSecret42\n"; // the user forgot the name
    ::chmod(file.c_str(), 0600);
    try {
        ReadCredentialsFile(file);
        ADD_FAILURE() << "a line without ':' was accepted";
    } catch (const ECredentialsError& e) {
        EXPECT_EQ(std::string(e.what()).find("TopSecret42"), std::string::npos) << e.what();
    }
    // A missing file and a directory both throw instead of returning empty credentials.
    EXPECT_THROW(ReadCredentialsFile(dir.filePath("missing").toStdString()), ECredentialsError);
    EXPECT_THROW(ReadCredentialsFile(dir.path().toStdString()), ECredentialsError);
}
