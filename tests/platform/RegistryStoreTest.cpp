// The settings key as a registry export file: every value type survives a save and a
// load, the file is exactly the registry editor's format, a damaged or foreign file is
// read up to its damage and kept as .bak before it is replaced, and a failed save leaves
// the old file as it was.

#include "platform/RegistryStore.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The one key section a settings file holds. A file whose section names another key counts as
// damaged; a difference only in case is accepted, as the editor test shows.
const std::string Key = "HKEY_LOCAL_MACHINE\\Software\\Ostrel\\Kadmor_6\\1.0";
// The lines that every file the store writes starts with: the format line, a blank line and the
// key section.
const std::string Header = "Windows Registry Editor Version 5.00\n\n[" + Key + "]\n";

// Reads in binary mode so CR bytes and NULs come back exactly, for a byte-by-byte comparison with
// the expected file.
std::string ReadText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes raw bytes just as the test gives them, to set up files in forms the store itself would
// not write.
void WriteText(const fs::path& file, const std::string& text)
{
    std::ofstream(file, std::ios::binary) << text;
}

// Each test gets a fresh temporary folder that should hold at most the settings file and its
// backup, so stray files left by a save can be spotted.
class RegistryStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the XXXXXX in place, so the pattern must be a writable buffer.
        std::string pattern = (fs::temp_directory_path() / "k6regXXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        Dir = pattern;
        File = Dir / "1.0.reg";
    }
    void TearDown() override { fs::remove_all(Dir); }

    // The name under which the store keeps a damaged or foreign file it replaces.
    fs::path Backup() const { return fs::path(File.string() + ".bak"); }

    // Files in the folder other than the settings file and its backup.
    std::vector<std::string> Strays() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(Dir)) {
            const std::string name = entry.path().filename().string();
            if (name != "1.0.reg" && name != "1.0.reg.bak")
                names.push_back(name);
        }
        return names;
    }

    fs::path Dir;
    fs::path File;
};

TEST_F(RegistryStoreTest, WritesTheRegistryExportFormat)
{
    TRegistryStore store(File, Key);
    ASSERT_TRUE(store.OpenKey(true));
    store.WriteInteger("ViewCycles", 900);
    store.WriteInteger("Loc.X", -1);
    store.WriteString("CustomerStr", "C:\\a \"b\"");
    store.WriteBinaryData("PS1.TarV", {0, 0, 0, 0, 0, 0, 0x14, 0x40});
    store.CloseKey();

    // A dword is eight lower-case hex digits of the 32-bit value: 900 = 0x384 gives 00000384 and
    // -1 gives ffffffff. Backslashes and quotes in a text are escaped with a backslash, binary
    // data is comma-separated bytes, and the file ends with a blank line.
    EXPECT_EQ(ReadText(File), Header
                                  + "\"ViewCycles\"=dword:00000384\n"
                                    "\"Loc.X\"=dword:ffffffff\n"
                                    "\"CustomerStr\"=\"C:\\\\a \\\"b\\\"\"\n"
                                    "\"PS1.TarV\"=hex:00,00,00,00,00,00,14,40\n"
                                    "\n");
    struct stat info {};
    ASSERT_EQ(::stat(File.c_str(), &info), 0);
    // The settings file is readable and writable by its owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // A first save has nothing to back up.
    EXPECT_FALSE(fs::exists(Backup()));
    EXPECT_TRUE(Strays().empty());
}

