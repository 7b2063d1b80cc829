/*
 * Converts text between UTF-8, Windows-1252, PDFDocEncoding and UTF-16BE for PDF text strings, and
 * checks and prepares passwords. toPdfText first tries a single-byte form, Windows-1252 bytes
 * mapped through a byte permutation, and falls back to UTF-16BE behind a byte-order mark.
 * fromPdfText undoes either form, choosing by that mark. Several entry points read input that is
 * not valid UTF-8 as Windows-1252. Passwords are checked either byte by byte against
 * PDFDocEncoding or with libidn's SASLprep profile.
 */
#include "quillbox/pdfwriter/PdfText.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <stringprep.h>
#include <vector>

namespace qbx::pdf {

namespace {

// Unicode for the Windows-1252 bytes 0x80..0x9F (the five unassigned ones map to the C1
// controls of the same value, as Windows does).
constexpr std::array<char32_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// forward maps a Windows-1252 byte to its PDFDocEncoding byte, and inverse maps back. Both start
// as the identity and only the listed pairs change them, so bytes named in no pair map to
// themselves.
struct Permutation {
    std::array<unsigned char, 256> forward{};
    std::array<unsigned char, 256> inverse{};
    Permutation() {
        static constexpr unsigned char pairs[][2] = {
            {0x1A, 0x9F}, {0x1F, 0x87}, {0x80, 0xA0}, {0x81, 0x8A}, {0x82, 0x91}, {0x83, 0x86},
            {0x84, 0x8C}, {0x85, 0x83}, {0x86, 0x81}, {0x87, 0x82}, {0x88, 0x1A}, {0x89, 0x8B},
            {0x8A, 0x97}, {0x8B, 0x88}, {0x8C, 0x96}, {0x8D, 0x93}, {0x8E, 0x99}, {0x8F, 0x94},
            {0x90, 0x95}, {0x91, 0x8F}, {0x92, 0x90}, {0x93, 0x8D}, {0x94, 0x8E}, {0x95, 0x80},
            {0x96, 0x85}, {0x97, 0x84}, {0x98, 0x1F}, {0x99, 0x92}, {0x9A, 0x9D}, {0x9B, 0x89},
            {0x9D, 0xAD}, {0x9F, 0x98}, {0xA0, 0x9A}, {0xAD, 0x9B}};
        for (int i = 0; i < 256; ++i)
            forward[size_t(i)] = inverse[size_t(i)] = (unsigned char)i;
        for (const auto& p : pairs) {
            forward[p[0]] = p[1];
            inverse[p[1]] = p[0];
        }
    }
};
// Built once, on first use, and shared by both conversion directions.
const Permutation& permutation() {
    static const Permutation p;
    return p;
}

// Decodes UTF-8 strictly; nothing for malformed input.
std::optional<std::vector<char32_t>> decodeUtf8(std::string_view s) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = (unsigned char)s[i];
        int len = 0;
        char32_t cp = 0;
        if (c < 0x80) {
            len = 1;
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            // Continuation bytes in lead position and lead bytes from F8 up are refused.
            return std::nullopt;
        }
        // A sequence cut off by the end of input fails instead of reading past it.
        if (i + size_t(len) > s.size())
            return std::nullopt;
        for (int k = 1; k < len; ++k) {
            const unsigned char cc = (unsigned char)s[i + size_t(k)];
            if ((cc & 0xC0) != 0x80)
                return std::nullopt;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms fall below the smallest value their length may encode. C0 80 decodes to 0
        // with length 2, which is below 0x80, so it fails; values above 0x10FFFF and UTF-16
        // surrogates fail too.
        static constexpr char32_t minFor[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < minFor[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return std::nullopt;
        out.push_back(cp);
        i += size_t(len);
    }
    return out;
}

// ASCII and U+00A0..U+00FF become the byte of the same value. Other characters are looked up in
// the table for bytes 0x80..0x9F, and -1 means Windows-1252 has no byte for the character.
int cp1252Byte(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
        return int(cp);
    for (size_t i = 0; i < kCp1252High.size(); ++i)
        if (kCp1252High[i] == cp)
            return int(0x80 + i);
    return -1;
}

// Standard UTF-8 chosen by range; for example, U+00E9 becomes C3 A9.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Unicode for the PDFDocEncoding bytes 0x18..0x1F and 0x80..0xA0 that differ from Latin-1;
// 0 marks a byte with no character.
constexpr std::array<char32_t, 8> kPdfDocLow = {0x02D8, 0x02C7, 0x02C6, 0x02D9,
                                                0x02DD, 0x02DB, 0x02DA, 0x02DC};
constexpr std::array<char32_t, 33> kPdfDocHigh = {
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
    0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
    0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0,      0x20AC};

// The PDFDocEncoding byte of a character, -1 when there is none. Control characters count as
// none: a password holding one could not be typed again in a reader.
int pdfDocByte(char32_t cp) {
    if (cp >= 0x20 && cp < 0x7F)
        return int(cp);
    // Latin-1 letters and signs map to themselves, except the soft hyphen.
    if (cp >= 0xA1 && cp <= 0xFF && cp != 0xAD)
        return int(cp);
    for (size_t i = 0; i < kPdfDocLow.size(); ++i)
        if (kPdfDocLow[i] == cp)
            return int(0x18 + i);
    // The slot with no character holds 0, and the cp != 0 test keeps it from matching U+0000.
    for (size_t i = 0; i < kPdfDocHigh.size(); ++i)
        if (kPdfDocHigh[i] == cp && cp != 0)
            return int(0x80 + i);
    return -1;
}

// Only the big-endian mark FE FF counts.
bool hasBom(std::string_view s) {
    return s.size() >= 2 && (unsigned char)s[0] == 0xFE && (unsigned char)s[1] == 0xFF;
}

} // namespace

// Each is a single lookup in the shared permutation, forward for one direction and inverse for the
// other.
unsigned char windows1252ToPdfDoc(unsigned char c) { return permutation().forward[c]; }
unsigned char pdfDocToWindows1252(unsigned char c) { return permutation().inverse[c]; }

// Input that is not valid UTF-8 comes back unchanged, taken to be Windows-1252 already. The result
// is empty (no value) as soon as one character has no Windows-1252 byte.
std::optional<std::string> toWindows1252(std::string_view utf8) {
    const auto cps = decodeUtf8(utf8);
    if (!cps)
        return std::string(utf8);
    std::string out;
    out.reserve(cps->size());
    for (char32_t cp : *cps) {
        const int b = cp1252Byte(cp);
        if (b < 0)
            return std::nullopt;
        out += char(b);
    }
    return out;
}

// Like toWindows1252, but a character with no byte becomes '?', so a string is always returned.
std::string toWindows1252Lossy(std::string_view utf8) {
    const auto cps = decodeUtf8(utf8);
    if (!cps)
        return std::string(utf8);
    std::string out;
    for (char32_t cp : *cps) {
        const int b = cp1252Byte(cp);
        out += b < 0 ? '?' : char(b);
    }
    return out;
}

namespace {
// Text as code points; text that is not valid UTF-8 is read as Windows-1252.
std::vector<char32_t> codePointsOf(std::string_view text) {
    // windows1252ToUtf8 writes only code points below U+10000 that are not surrogates, so the
    // second decode always succeeds and the dereference holds.
    if (auto cps = decodeUtf8(text))
        return *cps;
    return *decodeUtf8(windows1252ToUtf8(text));
}
} // namespace

// Empty input gives an empty string. The result is empty (no value) as soon as one character has
// no PDFDocEncoding byte.
std::optional<std::string> toPdfDocEncoding(std::string_view utf8) {
    std::string out;
    for (char32_t cp : codePointsOf(utf8)) {
        const int b = pdfDocByte(cp);
        if (b < 0)
            return std::nullopt;
        out += char(b);
    }
    return out;
}

namespace {
// Same encoding as appendUtf8, returning one character's bytes so that a single character can be
// given to SASLprep.
std::string utf8Of(char32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | cp >> 6);
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | cp >> 12);
        out += char(0x80 | (cp >> 6 & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | cp >> 18);
        out += char(0x80 | (cp >> 12 & 0x3F));
        out += char(0x80 | (cp >> 6 & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
    return out;
}
} // namespace

// Characters are checked in order, and the first failure is reported by its 1-based place; an
// empty result means the password is acceptable. Example without SASLprep: for a, U+0001, b the
// message is "character 2 is a control character, which PDF passwords cannot hold", followed by
// the hint about allowed characters.
std::string pdfPasswordProblem(std::string_view utf8, bool saslPrep) {
    // The character is named by its place only: a message may be seen or kept where the
    // password must not be, even in part.
    int place = 0;
    for (char32_t cp : codePointsOf(utf8)) {
        ++place;
        // With SASLprep, each character is checked alone by preparing just its UTF-8 bytes;
        // otherwise it must have a PDFDocEncoding byte.
        if (saslPrep ? saslPrepPassword(utf8Of(cp)).has_value() : pdfDocByte(cp) >= 0)
            continue;
        // kind names only characters a user cannot see; any other failing character gets the
        // general message.
        std::string kind;
        if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0))
            kind = "a control character";
        else if (cp == 0xA0)
            kind = "a no-break space";
        else if (cp == 0xAD)
            kind = "a soft hyphen";
        const std::string character = "character " + std::to_string(place);
        const std::string allowed =
            saslPrep ? "" : " (they take Latin letters, digits and common signs)";
        if (kind.empty())
            return character + " is not one PDF passwords can hold" + allowed;
        return character + " is " + kind + ", which PDF passwords cannot hold" + allowed;
    }
    // Each character on its own passes; the whole can still fail SASLprep's rule for text
    // written right to left.
    if (saslPrep && !saslPrepPassword(utf8))
        return "it mixes letters written right to left with others in a way PDF passwords "
               "cannot hold";
    return {};
}

// Bytes 0x80..0x9F go through the table, and every other byte becomes the code point of the same
// value, so the result is always valid UTF-8.
std::string windows1252ToUtf8(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes)
        appendUtf8(out, (c >= 0x80 && c <= 0x9F) ? kCp1252High[c - 0x80] : char32_t(c));
    return out;
}

