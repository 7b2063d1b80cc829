#pragma once

// One Tesseract engine: reads the words of a page image. Not thread-safe: one engine per
// thread (ReadPages keeps one per worker).

#include "quillbox/common/Error.h"

#include <memory>
#include <string>
#include <vector>

namespace qbx::ocr {

// A recognised word in the image's pixels, origin top-left.
struct Word {
    std::string text; // UTF-8
    int left = 0, top = 0, right = 0, bottom = 0; // the word's box; right and bottom exclusive
    double baseline = 0; // row of the line's baseline under the word's centre
    // How far the line's ink reaches above and below the baseline, so that all words of a
    // line share one band.
    double ascent = 0, descent = 0;
};

struct PageText {
    int width = 0, height = 0; // of the image read, pixels
    std::vector<Word> words;   // in reading order
};

// Language data missing or unusable, or an image that cannot be read. The message is for the
// user.
class OcrError : public Error {
public:
    using Error::Error;
};

class OcrEngine {
public:
    // Loads the language data ("eng", "eng+deu"). Throws OcrError naming the Debian package
    // when it is not installed.
    explicit OcrEngine(const std::string& languages);
    ~OcrEngine();
    OcrEngine(const OcrEngine&) = delete;
    OcrEngine& operator=(const OcrEngine&) = delete;

    // Reads a JPEG or TIFF page file at the resolution stored in it (200 dpi when it holds
    // none). Throws OcrError when the file cannot be decoded.
    PageText read(const std::string& imageFile);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace qbx::ocr
