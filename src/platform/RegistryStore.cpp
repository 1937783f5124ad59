#include "platform/RegistryStore.h"

#include <QString>
#include <QStringDecoder>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <system_error>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t RegSz = 1;
constexpr uint32_t RegExpandSz = 2;
constexpr uint32_t RegBinary = 3;
constexpr uint32_t RegDword = 4;

constexpr std::string_view FileHeader = "Windows Registry Editor Version 5.00";
// A settings file is a few kilobytes; anything far larger is not one, and reading it
// whole could exhaust memory.
constexpr off_t MaxFileBytes = 1 << 20;
// Where the registry editor wraps long hex data.
constexpr size_t HexLineWidth = 76;

[[noreturn]] void Fail(const std::string& what) { throw ERegistryException(what); }

[[noreturn]] void FailErrno(const std::string& what, const fs::path& file)
{
    Fail(what + " " + file.string() + ": " + std::strerror(errno));
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerAscii(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        c = LowerAscii(c);
    return lower;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && LowerAscii(text.substr(0, prefix.size())) == prefix;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = LowerAscii(c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// 1 to 8 hex digits and nothing else.
std::optional<uint32_t> ParseHex32(std::string_view text)
{
    if (text.empty() || text.size() > 8)
        return std::nullopt;
    uint32_t value = 0;
    for (char c : text) {
        const int d = HexDigit(c);
        if (d < 0)
            return std::nullopt;
        value = value << 4 | static_cast<uint32_t>(d);
    }
    return value;
}

// "xx,xx,..." with 1 or 2 hex digits per byte; empty text is no bytes.
std::optional<std::string> ParseHexBytes(std::string_view text)
{
    std::string bytes;
    text = TrimBlanks(text);
    if (text.empty())
        return bytes;
    for (;;) {
        const size_t comma = text.find(',');
        const std::string_view item = TrimBlanks(text.substr(0, comma));
        if (item.empty() || item.size() > 2)
            return std::nullopt;
        const auto value = ParseHex32(item);
        if (!value)
            return std::nullopt;
        bytes.push_back(static_cast<char>(*value));
        if (comma == std::string_view::npos)
            return bytes;
        text.remove_prefix(comma + 1);
    }
}

// A quoted text with \\ and \" escaped, starting at text[0] == '"'. Gives the text and
// moves `text` past the closing quote.
std::optional<std::string> ParseQuoted(std::string_view& text)
{
    if (text.empty() || text.front() != '"')
        return std::nullopt;
    std::string out;
    for (size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            text.remove_prefix(i + 1);
            return out;
        }
        if (c == '\\') {
            if (i + 1 == text.size() || (text[i + 1] != '\\' && text[i + 1] != '"'))
                return std::nullopt;
            ++i;
        }
        out.push_back(text[i]);
    }
    return std::nullopt;
}

std::string Quote(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"')
            out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

std::string CutAtNul(std::string text)
{
    const size_t nul = text.find('\0');
    if (nul != std::string::npos)
        text.resize(nul);
    return text;
}

// The registry keeps texts as UTF-16LE; the quoted form of our file is UTF-8. A leading
// U+FEFF is a character of the value here, not a byte order mark to drop.
std::optional<std::string> Utf16LeToUtf8(const std::string& bytes)
{
    if (bytes.size() % 2 != 0)
        return std::nullopt;
    size_t end = 0;
    while (end < bytes.size() && (bytes[end] != '\0' || bytes[end + 1] != '\0'))
        end += 2;
    QStringDecoder decode(QStringConverter::Utf16LE, QStringConverter::Flag::ConvertInitialBom);
    const QString text = decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(end)));
    return text.toStdString();
}

std::string Utf8ToUtf16Le(const std::string& text)
{
    QStringDecoder decode(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    const QString s = decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    std::string bytes;
    bytes.reserve(static_cast<size_t>(s.size()) * 2 + 2);
    for (const QChar c : s) {
        bytes.push_back(static_cast<char>(c.unicode() & 0xFF));
        bytes.push_back(static_cast<char>(c.unicode() >> 8));
    }
    bytes.append(2, '\0');
    return bytes;
}

// The hex(1) and hex(2) forms hold UTF-16: they keep a text only when it is UTF-8 that
// comes back from UTF-16 byte for byte.
bool Utf16KeepsText(const std::string& text) { return Utf16LeToUtf8(Utf8ToUtf16Le(text)) == text; }

// The data after "=" of a value line.
std::optional<TRegistryStore::TValue> ParseData(std::string_view data)
{
    TRegistryStore::TValue value;
    data = TrimBlanks(data);
    if (!data.empty() && data.front() == '"') {
        auto text = ParseQuoted(data);
        if (!text || !TrimBlanks(data).empty())
            return std::nullopt;
        value.Type = RegSz;
        value.Data = CutAtNul(std::move(*text));
        return value;
    }
    if (StartsWithNoCase(data, "dword:")) {
        const auto number = ParseHex32(data.substr(6));
        if (!number)
            return std::nullopt;
        value.Type = RegDword;
        for (int shift = 0; shift < 32; shift += 8)
            value.Data.push_back(static_cast<char>(*number >> shift & 0xFF));
        return value;
    }
    std::string_view bytesText;
    if (StartsWithNoCase(data, "hex:")) {
        value.Type = RegBinary;
        bytesText = data.substr(4);
    } else if (StartsWithNoCase(data, "hex(")) {
        const size_t close = data.find("):");
        if (close == std::string_view::npos)
            return std::nullopt;
        const auto type = ParseHex32(data.substr(4, close - 4));
        if (!type)
            return std::nullopt;
        value.Type = *type;
        bytesText = data.substr(close + 2);
    } else {
        return std::nullopt;
    }
    auto bytes = ParseHexBytes(bytesText);
    if (!bytes)
        return std::nullopt;
    if (value.Type == RegSz || value.Type == RegExpandSz) {
        bytes = Utf16LeToUtf8(*bytes);
        if (!bytes)
            return std::nullopt;
    }
    value.Data = std::move(*bytes);
    return value;
}

struct TParsed {
    bool KeyFound = false;
    bool Damaged = false;
    std::vector<TRegistryStore::TValue> Values;
};

std::vector<std::string_view> SplitLines(std::string_view content)
{
    std::vector<std::string_view> lines;
    while (!content.empty()) {
        const size_t lf = content.find('\n');
        std::string_view line = content.substr(0, lf);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (lf == std::string_view::npos)
            break;
        content.remove_prefix(lf + 1);
    }
    return lines;
}

// Reads the key's values in file order up to the first line that is not in the format.
TParsed ParseFile(std::string_view content, std::string_view keyName)
{
    TParsed parsed;
    if (content.substr(0, 3) == "\xEF\xBB\xBF")
        content.remove_prefix(3);
    const std::vector<std::string_view> lines = SplitLines(content);
    if (lines.empty() || TrimBlanks(lines[0]) != FileHeader) {
        parsed.Damaged = true;
        return parsed;
    }
    std::map<std::string, size_t> index;
    for (size_t i = 1; i < lines.size(); ++i) {
        std::string_view line = TrimBlanks(lines[i]);
        if (line.empty() || line.front() == ';')
            continue;
        if (line.front() == '[') {
            const bool ours = line.back() == ']'
                              && LowerAscii(line.substr(1, line.size() - 2)) == LowerAscii(keyName);
            if (!ours || parsed.KeyFound) {
                parsed.Damaged = true;
                return parsed;
            }
            parsed.KeyFound = true;
            continue;
        }
        // Long hex data goes on over lines that end in a backslash.
        std::string joined(line);
        while (!joined.empty() && joined.back() == '\\' && i + 1 < lines.size()) {
            joined.pop_back();
            joined += TrimBlanks(lines[++i]);
        }
        std::string_view rest = joined;
        auto name = ParseQuoted(rest);
        rest = TrimBlanks(rest);
        std::optional<TRegistryStore::TValue> value;
        if (parsed.KeyFound && name && !rest.empty() && rest.front() == '=')
            value = ParseData(rest.substr(1));
        if (!value) {
            parsed.Damaged = true;
            return parsed;
        }
        value->Name = std::move(*name);
        // As on import, a repeated name sets the value again.
        const auto [it, added] = index.emplace(LowerAscii(value->Name), parsed.Values.size());
        if (added)
            parsed.Values.push_back(std::move(*value));
        else
            parsed.Values[it->second] = std::move(*value);
    }
    return parsed;
}

void AppendHexBytes(std::string& out, std::string_view bytes, size_t lineStart)
{
    static constexpr char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<uint8_t>(bytes[i]);
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0xF]);
        if (i + 1 == bytes.size())
            break;
        out.push_back(',');
        if (out.size() - lineStart > HexLineWidth) {
            out += "\\\n  ";
            lineStart = out.size() - 2;
        }
    }
}

