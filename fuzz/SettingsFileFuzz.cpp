// The settings file: whatever the file holds, a load followed by a save and a reload
// gives the same values, every text read can be written again unchanged, a second save
// writes the same file, and a damaged file is kept byte for byte as its .bak. The input
// is the file; it is also written whole as a text value, which the store must keep or
// refuse.

#include "FuzzProperty.h"
#include "app/SettingsKey.h"
#include "platform/RegistryStore.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One folder for the whole run, in memory where possible: every input writes files.
const fs::path& Folder()
{
    static const fs::path folder = [] {
        const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string pattern = (base / "k6fuzzXXXXXX").string();
        Require(::mkdtemp(pattern.data()) != nullptr, "a private folder can be made");
        static const fs::path made = pattern;
        std::atexit([] { std::error_code ignored; fs::remove_all(made, ignored); });
        return made;
    }();
    return folder;
}

std::string ReadFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What the store's readers give for one value.
struct TSeen {
    std::string Name;
    TRegDataType Type;
    std::optional<int32_t> Integer;
    std::optional<std::string> Text;
    std::optional<std::vector<uint8_t>> Bytes;
    bool operator==(const TSeen&) const = default;
};

std::vector<TSeen> Snapshot(const TRegistryStore& store)
{
    std::vector<TSeen> seen;
    for (const std::string& name : store.ValueNames()) {
        TSeen value{name, store.GetDataType(name), {}, {}, {}};
        switch (value.Type) {
        case TRegDataType::Integer:
            // A DWORD of another size than four bytes is refused by the reader.
            try {
                value.Integer = store.ReadInteger(name);
            } catch (const ERegistryException&) {
            }
            break;
        case TRegDataType::String:
        case TRegDataType::ExpandString:
            value.Text = store.ReadString(name);
            break;
        case TRegDataType::Binary:
            value.Bytes = store.ReadBinaryData(name);
            break;
        case TRegDataType::Unknown:
            break;
        }
        seen.push_back(std::move(value));
    }
    return seen;
}

// A file may hold a name with a CR or a NUL inside its quotes, which the store reads but,
// by its rule for names, does not write.
bool Writable(const std::string& name) { return name.find_first_of(std::string_view("\r\0", 2)) == std::string::npos; }

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsUtf8(const std::string& text)
{
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<uint8_t>(text[i]);
        size_t extra = 0;
        uint32_t code = 0;
        if (b < 0x80) {
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            extra = 1;
            code = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2;
            code = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3;
            code = b & 0x07;
        } else {
            return false;
        }
        if (i + extra >= text.size())
            return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto c = static_cast<uint8_t>(text[i + k]);
            if ((c & 0xC0) != 0x80)
                return false;
            code = code << 6 | (c & 0x3F);
        }
        if ((extra == 2 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) || (extra == 3 && (code < 0x10000 || code > 0x10FFFF)))
            return false;
        i += extra + 1;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const fs::path file = Folder() / "1.0.reg";
    const fs::path backup = Folder() / "1.0.reg.bak";
    fs::remove(backup);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << input;

    TRegistryStore store(file, SettingsKeyName);
    Require(store.OpenKey(true), "a key can always be opened to be created");
    const bool damaged = store.Damaged();
    const std::vector<TSeen> loaded = Snapshot(store);

    // A text read must never be refused.
    for (const TSeen& value : loaded)
        if (value.Type == TRegDataType::String && Writable(value.Name))
            store.WriteString(value.Name, *value.Text);
    Require(Snapshot(store) == loaded, "writing a text read changes nothing");

    const std::string text = input.substr(0, input.find('\0'));
    try {
        store.WriteString("Fuzz.Input", input);
    } catch (const ERegistryException&) {
        Require(text.find('\n') != std::string::npos && !IsUtf8(text),
                "only a text with LF that is not UTF-8 is refused");
    }
    store.WriteInteger("Fuzz.Saved", 1); // a save even when the text was refused
    const std::vector<TSeen> written = Snapshot(store);
    store.CloseKey();

    if (damaged)
        Require(ReadFile(backup) == input, "a damaged file is kept as its .bak byte for byte");
    else
        Require(!fs::exists(backup), "a good file gets no .bak");

    const std::string saved = ReadFile(file);
    Require(store.OpenKey(false), "a saved key opens");
    Require(!store.Damaged(), "a saved file is not damaged");
    Require(Snapshot(store) == written, "a reload gives the values saved");
    // Writing a value again as it is makes the store save; the file must come out the same.
    for (const TSeen& value : written) {
        if (!Writable(value.Name))
            continue;
        if (value.Integer)
            store.WriteInteger(value.Name, *value.Integer);
        else if (value.Bytes)
            store.WriteBinaryData(value.Name, *value.Bytes);
        else if (value.Type == TRegDataType::String)
            store.WriteString(value.Name, *value.Text);
        else
            continue;
        break;
    }
    store.CloseKey();
    Require(ReadFile(file) == saved, "a second save writes the same file");
    return 0;
}
