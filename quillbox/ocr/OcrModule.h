#pragma once

// Text recognition and the page geometry live in the module libquillbox-ocr.so (Tesseract,
// Leptonica), loaded the first time one of them runs; see quillbox/common/Module.h.

#include "quillbox/common/Module.h"
#include "quillbox/ocr/PageGeometry.h"
#include "quillbox/ocr/ReadPages.h"

namespace qbx::ocr {

struct OcrModuleTable {
    int version;
    std::optional<std::vector<PageText>> (*readPages)(const std::vector<std::string>& files,
                                                      const ReadOptions& options);
    Orientation (*checkOrientation)(const imaging::Image& bilevel);
    Orientation (*osdOrientation)(const imaging::Image& bilevel);
    bool (*orientationDataInstalled)();
    Skew (*measureSkew)(const imaging::Image& bilevel);
    imaging::Image (*straighten)(const imaging::Image& bilevel, double degrees);
};

inline const ModuleSpec& ocrModule() {
    static const ModuleSpec spec{"libquillbox-ocr.so",
                                 "qbx_ocr_module",
                                 "Text recognition (OCR)",
                                 2,
                                 {{"libtesseract.so.5", "libtesseract5"},
                                  {"liblept.so.5", "liblept5"},
                                  {"libgomp.so.1", "libgomp1"}}};
    return spec;
}

} // namespace qbx::ocr
