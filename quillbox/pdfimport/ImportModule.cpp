// The entry of libquillbox-import.so.
#include "quillbox/pdfimport/ImportModule.h"

QBX_MODULE_ENTRY qbx_import_module() {
    using namespace qbx::pdfimport;
    // The table is built once, as a static. Its initialisers are positional, so their order must
    // follow ImportModuleTable's fields; the version comes first.
    static const ImportModuleTable table{importModule().version, &fileKind,      &opensAsPdf,
                                         &readPictures,          &addPictureFile, &pictureFilter,
                                         &OpenQBXFile,           &OpenPDFFile,
                                         &openForPrinting};
    // The address of the static stays valid as long as the library is loaded.
    return &table;
}
