// libquillbox-twaindsm.so: the exported TWAIN entry point over the SANE devices of the machine.
#include "quillbox/common/ProgramFolder.h"
#include "quillbox/scanning/TwainTypes.h"
#include "twaindsm/SourceManager.h"

#include <dlfcn.h>
#include <string>

namespace {

using qbx::twaindsm::SourceUi;

// The dialogs live in a library of their own, loaded only when one is asked for and only in a
// process that already runs Qt Widgets, so scanning from the command line never loads a GUI.
SourceUi* loadDialogs() {
    static SourceUi* ui = nullptr;
    static bool tried = false;
    if (ui || tried)
        return ui;
    if (!dlopen("libQt6Widgets.so.6", RTLD_NOW | RTLD_NOLOAD))
        return nullptr; // no GUI here (yet); ask again next time
    tried = true;
    Dl_info self{};
    if (!dladdr(reinterpret_cast<void*>(&loadDialogs), &self) || !self.dli_fname)
        return nullptr;
    std::string path = self.dli_fname;
    path = path.substr(0, path.find_last_of('/') + 1) + "libquillbox-twaindsm-ui.so";
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return nullptr;
    using Factory = SourceUi* (*)();
    auto factory = reinterpret_cast<Factory>(dlsym(lib, "qbxCreateSourceUi"));
    ui = factory ? factory() : nullptr;
    if (!ui)
        tried = false; // e.g. no QApplication yet
    return ui;
}

// Made when the application opens the manager and destroyed when it closes it: nothing of it
// outlives the application's use (the application may close the manager from its own static
// destructors, after this library's have run).
qbx::twaindsm::SourceManager* manager = nullptr;

} // namespace

extern "C" __attribute__((visibility("default"))) TW_UINT16
DSM_Entry(TW_IDENTITY* pOrigin, TW_IDENTITY* pDest, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
          TW_MEMREF pData) {
    try {
        if (!manager)
            manager = new qbx::twaindsm::SourceManager(qbx::twaindsm::makeSaneLayer(), &loadDialogs,
                                                       qbx::programFolder() + "twaindsm-default");
        const TW_UINT16 rc = manager->entry(pOrigin, pDest, DG, DAT, MSG, pData);
        if (DG == DG_CONTROL && DAT == DAT_PARENT && MSG == MSG_CLOSEDSM && rc == TWRC_SUCCESS) {
            delete manager;
            manager = nullptr;
        }
        return rc;
    } catch (...) {
        return TWRC_FAILURE;
    }
}
