#pragma once

#include <cstdint>
#include <optional>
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
//  - a UTF-8 byte-order mark at the start of the file is skipped by reads and kept by writes;
//  - a missing file, section or key reads as the caller's default;
//  - every read sees the file's current content on disk, and every write is complete on disk
//    when the call returns: the new content goes to a temporary file in the same folder, which
//    is flushed and renamed over the file, so an interrupted write never leaves half a file.
//
// The process reads a file once and serves later reads from memory for as long as the file's
// identity (device, inode, size, modification time in nanoseconds) is unchanged; a file changed
// less than two seconds before it was read is read again at the next access, since a rewrite
// within one tick of the file system's clock could keep all of that identity.
//
// A file that exists but cannot be read (an I/O error, a folder or other non-regular file in
// its place, UTF-16 text) reads as missing and is never written for the rest of the run, even
// once it could be read again: it is not read again, and its writes do nothing, so what it holds
// is never replaced by our few keys. unreadableReason() says why; the caller tells the user.
//
// A file holding a password (a non-empty ProtectionPW1, ProtectionPW2 or Password key in any
// section) is written readable by its owner only: the group and other permission bits are
// dropped, and a new file is created with mode 0600 less the umask. The bits stay dropped when
// the password is later removed.
//
// A write the system refuses (read-only file, missing or unwritable folder) throws
// qbx::Error("Unable to write to " + path); writes that returned before stay written.
// A value containing line breaks is stored with each CR and LF replaced by a blank, so text
// cannot add lines of its own. A section or key name that could not be read back (empty, line
// breaks, "=" in a key, "]" in a section, a key starting with "[" or ";") throws qbx::Error.
//
// The object holds nothing but the path; it is cheap to create for each group of accesses.
// The files read are shared by the whole process under a lock; two objects writing the same file
// from two threads each write a whole file, the last one wins (the program uses one thread).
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

    // Why the file cannot be read, when it exists but cannot be (see above); nullopt when it
    // can be read or does not exist. Once a file was unreadable it stays so for the run.
    std::optional<std::string> unreadableReason() const;

    // How many times this process has opened the file at `path` to read it (tests, benchmarks).
    static std::size_t readsFromDisk(const std::string& path);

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
