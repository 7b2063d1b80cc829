#pragma once

// A real FTP server for the send tests: tests/delivery/ftp_server.py (python3-pyftpdlib, the
// system Python that has it) on 127.0.0.1 on a free port, stopped when the object goes.

#include "tests/support/LocalServer.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace qbx::test {

class FtpServer {
public:
    struct Config {
        std::string user = "scanner";
        std::string password = "pa55word";
        int port = 0;                    // 0: a free one
        long bytesPerSecond = 0;         // upload speed limit; 0: none
        std::string perm = "elradfmwMT"; // pyftpdlib's rights; without "f" no rename
    };

    // `folder`: an empty folder of the test; the server's root is folder/root.
    FtpServer(const std::filesystem::path& folder, Config config)
        : folder_(folder), config_(std::move(config)) {
        std::filesystem::create_directories(root());
        if (config_.port == 0)
            config_.port = freeTcpPort();
        server_ = std::make_unique<ScriptServer>(
            "delivery/ftp_server.py",
            std::vector<std::string>{root(), std::to_string(config_.port), config_.user,
                                     config_.password, std::to_string(config_.bytesPerSecond),
                                     config_.perm},
            folder_ / "ready");
    }
    explicit FtpServer(const std::filesystem::path& folder) : FtpServer(folder, Config{}) {}

    int port() const { return config_.port; }
    const Config& config() const { return config_; }
    std::string root() const { return (folder_ / "root").string(); }
    bool has(const std::string& name) const {
        return std::filesystem::exists(folder_ / "root" / name);
    }
    std::string file(const std::string& name) const {
        std::ifstream in(folder_ / "root" / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // From now on the server refuses to store or rename to a name matching one of `patterns`
    // (fnmatch); none: it takes every name again.
    void deny(const std::vector<std::string>& patterns) const {
        std::ofstream out(folder_ / "deny", std::ios::binary | std::ios::trunc);
        for (const std::string& p : patterns)
            out << p << "\n";
    }
    // The commands the server received, one a line (PASS without its argument).
    std::string commands() const {
        std::ifstream in(folder_ / "commands", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::filesystem::path folder_;
    Config config_;
    std::unique_ptr<ScriptServer> server_;
};

} // namespace qbx::test
