/*
 * Builds the text forms of PDF objects and manages dictionary entries, which keep insertion order.
 * appendObject dispatches on kind() and recurses through appendArray and appendDictionary, all
 * appending into one shared output string. Numbers go through formatNumber with the caller's
 * precision, and names and strings go through their escaping helpers. Dictionaries and arrays look
 * only at what the nested call appended, found from its start offset, to decide whether to add a
 * line feed or a space.
 */
#include "quillbox/pdfwriter/PdfObjects.h"

#include <charconv>
#include <cmath>

namespace qbx::pdf {

// Linear scan in entry order that returns the first match's value, or null when the key is absent.
// A stored null value and a missing key therefore look the same.
TPDFObject* TPDFDictionary::get(std::string_view key) const {
    for (const auto& [k, v] : entries)
        if (k == key)
            return v;
    return nullptr;
}

// An existing key gets its new value where it stands, so it keeps its place; a new key is appended
// at the end. As long as entries are added only through set, each key appears at most once.
void TPDFDictionary::set(std::string_view key, TPDFObject* value) {
    for (auto& [k, v] : entries)
        if (k == key) {
            v = value;
            return;
        }
    entries.emplace_back(std::string(key), value);
}

// Erases only the first entry with this key. When the key is absent it returns false and changes
// nothing.
bool TPDFDictionary::remove(std::string_view key) {
    for (auto it = entries.begin(); it != entries.end(); ++it)
        if (it->first == key) {
            entries.erase(it);
            return true;
        }
    return false;
}

// Each value becomes its own numeric object owned by this store; an empty list gives an empty
// array.
TPDFArray* TPDFStructure::newNumberArray(std::initializer_list<double> values) {
    TPDFArray* a = newArray();
    for (double v : values)
        a->items.push_back(newNumeric(v));
    return a;
}

// Values that are not finite, are zero, or have a magnitude below 0.00001 or of at least 1e15
// print as "0". Otherwise the absolute value's 15 significant digits are placed around the decimal
// point by the exponent, the fraction is cut and its trailing zeros stripped, and the sign is
// added last. Example at precision 4: -3.14159265 gives digits 314159265000000 with exponent 0, so
// intPart 3, fraction 1415, result -3.1415.
std::string formatNumber(double value, int precision) {
    // 15 significant digits, then cut (not rounded) after `precision` decimals.
    if (!std::isfinite(value) || value == 0.0 || std::fabs(value) < 0.00001 ||
        std::fabs(value) >= 1e15)
        return "0";
    char sci[64];
    auto res = std::to_chars(sci, sci + sizeof sci, std::fabs(value),
                             std::chars_format::scientific, 14);
    std::string_view s(sci, size_t(res.ptr - sci)); // d.dddddddddddddde[+-]XX
    const size_t ePos = s.find('e');
    std::string digits;
    digits += s[0];
    // Skips the decimal point at index 1, leaving the 15 significant digits in one run.
    digits.append(s.substr(2, ePos - 2));
    int exponent = 0;
    // std::from_chars does not accept a leading '+', so that sign is skipped; a '-' is kept and
    // parsed.
    std::from_chars(s.data() + ePos + (s[ePos + 1] == '+' ? 2 : 1), s.data() + s.size(), exponent);
    if (exponent >= 15)
        return "0"; // rounding to 15 digits reached 1e15
    std::string intPart, frac;
    if (exponent >= 0) {
        intPart = digits.substr(0, size_t(exponent) + 1);
        frac = digits.substr(size_t(exponent) + 1);
    } else {
        // With a negative exponent the digits come after -exponent-1 zeros. For 0.0005 (exponent
        // -4) the fraction is 000 followed by the digits, which is cut to 0005 at precision 4.
        intPart = "0";
        frac = std::string(size_t(-exponent - 1), '0') + digits;
    }
    if (frac.size() > size_t(precision))
        frac.resize(size_t(precision));
    while (!frac.empty() && frac.back() == '0')
        frac.pop_back();
    // A value too small for the precision ends here. For 0.00004 at precision 4 the fraction 0000
    // is emptied by stripping, so a tiny negative value gives 0, never -0.
    if (intPart == "0" && frac.empty())
        return "0";
    std::string out;
    if (value < 0)
        out += '-';
    out += intPart;
    if (!frac.empty()) {
        out += '.';
        out += frac;
    }
    return out;
}

namespace {
// Upper-case hex digits shared by name escapes and hex strings.
constexpr char kHex[] = "0123456789ABCDEF";

// True for bytes that must be written as # and two hex digits: space, control and non-ASCII bytes,
// the delimiter characters, and '#' itself so that escapes stay unambiguous.
bool nameNeedsEscape(unsigned char c) {
    if (c <= 32 || c >= 127)
        return true;
    switch (c) {
    case '#': case '%': case '(': case ')': case '/': case '<': case '>':
    case '[': case ']': case '{': case '}':
        return true;
    default:
        return false;
    }
}

// True only when something was appended after from and it ends in a line feed; a line feed written
// before from does not count.
bool endsWithLf(const std::string& s, size_t from) { return s.size() > from && s.back() == '\n'; }
} // namespace

// Writes the slash, then each byte either as is or as # and two hex digits; the name A B becomes
// /A#20B.
void appendName(std::string& out, std::string_view name) {
    out += '/';
    for (unsigned char c : name) {
        if (nameNeedsEscape(c)) {
            out += '#';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += char(c);
        }
    }
}

// Backslash-escapes the five control characters that have short escapes, both parentheses and the
// backslash. Every other byte is copied unchanged, including other controls and non-ASCII bytes.
void appendLiteralString(std::string& out, std::string_view bytes) {
    out += '(';
    for (char c : bytes) {
        switch (c) {
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        case '(': out += "\\("; break;
        case ')': out += "\\)"; break;
        case '\\': out += "\\\\"; break;
        default: out += c;
        }
    }
    out += ')';
}

// Writes two upper-case hex digits per byte, high nibble first; empty input gives <>.
void appendHexString(std::string& out, std::string_view bytes) {
    out += '<';
    for (unsigned char c : bytes) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    out += '>';
}

namespace {
// Each entry goes on its own line. start marks where the value's text begins, so a value that
// already ends with a line feed, such as a nested dictionary, does not get a second one.
void appendDictionary(std::string& out, const TPDFDictionary* d, int precision) {
    out += "<<\n";
    for (const auto& [key, value] : d->entries) {
        appendName(out, key);
        out += ' ';
        const size_t start = out.size();
        appendObject(out, value, precision);
        if (!endsWithLf(out, start))
            out += '\n';
    }
    out += ">>\n";
}

void appendArray(std::string& out, const TPDFArray* a, int precision) {
    // Break the line once more than 80 characters stand since the array began or since the
    // last break we made, so long "Kids" arrays stay readable.
    size_t lineStart = out.size();
    out += "[ ";
    for (const TPDFObject* item : a->items) {
        const size_t start = out.size();
        appendObject(out, item, precision);
        if (!endsWithLf(out, start))
            out += ' ';
        // The distance is measured from lineStart, which at first points before the opening
        // bracket, so the bracket and the separators count toward the 80. An item ending in a line
        // feed does not reset lineStart.
        if (out.size() - lineStart > 80) {
            out += '\n';
            lineStart = out.size();
        }
    }
    out += ']';
}
} // namespace

void appendStreamHead(std::string& out, const TPDFStream* s, int precision) {
    appendDictionary(out, s->dict, precision);
    out += "stream\n";
}

// A null pointer prints as null, the same as a TPDFNull object.
void appendObject(std::string& out, const TPDFObject* obj, int precision) {
    if (!obj) {
        out += "null";
        return;
    }
    switch (obj->kind()) {
    case ObjKind::Null:
        out += "null";
        break;
    case ObjKind::Boolean:
        out += static_cast<const TPDFBoolean*>(obj)->value ? "true" : "false";
        break;
    case ObjKind::Numeric:
        out += formatNumber(static_cast<const TPDFNumeric*>(obj)->value, precision);
        break;
    case ObjKind::Name:
        appendName(out, static_cast<const TPDFName*>(obj)->value);
        break;
    case ObjKind::String: {
        const auto* s = static_cast<const TPDFString*>(obj);
        if (s->hex)
            appendHexString(out, s->value);
        else
            appendLiteralString(out, s->value);
        break;
    }
    case ObjKind::Array:
        appendArray(out, static_cast<const TPDFArray*>(obj), precision);
        break;
    case ObjKind::Dictionary:
        appendDictionary(out, static_cast<const TPDFDictionary*>(obj), precision);
        break;
    case ObjKind::Stream: {
        const auto* s = static_cast<const TPDFStream*>(obj);
        appendStreamHead(out, s, precision);
        // External data is not read here, so the text then holds only the head and endstream. The
        // line feed before endstream follows the data directly, whatever the data ends with.
        if (!s->external)
            out += s->data;
        out += "\nendstream";
        break;
    }
    case ObjKind::IndRef: {
        const auto* r = static_cast<const TPDFIndRef*>(obj);
        // Written as the number, the generation and R, for example 12 0 R.
        out += std::to_string(r->number);
        out += ' ';
        out += std::to_string(r->generation);
        out += " R";
        break;
    }
    }
}

// Renders one object into a fresh string.
std::string objectText(const TPDFObject* obj, int precision) {
    std::string s;
    appendObject(s, obj, precision);
    return s;
}

} // namespace qbx::pdf
