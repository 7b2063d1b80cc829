#include "quillbox/pages/PageStore.h"

#include "quillbox/pages/PageSkew.h"
#include "quillbox/pages/TwinMaker.h"

#include "quillbox/common/AtomicFile.h"
#include "quillbox/common/Error.h"
#include "quillbox/imaging/OutputFile.h"
#include "quillbox/imaging/PageImage.h"
#include "quillbox/imaging/Transform.h"
#include "quillbox/settings/SettingsFile.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <stdio.h>
#include <sys/stat.h>
#include <thread>

namespace qbx::pages {

namespace fs = std::filesystem;

namespace {

constexpr const char* TitlesSection = "Pages";

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string baseName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool isRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Removes a file if it is there; false when something stays.
bool removeIfPresent(const std::string& path) {
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

// Sets one file aside as file + ".old". An older set-aside file of that name is never replaced
// (clearSetAside moves it to the Trash first); one that is still there keeps this file in place.
bool setAsideFile(const std::string& file) {
    return !exists(file + ".old") && ::rename(file.c_str(), (file + ".old").c_str()) == 0;
}

bool isRegularNoLink(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Every key the settings file can read back; other file names keep default titles.
bool usableKey(const std::string& key) {
    return !key.empty() && key.front() != '[' && key.front() != ';' && key.front() != ' ' &&
           key.back() != ' ' && key.find_first_of("=\r\n\t") == std::string::npos;
}

// "*.jp?.old" / "*.ti?.old", compared without regard to case.
bool isSetAsideName(const std::string& name) {
    const std::string n = lower(name);
    if (n.size() < 9 || !endsWith(n, ".old"))
        return false;
    const std::string ext = n.substr(n.size() - 8, 4); // ".jp?" or ".ti?"
    return ext.compare(0, 3, ".jp") == 0 || ext.compare(0, 3, ".ti") == 0;
}

// "*.jp?.old": a set-aside page JPEG.
bool isSetAsideJpeg(const std::string& name) {
    return isSetAsideName(name) && lower(name).compare(name.size() - 8, 3, ".jp") == 0;
}

} // namespace

const Page& PageStore::page(int index) const {
    if (index < 0 || index >= count())
        throw Error("No page at position " + std::to_string(index));
    return pages_[std::size_t(index)];
}

std::string pageFileName(int number) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "img%04d.jpg", number);
    return buf;
}

std::string withExtension(const std::string& path, const std::string& extension) {
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path + extension;
    return path.substr(0, dot) + extension;
}

PageStore::PageStore(std::string workingFolder, PageHost& host, Prompts& prompts, PageCodec& codec,
                     std::function<bool()> confirmDelete)
    : folder_(std::move(workingFolder)), host_(host), prompts_(prompts), codec_(codec),
      confirmDelete_(std::move(confirmDelete)),
      twins_(std::make_unique<TwinMaker>(codec, std::function<void()>())) {
    if (folder_.empty() || folder_.back() != '/')
        folder_ += '/';
}

PageStore::~PageStore() = default;

std::string PageStore::defaultTitle(int index) {
    return "Page " + std::to_string(index + 1);
}

void PageStore::setSelected(int index, bool selected) {
    Page& p = at(index);
    if (p.selected == selected)
        return;
    p.selected = selected;
    host_.pageChanged(index);
}

void PageStore::setTitle(int index, std::string title) {
    Page& p = at(index);
    if (p.title == title)
        return;
    p.title = std::move(title);
    host_.pageChanged(index);
}

namespace {

// The number of a page file name ("img0012.jpg", "IMG0012.TIF.old" -> 12), or -1. Names with
// more digits than an int holds count as no page.
long long pageNumberOf(const std::string& name) {
    std::string n = lower(name);
    if (endsWith(n, ".old"))
        n.resize(n.size() - 4);
    if (n.size() < 8 || n.compare(0, 3, "img") != 0)
        return -1;
    const std::string ext = n.substr(n.size() - 4);
    if (ext != ".jpg" && ext != ".tif" && ext != ".jp1" && ext != ".ti1")
        return -1;
    const std::string digits = n.substr(3, n.size() - 7);
    if (digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::stoll(digits);
}

} // namespace

int nextPageNumber(const std::string& folder) {
    const std::string dir = folder.empty() || folder.back() == '/' ? folder : folder + '/';
    long long largest = 0;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        largest = std::max(largest, pageNumberOf(it->path().filename().string()));
    if (largest < 999999999)
        return static_cast<int>(largest + 1);
    // Numbers run out only with a stray huge name: take the smallest free one instead.
    for (int n = 1;; ++n) {
        const std::string path = dir + pageFileName(n);
        if (!exists(path) && !exists(path + ".old") && !exists(withExtension(path, ".tif")) &&
            !exists(withExtension(path, ".tif") + ".old"))
            return n;
    }
}

std::string writeNewPage(const std::string& folder,
                         const std::function<void(const std::string& colourPath)>& write) {
    const std::string dir = folder.empty() || folder.back() == '/' ? folder : folder + '/';
    for (int attempt = 0;; ++attempt) {
        const std::string path = dir + pageFileName(nextPageNumber(dir));
        try {
            write(path);
            return path;
        } catch (const imaging::NameTakenError&) {
            // Another writer took the number between the look and the write: look again.
            if (attempt >= 1000)
                throw;
        }
    }
}

int PageStore::NextPageNumber() const {
    return nextPageNumber(folder_);
}

std::string
PageStore::WriteNewPage(const std::function<void(const std::string& colourPath)>& write) const {
    return writeNewPage(folder_, write);
}

std::string PageStore::NextPageFile() const {
    return folder_ + pageFileName(NextPageNumber());
}

std::string PageStore::readTitle(const std::string& file, int index) const {
    const std::string key = baseName(file);
    if (!usableKey(key))
        return defaultTitle(index);
    return settings::SettingsFile(titlesPath()).ReadString(TitlesSection, key, defaultTitle(index));
}

PageMark PageStore::readMark(const std::string& file) const {
    const std::string key = baseName(file);
    if (!usableKey(key))
        return {};
    return parseMarkValue(settings::SettingsFile(titlesPath()).ReadString(kMarksSection, key, ""),
                          folderOf(file));
}

double PageStore::readSkew(const std::string& file) const {
    const std::string key = baseName(file);
    if (!usableKey(key))
        return 0;
    return parseSkewValue(settings::SettingsFile(titlesPath()).ReadString(kSkewSection, key, ""));
}

void PageStore::setSkew(int index, double degrees) {
    Page& p = at(index);
    const std::string value = skewValue(degrees);
    p.skew = value.empty() ? 0 : parseSkewValue(value);
    const std::string key = baseName(p.fileName);
    if (!usableKey(key))
        return;
    settings::SettingsFile titles(titlesPath());
    if (value.empty())
        titles.DeleteKey(kSkewSection, key);
    else
        titles.WriteString(kSkewSection, key, value);
}

void PageStore::setMark(int index, PageMark mark) {
    Page& p = at(index);
    if (mark.empty()) {
        DismissMark(index);
        return;
    }
    p.mark = std::move(mark);
    host_.pageChanged(index);
    const std::string key = baseName(p.fileName);
    if (usableKey(key))
        settings::SettingsFile(titlesPath()).WriteString(kMarksSection, key, markValue(p.mark));
}

void PageStore::DismissMark(int index) {
    Page& p = at(index);
    const bool had = !p.mark.empty();
    p.mark = {};
    if (had)
        host_.pageChanged(index);
    const std::string key = baseName(p.fileName);
    if (usableKey(key))
        settings::SettingsFile(titlesPath()).DeleteKey(kMarksSection, key);
}

int PageStore::repeatedPosition(int index) const {
    const std::string& other = page(index).mark.repeatOf;
    if (other.empty())
        return -1;
    for (int i = 0; i < count(); ++i)
        if (pages_[std::size_t(i)].fileName == other)
            return i;
    return -1;
}

std::string PageStore::markText(int index) const {
    return pages::markText(page(index).mark, repeatedPosition(index) + 1);
}

// The page numbers in repeat marks follow the pages they name.
void PageStore::refreshRepeatMarks() {
    for (int i = 0; i < count(); ++i)
        if (!pages_[std::size_t(i)].mark.repeatOf.empty())
            host_.pageChanged(i);
}

void PageStore::appendPage(const std::string& file, PageCodec::Loaded t) {
    Page p;
    p.fileName = file;
    p.imageWidth = t.width;
    p.imageHeight = t.height;
    p.imageDpi = t.dpi;
    p.thumbnail = std::move(t.thumbnail);
    p.title = readTitle(file, count());
    p.mark = readMark(file);
    p.skew = readSkew(file);
    pages_.push_back(std::move(p));
    trimThumbnails(count() - 1);
    host_.pageAdded(count() - 1);
}

void PageStore::AddPage(const std::string& file) {
    appendPage(file, codec_.loadFitted(file, box_));
}

void PageStore::AssignPageFile(int index, const std::string& file, bool reload) {
    Page& p = at(index);
    if (reload) {
        PageCodec::Loaded t = codec_.loadFitted(file, box_);
        p.imageWidth = t.width;
        p.imageHeight = t.height;
        p.imageDpi = t.dpi;
        p.thumbnail = std::move(t.thumbnail);
        p.title = readTitle(file, index);
        p.mark = readMark(file);
        p.skew = readSkew(file);
    }
    p.fileName = file;
    host_.pageChanged(index);
}

void PageStore::setThumbnailBox(PageCodec::Box box) {
    box_ = box;
}

std::shared_ptr<const imaging::Image> PageStore::thumbnail(int index) {
    Page& p = at(index);
    if (box_.empty())
        return p.thumbnail;
    const imaging::Size want =
        imaging::thumbnailSizeIn(box_.width, box_.height, p.imageWidth, p.imageHeight, box_.scale);
    const auto fits = [&](const imaging::Image& t) {
        return t.width() == want.width && t.height() == want.height;
    };
    if (p.thumbnail && fits(*p.thumbnail))
        return p.thumbnail;
    if (p.thumbnail && p.thumbnail->width() >= want.width && p.thumbnail->height() >= want.height) {
        // The gallery got lower: the picture kept has pixels enough.
        p.thumbnail = std::make_shared<const imaging::Image>(
            imaging::shrinkTo(*p.thumbnail, want.width, want.height));
    } else {
        try {
            p.thumbnail = codec_.loadFitted(p.fileName, box_).thumbnail;
        } catch (const std::exception&) {
            // Gone or damaged since it was loaded: the tile shows what it has.
            return p.thumbnail;
        }
    }
    trimThumbnails(index);
    return p.thumbnail;
}

void PageStore::trimThumbnails(int around) {
    const auto bytes = [](const Page& p) {
        return p.thumbnail ? p.thumbnail->stride() * std::size_t(p.thumbnail->height()) : 0;
    };
    std::size_t total = 0;
    for (const Page& p : pages_)
        total += bytes(p);
    // The farthest from `around` go first, from whichever end is farther.
    for (int lo = 0, hi = count() - 1; total > budget_ && lo <= hi;) {
        const bool low = around - lo >= hi - around;
        const int i = low ? lo++ : hi--;
        if (i == around)
            continue;
        Page& p = pages_[std::size_t(i)];
        total -= bytes(p);
        p.thumbnail.reset();
    }
}

std::vector<std::string> PageStore::jpegFiles() const {
    return pageFilesIn(folder_);
}

namespace {

// Decodes the pages of a folder ahead of the one being appended, on every core, and hands them
// over in order. At most `ahead` pages wait decoded, so memory stays flat however many there
// are. Without a codec that allows threads it decodes each page when it is asked for.
class PageLoader {
public:
    PageLoader(PageCodec& codec, PageCodec::Box box, std::vector<std::string> files)
        : codec_(codec), box_(box), files_(std::move(files)), results_(files_.size()) {
        if (!codec_.loadsConcurrently() || files_.size() < 2)
            return;
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        const std::size_t n = std::min<std::size_t>({cores, 8, files_.size()});
        for (std::size_t i = 0; i < n; ++i)
            workers_.emplace_back([this] { work(); });
    }

