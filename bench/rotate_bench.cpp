// The driver of bench/rotate_bench.sh: a page's colour file turned by 90° three ways, side by
// side: Quillbox (RotatePageFiles: DCT blocks turned with TurboJPEG when the size allows),
// `jpegtran -perfect -rotate 90` run as a user would, and a decode, turn and re-encode at quality
// 80 (what every turn cost before). Prints processor time a turn and what four turns leave.
#include "bench/CpuTime.h"
#include "quillbox/imaging/JpegFile.h"
#include "quillbox/imaging/PageImage.h"
#include "quillbox/imaging/Transform.h"
#include "tests/imaging/ImagingTestUtil.h"

#include <sys/resource.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <spawn.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

using namespace qbx::imaging;
namespace fs = std::filesystem;

// environ is handed to posix_spawnp so jpegtran inherits this process's environment.
extern char** environ;

namespace {

// RUSAGE_CHILDREN counts the user plus system time of children already waited for, so readings
// taken before and after the jpegtran runs differ by exactly their work.
double childCpuMs() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// jpegtran -perfect -copy all -rotate 90 -outfile OUT IN, then OUT renamed over IN. False when
// it refuses (a size that is no whole number of blocks).
bool jpegtran(const std::string& path) {
    const std::string out = path + ".turned";
    const char* argv[] = {"jpegtran", "-perfect", "-copy",     "all",        "-rotate",
                          "90",       "-outfile", out.c_str(), path.c_str(), nullptr};
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // jpegtran's messages on standard error go to /dev/null so they do not break up the table.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int spawned =
        posix_spawnp(&pid, "jpegtran", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // A failed spawn, a failed wait, a death by signal or a non-zero exit all count as a refusal,
    // and any partial output file is removed.
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        fs::remove(out);
        return false;
    }
    // Renaming the output over the input lets the next turn start from the turned file, the way an
    // in-place turn would.
    fs::rename(out, path);
    return true;
}

struct Outcome {
    double msPerTurn = 0;
    bool refused = false;
    std::string afterFour;
};

// Compares the JPEG pixels three bytes at a time over each row; PSNR is 10·log10(255²/mse), so an
// mse of 1 gives 48.1 dB, and a turned 0.8 MB file from a 1.0 MB one reads "file 80.0 %".
std::string compare(const std::string& original, const std::string& turned) {
    const Image a = readJpeg(original);
    const Image b = readJpeg(turned);
    if (a.width() != b.width() || a.height() != b.height())
        return "a different size";
    int maxDiff = 0;
    double squares = 0;
    for (int y = 0; y < a.height(); ++y) {
        const std::uint8_t* p = a.row(y);
        const std::uint8_t* q = b.row(y);
        for (int i = 0; i < a.width() * 3; ++i) {
            const int d = std::abs(int(p[i]) - int(q[i]));
            maxDiff = std::max(maxDiff, d);
            squares += double(d) * d;
        }
    }
    char text[160];
    const double size = 100.0 * double(fs::file_size(turned)) / double(fs::file_size(original));
    // Identical pixels are reported apart because an mse of zero would make the PSNR infinite.
    if (maxDiff == 0) {
        std::snprintf(text, sizeof text, "identical pixels, file %.1f %%", size);
    } else {
        const double mse = squares / (double(a.width()) * a.height() * 3);
        std::snprintf(text, sizeof text, "up to %d levels off, PSNR %.1f dB, file %.1f %%", maxDiff,
                      10 * std::log10(255.0 * 255.0 / mse), size);
    }
    return text;
}

// `turns` turns of a copy of `page`, timed in processor ms (children's for jpegtran), then the
// copy after four turns compared with the page.
Outcome run(const std::string& page, const std::string& work, int turns,
            const std::function<bool(const std::string&)>& turn, bool child) {
    Outcome o;
    // A fresh copy of the page means each method starts from the same file.
    fs::copy_file(page, work, fs::copy_options::overwrite_existing);
    // `child` chooses the children's clock for jpegtran, whose work happens in another process and
    // is not counted in this process's own time.
    const double start = child ? childCpuMs() : qbx::bench::cpuMs();
    for (int i = 0; i < turns; ++i)
        if (!turn(work)) {
            o.refused = true;
            return o;
        }
    o.msPerTurn = ((child ? childCpuMs() : qbx::bench::cpuMs()) - start) / turns;
    // The timed count need not be a multiple of four, so the comparison restarts from the original
    // and turns it exactly four times, back to its first orientation.
    fs::copy_file(page, work, fs::copy_options::overwrite_existing);
    // Return values are ignored here; a method that refused never reaches this point.
    for (int i = 0; i < 4; ++i)
        turn(work);
    o.afterFour = compare(page, work);
    return o;
}

} // namespace

