#include "quillbox/pdfwriter/PdfCrypto.h"

#include <nettle/arcfour.h>
#include <nettle/md5.h>

namespace qbx::pdf {

struct Md5::Ctx {
    md5_ctx c;
};

Md5::Md5() : ctx_(std::make_unique<Ctx>()) { md5_init(&ctx_->c); }
Md5::~Md5() = default;

Md5& Md5::update(const void* data, size_t size) {
    md5_update(&ctx_->c, size, static_cast<const uint8_t*>(data));
    return *this;
}

Md5& Md5::update(std::string_view bytes) { return update(bytes.data(), bytes.size()); }

Md5Digest Md5::digest() {
    Md5Digest d{};
    md5_digest(&ctx_->c, d.size(), d.data());
    return d;
}

Md5Digest md5(std::string_view bytes) { return Md5().update(bytes).digest(); }

struct Rc4::Ctx {
    arcfour_ctx c;
};

Rc4::Rc4(const uint8_t* key, size_t keySize) : ctx_(std::make_unique<Ctx>()) {
    arcfour_set_key(&ctx_->c, keySize, key);
}
Rc4::~Rc4() = default;

void Rc4::crypt(uint8_t* data, size_t size) { arcfour_crypt(&ctx_->c, size, data, data); }

std::string rc4(std::string_view key, std::string_view data) {
    std::string out(data);
    Rc4(reinterpret_cast<const uint8_t*>(key.data()), key.size()).crypt(out);
    return out;
}

} // namespace qbx::pdf
