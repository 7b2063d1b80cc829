#pragma once

// JBIG2 streams of a run's black-and-white twins, coded on every core a few pages ahead of the
// layout and parked in a scratch file, so that memory follows the pages being worked on rather
// than the page count.

#include "quillbox/pdfwriter/PdfObjects.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qbx::pdfmaking {

// Codes each one-bit TIFF page file as an embedded JBIG2 stream (imaging::encodeJbig2) on
// `threads` threads (0: one per core), at most `ahead` pages beyond the last one taken (0: two
// per thread). The streams are taken in page order.
class Jbig2Pipeline {
public:
    Jbig2Pipeline(std::vector<std::string> files, int threads, size_t ahead = 0);
    ~Jbig2Pipeline(); // stops the coding and waits for the threads
    Jbig2Pipeline(const Jbig2Pipeline&) = delete;
    Jbig2Pipeline& operator=(const Jbig2Pipeline&) = delete;

    // Page `page`'s stream (0-based; each page once, in order), waiting for it: empty for a
    // file that cannot be read, so that the Group 4 path reports it. Nothing when `cancelled`,
    // polled on the calling thread while waiting, says stop.
    std::optional<std::vector<uint8_t>> take(size_t page, const std::function<bool()>& cancelled);
    // Streams coded or being coded and not yet taken; never more than `ahead`.
    size_t inFlight() const;
    size_t ahead() const { return ahead_; }

private:
    void work();

    const std::vector<std::string> files_;
    size_t ahead_;
    mutable std::mutex mutex_;
    std::condition_variable coded_, room_;
    std::map<size_t, std::vector<uint8_t>> done_;
    size_t next_ = 0;  // the next file to code
    size_t taken_ = 0; // pages taken
    bool stop_ = false;
    std::vector<std::jthread> threads_;
};

// A file in the system's temporary folder ($TMPDIR) that streams are appended to, for the PDF
// writer to refer to by byte range. It has no name in the folder: it goes when this goes, or
// when the process ends, however it ends. Throws BuildError when it cannot be made or written.
class ScratchFile {
public:
    ScratchFile();
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    // Where `bytes` now lie (a growing segment: later appends keep it valid).
    pdf::FileSegment append(const std::vector<uint8_t>& bytes);
    const std::string& path() const { return path_; }

private:
    std::string path_;
    int fd_ = -1;
    uint64_t size_ = 0;
};

} // namespace qbx::pdfmaking