    ~PageLoader() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        moreWanted_.notify_all();
        for (std::thread& t : workers_)
            t.join();
    }

    // The loaded page `i` (taken in ascending order); rethrows the error of its decoding.
    PageCodec::Loaded take(std::size_t i) {
        if (workers_.empty())
            return codec_.loadFitted(files_[i], box_);
        std::unique_lock<std::mutex> lock(mutex_);
        taken_ = i;
        // Workers resting at the end of the window go on once half of it is used up: one
        // wake-up for many pages, since a page from the cache takes less than a wake-up costs.
        if (resting_ > 0 && next_ <= taken_ + ahead / 2)
            moreWanted_.notify_all();
        while (!results_[i].done) {
            waiting_ = true;
            pageDone_.wait(lock);
        }
        waiting_ = false;
        Result r = std::move(results_[i]);
        results_[i] = {};
        if (r.error)
            std::rethrow_exception(r.error);
        return std::move(r.loaded);
    }

private:
    struct Result {
        bool done = false;
        PageCodec::Loaded loaded;
        std::exception_ptr error;
    };

    void work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            while (!stop_ && next_ < files_.size() && next_ >= taken_ + ahead) {
                ++resting_;
                moreWanted_.wait(lock);
                --resting_;
            }
            if (stop_ || next_ >= files_.size())
                return;
            const std::size_t i = next_++;
            lock.unlock();
            Result r;
            try {
                r.loaded = codec_.loadFitted(files_[i], box_);
            } catch (...) {
                r.error = std::current_exception();
            }
            r.done = true;
            lock.lock();
            results_[i] = std::move(r);
            if (waiting_ && i == taken_)
                pageDone_.notify_one();
        }
    }