TEST_F(RegistryStoreTest, EveryTypeSurvivesSaveAndLoad)
{
    // The int32 extremes check that a dword keeps its sign through its unsigned hex form.
    const std::vector<std::pair<std::string, int32_t>> integers = {
        {"Zero", 0}, {"One", 1}, {"MinusOne", -1}, {"Min", INT32_MIN}, {"Max", INT32_MAX}};
    const std::vector<std::pair<std::string, std::string>> texts = {
        {"Empty", ""},
        {"Escapes", "\\\\x\" \"\\"},
        {"Utf8", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x94\x8C"},
        {"LineBreaks", "one\r\ntwo\rthree\nfour"},
        {"Controls", "tab\there;=[x]"},
    };
    // 300 bytes are enough that the hex line must wrap. i*7 wraps around 256, so the bytes vary
    // along the whole value.
    std::vector<uint8_t> long_(300);
    for (size_t i = 0; i < long_.size(); ++i)
        long_[i] = static_cast<uint8_t>(i * 7);
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> binaries = {
        {"NoBytes", {}}, {"Volt", {0x9a, 0x99, 0x99, 0x99, 0x99, 0x99, 0xb9, 0x3f}}, {"Long", long_}};

    TRegistryStore store(File, Key);
    ASSERT_TRUE(store.OpenKey(true));
    for (const auto& [name, value] : integers)
        store.WriteInteger(name, value);
    for (const auto& [name, value] : texts)
        store.WriteString(name, value);
    for (const auto& [name, value] : binaries)
        store.WriteBinaryData(name, value);
    store.CloseKey();

    // The values are read after the key was closed and opened again, so they are checked as
    // loaded.
    ASSERT_TRUE(store.OpenKey(false));
    EXPECT_FALSE(store.Damaged());
    for (const auto& [name, value] : integers) {
        EXPECT_EQ(store.GetDataType(name), TRegDataType::Integer) << name;
        EXPECT_EQ(store.ReadInteger(name), value) << name;
    }
    for (const auto& [name, value] : texts) {
        EXPECT_EQ(store.GetDataType(name), TRegDataType::String) << name;
        EXPECT_EQ(store.ReadString(name), value) << name;
    }
    for (const auto& [name, value] : binaries) {
        EXPECT_EQ(store.GetDataType(name), TRegDataType::Binary) << name;
        EXPECT_EQ(store.ReadBinaryData(name), value) << name;
    }
    store.DiscardKey();

    // Long data is wrapped as the registry editor wraps it, and no line is broken in a text.
    const std::string text = ReadText(File);
    // A wrapped line ends with a comma, a backslash and a line feed, and the next line is indented
    // by two spaces.
    EXPECT_NE(text.find(",\\\n  "), std::string::npos);
    // LineBreaks holds CR and LF, so it is kept as hex(1) data rather than a quoted string.
    EXPECT_NE(text.find("\"LineBreaks\"=hex(1):"), std::string::npos);
}

// A text's bytes come back exactly through any number of saves, whichever form a save
// picks: also bytes that are not UTF-8 next to a line break, and a leading U+FEFF. A text
// that no form of the file can keep is refused, never altered.
TEST_F(RegistryStoreTest, TextsKeepTheirBytesThroughEverySave)
{
    // Bytes that are not UTF-8 with a CR, loaded from the quoted form, were once saved as
    // hex(1) through a lossy conversion that read back as ef bf bd 0d; a U+FEFF at the
    // start of hex(1) data was dropped as a byte order mark.
    WriteText(File, Header + "\"\"=\"\xff\r\"\n\"Utf16Bom\"=hex(1):ff,fe,41,00,0d,00,00,00\n");
    // Each text holds a CR next to bytes that are not valid UTF-8, each invalid in a different
    // way, or is valid UTF-8 with a BOM or mixed line ends.
    const std::vector<std::pair<std::string, std::string>> texts = {
        {"NotUtf8", "\xff\r"},
        {"Truncated", "a\r\xc3(\rb"},
        {"Surrogate", "\xed\xa0\x80\r"},
        {"Overlong", "\xc0\xaf\r\r"},
        {"Bom", "\xef\xbb\xbf" "A\r\n"},
        {"Utf8LineBreaks", "\xc3\xbc\r\n\xe2\x82\xac\n"},
    };
    TRegistryStore store(File, Key);
    // Three rounds: the first writes the texts, and the next two read them back after one and
    // after two more saves. A text loaded from either form must be written again unchanged.
    for (int32_t save = 0; save < 3; ++save) {
        ASSERT_TRUE(store.OpenKey(false));
        EXPECT_FALSE(store.Damaged());
        // The unnamed value, loaded from the quoted form written above, must keep the same bytes
        // after each save.
        EXPECT_EQ(store.ReadString(""), "\xff\r") << "save " << save;
        // The hex(1) value reads back as UTF-8 with its leading U+FEFF kept, through every save.
        EXPECT_EQ(store.ReadString("Utf16Bom"), "\xef\xbb\xbf" "A\r") << "save " << save;
        for (const auto& [name, value] : texts) {
            if (save == 0)
                store.WriteString(name, value);
            else
                EXPECT_EQ(store.ReadString(name), value) << name << ", save " << save;
        }
        // A changing value makes each CloseKey a real save. Unchanged values would leave the file
        // untouched, as RewritingTheSameValuesLeavesTheFileAlone shows, and the texts would never
        // be written again.
        store.WriteInteger("Saves", save);
        store.CloseKey();
    }

    ASSERT_TRUE(store.OpenKey(false));
    try {
        // Texts with CR next to non-UTF-8 bytes are kept above, so what is refused is a line feed
        // in a text that is not UTF-8. The write throws and stores nothing.
        store.WriteString("NoForm", "\xff\n");
        ADD_FAILURE() << "a text with LF that is not UTF-8 was taken";
    } catch (const ERegistryException& e) {
        EXPECT_STREQ(e.what(), "the text of NoForm holds a line feed and is not UTF-8; the settings file cannot keep it");
    }
    EXPECT_FALSE(store.ValueExists("NoForm"));
    store.CloseKey();
    // Closing after the refused write saves nothing of it.
    EXPECT_EQ(ReadText(File).find("NoForm"), std::string::npos);
}

TEST_F(RegistryStoreTest, ReadsWhatTheRegistryEditorWrites)
{
    // Windows line ends, a byte order mark, comments, short and upper-case hex, wrapped
    // data, REG_EXPAND_SZ as UTF-16, names in another case, a repeated name.
    WriteText(File, "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n"
                    "; exported\r\n"
                    "[hkey_local_machine\\SOFTWARE\\Ostrel\\Kadmor_6\\1.0]\r\n"
                    "\"Short\"=dword:1F\r\n"
                    "\"Wrapped\"=hex:01,02,\\\r\n"
                    "  03,04\r\n"
                    "\"Expand\"=hex(2):25,00,54,00,4d,00,50,00,25,00,00,00\r\n"
                    "\"Sz\"=hex(1):41,00,00,00,42,00\r\n"
                    "\"AsDword\"=hex(4):78,56,34,12\r\n"
                    "\"Twice\"=\"first\"\r\n"
                    "\"TWICE\"=\"second\"\r\n"
                    "\r\n");
    TRegistryStore store(File, Key);
    ASSERT_TRUE(store.OpenKey(false));
    EXPECT_FALSE(store.Damaged());
    // Names are found in any case, and on reading a dword may have fewer than eight digits.
    EXPECT_EQ(store.ReadInteger("short"), 0x1f);
    // A line ending in a backslash goes on in the next line, and the bytes of both lines are
    // joined.
    EXPECT_EQ(store.ReadBinaryData("Wrapped"), (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(store.GetDataType("Expand"), TRegDataType::ExpandString);
    // hex(2) data is UTF-16 and comes back as text; %TMP% is not expanded.
    EXPECT_EQ(store.ReadString("Expand"), "%TMP%");
    // Reading hex(1) stops at the first UTF-16 NUL, so the B after it is not part of the text.
    EXPECT_EQ(store.ReadString("Sz"), "A");
    // hex(4) is a little-endian dword: the bytes 78,56,34,12 give 0x12345678.
    EXPECT_EQ(store.ReadInteger("AsDword"), 0x12345678);
    // When two lines name the same value in different case, the later line wins.
    EXPECT_EQ(store.ReadString("Twice"), "second");
    EXPECT_FALSE(store.ValueExists("Absent"));
    // In a file that is not damaged, an absent value has type Unknown and asking does not throw.
    EXPECT_EQ(store.GetDataType("Absent"), TRegDataType::Unknown);
}

TEST_F(RegistryStoreTest, ReadingChecksTypeAndPresence)
{
    WriteText(File, Header
                        + "\"Text\"=\"5\"\n"
                          "\"Number\"=dword:00000005\n"
                          "\"Bytes\"=hex:05,00,00,00\n"
                          "\"ShortDword\"=hex(4):05,00,00\n"
                          "\"Multi\"=hex(7):41,00,00,00,00,00\n");
    TRegistryStore store(File, Key);
    ASSERT_TRUE(store.OpenKey(false));
    // Each read needs the matching stored type. A quoted "5" is no integer, and neither are four
    // hex bytes; a hex(4) with three bytes is refused too.
    EXPECT_THROW(store.ReadInteger("Text"), ERegistryException);
    EXPECT_THROW(store.ReadInteger("Bytes"), ERegistryException);
    EXPECT_THROW(store.ReadInteger("ShortDword"), ERegistryException);
    EXPECT_THROW(store.ReadString("Number"), ERegistryException);
    // hex(7) stays in the file, but none of the readers takes it, so its type shows as Unknown.
    EXPECT_THROW(store.ReadString("Multi"), ERegistryException);
    EXPECT_THROW(store.ReadBinaryData("Number"), ERegistryException);
    EXPECT_THROW(store.ReadInteger("Absent"), ERegistryException);
    EXPECT_EQ(store.GetDataType("Multi"), TRegDataType::Unknown);
    // The key is still open, so opening it again throws.
    EXPECT_THROW(store.OpenKey(false), ERegistryException);
    // A name with a line break is refused, since the file keeps one value per line.
    EXPECT_THROW(store.WriteInteger("Bad\nName", 1), ERegistryException);
    store.CloseKey();
    // With the key closed, both reads and writes throw.
    EXPECT_THROW(store.ValueExists("Number"), ERegistryException);
    EXPECT_THROW(store.WriteInteger("Number", 1), ERegistryException);
}

TEST_F(RegistryStoreTest, WritesUpdateInPlaceAndKeepOtherValues)
{
    WriteText(File, Header
                        + "\"PSCount\"=dword:00000004\n"
                          "\"PS7.On\"=dword:00000006\n"
                          "\"Multi\"=hex(7):41,00,00,00,00,00\n"
                          "\"Text\"=\"old\"\n\n");
    TRegistryStore store(File, Key);
    ASSERT_TRUE(store.OpenKey(true));
    store.WriteString("Text", "new");
    store.WriteInteger("pscount", 3);
    store.WriteInteger("Added", 7);
    store.CloseKey();
    // Existing values change where they stand. A name given in another case updates the stored
    // value and keeps its spelling. A value of a type no reader takes, hex(7), is copied
    // unchanged. A new value goes at the end.
    EXPECT_EQ(ReadText(File), Header
                                  + "\"PSCount\"=dword:00000003\n"
                                    "\"PS7.On\"=dword:00000006\n"
                                    "\"Multi\"=hex(7):41,00,00,00,00,00\n"
                                    "\"Text\"=\"new\"\n"
                                    "\"Added\"=dword:00000007\n\n");
}

TEST_F(RegistryStoreTest, RewritingTheSameValuesLeavesTheFileAlone)
{
    // The file's inode, or 0 when stat fails because there is no file yet.
    const auto inode = [this] {
        struct stat info {};
        ::stat(File.c_str(), &info);
        return info.st_ino;
    };
    TRegistryStore store(File, Key);
    for (int32_t value : {1, 1, 2}) {
        ASSERT_TRUE(store.OpenKey(true));
        store.WriteInteger("ViewCycles", value);
        store.WriteString("CustomerStr", "x");
        const auto before = inode();
        store.CloseKey();
        // First round: there is no file before (inode 0), so one is created. Second: the same
        // values, so CloseKey leaves the file and its inode alone. Third: a changed value, so the
        // file is replaced by a new one with another inode.
        EXPECT_EQ(inode() == before, value == 1 && before != 0) << value;
    }
}

TEST_F(RegistryStoreTest, OpeningWithoutCreateNeedsTheKey)
{
    TRegistryStore store(File, Key);
    // No file, so there is no key to open.
    EXPECT_FALSE(store.OpenKey(false));
    WriteText(File, "Windows Registry Editor Version 5.00\n\n");
    // A format line without the key section has no key either. An empty file, by contrast, opens
    // as damaged in the damage cases below.
    EXPECT_FALSE(store.OpenKey(false));

    // Created only when something is written, with private folders.
    const fs::path nested = Dir / "a" / "b" / "1.0.reg";
    TRegistryStore created(nested, Key);
    ASSERT_TRUE(created.OpenKey(true));
    // The key was opened for writing but nothing was written, so CloseKey creates neither the
    // folders nor the file.
    created.CloseKey();
    EXPECT_FALSE(fs::exists(Dir / "a"));
    ASSERT_TRUE(created.OpenKey(true));
    created.WriteInteger("ViewCycles", 2);
    created.CloseKey();
    ASSERT_TRUE(created.OpenKey(false));
    EXPECT_EQ(created.ReadInteger("ViewCycles"), 2);
    created.CloseKey();
    for (const fs::path& folder : {Dir / "a", Dir / "a" / "b"}) {
        struct stat info {};
        ASSERT_EQ(::stat(folder.c_str(), &info), 0);
        // Folders the store creates are readable, writable and searchable by the owner only.
        EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
    }
}

// One damaged file. Label names the test case, and Readable lists the values before the damage
// that must still be found.
struct TDamageCase {
    const char* Label;
    std::string Content;
    std::vector<std::string> Readable; // values before the damage
};

class RegistryDamageTest : public RegistryStoreTest, public ::testing::WithParamInterface<TDamageCase> {};

// Reading ends at the damage; saving keeps the damaged file as .bak (replacing an older
// one) and writes a clean file with the values read and written.
TEST_P(RegistryDamageTest, ReadsUpToTheDamageAndKeepsABackup)
{
    const TDamageCase& c = GetParam();
    WriteText(File, c.Content);
    // An older backup is there, to be replaced by the damaged file.
    WriteText(Backup(), "an older backup");

    TRegistryStore store(File, Key);
    ASSERT_TRUE(store.OpenKey(false));
    EXPECT_TRUE(store.Damaged());
    for (const std::string& name : c.Readable)
        EXPECT_TRUE(store.ValueExists(name)) << name;
    // Past the damage nothing is known, so asking for a value that was not found throws rather
    // than saying it is absent. GetDataType does the same.
    EXPECT_THROW(store.ValueExists("After"), ERegistryException);
    EXPECT_THROW(store.ReadInteger("After"), ERegistryException);
    EXPECT_THROW(store.GetDataType("Absent"), ERegistryException);
    store.CloseKey();
    EXPECT_EQ(ReadText(File), c.Content) << "a load never writes";

    ASSERT_TRUE(store.OpenKey(true));
    store.WriteInteger("Written", 1);
    // A value written in this session reads back before the save, even over a damaged file.
    EXPECT_EQ(store.ReadInteger("Written"), 1);
    store.CloseKey();
    // Saving over a damaged file first keeps its exact bytes as the backup.
    EXPECT_EQ(ReadText(Backup()), c.Content);

    ASSERT_TRUE(store.OpenKey(false));
    EXPECT_FALSE(store.Damaged());
    for (const std::string& name : c.Readable)
        EXPECT_TRUE(store.ValueExists(name)) << name;
    EXPECT_TRUE(store.ValueExists("Written"));
    // The clean file holds only the values read before the damage plus the written one, so After
    // is gone.
    EXPECT_FALSE(store.ValueExists("After"));
    store.CloseKey();
    EXPECT_TRUE(Strays().empty());
}

// A value placed before the damage, which must survive. After, below, comes past the damage and
// must not be read.
const std::string Before = "\"Before\"=dword:00000001\n";
const std::string After = "\"After\"=dword:00000002\n";

// Empty, a wrong format version or a value before the key section leave nothing readable.
// CrOnlyLines shows that CR alone is not taken as a line end, although CR LF is, as
// ReadsWhatTheRegistryEditorWrites shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryDamageTest,
    ::testing::Values(
        TDamageCase{"Empty", "", {}},
        TDamageCase{"WrongHeader", "Windows Registry Editor Version 4.00\n\n[" + Key + "]\n" + Before, {}},
        TDamageCase{"ValueBeforeKey", "Windows Registry Editor Version 5.00\n\n" + Before, {}},
        TDamageCase{"OtherKey", Header + Before + "[HKEY_CURRENT_USER\\Other]\n" + After, {"Before"}},
        TDamageCase{"KeyTwice", Header + Before + "[" + Key + "]\n" + After, {"Before"}},
        TDamageCase{"NotAValue", Header + Before + "garbage\n" + After, {"Before"}},
        TDamageCase{"NoEquals", Header + Before + "\"X\" dword:00000001\n" + After, {"Before"}},
        TDamageCase{"NineDigits", Header + Before + "\"X\"=dword:000000001\n" + After, {"Before"}},
        TDamageCase{"BadDigit", Header + Before + "\"X\"=dword:0000000g\n" + After, {"Before"}},
        TDamageCase{"UnclosedText", Header + Before + "\"X\"=\"abc\n" + After, {"Before"}},
        TDamageCase{"BadEscape", Header + Before + "\"X\"=\"a\\nb\"\n" + After, {"Before"}},
        TDamageCase{"JunkAfterText", Header + Before + "\"X\"=\"a\" b\n" + After, {"Before"}},
        TDamageCase{"EmptyByte", Header + Before + "\"X\"=hex:01,,02\n" + After, {"Before"}},
        TDamageCase{"WideByte", Header + Before + "\"X\"=hex:123\n" + After, {"Before"}},
        TDamageCase{"OddUtf16", Header + Before + "\"X\"=hex(2):41\n" + After, {"Before"}},
        TDamageCase{"Deletion", Header + Before + "\"X\"=-\n" + After, {"Before"}},
        TDamageCase{"WrapAtEnd", Header + Before + "\"X\"=hex:01,\\", {"Before"}},
        TDamageCase{"CrOnlyLines", "Windows Registry Editor Version 5.00\r\r[" + Key + "]\r", {}}),
    [](const auto& info) { return std::string(info.param.Label); });

// Whatever an operator or a broken disk leaves there: no crash, no hang, and a file
// that was not in the format is kept before it is replaced.
TEST_F(RegistryStoreTest, TruncatedAndGarbageFilesAreSurvived)
{
    // A valid file with each kind of value the store writes, including escapes, a wrapped line and
    // UTF-16.
    const std::string good = Header
                             + "\"ViewCycles\"=dword:00000002\n"
                               "\"CustomerStr\"=\"A \\\"b\\\" \\\\c\"\n"
                               "\"PS1.TarV\"=hex:00,00,00,00,00,00,14,40\n"
                               "\"Long\"=hex:01,02,03,\\\n  04,05\n"
                               "\"Expand\"=hex(2):41,00,00,00\n\n";
    // Every prefix of the good file, from empty up to one byte short, stands for a file that was
    // cut off.
    std::vector<std::string> inputs;
    for (size_t n = 0; n < good.size(); ++n)
        inputs.push_back(good.substr(0, n));
    // A fixed seed gives the same mutations on every run, so a failing input can be reproduced.
    std::mt19937 random(6);
    for (int i = 0; i < 200; ++i) {
        std::string mutated = good;
        // Three positions get random bytes; a position may come up more than once.
        for (int flips = 0; flips < 3; ++flips)
            mutated[random() % mutated.size()] = static_cast<char>(random() % 256);
        inputs.push_back(mutated);
        // Up to 299 random bytes after a valid header.
        std::string noise(random() % 300, '\0');
        for (char& c : noise)
            c = static_cast<char>(random() % 256);
        inputs.push_back(Header + noise);
    }

    const std::vector<std::string> names = {"ViewCycles", "CustomerStr", "PS1.TarV", "Long", "Expand"};
    for (size_t i = 0; i < inputs.size(); ++i) {
        const std::string& input = inputs[i];
        // Removes the backup left by the previous input, so any backup seen below comes from this
        // input's save.
        fs::remove(Backup());
        WriteText(File, input);
        TRegistryStore store(File, Key);
        bool damaged = false;
        if (store.OpenKey(false)) {
            damaged = store.Damaged();
            for (const std::string& name : names) {
                // Reads each value with the reader for its type. A refusal is fine here; only a
                // crash or a hang would fail the test.
                try {
                    if (store.ValueExists(name)) {
                        switch (store.GetDataType(name)) {
                        case TRegDataType::Integer:
                            store.ReadInteger(name);
                            break;
                        case TRegDataType::Binary:
                            store.ReadBinaryData(name);
                            break;
                        default:
                            store.ReadString(name);
                        }
                    }
                } catch (const ERegistryException&) {
                }
            }
            store.CloseKey();
        }
        // Each save waits for the disk; every few inputs show the same.
        if (i % 8 != 0)
            continue;
        ASSERT_TRUE(store.OpenKey(true));
        store.WriteInteger("ViewCycles", 3);
        store.CloseKey();
        // A file that opened as damaged must be kept byte for byte as .bak. One that read cleanly,
        // or did not open at all, must leave no backup.
        if (damaged)
            ASSERT_EQ(ReadText(Backup()), input);
        else
            ASSERT_FALSE(fs::exists(Backup())) << input;
        ASSERT_TRUE(store.OpenKey(false));
        ASSERT_FALSE(store.Damaged());
        ASSERT_EQ(store.ReadInteger("ViewCycles"), 3);
        store.CloseKey();
    }
    EXPECT_TRUE(Strays().empty());
}

// Only a regular file at the settings path is read; a link or a FIFO is not followed, and
// a save puts a regular file in its place and keeps it as .bak.
TEST_F(RegistryStoreTest, OnlyARegularFileIsRead)
{
    const fs::path elsewhere = Dir / "elsewhere.reg";
    const std::string elsewhereText = Header + "\"ViewCycles\"=dword:00000005\n\n";
    WriteText(elsewhere, elsewhereText);
    // The settings path is a symbolic link to a valid settings file.
    fs::create_symlink(elsewhere, File);
    TRegistryStore store(File, Key);
    // A link is not read, so there is no key to open without create.
    EXPECT_FALSE(store.OpenKey(false));
    ASSERT_TRUE(store.OpenKey(true));
    // Opening to write counts what is at the path as damaged, so it is backed up on save.
    EXPECT_TRUE(store.Damaged());
    store.WriteInteger("ViewCycles", 1);
    store.CloseKey();
    // The file behind the link stays unchanged. The link itself becomes the .bak, and a regular
    // file takes its place.
    EXPECT_EQ(ReadText(elsewhere), elsewhereText);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(File)));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(Backup())));

    fs::remove(File);
    // A FIFO at the path is not read either; a save replaces it just as it replaced the link.
    ASSERT_EQ(::mkfifo(File.c_str(), 0600), 0);
    EXPECT_FALSE(store.OpenKey(false));
    ASSERT_TRUE(store.OpenKey(true));
    store.WriteInteger("ViewCycles", 1);
    store.CloseKey();
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(File)));
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(Backup())));

    // Far too large to be a settings file.
    WriteText(File, Header + std::string(2 << 20, ';'));
    // A file that large is not read at all.
    EXPECT_FALSE(store.OpenKey(false));
}

