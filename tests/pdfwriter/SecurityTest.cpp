// The standard security handler: permission values, keys, errors, and files that qpdf and
// Poppler open with the right passwords only.
#include "quillbox/pdfwriter/PdfCrypto.h"
#include "quillbox/pdfwriter/PdfText.h"
#include "quillbox/pdfwriter/TPDFWriter.h"
#include "tests/pdfwriter/PdfTestUtil.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace qbx;
using namespace qbx::pdf;

namespace {

// Each test gets the fixed clock and its own temporary directory. Each call to make seeds a new
// SeededRandom with 11, so two calls with equal arguments give byte-identical files. Several tests
// compare whole files on that basis.
struct Security : ::testing::Test {
    FixedClock clock = test::fixedClock();
    test::TempDir dir;

    // A one-page document with an image, a bookmark and information, then encrypted.
    std::string make(const std::string& name, const std::string& owner, const std::string& user,
                     int strength, int permissions, bool* encrypted = nullptr) {
        // A fresh source with the same seed on every call repeats the salts, keys and IVs. Files
        // then differ only where the passwords, strength or permissions do.
        SeededRandom random{11};
        TPDFWriter w(clock, random);
        w.SetPageSize("Letter");
        w.SetInformation(1, "Vantrell Ltd");
        w.SetInformation(2, "Secret (report)");
        w.SetPageMode(1);
        w.SetOrigin(1);
        w.SetMeasurementUnits(2);
        w.AddImageFromFile(test::dataFile("page.jpg"), 0);
        w.FitImage(0, 0, 8.5, 11, 1, 1, 0);
        w.NewOutline(0, "Confidential", 1, 0);
        // After Encrypt, SetInformation is expected to fail either way. LastError reads 201 when
        // encryption succeeded and 0 when Encrypt itself had failed.
        const bool ok = w.Encrypt(owner, user, strength, permissions);
        if (encrypted)
            *encrypted = ok;
        EXPECT_EQ(w.SetInformation(3, "late"), false);
        EXPECT_EQ(w.LastError(), ok ? 201 : 0);
        // Reusing a name overwrites the earlier file in the same directory.
        const std::string path = dir.file(name);
        EXPECT_TRUE(w.SaveToFile(path));
        return path;
    }