    static constexpr std::size_t ahead = 64;
    PageCodec& codec_;
    const PageCodec::Box box_;
    const std::vector<std::string> files_;
    std::vector<Result> results_;
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable moreWanted_; // workers resting at the end of the window
    std::condition_variable pageDone_;   // the page being appended is there
    std::size_t next_ = 0;               // the next page a worker takes
    std::size_t taken_ = 0;              // the page being appended
    int resting_ = 0;
    bool waiting_ = false;
    bool stop_ = false;
};

} // namespace

void PageStore::LoadAllPages() {
    pages_.clear();
    host_.allPagesRemoved();
    std::vector<std::string> files;
    for (const std::string& name : jpegFiles())
        files.push_back(folder_ + name);
    PageLoader loader(codec_, box_, files);
    // One unreadable file must not hide the pages after it: it is left alone and reported.
    std::vector<std::string> problems;
    std::vector<std::string> withoutTwin;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string& file = files[i];
        const std::string name = baseName(file);
        // Both texts first, then one pass of the event loop (showStatus runs it) paints both.
        host_.setPageCountText(std::to_string(count()) + " pages");
        host_.showStatus("loading page " + std::to_string(count() + 1) + "...", false);
        try {
            appendPage(file, loader.take(i));
        } catch (const std::exception& e) {
            problems.push_back(name + ": " + e.what());
            continue;
        }
        // A run killed between the colour file and its twin; a black-and-white PDF would
        // otherwise show a blank page for it.
        const std::string tif = withExtension(file, ".tif");
        if (!exists(tif) && backgroundTwins_) {
            if (!twins_->failedBefore(file)) // reported already
                withoutTwin.push_back(file); // made once every page shows
        } else if (!exists(tif)) {
            try {
                codec_.makeTwin(file, tif);
            } catch (const std::exception& e) {
                problems.push_back(name + ": the black-and-white copy could not be made again. " +
                                   e.what());
            }
        }
        host_.processEvents();
    }
    twins_->add(withoutTwin);
    // A repeat of a page whose file is gone names nothing, and must not name the page that
    // takes that file name later.
    std::set<std::string> loaded;
    for (const Page& p : pages_)
        loaded.insert(p.fileName);
    for (int i = 0; i < count(); ++i) {
        PageMark& mark = pages_[std::size_t(i)].mark;
        if (!mark.repeatOf.empty() && !loaded.count(mark.repeatOf)) {
            mark.repeatOf.clear();
            host_.pageChanged(i);
        }
    }
    host_.showStatus("", false);
    host_.setPageCountText(std::to_string(count()) + " pages");
    reportProblems(problems);
}

