#pragma once

// Helpers for PDF tests: a fixed clock and random source, golden-file comparison that
// decompresses Flate streams first, and running the independent readers (qpdf, Poppler).

#include "quillbox/common/Clock.h"
#include "quillbox/pdfwriter/PdfStreamIo.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <sys/wait.h>

namespace qbx::test {

inline FixedClock fixedClock() {
    FixedClock c;
    c.time = {2026, 3, 15, 10, 11, 12, 345, 0};
    c.offsetMinutes = 60;
    return c;
}

// `bytes` with the byte at `at` replaced: a fixture patched to show one fault.
inline std::string withByte(std::string bytes, std::size_t at, char byte) {
    bytes[at] = byte;
    return bytes;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::string dataFile(const std::string& name) {
    return std::string(QBX_TEST_DATA) + "/pdfwriter/" + name;
}

struct RunResult {
    int status = -1;
    std::string output;
};

// Runs a shell command line (arguments must already be quoted), stdout and stderr together.
inline RunResult run(const std::string& command) {
    RunResult r;
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p)
        return r;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
        r.output.append(buf.data(), n);
    const int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

inline std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// pdfinfo's value of a document information entry ("Title"); empty when it is absent.
inline std::string pdfInfoValue(const std::string& file, const std::string& key) {
    const std::string out = "\n" + run("pdfinfo " + quoted(file)).output;
    const auto at = out.find("\n" + key + ":");
    if (at == std::string::npos)
        return {};
    const auto from = out.find_first_not_of(' ', at + key.size() + 2);
    return from == std::string::npos ? std::string()
                                     : out.substr(from, out.find('\n', from) - from);
}

// The file with every Flate stream inflated (its Length shown as "*"), and the byte offsets
// of the cross-reference table left out: a different zlib may compress differently without
// the document being any different.
inline std::string normalisePdf(const std::string& pdf) {
    std::string out;
    size_t pos = 0;
    static const std::regex lengthRe("/Length (\\d+)");
    while (true) {
        const size_t s = pdf.find("stream\n", pos);
        if (s == std::string::npos || (s > 0 && pdf[s - 1] == 'd')) { // "endstream"
            if (s == std::string::npos)
                break;
            out.append(pdf, pos, s + 7 - pos);
            pos = s + 7;
            continue;
        }
        const size_t objStart = pdf.rfind(" obj\n", s);
        std::string head = pdf.substr(pos, s + 7 - pos);
        const std::string dict = pdf.substr(objStart, s - objStart);
        std::smatch m;
        if (!std::regex_search(dict, m, lengthRe))
            break;
        const size_t len = std::stoul(m[1]);
        std::string data = pdf.substr(s + 7, len);
        if (dict.find("/Filter /FlateDecode") != std::string::npos) {
            data = qbx::pdf::inflateBytes(data);
            head = std::regex_replace(head, lengthRe, "/Length *");
        }
        out += head;
        out += data;
        pos = s + 7 + len;
    }
    out.append(pdf, pos);
    const size_t x = out.rfind("\nxref\n");
    const size_t t = out.rfind("trailer\n");
    if (x != std::string::npos && t != std::string::npos && t > x)
        out.replace(x + 1, t - x - 1, "xref *\n");
    const size_t sx = out.rfind("startxref\n");
    if (sx != std::string::npos)
        out = out.substr(0, sx) + "startxref *\n";
    return out;
}

// Compares a written PDF with tests/data/pdfwriter/<name>; QBX_UPDATE_GOLDEN=1 rewrites it.
inline void expectGolden(const std::string& actualPath, const std::string& name) {
    const std::string golden = dataFile(name);
    const std::string actual = readFile(actualPath);
    if (const char* u = std::getenv("QBX_UPDATE_GOLDEN"); u && std::string(u) == "1") {
        std::ofstream(golden, std::ios::binary) << actual;
        return;
    }
    const std::string expected = readFile(golden);
    ASSERT_FALSE(expected.empty()) << "missing golden " << golden
                                   << " (make it with QBX_UPDATE_GOLDEN=1)";
    const std::string a = normalisePdf(actual), e = normalisePdf(expected);
    if (a == e)
        return;
    size_t i = 0;
    while (i < a.size() && i < e.size() && a[i] == e[i])
        ++i;
    const size_t from = i < 80 ? 0 : i - 80;
    ADD_FAILURE() << name << " differs at byte " << i << " (normalised)\nexpected: ..."
                  << e.substr(from, 160) << "\nactual:   ..." << a.substr(from, 160);
}

// qpdf --check passes and pdftoppm renders page 1.
inline void expectReadersAccept(const std::string& path, const std::string& password = {}) {
    const std::string pw = password.empty() ? "" : " --password=" + quoted(password);
    const RunResult check = run("qpdf" + pw + " --check " + quoted(path));
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_NE(check.output.find("No syntax or stream encoding errors"), std::string::npos)
        << check.output;
    const std::string upw =
        password.empty() ? "" : " -opw " + quoted(password) + " -upw " + quoted(password);
    const RunResult render =
        run("pdftoppm -r 10 -f 1 -l 1 -gray" + upw + " " + quoted(path) + " > /dev/null");
    EXPECT_EQ(render.status, 0) << render.output;
    EXPECT_EQ(render.output, "") << render.output;
}

} // namespace qbx::test
