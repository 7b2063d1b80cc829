#pragma once

// The PDF object model: the nine object kinds, the object store that owns them, and their
// text forms (ISO 32000-1, 7.3). Text is built without the C locale, so the output is the
// same whatever LC_NUMERIC says.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qbx::pdf {

enum class ObjKind { Null, Boolean, Numeric, Name, String, Array, Dictionary, Stream, IndRef };

class TPDFObject {
public:
    virtual ~TPDFObject() = default;
    virtual ObjKind kind() const = 0;
};

class TPDFNull final : public TPDFObject {
public:
    ObjKind kind() const override { return ObjKind::Null; }
};

class TPDFBoolean final : public TPDFObject {
public:
    explicit TPDFBoolean(bool v) : value(v) {}
    ObjKind kind() const override { return ObjKind::Boolean; }
    bool value;
};

class TPDFNumeric final : public TPDFObject {
public:
    explicit TPDFNumeric(double v) : value(v) {}
    ObjKind kind() const override { return ObjKind::Numeric; }
    double value;
};

// A name without its leading slash.
class TPDFName final : public TPDFObject {
public:
    explicit TPDFName(std::string v) : value(std::move(v)) {}
    ObjKind kind() const override { return ObjKind::Name; }
    std::string value;
};

// 8-bit bytes, written literal (hex = false) or hexadecimal (hex = true).
class TPDFString final : public TPDFObject {
public:
    TPDFString(std::string v, bool h) : value(std::move(v)), hex(h) {}
    ObjKind kind() const override { return ObjKind::String; }
    std::string value;
    bool hex;
};

class TPDFArray final : public TPDFObject {
public:
    ObjKind kind() const override { return ObjKind::Array; }
    std::vector<TPDFObject*> items;
};

// Entries keep insertion order; set() replaces a value in place, remove() + set() moves the
// key to the end.
class TPDFDictionary final : public TPDFObject {
public:
    ObjKind kind() const override { return ObjKind::Dictionary; }
    TPDFObject* get(std::string_view key) const;
    void set(std::string_view key, TPDFObject* value);
    bool remove(std::string_view key);
    // remove() then set(): the key goes to the end.
    void readd(std::string_view key, TPDFObject* value) {
        remove(key);
        set(key, value);
    }
    std::vector<std::pair<std::string, TPDFObject*>> entries;
};

// Where a stream's data lives. In memory, or a byte range of a file that is read only when
// the document is written, so a document of many scanned pages does not hold their images.
struct FileSegment {
    std::string path;
    uint64_t offset = 0;
    uint64_t length = 0;
    uint64_t fileSize = 0;    // size the file had when it was read; checked again on writing
    bool reverseBits = false; // TIFF fill order 2: every byte's bits reversed on the way out
    // A scratch file still being appended to: it may have grown past fileSize since, but
    // not shrunk.
    bool growing = false;
};

class TPDFStream final : public TPDFObject {
public:
    explicit TPDFStream(TPDFDictionary* d) : dict(d) {}
    ObjKind kind() const override { return ObjKind::Stream; }
    uint64_t dataLength() const { return external ? segment.length : data.size(); }

    TPDFDictionary* dict;
    std::string data;       // stored data (already filtered) when not external
    bool external = false;  // data is `segment`
    FileSegment segment;
    std::vector<uint8_t> rc4Key; // set by encryption: the data is RC4-encrypted when written
    std::vector<uint8_t> aesKey; // or AES-CBC-encrypted with this key and IV
    std::array<uint8_t, 16> aesIv{};
};

class TPDFIndRef final : public TPDFObject {
public:
    TPDFIndRef(uint32_t n, uint16_t g) : number(n), generation(g) {}
    ObjKind kind() const override { return ObjKind::IndRef; }
    uint32_t number;
    uint16_t generation;
};

// Owns every object of one document; objects live until the store is freed.
class TPDFStructure {
public:
    TPDFNull* newNull() { return make<TPDFNull>(); }
    TPDFBoolean* newBoolean(bool v) { return make<TPDFBoolean>(v); }
    TPDFNumeric* newNumeric(double v) { return make<TPDFNumeric>(v); }
    TPDFName* newName(std::string v) { return make<TPDFName>(std::move(v)); }
    TPDFString* newString(std::string v, bool hex = false) {
        return make<TPDFString>(std::move(v), hex);
    }
    TPDFArray* newArray() { return make<TPDFArray>(); }
    TPDFArray* newNumberArray(std::initializer_list<double> values);
    TPDFDictionary* newDictionary() { return make<TPDFDictionary>(); }
    TPDFStream* newStream() { return make<TPDFStream>(newDictionary()); }
    TPDFIndRef* newRef(uint32_t number, uint16_t generation = 0) {
        return make<TPDFIndRef>(number, generation);
    }

    // Number of decimal places kept when numbers are written.
    int precision = 4;

private:
    template <class T, class... A> T* make(A&&... args) {
        auto p = std::make_unique<T>(std::forward<A>(args)...);
        T* raw = p.get();
        objects_.push_back(std::move(p));
        return raw;
    }
    std::vector<std::unique_ptr<TPDFObject>> objects_;
};

// Text forms. A stream's text holds its in-memory data (external data is not read here).
std::string formatNumber(double value, int precision = 4);
void appendName(std::string& out, std::string_view name);
void appendLiteralString(std::string& out, std::string_view bytes);
void appendHexString(std::string& out, std::string_view bytes);
void appendObject(std::string& out, const TPDFObject* obj, int precision = 4);
// The stream's dictionary followed by "stream" and a line feed: what precedes the data.
void appendStreamHead(std::string& out, const TPDFStream* s, int precision = 4);
std::string objectText(const TPDFObject* obj, int precision = 4);

} // namespace qbx::pdf
