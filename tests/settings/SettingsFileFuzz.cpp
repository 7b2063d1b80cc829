// libFuzzer: any bytes as a settings file. Reads must not crash, and a write must read back.
#include "quillbox/settings/SettingsFile.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = [] {
        char tmpl[] = "/tmp/qbxfuzz-XXXXXX";
        const int fd = mkstemp(tmpl);
        if (fd >= 0)
            close(fd);
        return std::string(tmpl);
    }();
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    qbx::settings::SettingsFile ini(path);
    (void)ini.ReadString("Default", "OutPath", "");
    (void)ini.ReadInteger("Default", "ScanType", 0);
    (void)ini.ReadFloat("QuickScan", "Width", 8.5);
    ini.WriteInteger("Default", "ScanType", 2);
    ini.WriteString("Pages", "img0001.jpg", "Title");
    if (ini.ReadInteger("Default", "ScanType", 0) != 2 ||
        ini.ReadString("Pages", "img0001.jpg", "") != "Title")
        std::abort();
    ini.DeleteKey("Default", "ScanType");
    if (ini.KeyExists("Default", "ScanType"))
        std::abort();
    return 0;
}
