#pragma once

// Text recognition lives in the module libquillbox-ocr.so (Tesseract, Leptonica), loaded the
// first time ReadPages runs; see quillbox/common/Module.h.

#include "quillbox/common/Module.h"
#include "quillbox/ocr/ReadPages.h"

namespace qbx::ocr {

struct OcrModuleTable {
    int version;
    std::optional<std::vector<PageText>> (*readPages)(const std::vector<std::string>& files,
                                                      const ReadOptions& options);
};

inline const ModuleSpec& ocrModule() {
    static const ModuleSpec spec{"libquillbox-ocr.so",
                                 "qbx_ocr_module",
                                 "Text recognition (OCR)",
                                 1,
                                 {{"libtesseract.so.5", "libtesseract5"},
                                  {"liblept.so.5", "liblept5"},
                                  {"libgomp.so.1", "libgomp1"}}};
    return spec;
}

} // namespace qbx::ocr