    // Decrypted with password, the strings read again and the JPEG is the page file byte for byte.
    void expectDecryptsIntact(const std::string& path, const std::string& password) {
        const std::string plain = dir.file("plain.pdf");
        // --stream-data=preserve keeps stream bytes as they are after decryption. The JPEG can
        // then be found whole in the plain copy.
        ASSERT_EQ(test::run("qpdf --password=" + test::quoted(password) +
                            " --decrypt --stream-data=preserve " + test::quoted(path) + " " +
                            test::quoted(plain))
                      .status,
                  0);
        const std::string dec = test::readFile(plain);
        // The information string was written as a literal, so its parentheses appear escaped.
        EXPECT_NE(dec.find("Secret \\(report\\)"), std::string::npos);
        EXPECT_NE(dec.find("Confidential"), std::string::npos);
        EXPECT_NE(dec.find(test::readFile(test::dataFile("page.jpg"))), std::string::npos);
    }
};

// Passes 1 for each listed index and 0 for the rest to the eight arguments of Permissions, in
// order; for example {0, 7} sets the first and the last.
int allowed(std::initializer_list<int> bits) {
    int a[8] = {};
    for (int b : bits)
        a[b] = 1;
    return TPDFWriter::Permissions(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
}

// Uses rfind, so the last "/key " in the file wins, which is the one in the encryption dictionary
// or trailer near the end. Returns the text up to the end of that line, or "" when the key is
// absent.
std::string entry(const std::string& pdf, const std::string& key) {
    const size_t at = pdf.rfind("/" + key + " ");
    return at == std::string::npos ? "" : pdf.substr(at, pdf.find('\n', at) - at);
}

} // namespace

// The low byte has one bit per flag: {0, 7} gives 0x81. With no flags, the low 16 bits are zero.
// Bits 8 to 15 and 24 to 31 stay zero, while the high half changes with the flags chosen.
TEST(Permissions, FlagByteAndCheckByte) {
    EXPECT_EQ(allowed({}) & 0xFFFF, 0);
    EXPECT_EQ(allowed({0, 7}) & 0xFF, 0x81);
    EXPECT_EQ(TPDFWriter::Permissions(2, 1, 1, 1, 1, 1, 1, 1) & 0xFF, 0xFE); // only 1 counts
    EXPECT_EQ(allowed({1}) & 0xFF00FF00, 0);
    EXPECT_NE(allowed({1}) >> 16, allowed({2}) >> 16);
}

// Each allowed flag adds its bit to the base /P. At strength 1 the base is -3904: {0} adds 4 to
// give -3900, {0, 7} adds 4 and 2048 to give -1852, and all eight add 3900 to give -4. At strength
// 0 the base is -64 and {0} gives -60.
TEST_F(Security, PermissionValues) {
    struct Case {
        std::initializer_list<int> allow;
        int strength;
        const char* P;
    };
    const Case cases[] = {
        {{}, 1, "/P -3904"},
        {{}, 0, "/P -64"},
        {{0}, 1, "/P -3900"},
        {{0}, 0, "/P -60"},
        {{0, 7}, 1, "/P -1852"},
        {{0, 1, 2, 3, 4, 5, 6, 7}, 1, "/P -4"},
        {{4, 5, 6, 7}, 0, "/P -64"}, // 40-bit keeps bits 9 to 12 set
    };
    for (const Case& c : cases) {
        // Each case rewrites p.pdf and reads it back.
        const std::string pdf = test::readFile(make("p.pdf", "o", "", c.strength, allowed(c.allow)));
        EXPECT_EQ(entry(pdf, "P"), c.P);
    }
}

// A failed Encrypt sets a distinct code and leaves the document unencrypted and editable. Code 101
// is a strength of -1 or 4, 102 a permission value whose high half no longer matches its flags,
// and 105 a password that cannot be encoded. Once encryption succeeds, a second Encrypt gives 103
// and adds no objects, and NewPages and NewOutline both return 0.
TEST_F(Security, ErrorsLeaveTheDocumentAsItWas) {
    SeededRandom random{1};
    TPDFWriter w(clock, random);
    for (int strength : {-1, 4}) {
        EXPECT_FALSE(w.Encrypt("o", "u", strength, allowed({})));
        EXPECT_EQ(w.LastError(), 101);
    }
    // Flipping bit 16 keeps the flag byte but breaks the high half that Permissions derived from
    // it.
    EXPECT_FALSE(w.Encrypt("o", "u", 1, allowed({}) ^ 0x10000));
    EXPECT_EQ(w.LastError(), 102);
    EXPECT_FALSE(w.Encrypt("o", "\u043F\u0430\u0440\u043E\u043B\u044C", 1, allowed({})));
    EXPECT_EQ(w.LastError(), 105); // no PDFDocEncoding bytes for Cyrillic
    EXPECT_FALSE(w.Encrypt("o", "tab\there", kAes256, allowed({})));
    EXPECT_EQ(w.LastError(), 105); // SASLprep prohibits control characters
    EXPECT_FALSE(w.document().encryption.encrypted);
    EXPECT_TRUE(w.SetInformation(2, "still open"));
    ASSERT_TRUE(w.Encrypt("o", "u", 1, allowed({0})));
    // The object count is taken after the first success, to show the refused second call adds
    // nothing.
    const size_t objects = w.document().objects.size();
    EXPECT_FALSE(w.Encrypt("o", "u", 1, allowed({0})));
    EXPECT_EQ(w.LastError(), 103);
    EXPECT_EQ(w.document().objects.size(), objects);
    EXPECT_EQ(w.NewPages(1), 0);
    EXPECT_EQ(w.NewOutline(0, "x", 1, 0), 0u);
}

// Strength 1 with both passwords empty and every permission gives V 2, R 3 and a 128-bit key.
// Readers should still open it without a prompt.
TEST_F(Security, Dictionary128AndPlainIdentifiers) {
    const std::string pdf = test::readFile(make("a.pdf", "", "", 1, allowed({0, 1, 2, 3, 4, 5, 6, 7})));
    // The last /Filter /Standard belongs to the encryption dictionary.
    const size_t enc = pdf.rfind("/Filter /Standard");
    ASSERT_NE(enc, std::string::npos);
    // 44 characters run through the fixed keys up to the opening bracket of O's hex string.
    EXPECT_EQ(pdf.substr(enc, 44), "/Filter /Standard\n/V 2\n/R 3\n/Length 128\n/O <");
    // U ends in 16 zero bytes.
    const std::string u = entry(pdf, "U");
    // The line is "/U " (3), the two angle brackets and 64 hex digits for 32 bytes. The last 32
    // digits before ">" must be zeros.
    ASSERT_EQ(u.size(), 3u + 2 + 64);
    EXPECT_EQ(u.substr(u.size() - 33, 32), std::string(32, '0'));
    // Strings are unreadable, the identifiers and the encryption dictionary are plain.
    EXPECT_EQ(pdf.find("Vantrell"), std::string::npos);
    EXPECT_EQ(pdf.find("Confidential"), std::string::npos);
    EXPECT_NE(pdf.find("/ID [ <"), std::string::npos);
    EXPECT_NE(pdf.find("/ID [ <"), std::string::npos);
    EXPECT_NE(pdf.find("/Encrypt "), std::string::npos);
    // Both searches start at the last trailer, so within it /ID must come before /Encrypt.
    EXPECT_LT(pdf.find("/ID [ <", pdf.rfind("trailer")), pdf.find("/Encrypt ", pdf.rfind("trailer")));
    // No password at all: a reader opens it without asking and sees the real text.
    test::expectReadersAccept(dir.file("a.pdf"));
    const test::RunResult info = test::run("pdfinfo " + test::quoted(dir.file("a.pdf")));
    EXPECT_NE(info.output.find("Secret (report)"), std::string::npos) << info.output;
}

TEST_F(Security, PasswordsAndTheirLimits) {
    // Only the first 32 bytes of a password count.
    const std::string p32(32, 'k');
    // The same seed makes everything else equal, so a 40-byte owner password and its first 32
    // bytes must produce the same file.
    const std::string a = test::readFile(make("a.pdf", p32 + "12345678", "u", 1, allowed({})));
    const std::string b = test::readFile(make("b.pdf", p32, "u", 1, allowed({})));
    EXPECT_EQ(a, b);
    // An empty owner password with every permission granted: O comes from the user password.
    const int all = allowed({0, 1, 2, 3, 4, 5, 6, 7});
    // With every permission granted, an empty owner password gives the same O as owner equal to
    // user. The user password stands in for the owner.
    const std::string c = test::readFile(make("c.pdf", "", "same", 0, all));
    const std::string d = test::readFile(make("d.pdf", "same", "same", 0, all));
    EXPECT_EQ(entry(c, "O"), entry(d, "O"));
}

TEST_F(Security, AnEmptyOwnerPasswordDoesNotHandOutWithheldPermissions) {
    // The user password would also be the owner's, and a reader would grant everything: a
    // random owner password nobody knows takes its place.
    for (int strength : {0, 1}) {
        // Only flag 0 is granted here, so the empty owner is not replaced by the user password.
        // qpdf must see "u" only as the user password, and O must differ from the file whose owner
        // is "u".
        const std::string path = make("e.pdf", "", "u", strength, allowed({0}));
        const test::RunResult show =
            test::run("qpdf --show-encryption --password=u " + test::quoted(path));
        EXPECT_NE(show.output.find("Supplied password is user password"), std::string::npos)
            << show.output;
        EXPECT_EQ(show.output.find("Supplied password is owner password"), std::string::npos)
            << show.output;
        EXPECT_NE(show.output.find("modify anything: not allowed"), std::string::npos);
        // same.pdf is built from the same seed, so only the owner password differs between the two
        // files.
        EXPECT_NE(entry(test::readFile(path), "O"),
                  entry(test::readFile(make("same.pdf", "u", "u", strength, allowed({0}))), "O"));
        test::expectReadersAccept(path, "u");
    }
}

TEST_F(Security, PasswordsAreTheirPdfDocEncodingBytesInEveryReader) {
    // qpdf and MuPDF take a password typed as UTF-8 and convert it; Poppler compares the
    // bytes it is given, so it gets the PDFDocEncoding bytes a reader's user would type.
    const std::string euro = "\u20ACuro", cafe = "caf\u00E9";
    // These are the single-byte forms of the two passwords that the key is computed from; Poppler
    // is given these.
    const std::string euroBytes = "\xA0uro", cafeBytes = "caf\xE9";
    for (int strength : {0, 1}) {
        // The path is quoted once for the shell and reused in every command below.
        const std::string path = test::quoted(make("x.pdf", cafe, euro, strength, allowed({0})));
        for (const std::string& pw : {euro, cafe}) {
            EXPECT_EQ(test::run("qpdf --password=" + test::quoted(pw) + " --check " + path).status,
                      0)
                << pw;
            EXPECT_EQ(test::run("mutool info -p " + test::quoted(pw) + " " + path).status, 0)
                << pw;
        }
        EXPECT_EQ(test::run("pdfinfo -upw " + test::quoted(euroBytes) + " " + path).status, 0);
        EXPECT_EQ(test::run("pdfinfo -opw " + test::quoted(cafeBytes) + " " + path).status, 0);
        // The raw UTF-8 bytes of the euro password must not open the file in Poppler.
        EXPECT_NE(test::run("pdfinfo -upw " + test::quoted(euro) + " " + path).status, 0)
            << "the UTF-8 bytes must not open it";
        // Without a password, qpdf must refuse the file.
        EXPECT_NE(test::run("qpdf --check " + path).status, 0);
    }
}

TEST_F(Security, ReadersNeedAPasswordAndGetThePermissions) {
    struct Case {
        int strength;
        int permissions;
        const char* expectedR;
        const char* printHigh;
        const char* modify;
    };
    // At revision 2, allowing flag 0 is reported as high-resolution printing as well. At revision
    // 3, {0, 2} reports low-resolution printing and "modify other" as allowed but not
    // high-resolution printing.
    const Case cases[] = {
        {0, allowed({0}), "R = 2", "print high resolution: allowed",
         "modify anything: not allowed"},
        {1, allowed({0, 2}), "R = 3", "print high resolution: not allowed",
         "modify other: allowed"},
    };
    for (const Case& c : cases) {
        bool ok = false;
        const std::string path = make("r.pdf", "owner pw", "user pw", c.strength, c.permissions, &ok);
        ASSERT_TRUE(ok);
        // Without a password, qpdf must fail and its message must mention a password.
        const test::RunResult none = test::run("qpdf --check " + test::quoted(path));
        EXPECT_NE(none.status, 0) << "opened without a password";
        EXPECT_NE(none.output.find("password"), std::string::npos) << none.output;
        for (const char* pw : {"user pw", "owner pw"}) {
            test::expectReadersAccept(path, pw);
            const test::RunResult show =
                test::run(std::string("qpdf --show-encryption --password=") + test::quoted(pw) +
                          " " + test::quoted(path));
            EXPECT_NE(show.output.find(c.expectedR), std::string::npos) << show.output;
            EXPECT_NE(show.output.find(c.printHigh), std::string::npos) << show.output;
            EXPECT_NE(show.output.find(c.modify), std::string::npos) << show.output;
            EXPECT_NE(show.output.find("print low resolution: allowed"), std::string::npos);
        }
        // Decrypting with the user password gives back the title, the outline and the JPEG
        // unchanged.
        expectDecryptsIntact(path, "user pw");
    }
}

// Goldens are compared after normalisePdf inflates streams and drops the xref offsets. The fixed
// seed and clock make the files repeat byte for byte. One file is opened with the user password
// and the other with the owner password.
TEST_F(Security, GoldenFiles) {
    make("enc40.pdf", "owner", "user", 0, allowed({0}));
    test::expectGolden(dir.file("enc40.pdf"), "enc40.pdf");
    test::expectReadersAccept(dir.file("enc40.pdf"), "user");
    make("enc128.pdf", "owner", "user", 1, allowed({0, 7}));
    test::expectGolden(dir.file("enc128.pdf"), "enc128.pdf");
    test::expectReadersAccept(dir.file("enc128.pdf"), "owner");
}

TEST_F(Security, AesFilesOpenWithTheirPasswordsOnly) {
    struct Case {
        int strength;
        const char* header;
        const char* show; // what qpdf --show-encryption says of the handler
        const char* method;
    };
    // AES-128 raises the header to 1.6 and AES-256 to 1.7; qpdf reports R 4 and R 6 with their AES
    // stream methods.
    const Case cases[] = {
        {kAes128, "%PDF-1.6\n", "R = 4", "stream encryption method: AESv2"},
        {kAes256, "%PDF-1.7\n", "R = 6", "stream encryption method: AESv3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.show);
        bool ok = false;
        const std::string path =
            make("aes.pdf", "owner pw", "user pw", c.strength, allowed({0}), &ok);
        ASSERT_TRUE(ok);
        const std::string pdf = test::readFile(path);
        EXPECT_EQ(pdf.substr(0, 9), c.header);
        EXPECT_EQ(pdf.find("Vantrell"), std::string::npos);
        EXPECT_EQ(pdf.find("Confidential"), std::string::npos);
        const std::string q = test::quoted(path);
        for (const char* pw : {"user pw", "owner pw"}) {
            test::expectReadersAccept(path, pw);
            const test::RunResult show = test::run(
                std::string("qpdf --show-encryption --password=") + test::quoted(pw) + " " + q);
            EXPECT_EQ(show.status, 0) << show.output;
            EXPECT_NE(show.output.find(c.show), std::string::npos) << show.output;
            EXPECT_NE(show.output.find(c.method), std::string::npos) << show.output;
            EXPECT_NE(show.output.find("modify anything: not allowed"), std::string::npos)
                << show.output;
            // pw[0] tells "user pw" from "owner pw", so each password must be recognised as the
            // right kind.
            EXPECT_NE(show.output.find(pw[0] == 'u' ? "Supplied password is user password"
                                                    : "Supplied password is owner password"),
                      std::string::npos)
                << show.output;
            EXPECT_EQ(test::run(std::string("mutool info -p ") + test::quoted(pw) + " " + q).status,
                      0);
            // Ghostscript renders to the nullpage device; empty output means it printed no warning
            // or error.
            EXPECT_EQ(test::run(std::string("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=nullpage "
                                            "-sPDFPassword=") +
                                test::quoted(pw) + " " + q)
                          .output,
                      "");
        }
        // No password, or a wrong one, opens it in none of them.
        for (const char* pw : {"", "user", "owner pw "}) {
            // The wrong passwords are empty, a prefix of "user pw", and "owner pw" with a trailing
            // space. All must fail in qpdf, Poppler and MuPDF.
            EXPECT_NE(
                test::run(std::string("qpdf --password=") + test::quoted(pw) + " --check " + q)
                    .status,
                0);
            EXPECT_NE(test::run(std::string("pdftoppm -r 10 -f 1 -l 1 -upw ") + test::quoted(pw) +
                                " " + q + " > /dev/null")
                          .status,
                      0);
            EXPECT_NE(test::run(std::string("mutool info -p ") + test::quoted(pw) + " " + q).status,
                      0);
        }
        // Here the owner password is the one that must decrypt the content intact.
        expectDecryptsIntact(path, "owner pw");
    }
}

TEST_F(Security, Aes256PasswordsAreUtf8AfterSaslPrep) {
    // Every reader takes a typed password as UTF-8 at revision 6, Poppler included.
    const std::string user = "\u00DCser\u20AC", owner = "\u043F\u0430\u0440\u043E\u043B\u044C";
    // The Cyrillic owner password is accepted at AES-256, though the PDFDocEncoding path above
    // rejects it with 105.
    const std::string path = make("u.pdf", owner, user, kAes256, allowed({0}));
    const std::string q = test::quoted(path);
    for (const std::string& pw : {user, owner}) {
        test::expectReadersAccept(path, pw);
        EXPECT_EQ(test::run("mutool info -p " + test::quoted(pw) + " " + q).status, 0) << pw;
        EXPECT_EQ(test::run("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=nullpage -sPDFPassword=" +
                            test::quoted(pw) + " " + q)
                      .output,
                  "")
            << pw;
    }
    // A plain U in place of Ü must fail, so letters are not folded.
    EXPECT_NE(test::run("qpdf --password=" + test::quoted("Uuser\u20AC") + " --check " + q).status,
              0);
    // SASLprep maps a no-break space to a space and drops a soft hyphen; only the first 127
    // bytes count. Same salts (the same random source), same passwords: the same file.
    struct Same {
        std::string a, b;
    };
    const std::string p127(127, 'k');
    const Same same[] = {
        {"a\u00A0b", "a b"},
        {"pass\u00ADword", "password"},
        {p127 + "extra", p127},
    };
    for (const Same& s : same) {
        // Each pair goes through make with the same seed, so equal prepared bytes must give
        // identical files.
        EXPECT_EQ(test::readFile(make("a.pdf", "o", s.a, kAes256, allowed({}))),
                  test::readFile(make("b.pdf", "o", s.b, kAes256, allowed({}))))
            << s.b;
    }
    // Both passwords are 127 bytes long but differ in the last byte, so the file must change.
    EXPECT_NE(test::readFile(make("a.pdf", "o", p127.substr(1) + "x", kAes256, allowed({}))),
              test::readFile(make("b.pdf", "o", p127, kAes256, allowed({}))));
}

TEST_F(Security, AesGoldenFiles) {
    // The random source gives the salts, keys and IVs: the same every time.
    make("aes128.pdf", "owner", "user", kAes128, allowed({0}));
    test::expectGolden(dir.file("aes128.pdf"), "aes128.pdf");
    test::expectReadersAccept(dir.file("aes128.pdf"), "user");
    make("aes256.pdf", "owner", "user", kAes256, allowed({0, 7}));
    test::expectGolden(dir.file("aes256.pdf"), "aes256.pdf");
    test::expectReadersAccept(dir.file("aes256.pdf"), "owner");
    const std::string pdf = test::readFile(dir.file("aes256.pdf"));
    // The AES-256 file carries the ADBE extension at level 8 on base version 1.7.
    EXPECT_NE(pdf.find("/Extensions <<\n/ADBE <<\n/BaseVersion /1.7\n/ExtensionLevel 8"),
              std::string::npos);
}

namespace {
// Turns each pair of hex digits into one byte, and drops a lone trailing digit.
std::string unhex(std::string_view hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += char(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
}
} // namespace

// O and U are 48 bytes each: a 32-byte hash, then an 8-byte validation salt and an 8-byte key
// salt. The owner hashes take all of U as their third argument, while the user's take an empty
// one. UE and OE are the file key, encrypted with AES-CBC under a zero IV, with no padding, using
// the hash made with the key salt.
TEST(Aes256Key, HashesAndWrapsAsQpdfDoes) {
    // Made by qpdf 11.3 (qpdf --empty --encrypt USER OWNER 256), read back with
    // --show-encryption-key: its salts and file key, and the O, U, OE and UE it wrote.
    struct Case {
        std::string user, owner, key, O, U, OE, UE;
    };
    const Case cases[] = {
        {"u", "o", "71a02f67752f176a4b2c59a7039badc480ecdd69dbe92020a788aa72efd7b461",
         "3d5f14cfe0e561a0656879f61fe33edf178ff3a9ef5577912a8e718650a0ea33d3116ea49065e62ecea2ccd6f"
         "5bfa023",
         "7bd515a7ec1ab5556b387051a40381b5980c9667a09f73203e83baf0c759b382f1529b8c802349f44d5afcd10"
         "a43b5ea",
         "5994810c0d31e4bdc9c9f9e92dc0ba5ca6566e2e1c689a0c3eee83435033fdfe",
         "aa2f211167e6e935adef55460ab6f8daf5a23e59216e5d2c4f811cc27131adc1"},
        {"\u00DCser\u20AC", "owner",
         "58b14c7ffafee11cb1c27595786c9470a5bdf5287a940bc3c94b6a67ff6ea59e",
         "06c754ec09fa235577c8116eaee367c59d769b72bc255532a5894a49f403791494ac06365b7ddaf76d996f324"
         "7d4dea1",
         "b8044be74c56aac31832356ed32d9b60bc83d110e41eb17a7f93ce894a543ab237c089c8701a631a6a6b4f14f"
         "8d2752e",
         "1090bf1ddf44019658f47eea4bf315545bbda644130755798b9b8ada5e0d1612",
         "7fd07b6d4ac9026b3537583c1713d0166ce55fa2b00071ea7ec2f9d138d1a8d6"},
    };
    for (const Case& c : cases) {
        const std::string key = unhex(c.key), O = unhex(c.O), U = unhex(c.U);
        const std::string zeroIv(16, '\0');
        // Algorithm 8: U's hash from its validation salt, UE the key wrapped under the hash
        // with its key salt; algorithm 9 the same for the owner, with U.
        EXPECT_EQ(hashR6(c.user, U.substr(32, 8), {}), U.substr(0, 32)) << c.user;
        EXPECT_EQ(aesCbcNoPadding(hashR6(c.user, U.substr(40, 8), {}), zeroIv, key), unhex(c.UE));
        EXPECT_EQ(hashR6(c.owner, O.substr(32, 8), U), O.substr(0, 32)) << c.owner;
        EXPECT_EQ(aesCbcNoPadding(hashR6(c.owner, O.substr(40, 8), U), zeroIv, key), unhex(c.OE));
    }
}

// aesCbc returns the IV followed by ciphertext, with PKCS#7 padding always added. Size 17, for
// example, gives a 1-byte tail plus fifteen bytes of 15, so 16 + 32 = 48 bytes. Size 0 gives one
// block of sixteen 16s after the IV.
TEST(AesCbcWriter, PiecesOfAnySizeAndPkcs7Padding) {
    const std::string key(32, 'k'), iv = "0123456789abcdef";
    for (size_t size : {0, 1, 15, 16, 17, 70000}) {
        std::string data(size, '\0');
        for (size_t i = 0; i < size; ++i)
            data[i] = char(i * 7 + 3);
        const std::string whole = aesCbc(key, iv, data);
        ASSERT_EQ(whole.size(), AesCbcWriter::outputSize(size)) << size;
        EXPECT_EQ(whole.substr(0, 16), iv);
        // The padding block: the data's tail and 1 to 16 bytes of the padding's length.
        std::string tail = data.substr(size / 16 * 16);
        tail.append(16 - tail.size(), char(16 - tail.size()));
        // The block before the last is the chaining value; for sizes below 16 it is the IV itself.
        const std::string chain = whole.substr(whole.size() - 32, 16);
        EXPECT_EQ(aesCbcNoPadding(key, chain, tail), whole.substr(whole.size() - 16)) << size;
        // Pieces of 1, 5, 16 and 4099 bytes, fed in turn to AesCbcWriter, must give exactly the
        // one-call output.
        for (size_t piece : {1, 5, 16, 4099}) {
            AesCbcWriter w(reinterpret_cast<const uint8_t*>(key.data()), key.size(),
                           reinterpret_cast<const uint8_t*>(iv.data()));
            std::string out;
            for (size_t at = 0; at < size; at += piece)
                out += w.update(std::string_view(data).substr(at, piece));
            out += w.finish();
            EXPECT_EQ(out, whole) << size << " in pieces of " << piece;
        }
    }
}

TEST(SaslPrep, PasswordBytesAndProblems) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"\u00DCser\u20AC", "\u00DCser\u20AC"},
        {"a\u00A0b", "a b"},             // non-ASCII spaces become spaces
        {"pass\u00ADword", "password"},  // mapped to nothing
        {"\u2168", "IX"},                // NFKC
        {"caf\xE9", "caf\u00E9"},        // not UTF-8: taken as Windows-1252
        {"tab\there", std::nullopt},     // control characters are prohibited
        {"\u05D0\u05D1a", std::nullopt}, // right-to-left mixed with left-to-right
        {"\u05D0\u05D1", "\u05D0\u05D1"},
    };
    for (const auto& [text, bytes] : cases) {
        EXPECT_EQ(saslPrepPassword(text), bytes) << text;
        // A problem message is empty exactly when SASLprep yields bytes.
        EXPECT_EQ(pdfPasswordProblem(text, true).empty(), bytes.has_value()) << text;
    }
    // Characters are counted from 1, so the tab in "ab\tc" is character 3.
    EXPECT_EQ(pdfPasswordProblem("ab\tc", true),
              "character 3 is a control character, which PDF passwords cannot hold");
    EXPECT_EQ(pdfPasswordProblem("\u05D0\u05D1a", true),
              "it mixes letters written right to left with others in a way PDF passwords cannot "
              "hold");
    // A 200-byte password is cut to 127 bytes after preparation.
    EXPECT_EQ(saslPrepPassword(std::string(200, 'x'))->size(), 127u);
}
