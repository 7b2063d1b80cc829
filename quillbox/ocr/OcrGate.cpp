// ReadPages for the programs: the work is done by the module, loaded on the first call.
#include "quillbox/ocr/OcrModule.h"

namespace qbx::ocr {

std::optional<std::vector<PageText>> ReadPages(const std::vector<std::string>& files,
                                               const ReadOptions& options) {
    const auto& table = *static_cast<const OcrModuleTable*>(moduleTable(ocrModule()));
    return table.readPages(files, options);
}

} // namespace qbx::ocr
