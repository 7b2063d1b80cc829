#include "quillbox/ocr/OcrEngine.h"

#include "quillbox/ocr/OcrLanguages.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace qbx::ocr {

struct OcrEngine::State {
    tesseract::TessBaseAPI api;
};

OcrEngine::OcrEngine(const std::string& languages) : state_(std::make_unique<State>()) {
    if (const std::string why = missingLanguageText(languages); !why.empty())
        throw OcrError(why, languages);
    // Tesseract writes its chatter (resolution guesses, "Detected N diacritics") to stderr
    // unless told otherwise; a page it cannot read shows in the result instead.
    const std::string folder = tessdataFolder();
    if (state_->api.Init(folder.c_str(), languages.c_str(), tesseract::OEM_DEFAULT) != 0)
        throw OcrError("The text-recognition (OCR) data for \"" + languages +
                           "\" cannot be loaded from " + folder + ".",
                       languages);
    state_->api.SetVariable("debug_file", "/dev/null");
    state_->api.SetPageSegMode(tesseract::PSM_AUTO);
}

OcrEngine::~OcrEngine() {
    state_->api.End();
}

namespace {

struct PixFree {
    void operator()(Pix* p) const { pixDestroy(&p); }
};

struct TextFree {
    void operator()(char* p) const { delete[] p; }
};

} // namespace

PageText OcrEngine::read(const std::string& imageFile) {
    std::unique_ptr<Pix, PixFree> pix(pixRead(imageFile.c_str()));
    if (!pix)
        throw OcrError("Cannot read the page image " + imageFile + " for text recognition.",
                       imageFile);
    tesseract::TessBaseAPI& api = state_->api;
    api.SetImage(pix.get());
    const int dpi = pixGetXRes(pix.get());
    api.SetSourceResolution(dpi >= 30 ? dpi : 200);
    PageText page;
    page.width = int(pixGetWidth(pix.get()));
    page.height = int(pixGetHeight(pix.get()));
    if (api.Recognize(nullptr) != 0) {
        api.Clear();
        throw OcrError("Text recognition failed on " + imageFile + ".", imageFile);
    }
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    const auto level = tesseract::RIL_WORD;
    if (it && !it->Empty(level)) {
        do {
            std::unique_ptr<char[], TextFree> text(it->GetUTF8Text(level));
            if (!text || text[0] == 0)
                continue;
            Word w;
            w.text = text.get();
            if (w.text.find_first_not_of(" \t\r\n") == std::string::npos)
                continue;
            if (!it->BoundingBox(level, &w.left, &w.top, &w.right, &w.bottom) ||
                w.right <= w.left || w.bottom <= w.top)
                continue;
            int x1, y1, x2, y2;
            w.baseline = w.bottom;
            if (it->Baseline(level, &x1, &y1, &x2, &y2)) {
                // The baseline as a line through two points: its row at the word's centre.
                const double cx = (w.left + w.right) / 2.0;
                w.baseline = x2 != x1 ? y1 + (y2 - y1) * (cx - x1) / double(x2 - x1) : y1;
            }
            // The line's ink from its tallest letter to its lowest one, measured from the
            // baseline under this word: every word of a line gets the same band, so a reader
            // keeps them on one line, and the band covers exactly what is printed.
            int lineLeft, lineTop, lineRight, lineBottom;
            if (!it->BoundingBox(tesseract::RIL_TEXTLINE, &lineLeft, &lineTop, &lineRight,
                                 &lineBottom))
                lineTop = w.top, lineBottom = w.bottom;
            w.ascent = std::max(1.0, w.baseline - std::min(lineTop, w.top));
            w.descent = std::max(0.0, std::max(lineBottom, w.bottom) - w.baseline);
            page.words.push_back(std::move(w));
        } while (it->Next(level));
    }
    api.Clear();
    return page;
}

} // namespace qbx::ocr
