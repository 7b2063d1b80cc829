#pragma once

// The font of the invisible text layer: a TrueType font with two glyphs and no outlines, every
// glyph half an em wide, so a viewer can select and search text drawn with it but nothing shows
// whatever the render mode. Built here, byte for byte, from the OpenType table formats.

#include <string>

namespace qbx::pdf {

inline constexpr int kGlyphlessUnitsPerEm = 1000;
inline constexpr int kGlyphlessAdvance = 500;  // every glyph, in font units
inline constexpr int kGlyphlessAscent = 800;   // above the baseline, font units
inline constexpr int kGlyphlessDescent = -200; // below it
inline constexpr const char* kGlyphlessName = "QuillboxGlyphless";

// The whole font file (sfnt version 1.0 with the cmap, glyf, head, hhea, hmtx, loca, maxp,
// name and post tables), checksums and head.checkSumAdjustment filled in.
std::string glyphlessTrueType();

} // namespace qbx::pdf
