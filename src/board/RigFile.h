#pragma once

#include "board/RigDescription.h"

#include <filesystem>
#include <stdexcept>
#include <string>

// A rig file that cannot be used: the file, the line (0 when the fault is not on one line)
// and what is wrong. what() gives "file:line: reason", or "file: reason".
class TRigFileError : public std::runtime_error {
public:
    TRigFileError(std::string file, int32_t line, std::string reason);
    const std::string& File() const { return FFile; }
    int32_t Line() const { return FLine; }
    const std::string& Reason() const { return FReason; }

private:
    std::string FFile;
    int32_t FLine;
    std::string FReason;
};

// Reads a rig file (--rig). Throws TRigFileError on an unreadable file, the first invalid
// line, or a rig that lacks its relays or its A/D readings.
TRigDescription LoadRigFile(const std::filesystem::path& file);

// The same for text already read; fileName only names the source in errors.
TRigDescription ParseRigFile(const std::string& text, const std::filesystem::path& fileName);
