#pragma once

// Servers the delivery tests talk to: a Python script (from the system Python, which has the
// Debian server modules) on 127.0.0.1, started on a free port and stopped when the object goes.

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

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

// Runs `script` (under tests/) with `args`; the constructor returns once the script has made
// the file `ready` (or after `patience`). The script ends when its standard input closes.
class ScriptServer {
public:
    ScriptServer(const std::string& script, const std::vector<std::string>& args,
                 const std::filesystem::path& ready,
                 std::chrono::milliseconds patience = std::chrono::seconds(10)) {
        std::string cmd = "/usr/bin/python3 " + quote(std::string(QBX_SOURCE_DIR) + "/tests/" + script);
        for (const std::string& a : args)
            cmd += " " + quote(a);
        pipe_ = ::popen(cmd.c_str(), "w");
        const auto until = std::chrono::steady_clock::now() + patience;
        while (!std::filesystem::exists(ready) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ~ScriptServer() {
        if (pipe_)
            ::pclose(pipe_);
    }
    ScriptServer(const ScriptServer&) = delete;
    ScriptServer& operator=(const ScriptServer&) = delete;

private:
    static std::string quote(const std::string& s) {
        std::string q = "'";
        for (char c : s)
            q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return q + "'";
    }
    FILE* pipe_ = nullptr;
};

} // namespace qbx::test