TEST_F(RegistryStoreTest, AFailedSaveLeavesTheOldFile)
{
    const std::string old = Header + "\"ViewCycles\"=dword:00000002\n\n";
    WriteText(File, old);
    // The file system refuses the new content part-way, as a full disk would.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit oldLimit {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &oldLimit), 0);
    rlimit small = oldLimit;
    // 200 bytes is less than the new file needs with a 400-character text, so the write is cut
    // part-way.
    small.rlim_cur = 200;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);

    TRegistryStore store(File, Key);
    ASSERT_TRUE(store.OpenKey(true));
    store.WriteString("CustomerStr", std::string(400, 'x'));
    // The save happens in CloseKey, so CloseKey is what throws.
    EXPECT_THROW(store.CloseKey(), ERegistryException);

    ::setrlimit(RLIMIT_FSIZE, &oldLimit);
    // The limit and the handler are restored before the checks, since those read and write files
    // themselves.
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(ReadText(File), old);
    // No partly written file is left beside the settings file.
    EXPECT_TRUE(Strays().empty());
    EXPECT_TRUE(store.OpenKey(false)) << "the key is closed after a failed save";
    // The write that was never saved is gone, and the key shows the old file's values.
    EXPECT_FALSE(store.ValueExists("CustomerStr"));
    store.CloseKey();

    // A folder where the file should be, and a file where its folder should be.
    for (const fs::path& path : {Dir / "folder.reg", Dir / "1.0.reg" / "x.reg"}) {
        // Making folder.reg a directory is harmless on the second pass. The first path is that
        // directory itself; the second has the regular settings file as its parent folder.
        fs::create_directory(Dir / "folder.reg");
        TRegistryStore blocked(path, Key);
        ASSERT_TRUE(blocked.OpenKey(true));
        blocked.WriteInteger("ViewCycles", 1);
        // Both saves throw.
        EXPECT_THROW(blocked.CloseKey(), ERegistryException) << path;
    }
    // Neither failed save touched the settings file or removed the directory.
    EXPECT_EQ(ReadText(File), old);
    EXPECT_TRUE(fs::is_directory(Dir / "folder.reg"));
}

} // namespace
