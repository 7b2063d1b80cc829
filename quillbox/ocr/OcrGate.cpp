// ReadPages and the page geometry for the programs: the work is done by the module, loaded on
// the first call.
#include "quillbox/ocr/OcrModule.h"

namespace qbx::ocr {

namespace {

const OcrModuleTable& table() {
    return *static_cast<const OcrModuleTable*>(moduleTable(ocrModule()));
}

} // namespace

Orientation checkOrientation(const imaging::Image& bilevel) {
    return table().checkOrientation(bilevel);
}

Orientation osdOrientation(const imaging::Image& bilevel) {
    return table().osdOrientation(bilevel);
}

bool orientationDataInstalled() {
    return table().orientationDataInstalled();
}

Skew measureSkew(const imaging::Image& bilevel) {
    return table().measureSkew(bilevel);
}

imaging::Image straighten(const imaging::Image& bilevel, double degrees) {
    return table().straighten(bilevel, degrees);
}

std::optional<std::vector<PageText>> ReadPages(const std::vector<std::string>& files,
                                               const ReadOptions& options) {
    const auto& table = *static_cast<const OcrModuleTable*>(moduleTable(ocrModule()));
    return table.readPages(files, options);
}

} // namespace qbx::ocr
