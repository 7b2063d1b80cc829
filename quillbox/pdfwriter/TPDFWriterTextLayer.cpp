// The invisible text layer: a glyph-less composite font (Type0 over a CIDFontType2, Identity-H)
// and the words drawn with it in render mode 3.
#include "quillbox/pdfwriter/GlyphlessFont.h"
#include "quillbox/pdfwriter/PdfStreamIo.h"
#include "quillbox/pdfwriter/TPDFWriter.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace qbx::pdf {
namespace {

// Code points of UTF-8 text; a byte that does not start a valid sequence becomes U+FFFD.
std::u32string decodeUtf8(const std::string& text) {
    std::u32string out;
    for (size_t i = 0; i < text.size();) {
        const auto b = uint8_t(text[i]);
        // A lead byte 110xxxxx takes one continuation byte, 1110xxxx two and 11110xxx three. A
        // stray continuation byte or a byte of 0xF8 and above gives -1, which fails the check
        // below.
        const int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        char32_t c = extra == 0 ? b : extra == 1 ? b & 0x1F : extra == 2 ? b & 0x0F : b & 0x07;
        // The whole sequence must lie inside the text, so a two-byte lead as the last byte fails
        // here and becomes one U+FFFD.
        bool ok = extra >= 0 && i + size_t(extra) < text.size();
        for (int k = 1; ok && k <= extra; ++k) {
            const auto t = uint8_t(text[i + size_t(k)]);
            ok = (t & 0xC0) == 0x80;
            c = (c << 6) | (t & 0x3F);
        }
        static constexpr char32_t least[] = {0, 0x80, 0x800, 0x10000};
        // Overlong forms are rejected here, as are values above U+10FFFF and surrogates. For
        // example, C0 80 gives 0, which is below 0x80. Only the lead byte is skipped, so the bytes
        // after it are decoded afresh.
        if (!ok || c < least[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out += U'\uFFFD';
            ++i;
            continue;
        }
        out += c;
        i += size_t(extra) + 1;
    }
    return out;
}

// Four uppercase hex digits of the low 16 bits of v; higher bits are dropped. For example, 0xD83D
// gives "D83D".
std::string hex4(uint32_t v) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string s(4, '0');
    for (int k = 3; k >= 0; --k, v >>= 4)
        s[size_t(k)] = digits[v & 0xF];
    return s;
}

// Codes for characters beyond the Basic Multilingual Plane: the surrogate range, which no
// character of the plane uses, so every other code can stand for its own character.
constexpr uint16_t kFirstExtraCode = 0xD800;
constexpr uint16_t kLastExtraCode = 0xDFFF;

} // namespace