int main(int argc, char** argv) {
    // At least four turns, twenty when not given.
    const int turns = argc > 1 ? std::max(4, std::atoi(argv[1])) : 20;
    const fs::path dir =
        argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "qbx-rotate-bench";
    fs::create_directories(dir);
    struct Size {
        const char* name;
        int width, height, dpi;
    };
    // 2480/16 = 155 and 3504/16 = 219 are whole blocks; 1700/16 = 106.25 is not, so jpegtran
    // -perfect refuses that page.
    const Size sizes[] = {
        {"A4 at 300 dpi, 2480 x 3504 (whole 16-pixel blocks)", 2480, 3504, 300},
        {"Letter at 200 dpi, 1700 x 2200 (not whole blocks)", 1700, 2200, 200},
    };
    std::printf("A page's colour file turned by 90 degrees, %d turns each; processor ms a turn\n",
                turns);
    for (const Size& s : sizes) {
        const std::string page = (dir / "page.jpg").string();
        Image picture = test::pagePicture(s.width, s.height);
        picture.setDpi(s.dpi);
        writeJpeg(picture, page, 80);
        const std::string work = (dir / "work.jpg").string();
        // This bench writes no file at this path; it only fills RotatePageFiles' twin argument.
        const std::string noTwin = (dir / "none.tif").string();
        bool lossless = true;
        const Outcome ours = run(
            page, work, turns,
            [&](const std::string& p) {
                // The call runs first and its result is and-ed with the flag, so a single
                // re-encoded turn leaves `lossless` false for that size.
                lossless = RotatePageFiles(p, noTwin, 90, nullptr) == Rewrite::Lossless && lossless;
                // Always true, so Quillbox's run is never counted as refused.
                return true;
            },
            false);
        const Outcome tran = run(page, work, turns, jpegtran, true);
        const Outcome again = run(
            page, work, turns,
            [](const std::string& p) {
                // Every turn decodes and encodes again at kRewriteQuality, so losses add up over
                // four turns.
                writeJpeg(rotate(readJpeg(p), 90), p, kRewriteQuality);
                return true;
            },
            false);
        std::printf("\n%s, %.1f MB file\n", s.name, double(fs::file_size(page)) / 1e6);
        auto line = [](const char* who, const Outcome& o) {
            if (o.refused)
                std::printf("  %-34s refuses\n", who);
            else
                std::printf("  %-34s %7.1f ms   four turns: %s\n", who, o.msPerTurn,
                            o.afterFour.c_str());
        };
        line(lossless ? "quillbox (blocks turned)" : "quillbox (re-encoded: size)", ours);
        line("jpegtran -perfect -rotate 90", tran);
        line("decode, turn, encode at 80", again);
        // A ratio below 1 means Quillbox turned faster; it is printed only when both of them
        // turned the page.
        if (!tran.refused && !ours.refused)
            std::printf("  quillbox / jpegtran: %.2f\n", ours.msPerTurn / tran.msPerTurn);
        std::printf("  quillbox / re-encode: %.2f\n", ours.msPerTurn / again.msPerTurn);
    }
    // The folder is removed even when it was given as argument 2.
    fs::remove_all(dir);
    return 0;
}
