#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qbx {

// Moves files into the desktop Trash as the freedesktop.org Trash specification (1.0) describes,
// so that a file manager lists them and its Restore puts them back.
//
// A file on the file system of the home trash ($XDG_DATA_HOME/Trash, default
// ~/.local/share/Trash) goes there. A file on another file system goes to the trash at the top of
// that file system: $top/.Trash/$uid when $top/.Trash is a directory with the sticky bit (not a
// symbolic link), else $top/.Trash-$uid, created with mode 0700 when missing. The trash records
// the file's original path (absolute in the home trash, relative to $top in a top trash, so a
// removable disk mounted elsewhere still restores) and the local time of deletion. The info file
// is created first with O_EXCL, which reserves the name; a file whose move then fails has its
// info file removed again. No file is ever replaced.
//
// Plain system calls, no Qt; safe to use from any thread, one call at a time per object.
class Trash {
public:
    struct Item {
        std::string path;         // the file as it is now
        std::string originalPath; // where Restore puts it back (may differ from path)
    };
    // A file system: its device number and its top folder (mount point).
    struct Volume {
        unsigned long long device = 0;
        std::string top;
    };
    // The volume of a path; for a path that does not exist, that of its nearest existing folder.
    using VolumeOf = std::function<std::optional<Volume>(const std::string& path)>;

    // homeTrash: the home trash folder; empty: homeTrashFolder(). volumeOf: which file system a
    // path lies on (volumeOfPath unless given).
    explicit Trash(std::string homeTrash = {}, VolumeOf volumeOf = {});

    // $XDG_DATA_HOME/Trash (an absolute XDG_DATA_HOME only), else $HOME/.local/share/Trash, else
    // the same below the user's home folder from the password database; empty without any.
    static std::string homeTrashFolder();
    static std::optional<Volume> volumeOfPath(const std::string& path);

    // Moves the files of `group` (one folder, one file system) into one trash folder. They are
    // named there after their original names, all with the same suffix when a name is taken
    // ("img0003.jpg" and "img0003.tif", else "img0003 (2).jpg" and "img0003 (2).tif"), so a
    // file stays beside its companions. Returns for each item whether it is in the Trash now;
    // `why` (when given) receives the reason for those that are not.
    std::vector<bool> moveToTrash(const std::vector<Item>& group, std::string* why = nullptr) const;

private:
    void tryFolder(const std::string& trash, const std::string& relativeTo,
                   const std::vector<Item>& group, std::vector<bool>& done, int& err) const;

    std::string home_;
    VolumeOf volumeOf_;
};

// The Path value of a .trashinfo file: bytes outside RFC 2396's unreserved characters and '/'
// written as %XX.
std::string trashInfoPathValue(const std::string& path);

} // namespace qbx
