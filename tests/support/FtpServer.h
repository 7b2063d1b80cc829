#pragma once

// A real FTP server for the send tests: tests/delivery/ftp_server.py (python3-pyftpdlib, the
// system Python that has it) on 127.0.0.1 on a free port, stopped when the object goes.

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace qbx::test {

// A port nobody listens on right now.
inline int freeTcpPort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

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
        std::string cmd = "/usr/bin/python3 '" + std::string(QBX_SOURCE_DIR) +
                          "/tests/delivery/ftp_server.py' '" + root() + "' " +
                          std::to_string(config_.port) + " '" + config_.user + "' '" +
                          config_.password + "' " + std::to_string(config_.bytesPerSecond) + " " +
                          config_.perm;
        pipe_ = ::popen(cmd.c_str(), "w");
        const auto ready = folder_ / "ready";
        for (int i = 0; i < 400 && !std::filesystem::exists(ready); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    explicit FtpServer(const std::filesystem::path& folder) : FtpServer(folder, Config{}) {}
    ~FtpServer() {
        if (pipe_)
            ::pclose(pipe_);
    }
    FtpServer(const FtpServer&) = delete;
    FtpServer& operator=(const FtpServer&) = delete;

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
    // The commands the server received, one a line (PASS without its argument).
    std::string commands() const {
        std::ifstream in(folder_ / "commands", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::filesystem::path folder_;
    Config config_;
    FILE* pipe_ = nullptr;
};

} // namespace qbx::test