void AppendValue(std::string& out, const TRegistryStore::TValue& value)
{
    const size_t lineStart = out.size();
    out += Quote(value.Name);
    out.push_back('=');
    const bool lineBreak = value.Data.find_first_of("\r\n") != std::string::npos;
    if (value.Type == RegDword && value.Data.size() == 4) {
        uint32_t number = 0;
        for (int i = 3; i >= 0; --i)
            number = number << 8 | static_cast<uint8_t>(value.Data[static_cast<size_t>(i)]);
        char text[16];
        std::snprintf(text, sizeof text, "dword:%08x", number);
        out += text;
    } else if (value.Type == RegSz && (!lineBreak || !Utf16KeepsText(value.Data))) {
        // A CR inside the quotes is followed by the closing quote, so it never ends the
        // line when read back: the quoted form keeps any text without LF (WriteString
        // refuses the rest), also one that is not UTF-8.
        out += Quote(value.Data);
    } else if (value.Type == RegSz || value.Type == RegExpandSz) {
        // hex(1) is the same REG_SZ as a quoted text, and the registry editor's form for
        // a text with a line break.
        out += value.Type == RegSz ? "hex(1):" : "hex(2):";
        AppendHexBytes(out, Utf8ToUtf16Le(value.Data), lineStart);
    } else {
        if (value.Type == RegBinary) {
            out += "hex:";
        } else {
            char text[24];
            std::snprintf(text, sizeof text, "hex(%x):", value.Type);
            out += text;
        }
        AppendHexBytes(out, value.Data, lineStart);
    }
    out.push_back('\n');
}

