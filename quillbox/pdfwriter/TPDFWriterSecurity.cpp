// TPDFWriter: the standard security handler, revisions 2 (40-bit) and 3 (128-bit) RC4 and
// 4 (AES-128) (ISO 32000-1, 7.6.3; algorithms 1 to 5), and revision 6 (AES-256; ISO 32000-2,
// 7.6.4.3.3 and 7.6.4.4: algorithms 2.B, 8, 9 and 10).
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

// How strings and streams of one object are encrypted: RC4 with `key`, or AES-CBC with `key`
// and a fresh IV from `random` for each string and stream.
struct ObjectCipher {
    std::string key;
    bool aes = false;
    RandomSource* random = nullptr;

    std::string iv() const {
        std::string v;
        for (int i = 0; i < 4; ++i) {
            const uint32_t r = random->next();
            for (int k = 0; k < 4; ++k)
                v += char(r >> (8 * k) & 0xFF);
        }
        return v;
    }
};

void encryptStrings(TPDFObject* obj, const ObjectCipher& cipher, TPDFStructure& structure,
                    std::unordered_set<TPDFObject*>& done) {
    if (!obj || !done.insert(obj).second)
        return;
    switch (obj->kind()) {
    case ObjKind::String: {
        auto* s = static_cast<TPDFString*>(obj);
        s->value =
            cipher.aes ? aesCbc(cipher.key, cipher.iv(), s->value) : rc4(cipher.key, s->value);
        break;
    }
    case ObjKind::Array:
        for (TPDFObject* i : static_cast<TPDFArray*>(obj)->items)
            encryptStrings(i, cipher, structure, done);
        break;
    case ObjKind::Dictionary:
        for (auto& [k, v] : static_cast<TPDFDictionary*>(obj)->entries)
            encryptStrings(v, cipher, structure, done);
        break;
    case ObjKind::Stream: {
        auto* s = static_cast<TPDFStream*>(obj);
        encryptStrings(s->dict, cipher, structure, done);
        // The data is encrypted as it is written.
        if (cipher.aes) {
            s->aesKey.assign(cipher.key.begin(), cipher.key.end());
            const std::string iv = cipher.iv();
            std::copy(iv.begin(), iv.end(), s->aesIv.begin());
            s->dict->set("Length",
                         structure.newNumeric(double(AesCbcWriter::outputSize(s->dataLength()))));
        } else {
            s->rc4Key.assign(cipher.key.begin(), cipher.key.end());
        }
        break;
    }
    default:
        break;
    }
}

