// The entry of libquillbox-ocr.so.
#include "quillbox/ocr/OcrModule.h"

QBX_MODULE_ENTRY qbx_ocr_module() {
    static const qbx::ocr::OcrModuleTable table{qbx::ocr::ocrModule().version,
                                                &qbx::ocr::ReadPages};
    return &table;
}