void PageStore::reportProblems(const std::vector<std::string>& problems) {
    if (problems.empty())
        return;
    std::string text = "These files in the working folder " + folder_ +
                       " could not be read as pages. They were left as they are:\n";
    for (const std::string& p : problems)
        text += "\n" + p;
    prompts_.message(text, MsgIcon::Warning, MsgButton::Ok);
}

void PageStore::makeTwinsInBackground(std::function<void()> wake, unsigned threads) {
    twins_->stop();
    twins_ = std::make_unique<TwinMaker>(codec_, std::move(wake), threads);
    backgroundTwins_ = true;
}

PageStore::TwinProgress PageStore::twinProgress() const {
    const TwinMaker::Progress p = twins_->progress();
    return {p.done, p.total, p.busy};
}

PageStore::TwinProgress PageStore::placeTwins() {
    TwinMaker::Progress p = twins_->place();
    if (!p.busy && twins_->takeDiscarded()) {
        // A page moved while its twin was made lost that twin: it is made again for its name.
        std::vector<std::string> again;
        for (const Page& page : pages_)
            if (!exists(withExtension(page.fileName, ".tif")) &&
                !twins_->failedBefore(page.fileName))
                again.push_back(page.fileName);
        twins_->add(again);
        p = twins_->progress();
    }
    if (!p.busy) {
        std::vector<std::string> problems;
        for (const auto& [jpeg, why] : twins_->takeFailures())
            problems.push_back(baseName(jpeg) +
                               ": the black-and-white copy could not be made again. " + why);
        reportProblems(problems);
    }
    return {p.done, p.total, p.busy};
}

