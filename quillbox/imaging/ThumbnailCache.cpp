/*
 * Keeps JPEG thumbnails of page files in a per-user cache folder, with one entry per version of
 * each page file. entryPath names an entry after the page's device, inode, size and modification
 * time, so an edited or replaced page gets a new name and its old entry simply ages out. find
 * decodes an entry at the smallest JPEG scale that still covers the requested size, and treats any
 * mismatch as a miss. store writes an entry, creating the folder and pruning it the first time;
 * storeSized adds copies whose names carry their size. forget deletes an entry together with all
 * its sized copies.
 */
#include "quillbox/imaging/ThumbnailCache.h"

#include "quillbox/imaging/JpegFile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qbx::imaging {

namespace fs = std::filesystem;

namespace {

// Entries are written at quality 90 and never synced to disk.
constexpr int kEntryQuality = 90;
// Entries left unused for 90 days are deleted; after that the folder is trimmed to 256 MiB, least
// recently used first.
constexpr int kMaxAgeDays = 90;
constexpr long long kMaxBytes = 256LL << 20; // about 4000 A4 pages

// Relative or missing environment values are ignored, so the cache is never placed under the
// working directory.
bool isAbsolute(const char* path) { return path && path[0] == '/'; }

// Device, inode, size and seconds are written in hex, followed by nanoseconds padded to nine
// digits; e.g. dev 0x803, inode 0x1a2b, size 0x4000, sec 0x10, nsec 5 give
// "803-1a2b-4000-10.000000005.jpg".
std::string versionName(const struct stat& st) {
    char name[128];
    std::snprintf(name, sizeof name, "%llx-%llx-%llx-%llx.%09ld.jpg",
                  static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino),
                  static_cast<unsigned long long>(st.st_size),
                  static_cast<unsigned long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec);
    return name;
}

} // namespace

ThumbnailCache::ThumbnailCache(std::string folder) : folder_(std::move(folder)) {}

std::string ThumbnailCache::defaultFolder() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (isAbsolute(xdg))
        return std::string(xdg) + "/quillbox/thumbnails";
    const char* home = std::getenv("HOME");
    if (isAbsolute(home))
        return std::string(home) + "/.cache/quillbox/thumbnails";
    return {};
}

ThumbnailCache& ThumbnailCache::shared() {
    // Built on first use; in C++11, initialising a local static is thread-safe.
    static ThumbnailCache cache(defaultFolder());
    return cache;
}