// Builds the font objects once per document and caches them in textLayerFont, so later calls
// return the same font.
TPDFFont& TPDFWriter::textLayerFont() {
    TPDFDocument& d = *doc_;
    if (d.textLayerFont)
        return *d.textLayerFont;
    TPDFStructure& s = d.structure;
    Deflater deflater;
    // A deflated stream whose Length is the compressed size. The font file's Length1 is set apart
    // to the uncompressed size.
    auto flateStream = [&](const std::string& data) {
        TPDFStream* st = s.newStream();
        st->data = deflater.deflate(data);
        st->dict->set("Length", s.newNumeric(double(st->data.size())));
        st->dict->set("Filter", s.newName("FlateDecode"));
        return st;
    };

    const std::string ttf = glyphlessTrueType();
    TPDFStream* file = flateStream(ttf);
    file->dict->set("Length1", s.newNumeric(double(ttf.size())));
    const uint32_t fileNumber = d.makeIndirect(file);

    TPDFDictionary* desc = s.newDictionary();
    desc->set("Type", s.newName("FontDescriptor"));
    desc->set("FontName", s.newName(kGlyphlessName));
    desc->set("Flags", s.newNumeric(4)); // symbolic
    desc->set("FontBBox", s.newNumberArray({0, double(kGlyphlessDescent),
                                            double(kGlyphlessAdvance),
                                            double(kGlyphlessAscent)}));
    desc->set("ItalicAngle", s.newNumeric(0));
    desc->set("Ascent", s.newNumeric(kGlyphlessAscent));
    desc->set("Descent", s.newNumeric(kGlyphlessDescent));
    desc->set("CapHeight", s.newNumeric(kGlyphlessAscent));
    desc->set("StemV", s.newNumeric(80));
    desc->set("FontFile2", d.ref(fileNumber));
    const uint32_t descNumber = d.makeIndirect(desc);

    // Every code shows glyph 1, the blank one.
    std::string gids;
    // The CIDToGIDMap holds two big-endian bytes per CID for all 65536 codes, 128 KiB before
    // deflating. CID 0 keeps glyph 0.
    gids.reserve(2 * 65536);
    for (int c = 0; c < 65536; ++c)
        gids += c == 0 ? std::string("\0\0", 2) : std::string("\0\1", 2);
    const uint32_t gidNumber = d.makeIndirect(flateStream(gids));

    TPDFDictionary* cid = s.newDictionary();
    cid->set("Type", s.newName("Font"));
    cid->set("Subtype", s.newName("CIDFontType2"));
    cid->set("BaseFont", s.newName(kGlyphlessName));
    TPDFDictionary* info = s.newDictionary();
    info->set("Registry", s.newString("Adobe"));
    info->set("Ordering", s.newString("Identity"));
    info->set("Supplement", s.newNumeric(0));
    cid->set("CIDSystemInfo", info);
    cid->set("FontDescriptor", d.ref(descNumber));
    // Every CID has the same width, kGlyphlessAdvance, which DrawTextLayer's horizontal scaling
    // relies on.
    cid->set("DW", s.newNumeric(kGlyphlessAdvance));
    cid->set("CIDToGIDMap", d.ref(gidNumber));
    const uint32_t cidNumber = d.makeIndirect(cid);

    // The ToUnicode stream is made indirect while still empty and filled at once with the extra
    // codes known so far.
    d.textLayerToUnicode = s.newStream();
    const uint32_t toUnicodeNumber = d.makeIndirect(d.textLayerToUnicode);
    updateTextLayerToUnicode();

    TPDFDictionary* f = s.newDictionary();
    f->set("Type", s.newName("Font"));
    f->set("Subtype", s.newName("Type0"));
    f->set("BaseFont", s.newName(kGlyphlessName));
    // Identity-H takes each two-byte code as the CID itself, matching the big-endian codes
    // DrawTextLayer writes.
    f->set("Encoding", s.newName("Identity-H"));
    TPDFArray* descendants = s.newArray();
    descendants->items.push_back(d.ref(cidNumber));
    f->set("DescendantFonts", descendants);
    f->set("ToUnicode", d.ref(toUnicodeNumber));

    d.textLayerFont = std::make_unique<TPDFFont>();
    d.textLayerFont->number = d.makeIndirect(f);
    // The resource name the Tf operator uses; DrawTextLayer adds it to the page's Font resources.
    d.textLayerFont->name = "vTKZF" + d.resourceTag();
    return *d.textLayerFont;
}

// A code point of the Basic Multilingual Plane is its own code. Each new character beyond it takes
// the next code from 0xD800, in order of first use, and the assignment is kept per document. A
// repeated character gets back its stored code.
uint16_t TPDFWriter::textLayerCode(char32_t c) {
    if (c <= 0xFFFF)
        return uint16_t(c);
    TPDFDocument& d = *doc_;
    if (auto it = d.textLayerExtraCodes.find(c); it != d.textLayerExtraCodes.end())
        return it->second;
    const size_t used = d.textLayerExtraCodes.size();
    // used counts the codes handed out so far. Once all 2048 codes from 0xD800 to 0xDFFF are
    // taken, used exceeds 0x7FF.
    if (used > size_t(kLastExtraCode - kFirstExtraCode))
        return 0xFFFD; // more rare characters than codes: the replacement character
    const auto code = uint16_t(kFirstExtraCode + used);
    d.textLayerExtraCodes.emplace(c, code);
    // The whole CMap is rebuilt on each new code, so its entries for extra codes stay complete.
    updateTextLayerToUnicode();
    return code;
}

void TPDFWriter::updateTextLayerToUnicode() {
    TPDFDocument& d = *doc_;
    std::string cmap = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                       "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> "
                       "def\n/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                       "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    // Each code stands for its own character, in ranges that stay within one high byte (as a
    // range must); the surrogate range is left to the characters beyond the plane.
    std::vector<uint32_t> blocks;
    // High bytes 0xD8 to 0xDF are left out, leaving 248 blocks of 256 codes.
    for (uint32_t high = 0; high < 256; ++high)
        if (high < (kFirstExtraCode >> 8) || high > (kLastExtraCode >> 8))
            blocks.push_back(high << 8);
    // At most 100 entries go in each section, so the 248 blocks give sections of 100, 100 and 48.
    for (size_t i = 0; i < blocks.size(); i += 100) {
        const size_t end = std::min(blocks.size(), i + 100);
        cmap += std::to_string(end - i) + " beginbfrange\n";
        for (size_t k = i; k < end; ++k)
            cmap += "<" + hex4(blocks[k]) + "> <" + hex4(blocks[k] | 0xFF) + "> <" +
                    hex4(blocks[k]) + ">\n";
        cmap += "endbfrange\n";
    }
    std::vector<std::pair<char32_t, uint16_t>> extra(d.textLayerExtraCodes.begin(),
                                                     d.textLayerExtraCodes.end());
    for (size_t i = 0; i < extra.size(); i += 100) {
        const size_t end = std::min(extra.size(), i + 100);
        cmap += std::to_string(end - i) + " beginbfchar\n";
        for (size_t k = i; k < end; ++k) {
            // A character beyond the plane maps to its UTF-16 surrogate pair. For U+1F600, v is
            // 0xF600, which gives D83D and DE00.
            const char32_t v = extra[k].first - 0x10000;
            cmap += "<" + hex4(extra[k].second) + "> <" + hex4(0xD800 + (v >> 10)) +
                    hex4(0xDC00 + (v & 0x3FF)) + ">\n";
        }
        cmap += "endbfchar\n";
    }
    cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    TPDFStream* st = d.textLayerToUnicode;
    st->data = deflateBytes(cmap);
    st->dict->set("Length", d.structure.newNumeric(double(st->data.size())));
    st->dict->set("Filter", d.structure.newName("FlateDecode"));
}

