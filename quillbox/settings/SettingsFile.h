#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qbx::settings {

// INI text file access with the semantics every stored Quillbox file relies on:
//  - "[Section]" lines open sections; "Key=Value" lines hold values; section and key names are
//    compared without regard to (ASCII) case and without surrounding blanks;
//  - a value is the rest of the line after the first "=" (a trailing CR of a CRLF file is not
//    part of it); a string is read back up to 2047 bytes;
//  - lines the reader does not understand (garbage, binary bytes, no "=") are ignored by reads
//    and kept byte for byte by writes, as are unknown sections and keys;
//  - a missing file, section or key reads as the caller's default;
//  - every read sees the file's current content on disk, and every write is complete on disk
//    when the call returns: the new content goes to a temporary file in the same folder, which
//    is flushed and renamed over the file, so an interrupted write never leaves half a file.
//
// A write the system refuses (read-only file, missing or unwritable folder) throws
// qbx::Error("Unable to write to " + path); writes that returned before stay written.
// A value containing line breaks is stored with each CR and LF replaced by a blank, so text
// cannot add lines of its own. A section or key name that could not be read back (empty, line
// breaks, "=" in a key, "]" in a section, a key starting with "[" or ";") throws qbx::Error.
//
// The object holds nothing but the path; it is cheap to create for each group of accesses.
// Not thread-safe across objects writing the same file (the program uses one thread).
class SettingsFile {
public:
    explicit SettingsFile(std::string path);

    const std::string& path() const noexcept { return path_; }

    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;
    void WriteString(std::string_view section, std::string_view key, std::string_view value);

    // 32-bit signed. Decimal text; "0x" or "$" introduces hexadecimal (up to 8 digits, taken as
    // a 32-bit pattern). Anything else, or a value out of range, reads as the default.
    int32_t ReadInteger(std::string_view section, std::string_view key, int32_t defaultValue) const;
    void WriteInteger(std::string_view section, std::string_view key, int32_t value);

    // Stored as "1"/"0"; read as an integer, any non-zero integer is true.
    bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;
    void WriteBool(std::string_view section, std::string_view key, bool value);

    // Written in the shortest form that reads back as the same double (at most 15 significant
    // digits) with the user's locale decimal separator. Read with that separator; "." is also
    // accepted so a file moved between locales still reads. Empty, unparsable or non-finite
    // text reads as the default.
    double ReadFloat(std::string_view section, std::string_view key, double defaultValue) const;
    void WriteFloat(std::string_view section, std::string_view key, double value);

    // Removes every occurrence of the key in the section. Nothing is written (and no file is
    // created) when the key is not there.
    void DeleteKey(std::string_view section, std::string_view key);

    // Several string writes into one section applied in a single replacement of the file
    // (all or none on disk when the call returns).
    void WriteStrings(std::string_view section,
                      const std::vector<std::pair<std::string, std::string>>& values);

    // True when the key is present in the section (with any value, even empty).
    bool KeyExists(std::string_view section, std::string_view key) const;

    // Longest string a read returns.
    static constexpr std::size_t MaxValueLength = 2047;

private:
    std::string path_;
};

// Float text as WriteFloat stores it, with the given decimal separator.
std::string formatFloat(double value, char decimalSeparator);

// The decimal separator of the user's locale (LC_ALL / LC_NUMERIC / LANG), '.' when unknown.
char localeDecimalSeparator();

} // namespace qbx::settings