void PageStore::ensureTwins(const std::vector<std::string>& jpegs) {
    std::vector<std::string> missing;
    for (const std::string& jpeg : jpegs)
        if (!exists(withExtension(jpeg, ".tif")) && !twins_->failedBefore(jpeg))
            missing.push_back(jpeg);
    if (missing.empty())
        return;
    std::function<void(int, int)> progress;
    if (missing.size() > 1)
        progress = [this](int done, int total) {
            host_.showStatus("Making black-and-white copies: " + std::to_string(done) + " of " +
                                 std::to_string(total),
                             false);
        };
    twins_->ensure(missing, progress);
}

void PageStore::stopTwins() {
    twins_->stop();
}

void PageStore::SaveTitle(int index) {
    const Page& p = at(index);
    const std::string key = baseName(p.fileName);
    if (!usableKey(key))
        return;
    settings::SettingsFile titles(titlesPath());
    if (p.title == defaultTitle(index)) {
        // A custom title stored earlier would otherwise come back at the next start.
        titles.DeleteKey(TitlesSection, key);
        return;
    }
    titles.WriteString(TitlesSection, key, p.title);
}

void PageStore::SaveTitles() {
    std::vector<std::pair<std::string, std::string>> stored;
    for (int i = 0; i < count(); ++i) {
        Page& p = pages_[std::size_t(i)];
        if (p.title.compare(0, 5, "Page ") == 0) {
            if (p.title != defaultTitle(i)) {
                p.title = defaultTitle(i);
                host_.pageChanged(i);
            }
        } else if (usableKey(baseName(p.fileName))) {
            stored.emplace_back(baseName(p.fileName), p.title);
        }
    }
    std::vector<std::pair<std::string, std::string>> marks;
    for (const Page& p : pages_)
        if (!p.mark.empty() && usableKey(baseName(p.fileName)))
            marks.emplace_back(baseName(p.fileName), markValue(p.mark));
    std::vector<std::pair<std::string, std::string>> skews;
    for (const Page& p : pages_)
        if (const std::string v = skewValue(p.skew); !v.empty() && usableKey(baseName(p.fileName)))
            skews.emplace_back(baseName(p.fileName), v);
    const std::string path = titlesPath();
    if (stored.empty() && marks.empty() && skews.empty()) {
        if (!removeIfPresent(path))
            throw Error("Unable to write to " + path, path);
        return;
    }
    // The whole file in one replacement, so a failure keeps the old titles. The text is what
    // SettingsFile writes for a new file: the section, then one "key=value" line per page (a
    // key met again in another letter case takes the later value), line breaks made blanks.
    std::vector<std::pair<std::string, std::string>> lines;
    for (auto& [key, title] : stored) {
        std::replace(title.begin(), title.end(), '\r', ' ');
        std::replace(title.begin(), title.end(), '\n', ' ');
        const std::string lowerKey = lower(key);
        const auto same = std::find_if(lines.begin(), lines.end(),
                                       [&](const auto& l) { return lower(l.first) == lowerKey; });
        if (same != lines.end())
            same->second = title;
        else
            lines.emplace_back(key, title);
    }
    // Titles first, as older builds wrote them; they read only their own section.
    std::string text;
    if (!lines.empty())
        text += "[" + std::string(TitlesSection) + "]\n";
    for (const auto& [key, title] : lines)
        text += key + "=" + title + "\n";
    if (!marks.empty())
        text += "[" + std::string(kMarksSection) + "]\n";
    for (const auto& [key, value] : marks)
        text += key + "=" + value + "\n";
    if (!skews.empty())
        text += "[" + std::string(kSkewSection) + "]\n";
    for (const auto& [key, value] : skews)
        text += key + "=" + value + "\n";
    try {
        AtomicFile file(path);
        file.write(text);
        file.commit();
    } catch (const FileError&) {
        throw Error("Unable to write to " + path, path);
    }
}

