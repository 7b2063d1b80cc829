/*
 * Links the gate's functions to the loaded module. ImportModuleTable is the function table both
 * sides share: the module's entry fills it in field order, and the gate casts the pointer it gets
 * back to this type and calls through it. importModule describes the library: its file, entry
 * symbol, a description, version 1, and pairs naming the libraries it needs. A field added or
 * moved here must be matched in the entry's initialiser.
 */
#pragma once

// PDF import and printing (Poppler) and picture import (Qt's image readers) live in the module
// libquillbox-import.so, loaded the first time a file is imported or looked at; see
// quillbox/common/Module.h.

#include "quillbox/common/Module.h"
#include "quillbox/pdfimport/PdfImport.h"
#include "quillbox/pdfimport/PictureImport.h"
#include "quillbox/pdfimport/PrintPages.h"

namespace qbx::pdfimport {

struct ImportModuleTable {
    // The module fills this from importModule().version.
    int version;
    FileKind (*fileKind)(const std::string& path);
    bool (*opensAsPdf)(const std::string& path);
    int (*readPictures)(const std::string& path,
                        const std::function<bool(imaging::Image&&)>& picture);
    int (*addPictureFile)(pages::PageStore& store, const std::string& path,
                          const PictureOptions& how);
    std::string (*pictureFilter)();
    bool (*openQBXFile)(const std::string& path, ImportContext& context);
    bool (*openPDFFile)(const std::string& path, ImportContext& context);
    std::unique_ptr<PrintPages> (*openForPrinting)(const std::string& file,
                                                   const std::string& password);
};

// This is built on the first call and shared by the gate and the module's entry.
inline const ModuleSpec& importModule() {
    static const ModuleSpec spec{"libquillbox-import.so",
                                 "qbx_import_module",
                                 "PDF and picture import",
                                 1,
                                 {{"libpoppler-qt6.so.3", "libpoppler-qt6-3"},
                                  {"libpoppler.so.126", "libpoppler126"},
                                  {"libQt6Gui.so.6", "libqt6gui6"},
                                  {"libQt6Core.so.6", "libqt6core6"},
                                  {"libturbojpeg.so.0", "libturbojpeg0"}}};
    return spec;
}

} // namespace qbx::pdfimport
