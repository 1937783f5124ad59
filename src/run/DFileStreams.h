#pragma once

#include "platform/Exception.h"

#include <cstdint>
#include <string>
#include <string_view>

// The open options of a TDFileStream: eight flags in one byte, flag n in bit n.
struct TDFileFlags {
    uint8_t Bits = 0;

    constexpr bool Has(TDFileFlags f) const { return (Bits & f.Bits) == f.Bits; }
    constexpr TDFileFlags operator|(TDFileFlags f) const { return {static_cast<uint8_t>(Bits | f.Bits)}; }
    constexpr bool operator==(const TDFileFlags&) const = default;
};

// Create rather than open; a failure then reads "Cannot create file ".
inline constexpr TDFileFlags dfCreate{0x01};
// With dfCreate: replace an existing file instead of failing. Alone: create a missing file.
inline constexpr TDFileFlags dfAlways{0x02};
inline constexpr TDFileFlags dfRead{0x04};
inline constexpr TDFileFlags dfWrite{0x08};
// Linux has no share modes: the deny flags take an advisory flock without waiting
// (exclusive for dfDenyRead, shared for dfDenyWrite alone), which keeps out only the
// openers that lock too. A conflicting lock fails the open with EWOULDBLOCK.
inline constexpr TDFileFlags dfDenyRead{0x10};
inline constexpr TDFileFlags dfDenyWrite{0x20};
// O_DSYNC: every write is on the disk when it returns. O_DIRECT would demand aligned
// buffers and sizes, which text writes cannot give.
inline constexpr TDFileFlags dfNoBuffering{0x40};
// The name is unlinked when the stream is destroyed, if it still names the same file.
inline constexpr TDFileFlags dfDeleteOnClose{0x80};

inline constexpr TDFileFlags dfCreateAlways = dfCreate | dfAlways;
inline constexpr TDFileFlags dfReadWrite = dfRead | dfWrite;

// A file could not be opened or created. The message names the file, the error number
// and the system's text for it.
class EFOpenError : public Exception {
public:
    EFOpenError(const std::string& message, uint32_t code) : Exception(message), FCode(code) {}
    std::string_view ClassName() const { return "EFOpenError"; }
    uint32_t Code() const { return FCode; } // the errno of the failed call

private:
    uint32_t FCode;
};

// The system's text for an error number, in the user's language, without a line break.
std::string SystemErrorText(uint32_t code);

// A stream over an operating-system file descriptor, opened by TDFileFlags.
class TDFileStream {
public:
    // Opens or creates fileName (mode 0666 less the umask, close-on-exec). Without dfRead
    // and dfWrite the file is opened for reading. Raises EFOpenError on failure.
    TDFileStream(const std::string& fileName, TDFileFlags flags);
    ~TDFileStream();
    TDFileStream(const TDFileStream&) = delete;
    TDFileStream& operator=(const TDFileStream&) = delete;

    // Writes all bytes of text at the current position; gives their count, 0 on failure.
    uint32_t WriteText(std::string_view text);
    // Puts the written data on the disk (fdatasync).
    bool Flush();
    // The current position, -1 on failure.
    int64_t Position() const;
    // Cuts or extends the file to size bytes and moves the position there.
    bool SetSize(int64_t size);
    // Whether fileName still names this open file: false once it was deleted, or renamed
    // and perhaps replaced by another file of that name.
    bool StillNamed(const std::string& fileName) const;

private:
    int FHandle = -1;
    std::string FDeletePath; // absolute name to unlink on destruction; empty when none
    uint64_t FDevice = 0;
    uint64_t FInode = 0;
};
