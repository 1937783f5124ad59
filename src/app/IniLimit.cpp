#include "app/IniLimit.h"

#include "platform/TextConversion.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace {

// An INI file is a few lines; a huge file at that name is not one, and reading it whole
// could exhaust memory.
constexpr std::uintmax_t MaxIniBytes = 1 << 20;

std::string_view TrimControls(std::string_view text)
{
    const auto isControl = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    while (!text.empty() && isControl(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isControl(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string UpperAscii(std::string_view text)
{
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

// The next line of `rest`, which may end at CR LF, CR or LF; moves `rest` past it.
std::string_view NextLine(std::string_view& rest)
{
    const size_t end = rest.find_first_of("\r\n");
    const std::string_view line = rest.substr(0, end);
    if (end == std::string_view::npos) {
        rest = {};
    } else {
        const bool crlf = rest[end] == '\r' && end + 1 < rest.size() && rest[end + 1] == '\n';
        rest.remove_prefix(end + (crlf ? 2 : 1));
    }
    return line;
}

} // namespace

std::optional<int32_t> ParseIniPsMax(std::string_view contents)
{
    std::optional<int32_t> psMax;
    std::string section;
    while (!contents.empty()) {
        const std::string_view line = TrimControls(NextLine(contents));
        if (line.empty() || line.front() == ';')
            continue;
        if (line.front() == '[' && line.back() == ']') {
            section = UpperAscii(line.substr(1, line.size() - 2));
            continue;
        }
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        // The key is not trimmed: "PSMAX =" does not match.
        if (section != "GENERAL" || UpperAscii(line.substr(0, equals)) != "PSMAX")
            continue;
        if (const auto value = TryStrToInt(line.substr(equals + 1)))
            psMax = std::clamp(*value, int32_t{1}, int32_t{8});
    }
    return psMax;
}

std::optional<int32_t> ReadIniPsMax(const std::filesystem::path& file)
{
    std::error_code error;
    // Only a regular file: opening a FIFO at that name would block start-up.
    if (!std::filesystem::is_regular_file(file, error))
        return std::nullopt;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error || size > MaxIniBytes)
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    const std::string contents{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad())
        return std::nullopt;
    return ParseIniPsMax(contents);
}