// Draws only on the page the last image was placed on, and returns false otherwise. It returns
// true even when no word yields text.
bool TPDFWriter::DrawTextLayer(const std::vector<TextLayerWord>& words) {
    TPDFDocument& d = *doc_;
    const ImagePlacement& p = d.placement;
    if (frozen() || !d.selectedPageDict || p.page != d.selectedPage || p.pixelsWide <= 0 ||
        p.pixelsHigh <= 0)
        return false;
    // PDF units per image pixel on each axis.
    const double sx = p.width / p.pixelsWide, sy = p.height / p.pixelsHigh;
    const double ascentShare = double(kGlyphlessAscent) / kGlyphlessUnitsPerEm;
    const double em = double(kGlyphlessAscent - kGlyphlessDescent) / kGlyphlessUnitsPerEm;
    const double advance = double(kGlyphlessAdvance) / kGlyphlessUnitsPerEm;

    std::string layer;
    std::string size, scale;
    for (const TextLayerWord& w : words) {
        std::string codes;
        size_t glyphs = 0;
        for (char32_t c : decodeUtf8(w.text)) {
            if (c < 0x20 || c == 0x7F)
                continue;
            const uint16_t code = textLayerCode(c);
            codes += char(code >> 8);
            codes += char(code & 0xFF);
            ++glyphs;
        }
        // The font's em box spans the line from its ascenders to its descenders, so a
        // reader's box for the word covers the printed letters.
        const double fontSize = (w.ascent + w.descent) * sy / em;
        const double width = (w.right - w.left) * sx;
        // Words with no drawable character, or with a size or width that is zero, negative, NaN or
        // infinite, are skipped. NaN fails the > 0 tests.
        if (glyphs == 0 || !(fontSize > 0) || !(width > 0) || !std::isfinite(fontSize + width))
            continue;
        // The word's band top is measured in pixels down from the image top and is flipped here
        // into PDF space, where y grows upward. The baseline lies ascentShare of the font size
        // below that top.
        const double bandTop = p.top - (w.baseline - w.ascent) * sy;
        const double baseline = bandTop - ascentShare * fontSize;
        const double x = p.left + w.left * sx;
        // The Tz percentage that makes glyphs × advance × size equal the word's width. For
        // example, 5 glyphs, advance 0.5 and size 10 give a natural width of 25, so a width of 50
        // needs 200.
        const double stretch = 100 * width / (double(glyphs) * advance * fontSize);

        // The font and its page resource are created only when the first drawable word appears.
        // The block opens with q, the placement's transform, BT and render mode 3, which draws the
        // text invisibly.
        if (layer.empty()) {
            const TPDFFont& font = textLayerFont();
            addResource("Font", font.name, font.number);
            layer = "q\n" + p.turn + "BT\n3 Tr\n";
        }
        // Tf and Tz are written only when their formatted value differs from the last one written,
        // so sizes that format alike are not repeated.
        const std::string newSize = formatNumber(fontSize);
        if (newSize != size) {
            size = newSize;
            appendName(layer, d.textLayerFont->name);
            layer += " " + size + " Tf\n";
        }
        const std::string newScale = formatNumber(stretch);
        if (newScale != scale) {
            scale = newScale;
            layer += scale + " Tz\n";
        }
        // Tm places each word absolutely, so no position carries over from the word before.
        layer += "1 0 0 1 " + formatNumber(x) + " " + formatNumber(baseline) + " Tm\n";
        appendHexString(layer, codes);
        layer += " Tj\n";
    }
    if (layer.empty())
        return true;
    // ET and Q close the text block and restore the graphics state saved by q.
    d.painter += layer + "ET\nQ\n";
    flushPainter();
    return true;
}

} // namespace qbx::pdf