std::string ThumbnailCache::entryPath(const std::string& pagePath) const {
    struct stat st {};
    // Only an existing regular file has an entry; any other path gives an empty name, which find
    // and store treat as a miss.
    if (!enabled() || ::stat(pagePath.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    return folder_ + "/" + versionName(st);
}

std::optional<Image> ThumbnailCache::find(const std::string& entry, int width, int height) const {
    return find(entry, width, height, width, height);
}

std::optional<Image> ThumbnailCache::find(const std::string& entry, int width, int height,
                                          int minWidth, int minHeight) const {
    struct stat st {};
    if (entry.empty() || ::stat(entry.c_str(), &st) != 0)
        return std::nullopt;
    JpegScale scale = JpegScale::Full;
    // Tries 1/8, then 1/4, then 1/2, and keeps the first scale whose rounded-up size reaches the
    // minimum; e.g. a 425 × 550 entry asked for at least 100 × 130 decodes at a quarter (107 ×
    // 138), since an eighth gives only 54 × 69.
    for (const JpegScale s : {JpegScale::Eighth, JpegScale::Quarter, JpegScale::Half}) {
        const int n = static_cast<int>(s);
        if ((width + n - 1) / n >= minWidth && (height + n - 1) / n >= minHeight) {
            scale = s;
            break;
        }
    }
    try {
        JpegInfo info;
        Image picture = readJpeg(entry, scale, &info);
        // The entry's full size must equal the expected size, and it must decode as Bits24;
        // anything else counts as a miss.
        if (info.width != width || info.height != height ||
            picture.format() != PixelFormat::Bits24)
            return std::nullopt;
        // Mark it used, at most once a day, for pruning by age.
        if (st.st_mtim.tv_sec < ::time(nullptr) - 86400)
            ::utimensat(AT_FDCWD, entry.c_str(), nullptr, 0);
        picture.setDpi(0);
        return picture;
    } catch (const ImageError&) {
        return std::nullopt;
    }
}

void ThumbnailCache::store(const std::string& pagePath, const std::string& entry,
                           const Image& picture) {
    // The entry name is derived again from the page, so a page that changed after `entry` was
    // computed is not stored under the old version's name.
    if (entry.empty() || picture.empty() || entryPath(pagePath) != entry)
        return;
    std::error_code ec;
    if (!fs::is_directory(folder_, ec)) {
        fs::create_directories(folder_, ec);
        if (ec)
            return;
        // The folder is made private to its owner, but only when this call creates it.
        fs::permissions(folder_, fs::perms::owner_all, ec);
    }
    {
        // Pages are loaded on several threads; the folder is pruned once.
        static std::mutex pruning;
        std::lock_guard<std::mutex> lock(pruning);
        // The flag is set before prune runs, so each cache object prunes at most once, even if
        // that prune fails partway.
        if (!pruned_) {
            pruned_ = true;
            prune(kMaxAgeDays, kMaxBytes);
        }
    }
    try {
        // Not flushed to disk: a lost entry is made again, and a start with many pages would
        // otherwise wait for the disk once per page.
        writeJpeg(picture, entry, kEntryQuality, Existing::Replace, false);
    } catch (const ImageError&) {
        // A full disk or a read-only cache only costs the next start a decode.
    }
}

// Replaces the trailing ".jpg": "v.jpg" at 200 × 259 becomes "v-200x259.jpg".
std::string ThumbnailCache::sizedEntry(const std::string& entry, int width, int height) {
    if (entry.size() < 4)
        return {};
    return entry.substr(0, entry.size() - 4) + "-" + std::to_string(width) + "x" +
           std::to_string(height) + ".jpg";
}

void ThumbnailCache::storeSized(const std::string& pagePath, const std::string& entry,
                                const Image& picture) {
    if (entry.empty() || picture.empty() || entryPath(pagePath) != entry)
        return;
    try {
        writeJpeg(picture, sizedEntry(entry, picture.width(), picture.height()), kEntryQuality,
                  Existing::Replace, false);
    } catch (const ImageError&) {
        // As in store: only a shortcut.
    }
}

// Only the page's current version is removed, so this must run before the page file changes.
void ThumbnailCache::forget(const std::string& pagePath) const {
    const std::string entry = entryPath(pagePath);
    if (entry.empty())
        return;
    ::unlink(entry.c_str());
    // The sized copies: "<version>-<w>x<h>.jpg".
    const std::string prefix = fs::path(entry).filename().string();
    // Matching on the full version name followed by '-' catches only this version's sized copies.
    const std::string stem = prefix.substr(0, prefix.size() - 4) + "-";
    std::error_code ec;
    // Paths are collected first and removed afterwards, so the folder is not changed while it is
    // being iterated.
    std::vector<fs::path> doomed;
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.compare(0, stem.size(), stem) == 0)
            doomed.push_back(it->path());
    }
    for (const fs::path& p : doomed)
        fs::remove(p, ec);
}

void ThumbnailCache::prune(int maxAgeDays, long long maxBytes) const {
    if (!enabled())
        return;
    struct Entry {
        fs::path path;
        fs::file_time_type used;
        long long bytes;
    };
    std::vector<Entry> entries;
    std::error_code ec;
    const auto oldest = fs::file_time_type::clock::now() - std::chrono::hours(24 * maxAgeDays);
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        // Everything counts, also temporary files a crashed run left behind.
        if (!it->is_regular_file(ec))
            continue;
        const auto used = it->last_write_time(ec);
        const auto bytes = static_cast<long long>(it->file_size(ec));
        // A file that has vanished, or whose time or size cannot be read, is skipped.
        if (ec)
            continue;
        if (used < oldest)
            fs::remove(it->path(), ec);
        else
            entries.push_back({it->path(), used, bytes});
    }
    long long total = 0;
    for (const Entry& e : entries)
        total += e.bytes;
    if (total <= maxBytes)
        return;
    // Oldest use first; deletion stops as soon as the total fits the limit.
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.used < b.used; });
    for (const Entry& e : entries) {
        if (total <= maxBytes)
            break;
        // A file that cannot be deleted still counts towards the total, so the loop moves on to
        // the next one.
        if (fs::remove(e.path, ec))
            total -= e.bytes;
    }
}

} // namespace qbx::imaging
