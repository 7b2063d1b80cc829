#include "quillbox/pdfwriter/GlyphlessFont.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace qbx::pdf {
namespace {

// Big-endian writers: the sfnt format is big-endian throughout.
void u16(std::string& out, uint32_t v) {
    out += char((v >> 8) & 0xFF);
    out += char(v & 0xFF);
}
void u32(std::string& out, uint32_t v) {
    u16(out, v >> 16);
    u16(out, v & 0xFFFF);
}
void s16(std::string& out, int v) {
    u16(out, uint32_t(uint16_t(int16_t(v))));
}

uint32_t checksum(const std::string& table) {
    uint32_t sum = 0;
    for (size_t i = 0; i < table.size(); i += 4) {
        uint32_t word = 0;
        for (size_t k = 0; k < 4; ++k)
            word = (word << 8) | (i + k < table.size() ? uint8_t(table[i + k]) : 0);
        sum += word;
    }
    return sum;
}

std::string headTable() {
    std::string t;
    u32(t, 0x00010000); // version
    u32(t, 0x00010000); // fontRevision
    u32(t, 0);          // checkSumAdjustment, filled in last
    u32(t, 0x5F0F3CF5); // magicNumber
    u16(t, 0x000B);     // flags: baseline at y=0, lsb at x=0, integer scaling
    u16(t, kGlyphlessUnitsPerEm);
    u32(t, 0), u32(t, 0); // created (fixed, so the bytes never change)
    u32(t, 0), u32(t, 0); // modified
    s16(t, 0), s16(t, kGlyphlessDescent), s16(t, kGlyphlessAdvance), s16(t, kGlyphlessAscent);
    u16(t, 0); // macStyle
    u16(t, 3); // lowestRecPPEM
    s16(t, 2); // fontDirectionHint
    s16(t, 0); // indexToLocFormat: short offsets
    s16(t, 0); // glyphDataFormat
    return t;
}

std::string hheaTable() {
    std::string t;
    u32(t, 0x00010000);
    s16(t, kGlyphlessAscent), s16(t, kGlyphlessDescent), s16(t, 0); // ascender, descender, gap
    u16(t, kGlyphlessAdvance);                                     // advanceWidthMax
    s16(t, 0), s16(t, 0), s16(t, 0); // minLeftSideBearing, minRightSideBearing, xMaxExtent
    s16(t, 1), s16(t, 0), s16(t, 0); // caretSlopeRise, caretSlopeRun, caretOffset
    for (int i = 0; i < 4; ++i)
        s16(t, 0);
    s16(t, 0); // metricDataFormat
    u16(t, 2); // numberOfHMetrics
    return t;
}

std::string maxpTable() {
    std::string t;
    u32(t, 0x00010000);
    u16(t, 2); // numGlyphs: .notdef and the one blank glyph every code maps to
    for (int i = 0; i < 4; ++i)
        u16(t, 0); // points and contours, simple and composite
    u16(t, 2);     // maxZones
    for (int i = 0; i < 8; ++i)
        u16(t, 0);
    return t;
}

std::string cmapTable() {
    // One format-4 subtable holding only the closing segment: the PDF maps codes to glyphs
    // itself (CIDToGIDMap), but readers expect a cmap to be there.
    std::string t;
    u16(t, 0), u16(t, 1);            // version, numTables
    u16(t, 3), u16(t, 1), u32(t, 12); // Windows, Unicode BMP, offset
    u16(t, 4), u16(t, 24), u16(t, 0); // format, length, language
    u16(t, 2), u16(t, 2), u16(t, 0), u16(t, 0); // segCountX2, searchRange, entrySelector, shift
    u16(t, 0xFFFF), u16(t, 0), u16(t, 0xFFFF);  // endCode, reservedPad, startCode
    u16(t, 1), u16(t, 0);                       // idDelta, idRangeOffset
    return t;
}

std::string nameTable() {
    const std::string name = kGlyphlessName;
    std::string utf16;
    for (char c : name)
        u16(utf16, uint8_t(c));
    std::string t;
    const uint16_t ids[] = {1, 2, 4, 6};
    const std::string regular("\0R\0e\0g\0u\0l\0a\0r", 14);
    u16(t, 0), u16(t, 4), u16(t, 6 + 4 * 12); // format, count, stringOffset
    std::string strings;
    for (uint16_t id : ids) {
        const std::string& s = id == 2 ? regular : utf16;
        u16(t, 3), u16(t, 1), u16(t, 0x409), u16(t, id);
        u16(t, uint32_t(s.size())), u16(t, uint32_t(strings.size()));
        strings += s;
    }
    return t + strings;
}

std::string postTable() {
    std::string t;
    u32(t, 0x00030000); // version 3: no glyph names
    u32(t, 0);          // italicAngle
    s16(t, -100), s16(t, 50);
    u32(t, 1);                      // isFixedPitch
    u32(t, 0), u32(t, 0), u32(t, 0), u32(t, 0);
    return t;
}

} // namespace

std::string glyphlessTrueType() {
    std::string hmtx;
    for (int g = 0; g < 2; ++g)
        u16(hmtx, kGlyphlessAdvance), s16(hmtx, 0);
    std::string loca;
    for (int g = 0; g <= 2; ++g)
        u16(loca, 0); // every glyph empty
    // Tables in tag order, as the directory must list them.
    std::vector<std::pair<std::string, std::string>> tables = {
        {"cmap", cmapTable()}, {"glyf", std::string()}, {"head", headTable()},
        {"hhea", hheaTable()}, {"hmtx", hmtx},          {"loca", loca},
        {"maxp", maxpTable()}, {"name", nameTable()},   {"post", postTable()},
    };
    const uint32_t count = uint32_t(tables.size());
    uint32_t power = 1, log2 = 0;
    while (power * 2 <= count)
        power *= 2, ++log2;
    std::string font;
    u32(font, 0x00010000);
    u16(font, count), u16(font, power * 16), u16(font, log2), u16(font, count * 16 - power * 16);
    uint32_t offset = 12 + 16 * count;
    size_t headAt = 0;
    std::string body;
    for (auto& [tag, data] : tables) {
        font += tag;
        u32(font, checksum(data));
        u32(font, offset);
        u32(font, uint32_t(data.size()));
        if (tag == "head")
            headAt = offset;
        body += data;
        body.append((4 - data.size() % 4) % 4, '\0');
        offset = uint32_t(12 + 16 * count + body.size());
    }
    font += body;
    const uint32_t adjust = 0xB1B0AFBAu - checksum(font);
    for (int k = 0; k < 4; ++k)
        font[headAt + 8 + size_t(k)] = char((adjust >> (24 - 8 * k)) & 0xFF);
    return font;
}

} // namespace qbx::pdf
