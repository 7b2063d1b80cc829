/*
 * Carries a later start's arguments to the running window. encodeHandOver frames them.
 * decodeHandOver checks whatever bytes have arrived and reports Incomplete, Complete or Refused,
 * so a reader can call it again with the whole buffer after each read. handOverArguments makes
 * relative "open" and "make" values absolute before they are sent, and handOverSocketPath names
 * the socket both sides meet on.
 */
#include "quillbox/common/HandOver.h"

#include "quillbox/common/Arguments.h"

#include <sys/un.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace qbx {

namespace {

// Writes n big-endian in four bytes: 300 gives 00 00 01 2C.
void putLength(std::string& out, std::size_t n) {
    const auto v = static_cast<std::uint32_t>(n);
    out += char((v >> 24) & 0xFF);
    out += char((v >> 16) & 0xFF);
    out += char((v >> 8) & 0xFF);
    out += char(v & 0xFF);
}

std::uint32_t getLength(std::string_view bytes, std::size_t at) {
    auto b = [&](std::size_t i) {
        return std::uint32_t(static_cast<unsigned char>(bytes[at + i]));
    };
    return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
}

// Well-formed UTF-8 (no overlong forms, no surrogates) without control characters.
bool isPlainText(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            // Control characters and DEL are refused, tab and newline among them.
            if (c < 0x20 || c == 0x7F)
                return false;
            ++i;
            continue;
        }
        int more;
        std::uint32_t cp;
        // C0 and C1 could only start overlong two-byte forms, and F5 or above would pass U+10FFFF,
        // so those lead bytes are refused.
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + std::size_t(more) >= s.size())
            return false;
        for (int k = 1; k <= more; ++k) {
            const auto d = static_cast<unsigned char>(s[i + std::size_t(k)]);
            if ((d & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // Refuses overlong three- and four-byte forms, surrogates, code points above U+10FFFF and
        // the C1 controls U+0080..U+009F: E0 80 80 decodes to 0 and is refused.
        if ((more == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (more == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0x80 && cp < 0xA0))
            return false;
        i += std::size_t(more) + 1;
    }
    return true;
}

} // namespace

std::string encodeHandOver(const std::vector<std::string>& args) {
    std::string out(kHandOverMagic);
    putLength(out, args.size());
    for (const std::string& a : args) {
        putLength(out, a.size());
        out += a;
    }
    return out;
}

HandOverDecoded decodeHandOver(std::string_view bytes) {
    HandOverDecoded d;
    const auto refused = [] {
        HandOverDecoded r;
        r.state = HandOverDecoded::State::Refused;
        return r;
    };
    const std::size_t magic = kHandOverMagic.size();
    // Only as much of the magic as has arrived is compared: "QB" waits for more, while "QX" is
    // refused at once.
    if (bytes.substr(0, magic) != kHandOverMagic.substr(0, std::min(magic, bytes.size())))
        return refused();
    if (bytes.size() < magic + 4)
        return d;
    const std::uint32_t count = getLength(bytes, magic);
    // The limits are checked from the headers alone, so an oversized request is refused before its
    // bytes are waited for.
    if (count > kHandOverMaxArguments)
        return refused();
    std::size_t at = magic + 4;
    for (std::uint32_t n = 0; n < count; ++n) {
        // A cut-off message gives Incomplete with no arguments, and the next call decodes the
        // buffer from its start again.
        if (bytes.size() < at + 4) {
            d.args.clear();
            return d;
        }
        const std::uint32_t length = getLength(bytes, at);
        if (length > kHandOverMaxArgumentBytes)
            return refused();
        at += 4;
        const std::string_view text = bytes.substr(at, length);
        if (text.size() < length) {
            d.args.clear();
            return d;
        }
        if (!isPlainText(text))
            return refused();
        d.args.emplace_back(text);
        at += length;
    }
    // Bytes after the last argument make the message Refused, since Complete means exactly one
    // message.
    if (bytes.size() != at)
        return refused();
    d.state = HandOverDecoded::State::Complete;
    return d;
}

std::vector<std::string> handOverArguments(const std::vector<std::string>& args,
                                           const std::string& workingDir) {
    std::vector<std::string> out = args;
    // With workingDir "/home/u", the value "../a.pdf" after "open" becomes "/home/a.pdf"; empty
    // and absolute values stay as they are.
    for (std::size_t i = 0; i + 1 < out.size(); ++i) {
        const std::string name = lowerAscii(out[i]);
        if (name != "open" && name != "make")
            continue;
        std::string& value = out[i + 1];
        if (value.empty() || fs::path(value).is_absolute())
            continue;
        value = (fs::path(workingDir) / value).lexically_normal().string();
    }
    return out;
}

std::string handOverSocketPath(const std::string& folder) {
    std::string path = folder;
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += "quillbox.socket";
    // The path must fit in sun_path together with its terminating zero, hence the strict
    // comparison.
    if (path.size() < sizeof(sockaddr_un::sun_path))
        return path;
    // FNV-1a of the folder: the same name in every start on that folder.
    std::uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : folder) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    // "/quillbox-", 16 hex digits and ".socket" take 33 characters, which fits the 40-byte buffer.
    char name[40];
    std::snprintf(name, sizeof name, "/quillbox-%016llx.socket",
                  static_cast<unsigned long long>(h));
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime || runtime[0] != '/')
        return path; // too long to listen on: the later start finds no window and says so
    return std::string(runtime) + name;
}

} // namespace qbx