struct PageStore::Disposal {
    std::vector<std::string> erased; // not in the Trash, erased
    std::vector<std::string> left;   // neither: still where it was
};

void PageStore::setAside(const Page& page) const {
    for (const char* ext : {".tif", ".jp1", ".ti1"})
        setAsideFile(withExtension(page.fileName, ext));
}

// An older set-aside copy of the page (a number used again after renumbering, or one the last
// purge could not move) goes to the Trash, its twins with it, so that setting aside the page
// replaces nothing.
void PageStore::clearSetAside(const std::string& jpg, Disposal& gone) const {
    std::vector<std::string> older;
    for (const char* ext : {".jpg", ".tif", ".jp1", ".ti1"}) {
        const std::string old = withExtension(jpg, ext) + ".old";
        if (isRegularNoLink(old))
            older.push_back(old);
    }
    dispose(older, gone);
}

// Moves files to the Trash as one group, recorded under their names without ".old". Where no
// Trash takes them they are erased, as before there was one, and a file that cannot be erased
// either is left where it is; report() tells the user.
void PageStore::dispose(const std::vector<std::string>& files, Disposal& gone) const {
    if (files.empty())
        return;
    std::vector<Trash::Item> items;
    for (const std::string& file : files) {
        const std::string name = lower(baseName(file));
        if (isSetAsideJpeg(name) || endsWith(name, ".jpg"))
            codec_.forget(file); // its thumbnails go with it
        items.push_back({file, endsWith(name, ".old") ? file.substr(0, file.size() - 4) : file});
    }
    const std::vector<bool> trashed = (trash_ ? *trash_ : Trash()).moveToTrash(items);
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (trashed[i])
            continue;
        if (removeIfPresent(files[i]))
            gone.erased.push_back(files[i]);
        else
            gone.left.push_back(files[i]);
    }
}