enum class TReadResult { Missing, Unreadable, Loaded };

// Reads a regular file of reasonable size without following a symbolic link, and without
// blocking on a FIFO or device put in its place.
TReadResult ReadWholeFile(const fs::path& file, std::string& content)
{
    content.clear();
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return errno == ENOENT ? TReadResult::Missing : TReadResult::Unreadable;
    struct stat info {};
    TReadResult result = TReadResult::Unreadable;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= MaxFileBytes) {
        result = TReadResult::Loaded;
        char buffer[16384];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 || content.size() + static_cast<size_t>(n) > static_cast<size_t>(MaxFileBytes)) {
                result = TReadResult::Unreadable;
                break;
            }
            if (n == 0)
                break;
            content.append(buffer, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    if (result != TReadResult::Loaded)
        content.clear();
    return result;
}

fs::path FolderOf(const fs::path& file)
{
    return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

// Creates the missing folders of the path, private to the user.
void CreateFolders(const fs::path& folder)
{
    std::vector<fs::path> missing;
    for (fs::path p = folder; !p.empty(); p = p.parent_path()) {
        struct stat info {};
        if (::stat(p.c_str(), &info) == 0)
            break;
        missing.push_back(p);
        if (p == p.parent_path())
            break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST)
            FailErrno("cannot create the folder", *it);
    }
}

void WriteAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            Fail(std::string("cannot write the settings: ") + std::strerror(n < 0 ? errno : EIO));
        data.remove_prefix(static_cast<size_t>(n));
    }
}

std::string TempPattern(const fs::path& target) { return "." + target.filename().string() + ".XXXXXX"; }

