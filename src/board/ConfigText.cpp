/*
 * Shared helpers for the small text configuration readers. They shorten a token for a message,
 * split a line into words at spaces and tabs, and put the file and line before a message. They
 * also read a whole file under a size cap, returning a failure as text in error rather than
 * throwing. TConfigFileError keeps the file, line and reason apart for callers that throw.
 */
#include "board/ConfigText.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A configuration is a few dozen lines; refuse anything far larger (a device file, a wrong
// path) instead of reading it whole.
constexpr size_t MaxFileBytes = 1 << 20;

} // namespace

std::string QuoteToken(std::string_view token)
{
    constexpr size_t maxShown = 40;
    // A 50-character token shows its first 40 characters, then "...", inside the quotes.
    if (token.size() > maxShown)
        return "'" + std::string(token.substr(0, maxShown)) + "...'";
    return "'" + std::string(token) + "'";
}

std::vector<std::string_view> SplitBlanks(std::string_view line)
{
    std::vector<std::string_view> tokens;
    size_t i = 0;
    // Runs of blanks collapse, and leading or trailing blanks give no empty tokens. "  a\t b "
    // gives a and b, and an all-blank line gives none.
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        if (i > start)
            tokens.push_back(line.substr(start, i - start));
    }
    return tokens;
}

std::string WithLine(const std::string& file, int32_t line, const std::string& reason)
{
    return line > 0 ? file + ":" + std::to_string(line) + ": " + reason : file + ": " + reason;
}

TConfigFileError::TConfigFileError(std::string file, int32_t line, std::string reason)
    : std::runtime_error(WithLine(file, line, reason))
    , FFile(std::move(file))
    , FLine(line)
    , FReason(std::move(reason))
{
}

std::optional<std::string> ReadConfigText(const std::filesystem::path& file, const char* kind, std::string& error)
{
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::string("cannot open: ") + std::strerror(errno);
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is retried rather than reported.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = std::string("cannot read: ") + std::strerror(errno);
            close(fd);
            return std::nullopt;
        }
        if (got == 0)
            break;
        text.append(buffer, static_cast<size_t>(got));
        // Checked after each append, so at most one buffer past the limit is read before giving
        // up. A file of exactly 1 MiB (1 << 20 bytes) is still accepted.
        if (text.size() > MaxFileBytes) {
            close(fd);
            error = std::string("larger than 1 MiB; not a ") + kind;
            return std::nullopt;
        }
    }
    close(fd);
    return text;
}
