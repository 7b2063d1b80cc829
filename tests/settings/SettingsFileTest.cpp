/*
 * Exercises SettingsFile, an INI-style store whose section and key names match regardless of case
 * and whose typed reads return the caller's default when a value is absent or does not parse.
 * Writes change only the line concerned, keeping every other byte, the line ending, a byte-order
 * mark and the file's mode. A refused write throws qbx::Error naming the path. A file found
 * unreadable at first access reads as defaults and is left untouched by every later write on that
 * object. Reads come from a copy in memory, reloaded when the file's identity, size or time
 * changes or while its time is recent.
 */
#include "quillbox/settings/SettingsFile.h"
#include "quillbox/common/Error.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using qbx::settings::SettingsFile;
using qbx::test::ScopedEnv;
using qbx::test::TempDir;
using namespace std::string_literals;

// Only the first '=' splits a line, so "/home/a=b/PDFs" survives whole. The key is trimmed and the
// integer parse tolerates spaces, while a string value keeps them.
TEST(SettingsFile, ReadsCaseInsensitivelyAndTakesTheRestAfterTheFirstEquals) {
    TempDir dir;
    dir.write("s.ini", "[Default]\n"
                       "OutPath=/home/a=b/PDFs\n"
                       "  ScanType = 2 \n"
                       "Empty=\n"
                       "Spaced=  two words  \n"
                       "; comment=1\n"
                       "[other]\n"
                       "OutPath=wrong\n");
    const SettingsFile f(dir.file("s.ini"));
    EXPECT_EQ(f.ReadString("DEFAULT", "outpath", "x"), "/home/a=b/PDFs");
    EXPECT_EQ(f.ReadInteger("default", "SCANTYPE", 0), 2);
    EXPECT_EQ(f.ReadString("Default", "Empty", "dflt"), ""); // present and empty is not default
    EXPECT_EQ(f.ReadString("Default", "Spaced", ""), "  two words  ");
    // A line starting with ';' is a comment, not a key, even though it holds an '='.
    EXPECT_EQ(f.ReadString("Default", "; comment", "none"), "none");
    EXPECT_EQ(f.ReadString("Default", "Missing", "dflt"), "dflt");
    EXPECT_EQ(f.ReadString("Nosuch", "OutPath", "dflt"), "dflt");
    // A file that does not exist acts as an empty one: every read gets its default.
    EXPECT_EQ(SettingsFile(dir.file("absent.ini")).ReadInteger("Default", "ScanType", 7), 7);
}

TEST(SettingsFile, IntegerAndBooleanTextTable) {
    struct Case {
        const char* text;
        int32_t expected; // default is -99
    };
    // Integers accept decimal, 0x and $ hexadecimal within 32 bits, so $FFFFFFFF wraps to -1.
    // Decimal 2147483648 and 0x100000000 overflow and give the default, as do trailing text, a
    // bare $, a fraction and a doubled sign.
    const Case cases[] = {
        {"12", 12},
        {" 12 ", 12},
        {"-5", -5},
        {"0x1F", 31},
        {"0X1f", 31},
        {"$FF", 255},
        {"$FFFFFFFF", -1},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", -99},
        {"0x100000000", -99},
        {"abc", -99},
        {"12abc", -99},
        {"", -99},
        {"$", -99},
        {"1.5", -99},
        {"--1", -99},
    };
    TempDir dir;
    for (const auto& c : cases) {
        dir.write("s.ini", std::string("[S]\nK=") + c.text + "\n");
        EXPECT_EQ(SettingsFile(dir.file("s.ini")).ReadInteger("S", "K", -99), c.expected)
            << "text '" << c.text << "'";
    }
    // Booleans go through the integer parse: any non-zero number is true. Text that is not a
    // number yields the default, which the second read checks with default false.
    const std::pair<const char*, bool> bools[] = {{"1", true},  {"0", false},  {"7", true},
                                                  {"-1", true}, {"yes", true}, {"", true}};
    for (const auto& [text, expected] : bools) {
        dir.write("s.ini", std::string("[S]\nK=") + text + "\n");
        EXPECT_EQ(SettingsFile(dir.file("s.ini")).ReadBool("S", "K", true), expected) << text;
        if (std::string(text) == "yes" || std::string(text).empty()) {
            EXPECT_FALSE(SettingsFile(dir.file("s.ini")).ReadBool("S", "K", false)) << text;
        }
    }
}

