#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qbx {

// A later start on a program folder whose window is open hands its command line to that window
// over a local socket in the folder. The message is a length-prefixed list of arguments:
//   "QBXH" | count (4 bytes, big-endian) | per argument: length (4 bytes, big-endian), UTF-8 text
// The window answers one line: kHandOverAccepted once it has queued the request, or
// kHandOverRefused. For a request with "make" a second line follows when the request has run:
// kHandOverMade when the file was written, else kHandOverNotMade.
inline constexpr std::string_view kHandOverMagic = "QBXH";
inline constexpr std::string_view kHandOverAccepted = "OK\n";
inline constexpr std::string_view kHandOverRefused = "NO\n";
inline constexpr std::string_view kHandOverMade = "MADE\n";
inline constexpr std::string_view kHandOverNotMade = "FAILED\n";
inline constexpr std::size_t kHandOverMaxArguments = 64;
inline constexpr std::size_t kHandOverMaxArgumentBytes = 4096;

std::string encodeHandOver(const std::vector<std::string>& args);

struct HandOverDecoded {
    enum class State {
        Incomplete, // a valid beginning: more bytes are needed
        Complete,   // exactly one message, nothing after it
        Refused     // not a message of ours, too large, or not text
    };
    State state = State::Incomplete;
    std::vector<std::string> args;
};

// Checks everything the peer sent so far. Arguments must be UTF-8 without control characters.
HandOverDecoded decodeHandOver(std::string_view bytes);

// The arguments as the window must see them: the values of "open" and "make" (names in any
// case) that are relative paths are made absolute against `workingDir`, the folder the later
// start was run in, since the window runs elsewhere.
std::vector<std::string> handOverArguments(const std::vector<std::string>& args,
                                           const std::string& workingDir);

// The socket of the window of `folder` (which ends with '/'): "quillbox.socket" in the folder.
// When that path is too long for a local socket, a name derived from the folder in the user's
// runtime folder ($XDG_RUNTIME_DIR, private to the user) instead.
std::string handOverSocketPath(const std::string& folder);

} // namespace qbx
