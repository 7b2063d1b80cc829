#pragma once

// Reading the words of many page images on every core, one engine per worker thread.

#include "quillbox/ocr/OcrEngine.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qbx::ocr {

struct ReadOptions {
    std::string languages = "eng";
    int threads = 0; // 0: one per core
    // Both are called on the calling thread, between waits of at most a tenth of a second,
    // so a window can show progress and take a click on Cancel meanwhile.
    // progress: how many pages are read so far (in any order), and how many in all.
    std::function<void(int read, int count)> progress;
    std::function<bool()> cancelled; // true: stop as soon as the running pages are done
    bool skipUnreadable = false;     // a page that cannot be read gets no words, no error
};

// The text of each file, in the order given; nullopt when cancelled. The language data is
// checked before any page is read. Throws OcrError for missing language data, and (unless
// skipUnreadable) for the first page, in page order, that cannot be read, once every worker
// has stopped.
std::optional<std::vector<PageText>> ReadPages(const std::vector<std::string>& files,
                                               const ReadOptions& options);

} // namespace qbx::ocr
