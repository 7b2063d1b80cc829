#pragma once

#include <fstream>
#include <string>

// The process's peak resident memory so far (VmHWM), in megabytes; -1 when unknown.
inline double peakResidentMegabytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmHWM:") {
            long kb = -1;
            status >> kb;
            return kb < 0 ? -1 : kb / 1024.0;
        }
        status.ignore(1 << 16, '\n');
    }
    return -1;
}
