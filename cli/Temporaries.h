#pragma once

// Temporaries of killed runs. Every file is written under a temporary name beside its target
// and renamed at the end (AtomicFile); a run killed meanwhile leaves that file behind, and a
// PDF's can take gigabytes. As the window does at start, quillbox-cli removes such files; and
// since a command line may write anywhere, each run notes the folders it writes into (in the
// folder "cli-runs" of the program folder, removed when the run ends), so the next run finds
// what a killed one left wherever it wrote.

#include <string>

namespace qbx::cli {

// Called once, first thing: the temporaries of earlier runs that were killed go.
void removeTemporariesOfKilledRuns();

// Called before a command writes into `folder` ("" is the current folder): the dead
// temporaries there go now, and the folder is noted for this run.
void writesInto(const std::string& folder);

// The folder a file is written into.
std::string folderOf(const std::string& file);

} // namespace qbx::cli
