// libFuzzer: any bytes as a settings file. Reads must not crash, a write must read back, and a
// file the reader refuses must stay as it was.
#include "quillbox/settings/SettingsFile.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A fresh file for each input: a file found unreadable stays so for the process's run.
    char tmpl[] = "/tmp/qbxfuzz-XXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd < 0)
        return 0;
    close(fd);
    const std::string path = tmpl;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::ofstream(path, std::ios::binary) << bytes;

    qbx::settings::SettingsFile ini(path);
    (void)ini.ReadString("Default", "OutPath", "");
    (void)ini.ReadInteger("Default", "ScanType", 0);
    (void)ini.ReadFloat("QuickScan", "Width", 8.5);
    ini.WriteInteger("Default", "ScanType", 2);
    ini.WriteString("Pages", "img0001.jpg", "Title");
    if (ini.unreadableReason()) {
        std::ifstream in(path, std::ios::binary);
        if (std::string(std::istreambuf_iterator<char>(in), {}) != bytes)
            std::abort();
    } else {
        if (ini.ReadInteger("Default", "ScanType", 0) != 2 ||
            ini.ReadString("Pages", "img0001.jpg", "") != "Title")
            std::abort();
        ini.DeleteKey("Default", "ScanType");
        if (ini.KeyExists("Default", "ScanType"))
            std::abort();
    }
    std::remove(path.c_str());
    return 0;
}
