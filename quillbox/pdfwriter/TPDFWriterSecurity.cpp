// TPDFWriter: the standard security handler, revisions 2 (40-bit) and 3 (128-bit) RC4
// (ISO 32000-1, 7.6.3; algorithms 1 to 5 of the PDF 1.4 reference, 3.5.2).
#include "quillbox/pdfwriter/PdfCrypto.h"
#include "quillbox/pdfwriter/PdfText.h"
#include "quillbox/pdfwriter/TPDFWriter.h"

#include <unordered_set>

namespace qbx::pdf {

namespace {

constexpr unsigned char kPad[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41,
                                    0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08,
                                    0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80,
                                    0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};
const std::string_view kPadding(reinterpret_cast<const char*>(kPad), 32);

// Check byte of a permission flag byte: a fixed bijective mix, so a value not made by
// Permissions is caught.
int checkByte(int flags) { return ((flags * 0x9D + 0x5B) ^ 0xC3) & 0xFF; }

std::string padded(const std::string& password) {
    std::string p = password.substr(0, 32);
    p.append(kPadding.substr(0, 32 - p.size()));
    return p;
}

std::string toString(const Md5Digest& d) {
    return std::string(reinterpret_cast<const char*>(d.data()), d.size());
}

std::string xorKey(const std::string& key, int i) {
    std::string k = key;
    for (char& c : k)
        c = char((unsigned char)c ^ i);
    return k;
}

void encryptStrings(TPDFObject* obj, const std::string& key,
                    std::unordered_set<TPDFObject*>& done) {
    if (!obj || !done.insert(obj).second)
        return;
    switch (obj->kind()) {
    case ObjKind::String: {
        auto* s = static_cast<TPDFString*>(obj);
        s->value = rc4(key, s->value);
        break;
    }
    case ObjKind::Array:
        for (TPDFObject* i : static_cast<TPDFArray*>(obj)->items)
            encryptStrings(i, key, done);
        break;
    case ObjKind::Dictionary:
        for (auto& [k, v] : static_cast<TPDFDictionary*>(obj)->entries)
            encryptStrings(v, key, done);
        break;
    case ObjKind::Stream: {
        auto* s = static_cast<TPDFStream*>(obj);
        encryptStrings(s->dict, key, done);
        s->rc4Key.assign(key.begin(), key.end()); // data is encrypted as it is written
        break;
    }
    default:
        break;
    }
}

} // namespace

int TPDFWriter::Permissions(int print, int copy, int modify, int notes, int forms,
                            int accessibility, int assemble, int highResPrint) {
    const int args[8] = {print, copy, modify, notes, forms, accessibility, assemble, highResPrint};
    int flags = 0;
    for (int i = 0; i < 8; ++i)
        if (args[i] == 1)
            flags |= 1 << i;
    return flags | checkByte(flags) << 16;
}

bool TPDFWriter::Encrypt(const std::string& ownerPassword, const std::string& userPassword,
                         int strength, int permissions) {
    TPDFDocument& d = *doc_;
    if (d.encryption.encrypted) {
        setLastError(WriterError::AlreadyEncrypted);
        return false;
    }
    if (strength != 0 && strength != 1) {
        setLastError(WriterError::BadStrength);
        return false;
    }
    const int flags = permissions & 0xFF;
    if ((permissions & 0xFF00FF00) != 0 || ((permissions >> 16) & 0xFF) != checkByte(flags)) {
        setLastError(WriterError::BadPermissions);
        return false;
    }
    // The first identifier string takes part in the key.
    std::string id0;
    if (const TPDFObject* ids = d.trailer->get("ID"); ids && ids->kind() == ObjKind::Array) {
        const auto& items = static_cast<const TPDFArray*>(ids)->items;
        if (!items.empty() && items[0]->kind() == ObjKind::String)
            id0 = static_cast<const TPDFString*>(items[0])->value;
    }
    if (id0.size() != 16) {
        setLastError(WriterError::NoFileIdentifier);
        return false;
    }
    // Passwords are UTF-8 here; readers compare their PDFDocEncoding bytes.
    const auto userBytes = toPdfDocEncoding(userPassword);
    auto ownerBytes = toPdfDocEncoding(ownerPassword);
    if (!userBytes || !ownerBytes) {
        setLastError(WriterError::PasswordNotEncodable);
        return false;
    }
    const bool r3 = strength == 1;
    const size_t n = r3 ? 16 : 5;

    // P: bits 3..6 from the low group; bits 9..12 only for 128-bit.
    int32_t P = -4;
    if (!(flags & 1)) P &= ~4;      // print
    if (!(flags & 4)) P &= ~8;      // modify
    if (!(flags & 2)) P &= ~16;     // copy
    if (!(flags & 8)) P &= ~32;     // notes
    if (r3) {
        if (!(flags & 16)) P &= ~256;   // forms
        if (!(flags & 32)) P &= ~512;   // accessibility
        if (!(flags & 64)) P &= ~1024;  // assemble
        if (!(flags & 128)) P &= ~2048; // high-resolution printing
    }

    // Without an owner password the user password would also be the owner's, and opening
    // the file with it would grant every permission: a withheld permission gets an owner
    // password nobody knows instead.
    if (ownerBytes->empty() && P != -4) {
        for (int i = 0; i < 8; ++i) {
            const uint32_t r = random_.next();
            for (int k = 0; k < 4; ++k)
                *ownerBytes += char(r >> (8 * k) & 0xFF);
        }
    }
    const std::string user = padded(*userBytes);
    const std::string owner = ownerBytes->empty() ? user : padded(*ownerBytes);

    // O (algorithm 3).
    Md5Digest digest = md5(owner);
    if (r3)
        for (int i = 0; i < 50; ++i)
            digest = md5(toString(digest));
    const std::string ownerKey = toString(digest).substr(0, n);
    std::string O = rc4(ownerKey, user);
    if (r3)
        for (int i = 1; i <= 19; ++i)
            O = rc4(xorKey(ownerKey, i), O);

    // The document key (algorithm 2).
    const uint32_t up = uint32_t(P);
    const char pBytes[4] = {char(up & 0xFF), char((up >> 8) & 0xFF), char((up >> 16) & 0xFF),
                            char((up >> 24) & 0xFF)};
    digest = Md5().update(user).update(O).update(pBytes, 4).update(id0).digest();
    if (r3)
        for (int i = 0; i < 50; ++i)
            digest = md5(toString(digest));
    const std::string key = toString(digest).substr(0, n);

    // U (algorithms 4 and 5).
    std::string U;
    if (r3) {
        std::string x = rc4(key, toString(Md5().update(kPadding).update(id0).digest()));
        for (int i = 1; i <= 19; ++i)
            x = rc4(xorKey(key, i), x);
        U = x + std::string(16, '\0');
    } else {
        U = rc4(key, kPadding);
    }

    // Every object there is now gets its own key (algorithm 1).
    std::unordered_set<TPDFObject*> done;
    for (const TPDFIndObj& o : d.objects) {
        if (!o.object)
            continue;
        const char tail[5] = {char(o.number & 0xFF), char((o.number >> 8) & 0xFF),
                              char((o.number >> 16) & 0xFF), char(o.generation & 0xFF),
                              char((o.generation >> 8) & 0xFF)};
        const std::string objectKey =
            toString(Md5().update(key).update(tail, 5).digest()).substr(0, std::min<size_t>(n + 5, 16));
        encryptStrings(o.object, objectKey, done);
    }

    TPDFStructure& s = d.structure;
    TPDFDictionary* dict = s.newDictionary();
    dict->set("Filter", s.newName("Standard"));
    dict->set("V", s.newNumeric(r3 ? 2 : 1));
    dict->set("R", s.newNumeric(r3 ? 3 : 2));
    if (r3)
        dict->set("Length", s.newNumeric(128));
    dict->set("O", s.newString(O, true));
    dict->set("U", s.newString(U, true));
    dict->set("P", s.newNumeric(P));
    const uint32_t number = d.makeIndirect(dict);
    d.trailer->readd("Encrypt", d.ref(number));

    d.encryption = {true, strength, int(n), P, O, U, key};
    setLastError(WriterError::None);
    return true;
}

} // namespace qbx::pdf