std::string PageStore::report(const Disposal& gone) const {
    if (gone.erased.empty() && gone.left.empty())
        return {};
    std::string folder = folder_;
    if (folder.size() > 1)
        folder.pop_back();
    std::string text = "No Trash for " + folder + ": deleted pages ";
    if (gone.left.empty())
        text += "were erased";
    else if (gone.erased.empty())
        text += "could not be erased either and were left there";
    else
        text += "were erased, some could not be and were left there";
    host_.showStatus(text, false);
    return text;
}

void PageStore::DeletePage(int index) {
    at(index);
    host_.enableStuff(false);
    host_.setGalleryEnabled(false);
    const bool ask = confirmDelete_ ? confirmDelete_() : true;
    Disposal gone;
    if (!ask || prompts_.message("Delete this page?", MsgIcon::Warning,
                                 MsgButton::Yes | MsgButton::No) == MsgButton::Yes) {
        Page& p = pages_[std::size_t(index)];
        clearSetAside(p.fileName, gone);
        if (!setAsideFile(p.fileName)) {
            p.selected = false;
            host_.pageChanged(index);
            prompts_.message("Unable to delete file", MsgIcon::Error, MsgButton::Ok);
            host_.showStatus("", false);
        } else {
            try {
                setAside(p);
                const std::string gone = p.fileName;
                pages_.erase(pages_.begin() + index);
                host_.pageRemoved(index);
                for (int i = 0; i < count(); ++i)
                    if (pages_[std::size_t(i)].mark.repeatOf == gone) {
                        pages_[std::size_t(i)].mark.repeatOf.clear();
                        host_.pageChanged(i);
                    }
                refreshRepeatMarks();
                host_.showStatus("Page deleted", true);
            } catch (const std::exception&) {
                // The page's file is already set aside; the rest is only the display.
            }
        }
        report(gone);
    }
    host_.setGalleryEnabled(true);
    try {
        SaveTitles();
    } catch (...) {
        host_.enableStuff(true);
        host_.refreshNextFileLabel();
        throw;
    }
    host_.enableStuff(true);
    host_.refreshNextFileLabel();
}

void PageStore::DeleteAllPages() {
    Disposal gone;
    for (const Page& p : pages_) {
        clearSetAside(p.fileName, gone);
        setAsideFile(p.fileName);
        setAside(p);
    }
    pages_.clear();
    host_.allPagesRemoved();
    host_.showStatus("All pages deleted", true);
    report(gone);
    host_.refreshNextFileLabel();
    SaveTitles();
}

void PageStore::renumberFiles(const char* suffix) {
    Disposal gone;
    for (int i = 0; i < count(); ++i) {
        Page& p = pages_[std::size_t(i)];
        const std::string base = pageFileName(i);
        const std::string target = folderOf(p.fileName) + base.substr(0, base.size() - 4) + suffix;
        // Renumbering never overwrites another page's file: the page then keeps its name.
        if (target == p.fileName || !renameNoReplace(p.fileName.c_str(), target.c_str()))
            continue;
        // A stray twin under the new name belongs to no page there: it goes to the Trash.
        const std::string targetTif = withExtension(target, ".tif");
        if (isRegularNoLink(targetTif))
            dispose({targetTif}, gone);
        if (!exists(targetTif))
            ::rename(withExtension(p.fileName, ".tif").c_str(), targetTif.c_str());
        for (Page& other : pages_)
            if (other.mark.repeatOf == p.fileName)
                other.mark.repeatOf = target;
        p.fileName = target;
        host_.pageChanged(i);
    }
    report(gone);
}

