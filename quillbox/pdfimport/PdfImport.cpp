#include "quillbox/pdfimport/PdfImport.h"

#include "quillbox/common/AtomicFile.h"
#include "quillbox/imaging/OutputFile.h"
#include "quillbox/pages/FeedGuard.h"
#include "quillbox/pages/PageHost.h"
#include "quillbox/pages/PageStore.h"
#include "quillbox/pdfimport/TPDFReader.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qbx::pdfimport {

namespace {

constexpr const char* kRendererHelp = "https://poppler.freedesktop.org/";

std::string lowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

std::string baseName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string extensionOf(const std::string& path) {
    const std::string name = baseName(path);
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : lowerAscii(name.substr(dot));
}

std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "the import stopped";
    }
}

// Process-wide, so that two imports of one process never pick the same names either.
std::atomic<unsigned> renderSerial{0};

bool anyFileAt(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Draws the pages of a document on several threads, each with its own copy of the document,
// while the caller takes them in page order. A thread starts a page only while fewer than a
// few pages wait to be taken, so the pages in memory (one per thread, while it is drawn) and
// the files waiting on disk stay few however long the document is. Cancelling (the caller's
// flag, or the queue going away) stops the pages being drawn within a few drawing operations.
class RenderQueue {
public:
    struct Page {
        std::string jpg, tif; // the drawn page and its twin, in the render folder
        std::exception_ptr error;
        PageOutcome outcome{};
        bool blank = false; // marked "Possible blank page" once in the gallery
    };

    RenderQueue(const TPDFReader& source, std::string folder, int pages, int threads,
                const std::atomic<bool>* cancel)
        : folder_(std::move(folder)), pages_(pages), ahead_(threads + 1), cancel_(cancel) {
        for (int i = 0; i < threads; ++i)
            threads_.emplace_back([this, &source] { work(source); });
    }

    ~RenderQueue() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        for (std::thread& t : threads_)
            t.join();
        for (const auto& [n, page] : done_)
            removeFiles(page);
    }

    bool cancelled() const { return cancel_ && cancel_->load(); }

    // Waits for page n (from 1, in order), running `idle` now and then while it waits. Throws
    // the page's error (its files removed), RenderCancelled once the import is cancelled.
    Page take(int n, const std::function<void()>& idle) {
        std::unique_lock lock(mutex_);
        while (!done_.count(n)) {
            if (cancelled())
                throw RenderCancelled("The import was cancelled.");
            if (!idle) {
                changed_.wait_for(lock, std::chrono::milliseconds(25));
                continue;
            }
            lock.unlock();
            idle();
            lock.lock();
            if (!done_.count(n))
                changed_.wait_for(lock, std::chrono::milliseconds(25));
        }
        Page page = std::move(done_[n]);
        done_.erase(n);
        taken_ = n;
        lock.unlock();
        changed_.notify_all();
        if (page.error) {
            removeFiles(page);
            std::rethrow_exception(page.error);
        }
        return page;
    }

private:
    static void removeFiles(const Page& page) {
        ::unlink(page.jpg.c_str());
        ::unlink(page.tif.c_str());
    }

    // Names for drawing page n that neither the user nor another run picks: "page<n>.jpg" (so
    // whoever looks into the folder sees what it is) with this process's number and a serial
    // after it, the form of the temporaries removeStaleTempFiles removes once their writer is
    // gone. Only this process makes names with its number, so a name free now stays free.
    Page names(int n) const {
        const std::string stem = folder_ + "page" + std::to_string(n);
        const std::string pid = std::to_string(::getpid());
        for (;;) {
            const std::string tag = ".~" + pid + "-" + std::to_string(renderSerial++);
            Page page{stem + ".jpg" + tag, stem + ".tif" + tag, nullptr, {}};
            if (!anyFileAt(page.jpg) && !anyFileAt(page.tif))
                return page;
        }
    }

    void work(const TPDFReader& source) {
        std::unique_ptr<TPDFReader> reader;
        std::exception_ptr openError;
        try {
            reader = source.clone();
        } catch (...) {
            openError = std::current_exception();
        }
        const std::function<bool()> abort = [this] { return stop_ || cancelled(); };
        for (;;) {
            int n = 0;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock,
                              [&] { return stop_ || next_ > pages_ || next_ <= taken_ + ahead_; });
                if (stop_ || cancelled() || next_ > pages_)
                    return;
                n = next_++;
            }
            Page page = names(n);
            try {
                if (openError)
                    std::rethrow_exception(openError);
                if (!reader)
                    throw RenderError("Cannot open the PDF again to draw page " +
                                      std::to_string(n) + ".");
                page.outcome = reader->RenderPageAndTwin(kImportDpi, n, page.jpg, page.tif, abort);
                try {
                    page.blank = pages::pageLooksBlank(page.jpg);
                } catch (const imaging::ImageError&) {
                    // Unchecked: the page itself is fine, it only gets no mark.
                }
            } catch (...) {
                page.error = std::current_exception();
            }
            {
                std::lock_guard lock(mutex_);
                done_[n] = std::move(page);
            }
            changed_.notify_all();
        }
    }

    const std::string folder_;
    const int pages_;
    const int ahead_;
    const std::atomic<bool>* const cancel_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int next_ = 1;  // the next page a thread starts
    int taken_ = 0; // the last page taken
    std::atomic<bool> stop_ = false;
    std::map<int, Page> done_;
    std::vector<std::thread> threads_;
};

int threadCount(int asked) {
    if (asked > 0)
        return asked;
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(int(cores), 1, 8);
}

