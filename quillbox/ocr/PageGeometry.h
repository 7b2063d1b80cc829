#pragma once

// Which way up a page is, and how far it is turned from straight, both judged on its one-bit
// twin; and the twin made straight again.
//
// Orientation: Leptonica counts the ascenders and descenders of the letters (they tell up from
// down, and, turned a quarter, left from right). When that count is not clear enough, Tesseract's
// script-and-orientation model (the "osd" data) judges the page instead. A page is called turned
// only when one of them is sure; a page with too little text (a photo, a few words) is not.
//
// Skew: Leptonica sweeps a range of angles for the one at which the page's rows of ink line up
// best, on the picture reduced two and four times; a few milliseconds a page.

#include "quillbox/imaging/Image.h"

namespace qbx::ocr {

struct Orientation {
    // How far the page's text is turned from upright, clockwise, in degrees: 0, 90, 180 or 270.
    // RotatePage(index, (360 - turned) % 360) puts it upright. 0 also when not sure.
    int turned = 0;
    bool sure = false; // false: too little text, or no clear answer; nothing is to be turned
    // What decided: "leptonica", "tesseract"; empty when neither was sure.
    const char* judge = "";
};

// From these many characters' worth of ascenders and descenders on Leptonica counts, and from this
// confidence on (its own scale), its answer is taken when the other axis's confidence is at most
// 1/kOrientMinRatio of it. Pages of text judged upright show about 20 on their axis and 8 on the
// other; photos without text stay under 5 on both.
inline constexpr int kOrientMinCount = 40;
inline constexpr double kOrientMinConfidence = 8.0;
inline constexpr double kOrientMinRatio = 1.5;
// Tesseract's orientation confidence from which its answer is taken when Leptonica is not sure.
inline constexpr double kOsdMinConfidence = 6.0;

// The orientation of a one-bit page (Bits1; the darker palette entry is ink). Throws
// imaging::ImageError for another format. Safe on several threads at once (each call has its
// own engine for the fallback).
Orientation checkOrientation(const imaging::Image& bilevel);

// Tesseract's judgement alone, as checkOrientation falls back to it: not sure without the
// orientation data.
Orientation osdOrientation(const imaging::Image& bilevel);

// Whether Tesseract's orientation data (osd.traineddata) is installed: without it the fallback
// is skipped and only Leptonica's sure answers turn pages.
bool orientationDataInstalled();

struct Skew {
    // Degrees to turn the page clockwise to make its lines level; positive when its content
    // runs uphill to the right. 0 when no angle was found.
    double degrees = 0;
    bool found = false; // false: too little text or no clear angle
};

// Angles up to this are searched for; a page turned further is not skewed but turned.
inline constexpr double kSkewRange = 7.0;
// Below this a page counts as straight: turning it would change nothing that shows.
inline constexpr double kSkewMin = 0.1;

// The skew of a one-bit page (Bits1; the darker palette entry is ink). Throws
// imaging::ImageError for another format.
Skew measureSkew(const imaging::Image& bilevel);

// The one-bit page turned clockwise by `degrees` about its middle, at the same size and
// resolution, with white brought in at the corners (palette {black, white}). Throws
// imaging::ImageError for another format.
imaging::Image straighten(const imaging::Image& bilevel, double degrees);

} // namespace qbx::ocr
