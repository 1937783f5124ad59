#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// What the simulated rig's configuration and the rig file share: small text files of
// statements, split at blanks, with messages that quote a word and name the line.

// 'token' as quoted in a message, cut short so that a long line keeps the message readable.
std::string QuoteToken(std::string_view token);

// The words of a line, between blanks and tabs.
std::vector<std::string_view> SplitBlanks(std::string_view line);

// "file:line: reason", or "file: reason" for line 0.
std::string WithLine(const std::string& file, int32_t line, const std::string& reason);

// A file that cannot be read, or its first line that cannot be taken (0: the whole file).
class TConfigFileError : public std::runtime_error {
public:
    TConfigFileError(std::string file, int32_t line, std::string reason);
    const std::string& File() const { return FFile; }
    int32_t Line() const { return FLine; }
    const std::string& Reason() const { return FReason; }

private:
    std::string FFile;
    int32_t FLine;
    std::string FReason;
};

// The whole text of a file of at most 1 MiB, or none with error saying why ("cannot open:
// ...", "cannot read: ...", "larger than 1 MiB; not a <kind>").
std::optional<std::string> ReadConfigText(const std::filesystem::path& file, const char* kind, std::string& error);
