#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

// A registry read or write failure: a value of the wrong type or size, a damaged file,
// a file that cannot be read or replaced.
class ERegistryException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class TRegDataType { Unknown, String, ExpandString, Integer, Binary };

// One registry key kept in one text file in the registry export format. OpenKey reads
// the file; reads and writes work on the loaded values; CloseKey replaces the file
// atomically when something was written, so the file always holds either the old or the
// new complete set of values.
//
// The settings path itself is never followed as a symbolic link, and only a regular file
// is read. A file that is damaged, not in the format, or that cannot be read is kept as
// "<file>.bak" (replacing an older .bak) before the first save replaces it.
class TRegistryStore {
public:
    TRegistryStore(std::filesystem::path file, std::string keyName);

    const std::filesystem::path& FileName() const { return FFile; }

    // false when the key does not exist and canCreate is false, or the file is unreadable
    // and canCreate is false. Throws ERegistryException when the key is already open.
    bool OpenKey(bool canCreate);
    // Writes the file if anything changed (throws ERegistryException on failure), then
    // forgets the loaded values.
    void CloseKey();
    // Forgets the loaded values and any writes without touching the file.
    void DiscardKey();

    // The open key's file was damaged, not in the format or unreadable.
    bool Damaged() const { return FDamaged; }

    // These throw ERegistryException when the key is not open. In a damaged file the
    // values after the damage are unknown: asking for one throws. Reading a missing value
    // throws.
    bool ValueExists(const std::string& name) const;
    TRegDataType GetDataType(const std::string& name) const;
    int32_t ReadInteger(const std::string& name) const;      // REG_DWORD only
    std::string ReadString(const std::string& name) const;   // REG_SZ or REG_EXPAND_SZ
    std::vector<uint8_t> ReadBinaryData(const std::string& name) const; // REG_BINARY only
    // The names of the values read or written, in file order (in a damaged file, those
    // before the damage).
    std::vector<std::string> ValueNames() const;
    // A text is stored up to its first NUL, as the registry takes it, and comes back byte
    // for byte after any number of saves and loads. A text with LF that is not UTF-8 has
    // no form in the file: WriteString refuses it. Names must not hold CR, LF or NUL.
    void WriteInteger(const std::string& name, int32_t value);
    void WriteString(const std::string& name, const std::string& value);
    void WriteBinaryData(const std::string& name, const std::vector<uint8_t>& value);

    // A value as the registry holds it: its type code and its data. Texts (REG_SZ,
    // REG_EXPAND_SZ) hold UTF-8 without a terminating NUL.
    struct TValue {
        std::string Name;
        uint32_t Type = 0;
        std::string Data;
    };

private:
    const TValue* Find(const std::string& name) const;
    const TValue& Get(const std::string& name) const;
    void Put(const std::string& name, uint32_t type, std::string data);
    void RequireOpen() const;
    void Save() const;

    std::filesystem::path FFile;
    std::string FKeyName;
    bool FOpen = false;
    bool FChanged = false;
    bool FDamaged = false;
    bool FFileRead = false; // FOldContent holds the file as it was opened
    std::string FOldContent;
    std::vector<TValue> FValues; // in file order
    std::map<std::string, size_t> FIndex; // lower-case name -> index in FValues
};