std::string randomBytes(RandomSource& random, size_t count) {
    std::string out;
    while (out.size() < count) {
        const uint32_t r = random.next();
        for (int k = 0; k < 4 && out.size() < count; ++k)
            out += char(r >> (8 * k) & 0xFF);
    }
    return out;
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
    if (strength < 0 || strength > 3) {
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
    const bool aes128 = strength == 2, aes256 = strength == 3;
    // Passwords are UTF-8 here. Up to revision 4 readers compare their PDFDocEncoding bytes;
    // revision 6 takes UTF-8 after SASLprep.
    const auto userBytes = aes256 ? saslPrepPassword(userPassword) : toPdfDocEncoding(userPassword);
    auto ownerBytes = aes256 ? saslPrepPassword(ownerPassword) : toPdfDocEncoding(ownerPassword);
    if (!userBytes || !ownerBytes) {
        setLastError(WriterError::PasswordNotEncodable);
        return false;
    }
    const bool r3 = strength >= 1;
    const size_t n = r3 ? 16 : 5;

    // P: bits 3..6 from the low group; bits 9..12 only for 128 bits and more.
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
    const uint32_t up = uint32_t(P);
    const char pBytes[4] = {char(up & 0xFF), char((up >> 8) & 0xFF), char((up >> 16) & 0xFF),
                            char((up >> 24) & 0xFF)};

    std::string O, U, OE, UE, Perms, key;
    if (aes256) {
        // A random file key, wrapped once under each password (algorithms 8 and 9).
        const std::string& owner = ownerBytes->empty() ? *userBytes : *ownerBytes;
        key = randomBytes(random_, 32);
        const std::string zeroIv(16, '\0');
        const std::string userSalts = randomBytes(random_, 16);
        U = hashR6(*userBytes, userSalts.substr(0, 8), {}) + userSalts;
        UE = aesCbcNoPadding(hashR6(*userBytes, userSalts.substr(8, 8), {}), zeroIv, key);
        const std::string ownerSalts = randomBytes(random_, 16);
        O = hashR6(owner, ownerSalts.substr(0, 8), U) + ownerSalts;
        OE = aesCbcNoPadding(hashR6(owner, ownerSalts.substr(8, 8), U), zeroIv, key);
        // Algorithm 10: the permissions, sealed under the file key (one block: ECB).
        std::string perms(pBytes, 4);
        perms += std::string(4, '\xFF');
        perms += "Tadb"; // T: the metadata is encrypted too
        perms += randomBytes(random_, 4);
        Perms = aesCbcNoPadding(key, zeroIv, perms);
    } else {
        const std::string user = padded(*userBytes);
        const std::string owner = ownerBytes->empty() ? user : padded(*ownerBytes);

        // O (algorithm 3).
        Md5Digest digest = md5(owner);
        if (r3)
            for (int i = 0; i < 50; ++i)
                digest = md5(toString(digest));
        const std::string ownerKey = toString(digest).substr(0, n);
        O = rc4(ownerKey, user);
        if (r3)
            for (int i = 1; i <= 19; ++i)
                O = rc4(xorKey(ownerKey, i), O);

        // The document key (algorithm 2).
        digest = Md5().update(user).update(O).update(pBytes, 4).update(id0).digest();
        if (r3)
            for (int i = 0; i < 50; ++i)
                digest = md5(toString(digest));
        key = toString(digest).substr(0, n);

        // U (algorithms 4 and 5).
        if (r3) {
            std::string x = rc4(key, toString(Md5().update(kPadding).update(id0).digest()));
            for (int i = 1; i <= 19; ++i)
                x = rc4(xorKey(key, i), x);
            U = x + std::string(16, '\0');
        } else {
            U = rc4(key, kPadding);
        }
    }

    TPDFStructure& s = d.structure;
    // AES-128 came with PDF 1.6; AES-256 is an Adobe extension to PDF 1.7 (level 8 has
    // revision 6), standard in PDF 2.0.
    if ((aes128 || aes256) && d.version < "1.6")
        d.version = "1.6";
    if (aes256) {
        if (d.version < "1.7")
            d.version = "1.7";
        TPDFDictionary* adbe = s.newDictionary();
        adbe->set("BaseVersion", s.newName("1.7"));
        adbe->set("ExtensionLevel", s.newNumeric(8));
        TPDFDictionary* extensions = s.newDictionary();
        extensions->set("ADBE", adbe);
        d.catalog->set("Extensions", extensions);
    }

    // Every object there is now gets its own key (algorithm 1), except with AES-256, whose
    // objects all take the file key.
    std::unordered_set<TPDFObject*> done;
    for (const TPDFIndObj& o : d.objects) {
        if (!o.object)
            continue;
        ObjectCipher cipher{key, aes128 || aes256, &random_};
        if (!aes256) {
            const char tail[5] = {char(o.number & 0xFF), char((o.number >> 8) & 0xFF),
                                  char((o.number >> 16) & 0xFF), char(o.generation & 0xFF),
                                  char((o.generation >> 8) & 0xFF)};
            Md5 objectDigest;
            objectDigest.update(key).update(tail, 5);
            if (aes128)
                objectDigest.update("sAlT");
            cipher.key = toString(objectDigest.digest()).substr(0, std::min<size_t>(n + 5, 16));
        }
        encryptStrings(o.object, cipher, s, done);
    }

    TPDFDictionary* dict = s.newDictionary();
    dict->set("Filter", s.newName("Standard"));
    dict->set("V", s.newNumeric(aes256 ? 5 : aes128 ? 4 : r3 ? 2 : 1));
    dict->set("R", s.newNumeric(aes256 ? 6 : aes128 ? 4 : r3 ? 3 : 2));
    if (r3)
        dict->set("Length", s.newNumeric(aes256 ? 256 : 128));
    if (aes128 || aes256) {
        TPDFDictionary* filter = s.newDictionary();
        filter->set("Type", s.newName("CryptFilter"));
        filter->set("CFM", s.newName(aes256 ? "AESV3" : "AESV2"));
        filter->set("AuthEvent", s.newName("DocOpen"));
        filter->set("Length", s.newNumeric(aes256 ? 32 : 16));
        TPDFDictionary* filters = s.newDictionary();
        filters->set("StdCF", filter);
        dict->set("CF", filters);
        dict->set("StmF", s.newName("StdCF"));
        dict->set("StrF", s.newName("StdCF"));
    }
    dict->set("O", s.newString(O, true));
    dict->set("U", s.newString(U, true));
    if (aes256) {
        dict->set("OE", s.newString(OE, true));
        dict->set("UE", s.newString(UE, true));
        dict->set("Perms", s.newString(Perms, true));
    }
    dict->set("P", s.newNumeric(P));
    const uint32_t number = d.makeIndirect(dict);
    d.trailer->readd("Encrypt", d.ref(number));

    d.encryption = {true, strength, int(key.size()), P, O, U, key};
    setLastError(WriterError::None);
    return true;
}

} // namespace qbx::pdf
