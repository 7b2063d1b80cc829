/*
 * Makes a uniquely named folder under the system temporary folder and deletes it, with everything
 * in it, when the object is destroyed; the helpers write, read and test files by name inside it.
 * Copying is deleted, so only one object ever removes a given folder.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace qbx::test {

// A fresh folder under the system temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qbxtest-XXXXXX").string();
        // mkdtemp replaces the six X's in place, so the string must be writable; on failure the
        // constructor throws and no folder is left to remove.
        if (!mkdtemp(tmpl.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        // Owner rights are added to the top folder first, so a test that made it unreadable or
        // unwritable can still have it removed; the error_code overloads keep the destructor from
        // throwing.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The folder as the core writes folders: with a trailing '/'.
    std::string folder() const { return path_.string() + "/"; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(path_ / name, std::ios::binary) << bytes;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(path_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(path_ / name); }

private:
    std::filesystem::path path_;
};

} // namespace qbx::test