void PageStore::MovePage(int from, int to) {
    MovePages(from, 1, to);
}

void PageStore::MovePages(int from, int n, int to) {
    if (n < 1 || from < 0 || to < 0 || from > count() - n || to > count() - n)
        throw Error("No page at position " +
                    std::to_string(from < 0 || from > count() - n ? from : to));
    if (from == to)
        return;
    // No events run until the files carry their final names again: a command run in between
    // would meet the temporary names.
    renumberFiles("a.jpg");
    // The pages at `from` land at `to`; the ones between move towards `from`.
    const auto first = pages_.begin();
    if (from < to)
        std::rotate(first + from, first + from + n, first + to + n);
    else
        std::rotate(first + to, first + from, first + from + n);
    host_.pagesMoved(from, n, to);
    renumberFiles(".jpg");
    SaveTitles();
    refreshRepeatMarks();
    host_.processEvents(); // repaint the moved pages
}

void PageStore::ArrangePages(const std::vector<int>& positions, const std::vector<int>& order) {
    const std::size_t n = positions.size();
    std::vector<bool> seen(n, false);
    bool valid = order.size() == n;
    for (std::size_t i = 0; valid && i < n; ++i) {
        valid = positions[i] >= 0 && positions[i] < count() &&
                (i == 0 || positions[i - 1] < positions[i]) && order[i] >= 0 &&
                std::size_t(order[i]) < n && !seen[std::size_t(order[i])];
        if (valid)
            seen[std::size_t(order[i])] = true;
    }
    if (!valid)
        throw Error("The pages cannot be arranged in that order");
    bool moves = false;
    for (std::size_t i = 0; i < n; ++i)
        moves = moves || order[i] != int(i);
    if (!moves)
        return;
    // As in MovePages: no events run until the files carry their final names again.
    renumberFiles("a.jpg");
    std::vector<Page> taken;
    taken.reserve(n);
    for (const int p : positions)
        taken.push_back(pages_[std::size_t(p)]);
    for (std::size_t i = 0; i < n; ++i) {
        pages_[std::size_t(positions[i])] = taken[std::size_t(order[i])];
        host_.pageChanged(positions[i]);
    }
    renumberFiles(".jpg");
    SaveTitles();
    refreshRepeatMarks();
    host_.processEvents();
}

void PageStore::NormalizeFileNames() {
    renumberFiles(".jpg");
    SaveTitles();
}

void PageStore::RotatePage(int index, int angle) {
    if (angle != 90 && angle != 180 && angle != 270)
        throw Error("Pages rotate by 90, 180 or 270 degrees, not " + std::to_string(angle));
    const std::string file = at(index).fileName;
    host_.enableStuff(false);
    try {
        // Both pictures turn together: a twin still to be made is made first.
        ensureTwins({file});
        codec_.rotate(file, withExtension(file, ".tif"), angle);
        AssignPageFile(index, file, true);
        host_.processEvents();
    } catch (...) {
        host_.enableStuff(true);
        throw;
    }
    host_.enableStuff(true);
}

std::string PageStore::PurgeDeletedPages() {
    // A page and its twins go to the Trash together, so Restore finds them side by side.
    std::error_code ec;
    std::map<std::string, std::vector<std::string>> groups; // by name without extension
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (isSetAsideName(name) && isRegularFile(folder_ + name))
            groups[withExtension(name.substr(0, name.size() - 4), "")].push_back(folder_ + name);
    }
    Disposal gone;
    for (auto& [stem, files] : groups) {
        std::sort(files.begin(), files.end());
        dispose(files, gone);
    }
    return report(gone);
}

void PageStore::SetAsidePageFiles() {
    Disposal gone;
    for (const std::string& name : jpegFiles()) {
        const std::string jpg = folder_ + name;
        clearSetAside(jpg, gone);
        setAsideFile(jpg);
        setAsideFile(withExtension(jpg, ".tif"));
    }
    report(gone);
}

} // namespace qbx::pages
