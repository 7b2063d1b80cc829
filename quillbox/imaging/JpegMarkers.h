#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace qbx::imaging {

// What the markers before the first scan of a JPEG byte stream say, read without decoding.
struct JpegMarkers {
    int width = 0;
    int height = 0;
    int precision = 0; // bits per sample
    int components = 0;
    std::uint8_t sof = 0; // the frame marker's second byte (0xC0 baseline, 0xC2 progressive ...)
    std::uint8_t componentIds[4] = {};
    bool jfif = false; // a JFIF APP0 segment
    int jfifUnits = 0; // its density: 0 aspect only, 1 dots per inch, 2 per centimetre
    int jfifX = 0, jfifY = 0;
    bool adobe = false;        // an Adobe APP14 segment
    int adobeTransform = -1;   // its colour transform (0 none, 1 YCbCr, 2 YCCK)
    std::size_t sosOffset = 0; // where the first SOS marker starts
};

// Reads the markers from SOI up to the first SOS. Nullopt when the bytes do not start with SOI,
// a segment runs past the end, or no frame header (SOF) comes before the scan.
std::optional<JpegMarkers> readJpegMarkers(const std::vector<std::uint8_t>& jpeg);

// Gives the stream the density `dpiX` x `dpiY` (dots per inch) by changing only the density
// bytes of its JFIF APP0 segment, or by inserting one right after SOI when it has none; the
// rest of the stream, the scans above all, stays as it is. Nothing changes when the recorded
// density already rounds to these values. False (the bytes untouched) when the stream cannot
// take it: not a JPEG, a density out of 1..65535, or a three-component stream whose colours a
// reader would take for YCbCr once it had a JFIF segment (an Adobe RGB one).
bool setJfifDensity(std::vector<std::uint8_t>& jpeg, int dpiX, int dpiY);

} // namespace qbx::imaging
