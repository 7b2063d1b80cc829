// Import for the programs: done by the module, loaded on the first call.
#include "quillbox/pdfimport/ImportModule.h"

namespace qbx::pdfimport {

namespace {

// This casts the untyped pointer that moduleTable gives for the import module's spec to
// ImportModuleTable. It runs on every call; nothing here caches the result.
const ImportModuleTable& table() {
    return *static_cast<const ImportModuleTable*>(moduleTable(importModule()));
}

} // namespace

// Each function below forwards its arguments unchanged to the table entry of the same role.
// Callers use these names and never touch the module directly.
FileKind fileKind(const std::string& path) { return table().fileKind(path); }

bool opensAsPdf(const std::string& path) { return table().opensAsPdf(path); }

int readPictures(const std::string& path, const std::function<bool(imaging::Image&&)>& picture) {
    return table().readPictures(path, picture);
}

int addPictureFile(pages::PageStore& store, const std::string& path, const PictureOptions& how) {
    return table().addPictureFile(store, path, how);
}

std::string pictureFilter() { return table().pictureFilter(); }

// OpenQBXFile and OpenPDFFile forward to the table's openQBXFile and openPDFFile fields.
bool OpenQBXFile(const std::string& path, ImportContext& context) {
    return table().openQBXFile(path, context);
}

bool OpenPDFFile(const std::string& path, ImportContext& context) {
    return table().openPDFFile(path, context);
}

std::unique_ptr<PrintPages> openForPrinting(const std::string& file, const std::string& password) {
    return table().openForPrinting(file, password);
}

} // namespace qbx::pdfimport