// Text that already starts with the FE FF mark is taken as finished and returned unchanged.
std::string toPdfText(std::string_view utf8) {
    if (hasBom(utf8))
        return std::string(utf8);
    // Windows-1252 first, then each byte is mapped to PDFDocEncoding, giving one byte per
    // character.
    if (auto cp = toWindows1252(utf8)) {
        for (char& c : *cp)
            c = char(windows1252ToPdfDoc((unsigned char)c));
        return *cp;
    }
    // Windows-1252 cannot hold it: UTF-16BE with its byte-order mark.
    std::string out = "\xFE\xFF";
    // toWindows1252 returns invalid UTF-8 unchanged, so reaching this point means the input
    // decoded and this decode succeeds.
    const auto cps = decodeUtf8(utf8);
    for (char32_t cp : *cps) {
        auto unit = [&](uint16_t u) {
            out += char(u >> 8);
            out += char(u & 0xFF);
        };
        // Characters past U+FFFF become a surrogate pair: U+1F600 minus 0x10000 is 0xF600, giving
        // the units D83D and then DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            unit(uint16_t(0xD800 + (cp >> 10)));
            unit(uint16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            unit(uint16_t(cp));
        }
    }
    return out;
}

// Without the mark, bytes are mapped back to Windows-1252 and then converted to UTF-8.
std::string fromPdfText(std::string_view bytes) {
    if (!hasBom(bytes)) {
        std::string cp;
        for (unsigned char c : bytes)
            cp += char(pdfDocToWindows1252(c));
        return windows1252ToUtf8(cp);
    }
    std::string out;
    // Units are read big-endian starting after the mark, and a lone last byte is ignored. A high
    // surrogate joins the next unit only when that unit is a low surrogate, and i then steps past
    // both.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
        char32_t u = char32_t((unsigned char)bytes[i] << 8 | (unsigned char)bytes[i + 1]);
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size()) {
            const char32_t lo = char32_t((unsigned char)bytes[i + 2] << 8 |
                                         (unsigned char)bytes[i + 3]);
            if (lo >= 0xDC00 && lo < 0xE000) {
                u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
                i += 2;
            }
        }
        appendUtf8(out, u);
    }
    return out;
}

std::optional<std::string> saslPrepPassword(std::string_view utf8) {
    // Invalid UTF-8 is read as Windows-1252. An embedded NUL is refused because c_str() would end
    // the text there.
    const std::string in = decodeUtf8(utf8) ? std::string(utf8) : windows1252ToUtf8(utf8);
    if (in.find('\0') != std::string::npos)
        return std::nullopt;
    char* out = nullptr;
    // stringprep_profile allocates the prepared text, which is freed with std::free once copied;
    // any failure returns no value.
    if (stringprep_profile(in.c_str(), &out, "SASLprep", Stringprep_profile_flags(0)) !=
        STRINGPREP_OK)
        return std::nullopt;
    std::string prepared(out);
    std::free(out);
    if (prepared.size() > 127)
        prepared.resize(127);
    return prepared;
}

} // namespace qbx::pdf
