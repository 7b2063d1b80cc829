#pragma once

#include "quillbox/imaging/Image.h"

#include <optional>
#include <string>

namespace qbx::imaging {

// Gallery thumbnails kept between runs. On a noisy scan even a quarter-scale decode costs most
// of a full one (the entropy decoding is the same at any scale), so a start with a few hundred
// pages would decode them all again; stored small copies load in a tenth of the time.
//
// An entry belongs to one version of one file: its name is made of the file's device, inode,
// size and modification time in nanoseconds. Renaming keeps all four (the gallery renumbers
// page files when pages move), while rotating, cropping or scanning writes a new file under a
// temporary name, which changes them. Entries are JPEG files of the quarter-size picture; one
// that does not decode to the expected size is ignored and written again. The cache is only
// ever a shortcut: any failure to read or write it falls back to decoding the page. Safe to use
// from several threads at once for different pages.
class ThumbnailCache {
public:
    // An empty folder disables the cache. The folder is created (mode 0700) on the first store.
    explicit ThumbnailCache(std::string folder);

    // $XDG_CACHE_HOME/quillbox/thumbnails, else ~/.cache/quillbox/thumbnails; empty (no cache)
    // when neither variable is set to an absolute path.
    static std::string defaultFolder();
    // The cache the gallery uses: defaultFolder(), fixed at first use.
    static ThumbnailCache& shared();

    const std::string& folder() const { return folder_; }
    bool enabled() const { return !folder_.empty(); }

    // The entry file for the current version of `pagePath`; empty when the page cannot be
    // examined or the cache is off.
    std::string entryPath(const std::string& pagePath) const;

    // The picture stored in `entry` (from entryPath) when it is `width` × `height`.
    std::optional<Image> find(const std::string& entry, int width, int height) const;
    // The same, decoded at the smallest scale (1/8, 1/4, 1/2 or whole) that is still at least
    // minWidth × minHeight: a gallery tile needs far fewer pixels than the stored picture has.
    std::optional<Image> find(const std::string& entry, int width, int height, int minWidth,
                              int minHeight) const;
    // Stores `picture` for the version of `pagePath` that `entry` (from entryPath, taken before
    // the page was read) names, unless the page has changed since. Never throws.
    void store(const std::string& pagePath, const std::string& entry, const Image& picture);

    // Beside the quarter-size picture, the picture at the size a gallery tile draws it: a start
    // with the same tile size then reads a few kilobytes a page instead of a whole entry.
    // sizedEntry names it (empty for an empty entry); storeSized stores it as store does.
    static std::string sizedEntry(const std::string& entry, int width, int height);
    void storeSized(const std::string& pagePath, const std::string& entry, const Image& picture);
    // Removes the entries (of every size) of the current version of `pagePath`, for a page about
    // to be rewritten or deleted: a thumbnail of a deleted scan should not outlive it. Never
    // throws.
    void forget(const std::string& pagePath) const;

    // Removes entries unused for `maxAgeDays` days, then the least recently used ones while the
    // folder holds more than `maxBytes`. Runs by itself at the first store of a process.
    void prune(int maxAgeDays, long long maxBytes) const;

private:
    std::string folder_;
    bool pruned_ = false;
};

} // namespace qbx::imaging
