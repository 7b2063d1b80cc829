/*
 * Reads many page images in parallel. Each worker thread builds its own OcrEngine and takes the
 * next page index from a shared atomic counter, storing each result at that index so the output
 * keeps the input order. The calling thread waits on a condition variable to report progress and
 * poll for cancellation. It then joins the workers and either rethrows the earliest failing page's
 * error or returns nullopt when cancelled. While more than one worker runs, OpenMP is held to one
 * thread per engine and restored afterwards.
 */
#include "quillbox/ocr/ReadPages.h"

#include "quillbox/ocr/OcrLanguages.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#ifdef QBX_OPENMP
#include <omp.h>
#endif

namespace qbx::ocr {

namespace {

// While several engines read pages side by side, each reads its page on one thread: Tesseract's
// own OpenMP threads would only compete with the other engines for the same cores (and spin
// while they wait). One engine alone keeps them. The limit is a thread's own setting with some
// OpenMP runtimes and the process's with others: each worker sets it for itself, and the caller
// sets it for the run and puts it back afterwards.
void oneOpenMpThread() {
#ifdef QBX_OPENMP
    // With no active levels allowed, every parallel region runs on the thread that meets it.
    omp_set_max_active_levels(0);
    omp_set_num_threads(1);
#endif
}

class OneThreadPerEngine {
public:
    explicit OneThreadPerEngine(bool on) {
#ifdef QBX_OPENMP
        if (on) {
            // The current settings are saved so the destructor can restore them; levels_ stays -1
            // when off, which tells the destructor there is nothing to put back.
            levels_ = omp_get_max_active_levels();
            threads_ = omp_get_max_threads();
            oneOpenMpThread();
        }
#else
        (void)on;
#endif
    }
    ~OneThreadPerEngine() {
#ifdef QBX_OPENMP
        if (levels_ >= 0) {
            omp_set_max_active_levels(levels_);
            omp_set_num_threads(threads_);
        }
#endif
    }
    OneThreadPerEngine(const OneThreadPerEngine&) = delete;
    OneThreadPerEngine& operator=(const OneThreadPerEngine&) = delete;

private:
    int levels_ = -1;
    int threads_ = 1;
};

} // namespace

std::optional<std::vector<PageText>> ReadPages(const std::vector<std::string>& files,
                                               const ReadOptions& options) {
    // Languages are checked before any thread starts, so missing data fails once with the user
    // message rather than once per worker.
    if (const std::string why = missingLanguageText(options.languages); !why.empty())
        throw OcrError(why, options.languages);
    const size_t n = files.size();
    std::vector<PageText> pages(n);
    std::vector<std::exception_ptr> errors(n);
    // Empty input returns an empty vector rather than nullopt, without threads or progress calls.
    if (n == 0)
        return pages;

    unsigned threads = options.threads > 0 ? unsigned(options.threads)
                                           : std::max(1u, std::thread::hardware_concurrency());
    // For example, threads 0 on 8 cores with 3 files gives 3 workers; the max covers
    // hardware_concurrency returning 0.
    threads = unsigned(std::min<size_t>(threads, n));

    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex m;
    std::condition_variable changed;
    // read counts pages finished (read, skipped or failed) and running counts workers not yet
    // exited; both are guarded by m.
    size_t read = 0, running = threads;

    auto worker = [&] {
        if (threads > 1)
            oneOpenMpThread();
        std::unique_ptr<OcrEngine> engine;
        std::exception_ptr setupError;
        try {
            // Engines are not thread-safe, so each one is built on its worker's thread. A failure
            // is kept and rethrown at that worker's first page, so it lands in errors and sets
            // stop.
            engine = std::make_unique<OcrEngine>(options.languages);
        } catch (...) {
            setupError = std::current_exception();
        }
        // next++ hands each index to exactly one worker. stop is checked before taking an index,
        // so after a failure or a cancel no new page starts but running pages finish.
        for (size_t i; !stop && (i = next++) < n;) {
            try {
                if (setupError)
                    std::rethrow_exception(setupError);
                pages[i] = engine->read(files[i]);
            } catch (const OcrError&) {
                // With skipUnreadable, an unreadable page keeps the default PageText (no words,
                // zero size). A setup failure is never skipped.
                if (setupError || !options.skipUnreadable) {
                    errors[i] = std::current_exception();
                    stop = true;
                }
            } catch (...) {
                errors[i] = std::current_exception();
                stop = true;
            }
            std::lock_guard lock(m);
            ++read;
            changed.notify_all();
        }
        std::lock_guard lock(m);
        --running;
        changed.notify_all();
    };
    // Narrows the calling thread's OpenMP setting before the workers start; it is restored when
    // the function returns, including on a rethrow.
    const OneThreadPerEngine oneThread(threads > 1);
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back(worker);

    bool cancelled = false;
    // size_t(-1) matches no real count, so the first pass reports 0 of n.
    size_t shown = size_t(-1);
    for (;;) {
        size_t nowRead, nowRunning;
        {
            std::unique_lock lock(m);
            // Wakes on a finished page or when the last worker exits, and otherwise every 100 ms
            // so cancelled() is polled.
            changed.wait_for(lock, std::chrono::milliseconds(100),
                             [&] { return read != shown || running == 0; });
            nowRead = read;
            nowRunning = running;
        }
        // Once stop is set, no further progress is reported.
        if (nowRead != shown && options.progress && !stop)
            options.progress(int(nowRead), int(n));
        shown = nowRead;
        if (nowRunning == 0)
            break;
        if (!cancelled && options.cancelled && options.cancelled()) {
            cancelled = true;
            stop = true;
        }
    }
    for (std::thread& t : pool)
        t.join();
    // Errors are scanned in page order, so the earliest failing page is thrown even if a later one
    // failed first; an error takes precedence over cancellation.
    for (const std::exception_ptr& e : errors)
        if (e)
            std::rethrow_exception(e);
    if (cancelled)
        return std::nullopt;
    return pages;
}

} // namespace qbx::ocr