TEST(SettingsFile, FloatsAreShortestRoundTripWithTheLocaleSeparator) {
    // formatFloat drops trailing zeros (11 prints as "11"), gives 1/3 fifteen significant digits,
    // uses exponent form for 1e20, and puts in the separator it is passed.
    const std::pair<double, const char*> cases[] = {
        {8.5, "8.5"},    {11, "11"}, {0.1, "0.1"}, {-2.25, "-2.25"}, {1.0 / 3, "0.333333333333333"},
        {1e20, "1e+20"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(qbx::settings::formatFloat(value, '.'), text);
    EXPECT_EQ(qbx::settings::formatFloat(8.5, ','), "8,5");

    TempDir dir;
    SettingsFile f(dir.file("s.ini"));
    {
        ScopedEnv c("LC_ALL", "C.UTF-8");
        f.WriteFloat("S", "A", 21.7);
        // Under the C locale the separator is '.', so the file holds the value exactly as
        // formatted.
        EXPECT_EQ(dir.read("s.ini"), "[S]\nA=21.7\n");
        EXPECT_DOUBLE_EQ(f.ReadFloat("S", "A", 0), 21.7);
    }
    {
        ScopedEnv de("LC_ALL", "de_DE.UTF-8");
        // GTEST_SKIP returns from the whole test, so without the German locale the malformed-float
        // checks below do not run either.
        if (qbx::settings::localeDecimalSeparator() != ',')
            GTEST_SKIP() << "de_DE.UTF-8 locale not installed";
        f.WriteFloat("S", "B", 8.5);
        EXPECT_NE(dir.read("s.ini").find("B=8,5\n"), std::string::npos);
        EXPECT_DOUBLE_EQ(f.ReadFloat("S", "B", 0), 8.5);
        EXPECT_DOUBLE_EQ(f.ReadFloat("S", "A", 0), 21.7); // a "." file still reads
    }
    // Only a whole, finite number in one notation parses; a partial parse, NaN, infinity or mixed
    // separators give the default 4.5.
    for (const char* bad : {"", "abc", "1,2.3", "nan", "inf", "8.5x"}) {
        dir.write("t.ini", std::string("[S]\nK=") + bad + "\n");
        EXPECT_EQ(SettingsFile(dir.file("t.ini")).ReadFloat("S", "K", 4.5), 4.5) << bad;
    }
}

TEST(SettingsFile, WritesKeepEverythingElseByteForByte) {
    TempDir dir;
    const std::string before = "junk before any section\n"
                               "[Default]\n"
                               "ScanType=1\n"
                               "no equals sign here\n"
                               "Unknown=keep me\n"
                               "\n"
                               "[Custom]\n"
                               "Bytes=\x01\xff\xfe\x80\n"
                               "[default]\n"
                               "Later=2\n";
    // Junk before any section, a line without '=', raw high bytes and a second section spelled
    // differently must all survive the four writes.
    dir.write("s.ini", before);
    SettingsFile f(dir.file("s.ini"));
    f.WriteInteger("DEFAULT", "scantype", 2);  // replaced in place, key spelling kept
    f.WriteString("Default", "OutPath", "/x"); // appended to the first Default section
    f.WriteInteger("default", "Later", 3);     // found in the second section of that name
    f.WriteString("New", "K", "v");            // new section at the end
    // An appended key goes after the section's last key line, before its blank line, and a new
    // section follows a blank line.
    EXPECT_EQ(dir.read("s.ini"), "junk before any section\n"
                                 "[Default]\n"
                                 "ScanType=2\n"
                                 "no equals sign here\n"
                                 "Unknown=keep me\n"
                                 "OutPath=/x\n"
                                 "\n"
                                 "[Custom]\n"
                                 "Bytes=\x01\xff\xfe\x80\n"
                                 "[default]\n"
                                 "Later=3\n"
                                 "\n"
                                 "[New]\n"
                                 "K=v\n");
}

TEST(SettingsFile, CrlfFilesStayCrlf) {
    TempDir dir;
    dir.write("s.ini", "[Form]\r\nWidth=10\r\n");
    SettingsFile f(dir.file("s.ini"));
    EXPECT_EQ(f.ReadInteger("Form", "Width", 0), 10);
    f.WriteInteger("Form", "Width", 11);
    f.WriteInteger("Form", "Height", 12);
    // New lines take the file's existing CRLF ending.
    EXPECT_EQ(dir.read("s.ini"), "[Form]\r\nWidth=11\r\nHeight=12\r\n");
}

TEST(SettingsFile, LongValuesAreCutAt2047AndLineBreaksCannotAddKeys) {
    TempDir dir;
    SettingsFile f(dir.file("s.ini"));
    f.WriteString("S", "Long", std::string(10000, 'x'));
    EXPECT_EQ(f.ReadString("S", "Long", ""), std::string(2047, 'x'));
    // A cut inside a multi-byte character drops the partial character.
    f.WriteString("S", "Utf", std::string(2046, 'a') + "\xC3\xA9zz");
    // 2046 'a' plus the two-byte é is 2048 bytes, so a cut at 2047 would split é; the partial byte
    // is dropped and 2046 remain.
    EXPECT_EQ(f.ReadString("S", "Utf", ""), std::string(2046, 'a'));

    f.WriteString("S", "Title", "one\nInjected=1\r\n[Evil]");
    // Each CR and each LF becomes a space, so CRLF turns into two spaces and no Injected key or
    // Evil section appears.
    EXPECT_EQ(f.ReadString("S", "Title", ""), "one Injected=1  [Evil]");
    EXPECT_EQ(f.ReadString("S", "Injected", "absent"), "absent");
    // A key holding '=', or a section holding ']' or a line break, is refused with qbx::Error
    // rather than altered.
    EXPECT_THROW(f.WriteString("S", "Bad=Key", "v"), qbx::Error);
    EXPECT_THROW(f.WriteString("Bad]\n", "K", "v"), qbx::Error);
}

TEST(SettingsFile, GarbageAndBinaryFilesLoadWithDefaults) {
    TempDir dir;
    std::string junk = "[Default\n=novalue\n\x00\x01\x02[\xff]\n"s;
    junk.push_back('\0');
    junk += "ScanType\nScanType==3\nPageFlags=" + std::string(10000, '7') + "\n";
    junk += std::string(50000, '\xAB') + "\n[Default]\nShowTips=zz\nConfirmDel=0";
    // A header without its bracket, a line without a key, NUL and filler bytes and a 10,000-digit
    // value all come before the one well-formed [Default] header.
    dir.write("s.ini", junk);
    SettingsFile f(dir.file("s.ini"));
    EXPECT_EQ(f.ReadInteger("Default", "ScanType", 0), 0);  // "=3" is not an integer
    EXPECT_EQ(f.ReadInteger("Default", "PageFlags", 4), 4); // 10,000 digits overflow
    EXPECT_TRUE(f.ReadBool("Default", "ShowTips", true));
    EXPECT_FALSE(f.ReadBool("Default", "ConfirmDel", true)); // last line without newline
    f.WriteInteger("Default", "ScanType", 1);
    EXPECT_EQ(f.ReadInteger("Default", "ScanType", 0), 1);
    // The write still works, and the first 20 bytes show the leading junk was left in place.
    EXPECT_EQ(dir.read("s.ini").substr(0, 20), junk.substr(0, 20));
}

TEST(SettingsFile, FirstWriteCreatesTheFileWithOnlyThatKey) {
    TempDir dir;
    SettingsFile f(dir.file("quillbox.ini"));
    // DeleteKey on a missing file changes nothing and so creates nothing.
    f.DeleteKey("Default", "File1"); // nothing to delete: no file appears
    EXPECT_FALSE(dir.exists("quillbox.ini"));
    f.WriteBool("Default", "ShowTips", false);
    // The first write creates the file holding only that section and key, with LF endings.
    EXPECT_EQ(dir.read("quillbox.ini"), "[Default]\nShowTips=0\n");
}

TEST(SettingsFile, DeleteKeyRemovesEveryOccurrence) {
    TempDir dir;
    dir.write("s.ini", "[Default]\nFile1=a\nFile2=b\n[DEFAULT]\nfile1=c\n[Other]\nFile1=d\n");
    SettingsFile f(dir.file("s.ini"));
    // Both names match regardless of case, so file1 under [DEFAULT] goes too. [Other] keeps its
    // File1, and the emptied [DEFAULT] header stays.
    f.DeleteKey("default", "FILE1");
    EXPECT_EQ(dir.read("s.ini"), "[Default]\nFile2=b\n[DEFAULT]\n[Other]\nFile1=d\n");
}

TEST(SettingsFile, RefusedWriteNamesThePathAndEarlierKeysStay) {
    TempDir dir;
    const std::string path = dir.file("quillbox.ini");
    SettingsFile f(path);
    f.WriteInteger("Form", "Width", 500);
    ::chmod(path.c_str(), 0444);
    try {
        f.WriteInteger("Form", "Height", 300);
        FAIL() << "write to a read-only file succeeded";
    } catch (const qbx::Error& e) {
        EXPECT_STREQ(e.what(), ("Unable to write to " + path).c_str());
    }
    EXPECT_EQ(f.ReadInteger("Form", "Width", 0), 500);
    // The failed write left no Height, so its default 0 comes back.
    EXPECT_EQ(f.ReadInteger("Form", "Height", 0), 0);

    const std::string nowhere = dir.file("missing-folder/quillbox.ini");
    try {
        // A path inside a folder that does not exist fails the same way, and the folder is not
        // created.
        SettingsFile(nowhere).WriteBool("Default", "ShowTips", false);
        FAIL() << "write into a missing folder succeeded";
    } catch (const qbx::Error& e) {
        EXPECT_STREQ(e.what(), ("Unable to write to " + nowhere).c_str());
    }
    // No temporary files are left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(SettingsFile, WritesGoThroughASymlinkToItsTarget) {
    TempDir dir;
    dir.write("real.ini", "[S]\nA=1\n");
    std::filesystem::create_symlink(dir.file("real.ini"), dir.file("link.ini"));
    // The write lands in the target and the link stays a link.
    SettingsFile(dir.file("link.ini")).WriteInteger("S", "A", 2);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.ini")));
    EXPECT_EQ(dir.read("real.ini"), "[S]\nA=2\n");
}

TEST(SettingsFile, NewFilesFollowTheUmaskAndExistingFilesKeepTheirMode) {
    TempDir dir;
    const mode_t old = ::umask(027);
    // A new file's mode follows the umask: with 027 it comes out 0640.
    SettingsFile(dir.file("new.ini")).WriteBool("S", "K", true);
    ::umask(old);
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("new.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    dir.write("private.ini", "[S]\nK=0\n");
    ::chmod(dir.file("private.ini").c_str(), 0600);
    // Rewriting an existing 0600 file keeps 0600 rather than applying the umask.
    SettingsFile(dir.file("private.ini")).WriteBool("S", "K", true);
    ASSERT_EQ(::stat(dir.file("private.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

namespace {

// ASCII text as a Windows editor saves "Unicode": UTF-16LE with its byte-order mark.
std::string utf16le(const std::string& ascii) {
    // FF FE is the little-endian byte-order mark, and each ASCII byte is followed by a zero high
    // byte.
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

void setModificationTime(const std::string& path, const struct timespec& when) {
    const struct timespec times[2] = {when, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

struct timespec modificationTime(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    // The full timespec, nanoseconds included, is returned so setModificationTime can restore
    // exactly the same time.
    return st.st_mtim;
}

// A time well before now: a file last changed then is served from memory.
struct timespec anHourAgo() {
    return {::time(nullptr) - 3600, 123456789};
}

mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    // Masking with 0777 drops the file-type and special bits.
    return st.st_mode & 0777;
}

} // namespace

TEST(SettingsFile, UnreadableFilesReadAsDefaultsAndAreNeverWritten) {
    struct Case {
        const char* what;
        // When the environment cannot build that kind of file, the loop records a failure instead
        // of skipping.
        std::function<bool(const TempDir&, const std::string&)> make; // false: cannot set up here
        const char* reason;
    };
    const Case cases[] = {
        {"UTF-16 text",
         [](const TempDir& d, const std::string& name) {
             d.write(name, utf16le("[Default]\r\nShowTips=0\r\n"));
             return true;
         },
         "it is UTF-16 text, which Quillbox does not read"},
        {"UTF-16 big-endian text",
         [](const TempDir& d, const std::string& name) {
             // The s suffix keeps the embedded NUL bytes, at which a plain literal would end; FE
             // FF is the big-endian mark.
             d.write(name, "\xFE\xFF\0[\0D"s);
             return true;
         },
         "it is UTF-16 text, which Quillbox does not read"},
        {"a folder",
         [](const TempDir& d, const std::string& name) {
             return std::filesystem::create_directory(d.file(name));
         },
         "it is a folder"},
        // Opening a FIFO to read would wait for a writer that never comes.
        {"a FIFO",
         [](const TempDir& d, const std::string& name) {
             return ::mkfifo(d.file(name).c_str(), 0644) == 0;
         },
         "it is not a regular file"},
        // A regular file whose every read fails: the process's memory at address 0.
        {"an I/O error",
         [](const TempDir& d, const std::string& name) {
             std::error_code ec;
             std::filesystem::create_symlink("/proc/self/mem", d.file(name), ec);
             // The case counts only if the link resolves to a regular file, so the reason reported
             // is the read error, not a kind of file.
             return !ec && std::filesystem::is_regular_file(d.file(name), ec);
         },
         "Input/output error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        if (!c.make(dir, "quillbox.ini")) {
            ADD_FAILURE() << "cannot make " << c.what << " here";
            continue;
        }
        const std::string path = dir.file("quillbox.ini");
        // The bytes of a plain file; the others have none to read.
        const auto bytes = [&] {
            // symlink_status does not follow links, so the /proc link, the folder and the FIFO all
            // give empty bytes instead of being read.
            return std::filesystem::is_regular_file(std::filesystem::symlink_status(path))
                       ? dir.read("quillbox.ini")
                       : "";
        };
        const std::string before = bytes();
        // The type is recorded so the check after the writes can see that no folder, FIFO or link
        // was replaced by a regular file.
        const auto kind = std::filesystem::symlink_status(path).type();
        SettingsFile f(path);
        ASSERT_TRUE(f.unreadableReason().has_value());
        EXPECT_EQ(*f.unreadableReason(), c.reason);
        EXPECT_TRUE(f.ReadBool("Default", "ShowTips", true));
        EXPECT_FALSE(f.KeyExists("Default", "ShowTips"));
        // Unlike a read-only file, an unreadable one makes writes and deletes do nothing without
        // throwing.
        EXPECT_NO_THROW(f.WriteBool("Default", "ShowTips", false));
        EXPECT_NO_THROW(f.WriteStrings("Form", {{"Width", "500"}}));
        EXPECT_NO_THROW(f.DeleteKey("Default", "ShowTips"));
        EXPECT_EQ(bytes(), before);
        EXPECT_EQ(std::filesystem::symlink_status(path).type(), kind);
        // Only the file itself: no temporary file was made either.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    }

    // The user was told that the file stays as it is: it does for the rest of the run, even
    // once it could be read.
    TempDir dir;
    dir.write("s.ini", utf16le("[S]\r\nK=1\r\n"));
    SettingsFile f(dir.file("s.ini"));
    EXPECT_EQ(f.ReadInteger("S", "K", 7), 7);
    // Replacing the content with plain text does not help: f keeps the default and its write
    // leaves the new bytes alone.
    dir.write("s.ini", "[S]\nK=1\n");
    EXPECT_EQ(f.ReadInteger("S", "K", 7), 7);
    f.WriteInteger("S", "K", 2);
    EXPECT_EQ(dir.read("s.ini"), "[S]\nK=1\n");
    EXPECT_TRUE(f.unreadableReason().has_value());
}

TEST(SettingsFile, MissingAndOrdinaryFilesAreReadable) {
    TempDir dir;
    EXPECT_FALSE(SettingsFile(dir.file("absent.ini")).unreadableReason());
    // A missing folder is no reason either; reads just give defaults.
    EXPECT_FALSE(SettingsFile(dir.file("no-folder/absent.ini")).unreadableReason());
    dir.write("empty.ini", "");
    EXPECT_FALSE(SettingsFile(dir.file("empty.ini")).unreadableReason());
    dir.write("latin1.ini", "[S]\nName=Caf\xE9\n"); // not UTF-8, still lines: readable
    // Bytes are not checked as UTF-8; the Latin-1 byte comes back raw.
    EXPECT_EQ(SettingsFile(dir.file("latin1.ini")).ReadString("S", "Name", ""), "Caf\xE9");
}

TEST(SettingsFile, ByteOrderMarkIsSkippedByReadsAndKeptByWrites) {
    TempDir dir;
    dir.write("s.ini", "\xEF\xBB\xBF[Default]\r\nShowTips=0\r\n");
    SettingsFile f(dir.file("s.ini"));
    // The three mark bytes are skipped, so [Default] is found as the first line.
    EXPECT_FALSE(f.ReadBool("Default", "ShowTips", true));
    f.WriteInteger("Default", "ScanType", 1);
    EXPECT_EQ(dir.read("s.ini"), "\xEF\xBB\xBF[Default]\r\nShowTips=0\r\nScanType=1\r\n");

    dir.write("bom-only.ini", "\xEF\xBB\xBF");
    SettingsFile g(dir.file("bom-only.ini"));
    g.WriteBool("S", "K", true);
    // With no line break to copy, the new lines use LF, after the kept mark.
    EXPECT_EQ(dir.read("bom-only.ini"), "\xEF\xBB\xBF[S]\nK=1\n");
    EXPECT_TRUE(g.ReadBool("S", "K", false));
}

TEST(SettingsFile, AFileHoldingAPasswordIsReadableByItsOwnerOnly) {
    // With umask 022 a new file would be 0644, so the 0600 below comes from the stored password.
    const mode_t oldMask = ::umask(022);
    TempDir dir;
    // Created by the write that stores the password.
    SettingsFile created(dir.file("new.ini"));
    created.WriteString("Default", "ProtectionPW1", "c2VjcmV0");
    EXPECT_EQ(modeOf(dir.file("new.ini")), 0600u);
    // Stays so when later written without a password.
    created.WriteString("Default", "ProtectionPW1", "");
    // Clearing the password and writing another key does not loosen the mode.
    created.WriteInteger("Form", "Width", 500);
    EXPECT_EQ(modeOf(dir.file("new.ini")), 0600u);

    // An existing file loses its group and other bits; a mail password counts too.
    dir.write("shared.ini", "[Default]\nScanType=1\n");
    ::chmod(dir.file("shared.ini").c_str(), 0664);
    SettingsFile shared(dir.file("shared.ini"));
    shared.WriteString("Default", "ProtectionPW2", ""); // an empty password is none
    EXPECT_EQ(modeOf(dir.file("shared.ini")), 0664u);
    // A non-empty Password under [Mail] tightens the file from 0664 to 0600.
    shared.WriteStrings("Mail", {{"User", "me"}, {"Password", "cGFzcw=="}});
    EXPECT_EQ(modeOf(dir.file("shared.ini")), 0600u);

    // A file that already held a password from elsewhere is tightened at our next write.
    dir.write("old.ini", "[FTP]\npassword=eHl6\n");
    ::chmod(dir.file("old.ini").c_str(), 0644);
    // The password already in [FTP] is enough: writing an unrelated key tightens the file.
    SettingsFile(dir.file("old.ini")).WriteInteger("FTP", "LastCabinetNo", 2);
    EXPECT_EQ(modeOf(dir.file("old.ini")), 0600u);
    ::umask(oldMask);
}

TEST(SettingsFile, ReadsComeFromMemoryUntilTheFileOnDiskChanges) {
    TempDir dir;
    const std::string path = dir.file("s.ini");
    SettingsFile f(path);
    // readsFromDisk counts loads of that path from disk, so each check tells whether memory served
    // the read.
    const auto reads = [&] { return SettingsFile::readsFromDisk(path); };

    dir.write("s.ini", "[S]\nK=1\n");
    // An hour-old time marks the file as settled; a fresh time would cause a reread at every
    // access and the count would exceed 1.
    setModificationTime(path, anHourAgo());
    EXPECT_EQ(f.ReadInteger("S", "K", 0), 1);
    EXPECT_EQ(f.ReadInteger("S", "K", 0), 1);
    EXPECT_EQ(f.ReadString("S", "Other", "x"), "x");
    EXPECT_EQ(reads(), 1u);

    // Another program replaces the file by a rename: same size, same time, another inode.
    dir.write("next.ini", "[S]\nK=2\n");
    setModificationTime(dir.file("next.ini"), anHourAgo());
    // The renamed file has equal size and time but another inode, and that alone triggers the
    // reload.
    std::filesystem::rename(dir.file("next.ini"), path);
    EXPECT_EQ(f.ReadInteger("S", "K", 0), 2);
    EXPECT_EQ(reads(), 2u);

    // ... or rewrites it in place with the same size: the time tells.
    dir.write("s.ini", "[S]\nK=3\n");
    // The size is the same, but the time is a minute ago instead of an hour ago, so the time
    // difference causes the reload.
    setModificationTime(path, {::time(nullptr) - 60, 0});
    EXPECT_EQ(f.ReadInteger("S", "K", 0), 3);
    EXPECT_EQ(reads(), 3u);

    // A file changed just now may change again within the same tick of the file system's
    // clock, keeping its size and time: it is read again at every access until it settles.
    dir.write("s.ini", "[S]\nK=4\n");
    EXPECT_EQ(f.ReadInteger("S", "K", 0), 4);
    const auto sameTime = modificationTime(path);
    dir.write("s.ini", "[S]\nK=5\n");
    // Size and time now equal those of the previous content, yet the reread still happens because
    // that time is recent.
    setModificationTime(path, sameTime);
    EXPECT_EQ(f.ReadInteger("S", "K", 0), 5);

    // Our own write is seen by the next read.
    f.WriteInteger("S", "K", 6);
    EXPECT_EQ(f.ReadInteger("S", "K", 0), 6);
}

// Large sections are looked up through an index, small ones line by line: both find the first
// occurrence in file order across every section of that name.
TEST(SettingsFile, LargeAndSmallSectionsFindTheSameKeys) {
    // 3 and 1000 keys give a small and a large [Big] section, asked the same questions.
    for (const int size : {3, 1000}) {
        SCOPED_TRACE(size);
        std::string text = "Outside=0\n[Big]\n";
        for (int i = 0; i < size; ++i)
            text += "Key" + std::to_string(i) + "=" + std::to_string(i) + "\n";
        text += "; Note=comment\n[Other]\nKey1=other\n[BIG]\nkey1=second\nOnlyLater=yes\n";
        TempDir dir;
        dir.write("s.ini", text);
        const SettingsFile f(dir.file("s.ini"));
        // KEY1 comes from the first [Big] section, value 1, not from the later [BIG] holding
        // "second".
        EXPECT_EQ(f.ReadString("big", "KEY1", ""), "1");
        // A key present only in the second section of that name is still found.
        EXPECT_EQ(f.ReadString("Big", "OnlyLater", ""), "yes");
        EXPECT_EQ(f.ReadString("Big", "Key" + std::to_string(size - 1), ""),
                  std::to_string(size - 1));
        EXPECT_EQ(f.ReadString("Other", "Key1", ""), "other");
        // Outside stands before any header, so it belongs to no section.
        EXPECT_FALSE(f.KeyExists("Big", "Outside"));
        EXPECT_FALSE(f.KeyExists("Big", "; Note"));
        EXPECT_FALSE(f.KeyExists("Big", "Missing"));
    }
}
