#pragma once

#include "board/ConfigText.h"
#include "board/RigDescription.h"

#include <filesystem>
#include <string>

// A rig file that cannot be used: the file, the line (0 when the fault is not on one line)
// and what is wrong. what() gives "file:line: reason", or "file: reason".
class TRigFileError : public TConfigFileError {
public:
    using TConfigFileError::TConfigFileError;
};

// Reads a rig file (--rig). Throws TRigFileError on an unreadable file, the first invalid
// line, or a rig that lacks its relays or its A/D readings.
TRigDescription LoadRigFile(const std::filesystem::path& file);

// The same for text already read; fileName only names the source in errors.
TRigDescription ParseRigFile(const std::string& text, const std::filesystem::path& fileName);