// Moves a drawn page into the working folder under `target`, never over a page there.
void movePageFiles(const RenderQueue::Page& page, const std::string& target) {
    if (!renameNoReplace(page.jpg.c_str(), target.c_str())) {
        const int err = errno;
        if (err == EEXIST)
            throw imaging::NameTakenError(target + " is taken.", target);
        throw imaging::ImageError("Cannot move " + page.jpg + " to " + target + ": " +
                                      errnoText(err),
                                  target);
    }
    const std::string twin = pages::withExtension(target, ".tif");
    if (std::rename(page.tif.c_str(), twin.c_str()) != 0)
        throw imaging::ImageError("Cannot move " + page.tif + " to " + twin + ": " +
                                      errnoText(errno),
                                  twin);
}

} // namespace

std::map<int, std::string> outlineTitleMap(const TPDFReader& reader) {
    std::map<int, std::string> titles;
    for (int i = 1; i <= reader.OutlineCount(); ++i) {
        const int item = reader.OutlineID(i);
        titles.emplace(reader.GetOutlinePage(item), reader.OutlineTitle(item));
    }
    return titles;
}

bool OpenPDFFile(const std::string& path, ImportContext& c) {
    c.failure.clear();
    const auto fail = [&c](std::string why) {
        c.failure = std::move(why);
        return false;
    };
    if (!TPDFReader::RendererAvailable()) {
        if (c.prompts.message("Cannot find the PDF renderer - would you like to read more?",
                              MsgIcon::Error, MsgButton::Yes | MsgButton::No) == MsgButton::Yes &&
            c.openUrl)
            c.openUrl(kRendererHelp);
        return fail("the PDF renderer cannot run");
    }
    const std::string name = baseName(path);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return fail("cannot find " + name);
    TPDFReader reader;
    if (reader.LoadFromFile(path) != 1)
        return fail(name + " is not a PDF or is damaged");
    if (reader.Encrypted() > 0) {
        const auto typed = c.prompts.password("PDF protection", "Please enter PDF Password");
        if (!typed)
            return fail("no password given");
        switch (reader.SetPassword(*typed)) {
        case 0:
            c.prompts.message("Incorrect password.", MsgIcon::Error, MsgButton::Ok);
            return fail("incorrect password");
        case 1:
        case 2:
        case 5:
            if (reader.Unencrypt() != 1)
                return fail(name + " cannot be decrypted");
            break;
        default:
            c.prompts.message("Unknown encryption.", MsgIcon::Error, MsgButton::Ok);
            return fail("unknown encryption");
        }
    }
    if (reader.PageCount() < 1)
        return fail(name + " has no pages");
    const std::map<int, std::string> titles = outlineTitleMap(reader);
    reader.SetJPEGQuality(kImportQuality);
    const int count = reader.PageCount();
    std::string folder = c.renderFolder;
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    {
        RenderQueue queue(reader, folder, count, threadCount(c.renderThreads), c.cancel);
        for (int n = 1; n <= count; ++n) {
            // The pages stored so far stay; the one being drawn is abandoned.
            if (queue.cancelled())
                throw RenderCancelled("The import was cancelled.", path);
            c.host.showStatus("Converting page " + std::to_string(n) + "/" + std::to_string(count) +
                                  "...",
                              false);
            const RenderQueue::Page page = queue.take(n, [&] { c.host.processEvents(); });
            std::string file;
            try {
                // The document has proved itself: only now may the pages there make way.
                if (n == 1 && c.prepare)
                    c.prepare();
                file = c.store.WriteNewPage(
                    [&](const std::string& target) { movePageFiles(page, target); });
            } catch (...) {
                ::unlink(page.jpg.c_str());
                ::unlink(page.tif.c_str());
                throw;
            }
            c.store.AddPage(file);
            const int last = c.store.count() - 1;
            if (page.blank) {
                pages::PageMark blank;
                blank.blank = true;
                c.store.setMark(last, blank);
            }
            const auto title = titles.find(n);
            c.store.setTitle(last, title != titles.end() && !title->second.empty()
                                       ? title->second
                                       : "Page " + std::to_string(c.store.count()));
            c.host.setPageCountText(std::to_string(c.store.count()) + " pages");
            if (c.pageDone)
                c.pageDone(n, page.outcome.taken, page.outcome.dpi, page.outcome.detail);
            c.host.processEvents();
        }
    }
    if (c.addRecentFile)
        c.addRecentFile(path);
    return true;
}

bool OpenQBXFile(const std::string& path, ImportContext& c) {
    c.host.showStatus("Opening pages...", false);
    c.failure.clear();
    bool opened = false;
    if (extensionOf(path) != ".pdf") {
        c.failure = baseName(path) + " is not a PDF file";
    } else {
        try {
            opened = OpenPDFFile(path, c);
        } catch (const RenderCancelled&) {
            // Cancelled by the user: the pages that came in stay, with their titles.
            c.failure = "cancelled";
            c.host.showStatus("Open failed: " + c.failure, true);
            c.store.SaveTitles();
            return false;
        } catch (...) {
            // The pages that came in stay, with their titles.
            c.failure = describe(std::current_exception());
            c.host.showStatus("Open failed: " + c.failure, true);
            try {
                c.store.SaveTitles();
            } catch (...) {
            }
            throw;
        }
    }
    if (!opened) {
        c.host.showStatus("Open failed: " + c.failure, true);
        return false;
    }
    c.host.showStatus("Opened " + baseName(path), true);
    c.store.SaveTitles();
    return true;
}

} // namespace qbx::pdfimport
