// TPDFWriter: saving a document (ISO 32000-1, 7.5: header, body, cross-reference table,
// trailer).
#include "quillbox/pdfwriter/PdfCrypto.h"
#include "quillbox/pdfwriter/PdfStreamIo.h"
#include "quillbox/pdfwriter/TPDFWriter.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace qbx::pdf {

namespace {

void appendPadded(std::string& out, uint64_t v, int width) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    const int len = int(r.ptr - buf);
    out.append(size_t(std::max(0, width - len)), '0');
    out.append(buf, r.ptr);
}

void writeDocument(const TPDFDocument& d, OutputFile& out) {
    const int precision = d.structure.precision;
    out.write("%PDF-" + d.version + "\n");
    out.write("%\xE2\xE3\xCF\xD3\n");
    std::vector<uint64_t> offsets(d.objects.size(), 0);
    std::string text;
    for (size_t i = 0; i < d.objects.size(); ++i) {
        const TPDFIndObj& o = d.objects[i];
        if (!o.object)
            continue;
        offsets[i] = out.offset();
        text.clear();
        text += std::to_string(o.number) + " " + std::to_string(o.generation) + " obj\n";
        if (o.object->kind() == ObjKind::Stream) {
            const auto* s = static_cast<const TPDFStream*>(o.object);
            appendStreamHead(text, s, precision);
            out.write(text);
            if (s->external) {
                out.copySegment(s->segment, s->rc4Key);
            } else if (!s->rc4Key.empty()) {
                std::string data = s->data;
                Rc4(s->rc4Key.data(), s->rc4Key.size()).crypt(data);
                out.write(data);
            } else {
                out.write(s->data);
            }
            out.write("\nendstream\nendobj\n");
            continue;
        }
        appendObject(text, o.object, precision);
        if (text.back() != '\n')
            text += '\n';
        text += "endobj\n";
        out.write(text);
    }
    const uint64_t xref = out.offset();
    text = "xref\n0 " + std::to_string(d.objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t i = 0; i < d.objects.size(); ++i) {
        const bool used = d.objects[i].object != nullptr;
        appendPadded(text, used ? offsets[i] : 0, 10);
        text += ' ';
        appendPadded(text, used ? d.objects[i].generation : 0, 5);
        text += used ? " n \n" : " f \n";
        if (text.size() > 1 << 16) {
            out.write(text);
            text.clear();
        }
    }
    text += "trailer\n";
    appendObject(text, d.trailer, precision);
    text += "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
    out.write(text);
    out.flush();
}

std::atomic<unsigned> tempCounter{0};

// The file a path finally names: symbolic links followed, relative ones from their own
// folder. Nothing for a chain that does not end.
std::optional<std::filesystem::path> resolveLinks(const std::string& path) {
    namespace fs = std::filesystem;
    fs::path p = path;
    for (int hop = 0; hop < 40; ++hop) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(p, ec)))
            return p;
        const fs::path target = fs::read_symlink(p, ec);
        if (ec)
            return p;
        p = target.is_absolute() ? target : p.parent_path() / target;
    }
    return std::nullopt;
}

// A new temporary file beside `target`, in the form a start-up clean-up recognises by its
// process id: target + ".part" + pid + "-" + counter. -1 with errno set when none can be made.
int createTemporary(const std::string& target, std::string& temp) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = target + ".part" + std::to_string(::getpid()) + "-" + std::to_string(tempCounter++);
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

} // namespace

std::string TPDFWriter::CannotReplace(const std::string& path) {
    const auto target = resolveLinks(path);
    if (!target)
        return errorText(ELOOP);
    struct stat st {};
    if (::stat(target->c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return errorText(EISDIR);
        // The rename would replace a file its owner made read-only: treat it as in use.
        if (::access(target->c_str(), W_OK) != 0)
            return errorText(errno);
    }
    std::string temp;
    const int fd = createTemporary(target->string(), temp);
    if (fd < 0)
        return errorText(errno);
    ::close(fd);
    ::unlink(temp.c_str());
    return {};
}

bool TPDFWriter::SaveToFile(const std::string& path) {
    TPDFDocument& d = *doc_;
    saveError_.clear();
    if (!d.encryption.encrypted)
        d.info->set("ModDate", d.structure.newString(d.dateText()));
    auto fail = [this](int err) {
        saveError_ = errorText(err);
        return false;
    };

    // The new file is written beside the file the path names and renamed over it at the end:
    // until then the old file stays whole, whatever happens to this process.
    const auto target = resolveLinks(path);
    if (!target)
        return fail(ELOOP);
    struct stat old {};
    const bool replacing = ::stat(target->c_str(), &old) == 0;
    if (replacing && S_ISDIR(old.st_mode))
        return fail(EISDIR);
    std::string temp;
    const int fd = createTemporary(target->string(), temp);
    if (fd < 0)
        return fail(errno);
    // A replaced file keeps who may read it (a 0600 file stays private).
    if (replacing && S_ISREG(old.st_mode))
        (void)::fchmod(fd, old.st_mode & 07777);
    bool ok = true;
    try {
        OutputFile out(fd);
        writeDocument(d, out);
    } catch (const std::exception& e) {
        saveError_ = e.what();
        ok = false;
    }
    // On disk before it takes the old file's place, so a crash cannot leave an empty file.
    if (ok && ::fsync(fd) != 0)
        ok = fail(errno);
    if (::close(fd) != 0 && ok)
        ok = fail(errno);
    if (ok && std::rename(temp.c_str(), target->c_str()) != 0)
        ok = fail(errno);
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}

} // namespace qbx::pdf
