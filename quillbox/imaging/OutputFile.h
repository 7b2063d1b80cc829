#pragma once

#include "quillbox/imaging/ByteBuffer.h"
#include "quillbox/imaging/Image.h"

#include <cstdio>
#include <string>

namespace qbx::imaging {

// Whether a finished file may replace one already at its path. A new page never replaces a
// page that is there (another writer may have taken the name meanwhile).
enum class Existing { Replace, Keep };

// Thrown by OutputFile::commit(…, Existing::Keep) when the path is taken; nothing was written.
class NameTakenError : public ImageError {
public:
    using ImageError::ImageError;
};

// A file written under a temporary name beside its final path and renamed over it by commit(),
// so a failed or interrupted write never leaves a half-written file under the final name and
// never destroys the file it was meant to replace. Not committed = removed.
class OutputFile {
public:
    // Creates the temporary file; throws ImageError naming `path` when it cannot.
    explicit OutputFile(std::string path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const std::string& path() const { return path_; }
    const std::string& tempPath() const { return temp_; }
    // The open stream of the temporary file (for libjpeg), or its descriptor (for libtiff).
    FILE* stream() const { return file_; }
    int fd() const;

    // Closes the stream, keeping only the reserved temporary name (for libraries that open
    // files by name). Throws ImageError when the close fails.
    void closeStream();
    // Flushes and closes the stream (if still owned) and renames the temporary file to the final
    // path. Throws ImageError with `what` (e.g. "Cannot write JPEG file") on any failure. With
    // Existing::Keep a file already at the path stays and NameTakenError is thrown.
    void commit(const std::string& what, Existing existing = Existing::Replace);

private:
    std::string path_;
    std::string temp_;
    FILE* file_ = nullptr;
    bool committed_ = false;
};

// The whole content of a file; throws ImageError naming the file when it cannot be read or is
// larger than `limit` bytes.
ByteBuffer readFileBytes(const std::string& path, const char* what, long long limit);

// "<what> \"<path>\": <reason>"
std::string fileMessage(const std::string& what, const std::string& path,
                        const std::string& reason);

} // namespace qbx::imaging
