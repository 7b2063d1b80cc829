// TPDFWriter: saving a document (ISO 32000-1, 7.5: header, body, cross-reference table,
// trailer).
#include "quillbox/pdfwriter/PdfCrypto.h"
#include "quillbox/pdfwriter/PdfStreamIo.h"
#include "quillbox/pdfwriter/TPDFWriter.h"

#include <cerrno>
#include <charconv>
#include <sys/stat.h>
#include <unistd.h>

namespace qbx::pdf {

namespace {

// Pads with leading zeros to the width and never truncates: 1234 at width 10 becomes 0000001234.
void appendPadded(std::string& out, uint64_t v, int width) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    const int len = int(r.ptr - buf);
    out.append(size_t(std::max(0, width - len)), '0');
    out.append(buf, r.ptr);
}

// writeDocument writes each object in the order of d.objects, recording its byte offset for the
// cross-reference table that follows.
void writeDocument(const TPDFDocument& d, OutputFile& out) {
    const int precision = d.structure.precision;
    out.write("%PDF-" + d.version + "\n");
    out.write("%\xE2\xE3\xCF\xD3\n");
    std::vector<uint64_t> offsets(d.objects.size(), 0);
    std::string text;
    for (size_t i = 0; i < d.objects.size(); ++i) {
        const TPDFIndObj& o = d.objects[i];
        // An empty slot is written nowhere and appears as a free entry in the table.
        if (!o.object)
            continue;
        offsets[i] = out.offset();
        text.clear();
        text += std::to_string(o.number) + " " + std::to_string(o.generation) + " obj\n";
        if (o.object->kind() == ObjKind::Stream) {
            const auto* s = static_cast<const TPDFStream*>(o.object);
            appendStreamHead(text, s, precision);
            out.write(text);
            // With an AES key the stream passes through the cipher, whether it is copied from its
            // file or held in memory; finish emits whatever the cipher still holds after the data.
            if (!s->aesKey.empty()) {
                AesCbcWriter aes(s->aesKey.data(), s->aesKey.size(), s->aesIv.data());
                if (s->external) {
                    out.copySegment(s->segment, {}, &aes);
                } else {
                    out.write(aes.update(s->data));
                    out.write(aes.finish());
                }
            } else if (s->external) {
                out.copySegment(s->segment, s->rc4Key);
            } else if (!s->rc4Key.empty()) {
                // The data is copied before RC4 runs so that the document's stream stays
                // unencrypted in memory.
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
        // endobj always starts on a line of its own.
        if (text.back() != '\n')
            text += '\n';
        text += "endobj\n";
        out.write(text);
    }
    const uint64_t xref = out.offset();
    // The subsection starts at 0 and counts one entry more than objects, because entry 0 is the
    // free-list head with generation 65535; objects[i] stands for object i + 1.
    text = "xref\n0 " + std::to_string(d.objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t i = 0; i < d.objects.size(); ++i) {
        const bool used = d.objects[i].object != nullptr;
        // Each entry is a 10-digit offset, a space, a 5-digit generation, a space, n or f, and "
        // \n", which makes 20 bytes.
        appendPadded(text, used ? offsets[i] : 0, 10);
        text += ' ';
        appendPadded(text, used ? d.objects[i].generation : 0, 5);
        text += used ? " n \n" : " f \n";
        // The table is written out in pieces of about 64 KiB so that large documents do not build
        // it all in memory.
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

} // namespace

// CannotReplace returns an empty string when saving to path looks possible and otherwise a reason;
// probe is made and removed again without writing the document.
std::string TPDFWriter::CannotReplace(const std::string& path, Existing existing) {
    try {
        // Made beside the file the path finally names, as SaveToFile would, and removed again.
        AtomicFile probe(path, existing);
        // With Keep, a name that is taken is numbered rather than replaced.
        if (existing == Existing::Keep)
            return {}; // a name that is taken is not replaced but numbered
        struct stat st {};
        // The rename would replace a file its owner made read-only: treat it as in use.
        if (::stat(probe.target().c_str(), &st) == 0 && ::access(probe.target().c_str(), W_OK) != 0)
            return errorText(errno);
    } catch (const FileError& e) {
        return e.reason();
    }
    return {};
}

bool TPDFWriter::SaveToFile(const std::string& path) {
    TPDFDocument& d = *doc_;
    saveError_.clear();
    // ModDate is refreshed only for an unencrypted document, so the Info strings of an encrypted
    // one are left untouched.
    if (!d.encryption.encrypted)
        d.info->set("ModDate", d.structure.newString(d.dateText()));
    // Until the rename at the end the old file stays whole, whatever happens to this process.
    try {
        AtomicFile file(path);
        OutputFile out(file.fd());
        writeDocument(d, out);
        // commit is the rename that replaces the target; any exception before it leaves the old
        // file as it was.
        file.commit();
        return true;
    } catch (const FileError& e) {
        saveError_ = e.reason();
    } catch (const std::exception& e) {
        saveError_ = e.what(); // a PdfError, or no memory
    }
    return false;
}

// SaveUnderFreeName returns the result of commitUnderFreeName, or 0 with saveError_ set when
// writing fails.
int TPDFWriter::SaveUnderFreeName(const std::string& path, int from) {
    TPDFDocument& d = *doc_;
    saveError_.clear();
    if (!d.encryption.encrypted)
        d.info->set("ModDate", d.structure.newString(d.dateText()));
    try {
        AtomicFile file(path, Existing::Keep);
        OutputFile out(file.fd());
        writeDocument(d, out);
        return file.commitUnderFreeName(from);
    } catch (const FileError& e) {
        saveError_ = e.reason();
    } catch (const std::exception& e) {
        saveError_ = e.what();
    }
    return 0;
}

} // namespace qbx::pdf
