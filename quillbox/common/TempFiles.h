#pragma once

#include <chrono>
#include <string>

namespace qbx {

// Removes what our writes leave behind when the program is killed in the middle of one: every
// file is written under a temporary name beside its target and renamed at the end (AtomicFile).
// The name is "<name>.~<pid>-<n>"; files of earlier versions may still carry the older forms
// "<name>.part<pid>-<n>" (PDF files), ".quillbox.ini.<pid>.<n>.tmp" and
// ".scan11.dll.<pid>.<n>.tmp" (the settings file) and "pages.ini.new" (page titles), which are
// recognised too. Only regular files last changed before `runStart` are removed, and only when
// the process named in them is gone (or is this one, reusing a dead run's number), so another
// program's write in progress is left alone. Returns the number of files removed; errors are
// ignored.
int removeStaleTempFiles(const std::string& folder, std::chrono::system_clock::time_point runStart);

// Whether `name` is one of the temporary names above; `pid` receives the writer's process number,
// or 0 when the name holds none.
bool isOurTempName(const std::string& name, long long* pid = nullptr);

} // namespace qbx