// A save cut short by a crash or a power cut leaves its temporary file behind; the next
// completed save clears such files away so they do not pile up.
void RemoveStaleTempFiles(const fs::path& target)
{
    const std::string pattern = TempPattern(target);
    const std::string prefix = pattern.substr(0, pattern.size() - 6);
    std::error_code error;
    for (fs::directory_iterator it(FolderOf(target), error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.size() == pattern.size() && name.compare(0, prefix.size(), prefix) == 0)
            ::unlink(it->path().c_str());
    }
}

// Fills a new file beside the target and renames it over the target, so the target
// holds the old or the new content at every moment, also after a crash or power cut.
void ReplaceFile(const fs::path& target, std::string_view content)
{
    const fs::path folder = FolderOf(target);
    std::string temp = (folder / TempPattern(target)).string();
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        FailErrno("cannot create a file in", folder);
    try {
        WriteAll(fd, content);
        if (::fsync(fd) != 0)
            FailErrno("cannot flush", temp);
    } catch (...) {
        ::close(fd);
        ::unlink(temp.c_str());
        throw;
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        errno = error;
        FailErrno("cannot write", temp);
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        errno = error;
        FailErrno("cannot replace", target);
    }
    // Makes the rename itself durable. It has already taken effect, and some file
    // systems cannot flush a folder, so a failure here is not a failed save.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

// Keeps the present file, whatever it is, as "<file>.bak". A hard link keeps it exactly,
// even when it could not be read; where links are not possible, the content read is
// copied. Without either the save must not go on.
void KeepBackup(const fs::path& file, const std::string* content)
{
    fs::path backup = file;
    backup += ".bak";
    if (::unlink(backup.c_str()) != 0 && errno != ENOENT)
        FailErrno("cannot replace the backup", backup);
    if (::linkat(AT_FDCWD, file.c_str(), AT_FDCWD, backup.c_str(), 0) == 0 || errno == ENOENT)
        return;
    if (content == nullptr)
        FailErrno("cannot keep a backup of", file);
    ReplaceFile(backup, *content);
}

} // namespace

TRegistryStore::TRegistryStore(fs::path file, std::string keyName)
    : FFile(std::move(file)), FKeyName(std::move(keyName))
{
}

bool TRegistryStore::OpenKey(bool canCreate)
{
    if (FOpen)
        Fail("the key is already open");
    std::string content;
    const TReadResult read = ReadWholeFile(FFile, content);
    TParsed parsed;
    if (read == TReadResult::Loaded)
        parsed = ParseFile(content, FKeyName);
    else
        parsed.Damaged = read == TReadResult::Unreadable;
    const bool exists = read == TReadResult::Loaded && (parsed.KeyFound || parsed.Damaged);
    if (!canCreate && !exists)
        return false;

    FOpen = true;
    FChanged = false;
    FDamaged = parsed.Damaged;
    FFileRead = read == TReadResult::Loaded;
    FOldContent = std::move(content);
    FValues = std::move(parsed.Values);
    FIndex.clear();
    for (size_t i = 0; i < FValues.size(); ++i)
        FIndex.emplace(LowerAscii(FValues[i].Name), i);
    return true;
}

void TRegistryStore::DiscardKey()
{
    FOpen = false;
    FChanged = false;
    FDamaged = false;
    FFileRead = false;
    FOldContent.clear();
    FValues.clear();
    FIndex.clear();
}

void TRegistryStore::CloseKey()
{
    if (!FOpen)
        return;
    try {
        if (FChanged)
            Save();
    } catch (...) {
        DiscardKey();
        throw;
    }
    DiscardKey();
}

void TRegistryStore::Save() const
{
    std::string content(FileHeader);
    content += "\n\n[";
    content += FKeyName;
    content += "]\n";
    for (const TValue& value : FValues)
        AppendValue(content, value);
    content.push_back('\n');

    // Start-up runs several saves of the same settings in a row; a file that already holds
    // them needs no rewrite, and each rewrite waits for the disk.
    if (FFileRead && !FDamaged && content == FOldContent)
        return;
    CreateFolders(FolderOf(FFile));
    // Whatever stood at the path and was not a good settings file is an operator's to
    // look at: keep it before it is replaced.
    if (FDamaged)
        KeepBackup(FFile, FFileRead ? &FOldContent : nullptr);
    ReplaceFile(FFile, content);
    RemoveStaleTempFiles(FFile);
}

