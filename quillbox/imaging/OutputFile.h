#pragma once

#include "quillbox/common/AtomicFile.h"
#include "quillbox/imaging/ByteBuffer.h"
#include "quillbox/imaging/Image.h"

#include <cstdio>
#include <string>

namespace qbx::imaging {

// Whether a finished file may replace one already at its path (see AtomicFile).
using Existing = qbx::Existing;

// Thrown by OutputFile::commit when the path is taken and Existing::Keep was asked; nothing was
// written.
class NameTakenError : public ImageError {
public:
    using ImageError::ImageError;
};

// An AtomicFile whose failures are ImageErrors in the imaging layer's words: the file is
// written under a temporary name beside its final path and renamed over it by commit(), so a
// failed or interrupted write never leaves a half-written file under the final name and never
// destroys the file it was meant to replace. Not committed = removed.
class OutputFile {
public:
    // Creates the temporary file; throws ImageError naming `path` when it cannot. With
    // Existing::Keep the commit never replaces a file at `path`.
    explicit OutputFile(std::string path, Existing existing = Existing::Replace);

    const std::string& path() const { return file_.path(); }
    const std::string& tempPath() const { return file_.tempPath(); }
    // The open stream of the temporary file (for libjpeg), or its descriptor (for libtiff).
    FILE* stream() { return file_.stream(); }
    int fd() const { return file_.fd(); }

    // Closes the stream, keeping only the reserved temporary name (for libraries that open
    // files by name). Throws ImageError when the close fails.
    void closeStream();
    // Flushes the file to disk and renames it to the final path. Throws ImageError with `what`
    // (e.g. "Cannot write JPEG file") on any failure, NameTakenError when the path is taken.
    void commit(const std::string& what);
    // See AtomicFile::syncData.
    void syncData(bool on) { file_.syncData(on); }

private:
    AtomicFile file_;
};

// The whole content of a file; throws ImageError naming the file when it cannot be read or is
// larger than `limit` bytes.
ByteBuffer readFileBytes(const std::string& path, const char* what, long long limit);

// "<what> \"<path>\": <reason>"
std::string fileMessage(const std::string& what, const std::string& path,
                        const std::string& reason);

} // namespace qbx::imaging
