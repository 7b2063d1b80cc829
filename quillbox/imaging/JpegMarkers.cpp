/*
 * Parses the segments of a JPEG byte stream from SOI to the first SOS without decoding it, and
 * edits its JFIF density in place. readJpegMarkers walks the length-prefixed segments and records
 * what the JFIF APP0, Adobe APP14 and frame header say. setJfifDensity uses that record to decide
 * between three outcomes: leave the bytes alone, overwrite the density fields of the existing JFIF
 * segment (found again by jfifUnitsAt), or insert a new segment right after SOI.
 */
#include "quillbox/imaging/JpegMarkers.h"

#include <cmath>
#include <cstring>

namespace qbx::imaging {

namespace {

// Segment lengths and densities are stored big-endian, high byte first.
int be16(const std::uint8_t* p) {
    return (p[0] << 8) | p[1];
}

void putBe16(std::uint8_t* p, int v) {
    p[0] = std::uint8_t(v >> 8);
    p[1] = std::uint8_t(v & 0xff);
}

bool isFrameMarker(std::uint8_t m) {
    // SOF0..SOF15 without DHT (C4), JPG (C8) and DAC (CC).
    return m >= 0xc0 && m <= 0xcf && m != 0xc4 && m != 0xc8 && m != 0xcc;
}

// Where the JFIF APP0 segment's units byte lies, 0 when there is none.
std::size_t jfifUnitsAt(const std::vector<std::uint8_t>& jpeg, const JpegMarkers& m) {
    // The segment is searched for again because JpegMarkers keeps the JFIF values but not where
    // they lie.
    if (!m.jfif)
        return 0;
    std::size_t at = 2;
    while (at + 4 <= m.sosOffset) {
        const std::uint8_t marker = jpeg[at + 1];
        const int length = be16(&jpeg[at + 2]);
        // The 16 here counts the length field itself, the same size as readJpegMarkers' 14-byte
        // body check.
        if (marker == 0xe0 && length >= 16 && std::memcmp(&jpeg[at + 4], "JFIF\0", 5) == 0)
            return at + 11;
        at += 2 + std::size_t(length);
    }
    return 0;
}

int roundedDpi(int units, int density) {
    if (units == 1)
        return density;
    // For example, 118 dots per centimetre gives 118 × 2.54 = 299.72, which rounds to 300.
    if (units == 2)
        return int(std::lround(density * 2.54));
    // Units 0 (aspect ratio only) or any unknown unit counts as no density.
    return 0;
}

} // namespace

std::optional<JpegMarkers> readJpegMarkers(const std::vector<std::uint8_t>& jpeg) {
    if (jpeg.size() < 4 || jpeg[0] != 0xff || jpeg[1] != 0xd8)
        return std::nullopt;
    JpegMarkers m;
    bool frame = false;
    std::size_t at = 2;
    for (;;) {
        if (at + 2 > jpeg.size() || jpeg[at] != 0xff)
            return std::nullopt;
        const std::uint8_t marker = jpeg[at + 1];
        // Any number of 0xFF bytes may come before a marker. Stepping one byte leaves `at` on the
        // next 0xFF, which the check above accepts.
        if (marker == 0xff) { // fill byte
            ++at;
            continue;
        }
        if (marker == 0xda) {
            if (!frame)
                return std::nullopt;
            m.sosOffset = at;
            return m;
        }
        if (marker == 0xd8 || marker == 0xd9 || (marker >= 0xd0 && marker <= 0xd7) ||
            marker == 0x01)
            return std::nullopt; // no such marker belongs before the first scan
        if (at + 4 > jpeg.size())
            return std::nullopt;
        const int length = be16(&jpeg[at + 2]);
        // The length counts its own two bytes, so anything below 2 is malformed.
        if (length < 2 || at + 2 + std::size_t(length) > jpeg.size())
            return std::nullopt;
        const std::uint8_t* body = &jpeg[at + 4];
        const std::size_t size = std::size_t(length) - 2;
        // Only the first JFIF segment is recorded.
        if (marker == 0xe0 && size >= 14 && std::memcmp(body, "JFIF\0", 5) == 0 && !m.jfif) {
            m.jfif = true;
            m.jfifUnits = body[7];
            m.jfifX = be16(body + 8);
            m.jfifY = be16(body + 10);
        } else if (marker == 0xee && size >= 12 && std::memcmp(body, "Adobe", 5) == 0) {
            m.adobe = true;
            m.adobeTransform = body[11];
        } else if (isFrameMarker(marker)) {
            // A second frame header before the scan makes the stream unreadable.
            if (frame || size < 6)
                return std::nullopt;
            frame = true;
            m.sof = marker;
            m.precision = body[0];
            m.height = be16(body + 1);
            m.width = be16(body + 3);
            m.components = body[5];
            // Each component takes three bytes after the six-byte header. At most four IDs are
            // kept, because componentIds has four slots.
            if (size < 6 + 3 * std::size_t(m.components))
                return std::nullopt;
            for (int i = 0; i < m.components && i < 4; ++i)
                m.componentIds[i] = body[6 + 3 * i];
        }
        at += 2 + std::size_t(length);
    }
}

bool setJfifDensity(std::vector<std::uint8_t>& jpeg, int dpiX, int dpiY) {
    // Each density must fit the 16-bit field it is written to.
    if (dpiX < 1 || dpiY < 1 || dpiX > 65535 || dpiY > 65535)
        return false;
    const auto m = readJpegMarkers(jpeg);
    if (!m)
        return false;
    if (m->jfif) {
        // Comparing after rounding avoids a rewrite when, for example, 118 dots per centimetre is
        // asked for as 300 dpi.
        if (roundedDpi(m->jfifUnits, m->jfifX) == dpiX &&
            roundedDpi(m->jfifUnits, m->jfifY) == dpiY)
            return true;
        const std::size_t units = jfifUnitsAt(jpeg, *m);
        if (!units)
            return false;
        // The units byte becomes 1, so both values are then read as dots per inch.
        jpeg[units] = 1;
        putBe16(&jpeg[units + 1], dpiX);
        putBe16(&jpeg[units + 3], dpiY);
        return true;
    }
    // A JFIF segment tells a reader that three components are YCbCr: only where they are.
    if (m->components == 3) {
        const bool rgbIds =
            m->componentIds[0] == 'R' && m->componentIds[1] == 'G' && m->componentIds[2] == 'B';
        // An Adobe transform of 0, or, without an Adobe segment, component IDs R, G and B, marks
        // the three components as RGB. The stream is then left as it is.
        if (m->adobe ? m->adobeTransform == 0 : rgbIds)
            return false;
    }
    // 18 bytes: the marker, a length of 16, the identifier and header fields with units 1, then
    // the two densities at bytes 12 and 14. The last two bytes stay zero.
    std::uint8_t app0[18] = {0xff, 0xe0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 1};
    putBe16(app0 + 12, dpiX);
    putBe16(app0 + 14, dpiY);
    jpeg.insert(jpeg.begin() + 2, app0, app0 + sizeof app0);
    return true;
}

} // namespace qbx::imaging