void TRegistryStore::RequireOpen() const
{
    if (!FOpen)
        Fail("the key is not open");
}

const TRegistryStore::TValue* TRegistryStore::Find(const std::string& name) const
{
    RequireOpen();
    const auto it = FIndex.find(LowerAscii(name));
    if (it != FIndex.end())
        return &FValues[it->second];
    if (FDamaged)
        Fail("the settings file is damaged before the value " + name);
    return nullptr;
}

const TRegistryStore::TValue& TRegistryStore::Get(const std::string& name) const
{
    const TValue* value = Find(name);
    if (value == nullptr)
        Fail("the value " + name + " does not exist");
    return *value;
}

std::vector<std::string> TRegistryStore::ValueNames() const
{
    RequireOpen();
    std::vector<std::string> names;
    names.reserve(FValues.size());
    for (const TValue& value : FValues)
        names.push_back(value.Name);
    return names;
}

bool TRegistryStore::ValueExists(const std::string& name) const { return Find(name) != nullptr; }

TRegDataType TRegistryStore::GetDataType(const std::string& name) const
{
    const TValue* value = Find(name);
    if (value == nullptr)
        return TRegDataType::Unknown;
    switch (value->Type) {
    case RegSz:
        return TRegDataType::String;
    case RegExpandSz:
        return TRegDataType::ExpandString;
    case RegDword:
        return TRegDataType::Integer;
    case RegBinary:
        return TRegDataType::Binary;
    default:
        return TRegDataType::Unknown;
    }
}

int32_t TRegistryStore::ReadInteger(const std::string& name) const
{
    const TValue& value = Get(name);
    if (value.Type != RegDword || value.Data.size() != 4)
        Fail("the value " + name + " is not a DWORD");
    uint32_t number = 0;
    for (int i = 3; i >= 0; --i)
        number = number << 8 | static_cast<uint8_t>(value.Data[static_cast<size_t>(i)]);
    return static_cast<int32_t>(number);
}

std::string TRegistryStore::ReadString(const std::string& name) const
{
    const TValue& value = Get(name);
    if (value.Type != RegSz && value.Type != RegExpandSz)
        Fail("the value " + name + " is not a text");
    return value.Data;
}

std::vector<uint8_t> TRegistryStore::ReadBinaryData(const std::string& name) const
{
    const TValue& value = Get(name);
    if (value.Type != RegBinary)
        Fail("the value " + name + " is not binary");
    return std::vector<uint8_t>(value.Data.begin(), value.Data.end());
}

void TRegistryStore::Put(const std::string& name, uint32_t type, std::string data)
{
    RequireOpen();
    // Such a name could not be written back as one line of the file.
    if (name.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
        Fail("invalid value name");
    const auto [it, added] = FIndex.emplace(LowerAscii(name), FValues.size());
    if (added)
        FValues.push_back(TValue{name, type, {}});
    TValue& value = FValues[it->second];
    value.Type = type;
    value.Data = std::move(data);
    FChanged = true;
}

void TRegistryStore::WriteInteger(const std::string& name, int32_t value)
{
    const auto number = static_cast<uint32_t>(value);
    std::string data;
    for (int shift = 0; shift < 32; shift += 8)
        data.push_back(static_cast<char>(number >> shift & 0xFF));
    Put(name, RegDword, std::move(data));
}

void TRegistryStore::WriteString(const std::string& name, const std::string& value)
{
    RequireOpen();
    std::string text = CutAtNul(value);
    // Neither form of the file could keep it: a quoted text ends at the line's end, and
    // hex(1) holds only what UTF-16 can.
    if (text.find('\n') != std::string::npos && !Utf16KeepsText(text))
        Fail("the text of " + name + " holds a line feed and is not UTF-8; the settings file cannot keep it");
    Put(name, RegSz, std::move(text));
}

void TRegistryStore::WriteBinaryData(const std::string& name, const std::vector<uint8_t>& value)
{
    Put(name, RegBinary, std::string(value.begin(), value.end()));
}
