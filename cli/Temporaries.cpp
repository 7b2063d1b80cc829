#include "Temporaries.h"

#include "quillbox/common/AtomicFile.h"
#include "quillbox/common/Error.h"
#include "quillbox/common/ProgramFolder.h"
#include "quillbox/common/TempFiles.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace qbx::cli {

namespace {

std::chrono::system_clock::time_point runStart() {
    static const auto start = std::chrono::system_clock::now();
    return start;
}

// "" when there is no program folder: commands that do not need one still run, and only the
// cleaning of other folders after a killed run is lost.
std::string runsFolder() {
    try {
        return programFolder() + "cli-runs/";
    } catch (const Error&) {
        return {};
    }
}

bool alive(long long pid) {
    return pid == ::getpid() ? false : ::kill(pid_t(pid), 0) == 0 || errno != ESRCH;
}

// This run's record of the folders it writes into; removed when the run ends normally.
class RunRecord {
public:
    ~RunRecord() {
        if (!path_.empty())
            ::unlink(path_.c_str());
    }
    void add(const std::string& folder) {
        if (folder.find('\n') != std::string::npos ||
            std::find(folders_.begin(), folders_.end(), folder) != folders_.end())
            return;
        folders_.push_back(folder);
        const std::string runs = runsFolder();
        if (runs.empty())
            return;
        std::error_code ec;
        fs::create_directories(runs, ec);
        std::string text;
        for (const std::string& f : folders_)
            text += f + "\n";
        try {
            AtomicFile file(runs + std::to_string(::getpid()), Existing::Replace, 0600);
            file.write(text);
            file.syncData(false); // only needed after a crash of this very run
            file.commit();
            path_ = file.path();
        } catch (const Error&) {
            // Without the record, the folder is still cleaned by the next run writing there.
        }
    }

private:
    std::vector<std::string> folders_;
    std::string path_;
};

RunRecord& record() {
    static RunRecord r;
    return r;
}

std::string absolute(const std::string& folder) {
    std::error_code ec;
    const fs::path p = fs::absolute(folder.empty() ? fs::path(".") : fs::path(folder), ec);
    return ec ? folder : p.lexically_normal().string();
}

} // namespace

std::string folderOf(const std::string& file) {
    const fs::path parent = fs::path(file).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

void removeTemporariesOfKilledRuns() {
    runStart();
    const std::string runs = runsFolder();
    if (runs.empty())
        return;
    removeStaleTempFiles(runs, runStart()); // a record being written when its run was killed
    std::error_code ec;
    for (fs::directory_iterator it(runs, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.size() > 9 ||
            name.find_first_not_of("0123456789") != std::string::npos || alive(std::stoll(name)))
            continue;
        std::ifstream in(it->path());
        for (std::string folder; std::getline(in, folder);)
            if (!folder.empty())
                removeStaleTempFiles(folder, runStart());
        std::error_code ignored;
        fs::remove(it->path(), ignored);
    }
}

void writesInto(const std::string& folder) {
    const std::string where = absolute(folder);
    removeStaleTempFiles(where, runStart());
    record().add(where);
}

} // namespace qbx::cli
