// The entry of libquillbox-ocr.so.
#include "quillbox/ocr/OcrModule.h"

QBX_MODULE_ENTRY qbx_ocr_module() {
    using namespace qbx::ocr;
    // The table is built once, on the first call. Its fields are set by position, so their order
    // must follow OcrModuleTable.
    static const OcrModuleTable table{ocrModule().version, &ReadPages,
                                      &checkOrientation,   &osdOrientation,
                                      &orientationDataInstalled, &measureSkew,
                                      &straighten};
    return &table;
}
