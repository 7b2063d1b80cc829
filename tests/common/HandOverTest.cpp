/*
 * Tests the framing of argument lists passed to a running instance. encodeHandOver builds a
 * message that decodeHandOver reports as Incomplete for every proper prefix, Complete with the
 * original arguments once whole, and Refused for malformed bytes. handOverArguments makes the
 * values of open and make absolute, and handOverSocketPath chooses where the socket lives.
 */
#include "quillbox/common/HandOver.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>

namespace qbx {
namespace {

using State = HandOverDecoded::State;

// Builds the four bytes of n, most significant first, as the garbage cases below use them for
// counts and lengths; lengthBytes(65) gives 00 00 00 41.
std::string lengthBytes(std::uint32_t n) {
    return {char(n >> 24), char((n >> 16) & 0xFF), char((n >> 8) & 0xFF), char(n & 0xFF)};
}

// Every proper prefix, the empty one included, must read as Incomplete, so a reader fed a partial
// stream waits instead of refusing. Non-ASCII UTF-8 and an empty argument must survive the round
// trip, and an empty list still makes a complete message.
TEST(HandOverMessage, EveryBeginningWaitsAndTheWholeMessageGivesTheArguments) {
    const std::vector<std::string> args = {
        "/StiDevice", "epson2:libusb:001:004", "/StiEvent", "{C5D2F1A0}",
        "open",       "/home/ann/Ärger.pdf",   ""};
    const std::string message = encodeHandOver(args);
    for (std::size_t n = 0; n < message.size(); ++n)
        ASSERT_EQ(decodeHandOver(std::string_view(message).substr(0, n)).state, State::Incomplete)
            << n;
    const auto d = decodeHandOver(message);
    ASSERT_EQ(d.state, State::Complete);
    EXPECT_EQ(d.args, args);
    EXPECT_EQ(decodeHandOver(encodeHandOver({})).state, State::Complete);
}

struct Garbage {
    const char* what;
    std::string bytes;
};

class HandOverGarbage : public ::testing::TestWithParam<Garbage> {};

TEST_P(HandOverGarbage, IsRefused) {
    EXPECT_EQ(decodeHandOver(GetParam().bytes).state, State::Refused) << GetParam().what;
}

const std::string kMagic(kHandOverMagic);

// The cases show the limits: a count of 65 and a length of 4097 are refused. So are a newline or
// NUL inside an argument, invalid, overlong or cut UTF-8, and any byte after a complete message.
INSTANTIATE_TEST_SUITE_P(
    Cases, HandOverGarbage,
    ::testing::Values(
        Garbage{"another protocol", "GET / HTTP/1.1\r\n"}, Garbage{"a wrong first byte", "X"},
        Garbage{"too many arguments", kMagic + lengthBytes(65)},
        Garbage{"a huge count", kMagic + lengthBytes(0xFFFFFFFF)},
        Garbage{"an argument too long", kMagic + lengthBytes(1) + lengthBytes(4097)},
        Garbage{"a newline inside", kMagic + lengthBytes(1) + lengthBytes(3) + "a\nb"},
        Garbage{"a NUL inside", kMagic + lengthBytes(1) + lengthBytes(3) + std::string("a\0b", 3)},
        Garbage{"not UTF-8", kMagic + lengthBytes(1) + lengthBytes(2) + "\xC3\x28"},
        Garbage{"an overlong slash", kMagic + lengthBytes(1) + lengthBytes(2) + "\xC0\xAF"},
        Garbage{"a cut sequence", kMagic + lengthBytes(1) + lengthBytes(1) + "\xE2"},
        Garbage{"bytes after the message", encodeHandOver({"scan", "now"}) + "x"}),
    [](const ::testing::TestParamInfo<Garbage>& info) {
        // Turns each description into a valid parameter name by replacing every non-alphanumeric
        // character with '_', so "a NUL inside" becomes a_NUL_inside.
        std::string name = info.param.what;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

// Only values after open or make are resolved, and those names match in any case. "../out.pdf"
// from /home/ann/docs becomes /home/ann/out.pdf. The value of text, an absolute path and a
// trailing make with no value stay as they are.
TEST(HandOverArguments, RelativeOpenAndMakeValuesBecomeAbsoluteAgainstTheStartFolder) {
    const std::vector<std::string> args = {"OPEN",  "in/a.pdf", "make",       "../out.pdf", "text",
                                           "rel/x", "open",     "/abs/b.pdf", "make"};
    EXPECT_EQ(
        handOverArguments(args, "/home/ann/docs"),
        (std::vector<std::string>{"OPEN", "/home/ann/docs/in/a.pdf", "make", "/home/ann/out.pdf",
                                  "text", "rel/x", "open", "/abs/b.pdf", "make"}));
}

// A socket path must fit in sockaddr_un's sun_path, so the 120-character folder moves the socket
// under XDG_RUNTIME_DIR with a quillbox- prefix. The name is stable for one folder and differs for
// another folder.
TEST(HandOverSocket, LivesInTheProgramFolderUnlessThePathIsTooLongForASocket) {
    EXPECT_EQ(handOverSocketPath("/home/ann/.local/share/quillbox/"),
              "/home/ann/.local/share/quillbox/quillbox.socket");
    const std::string deep = "/tmp/" + std::string(120, 'd') + "/";
    ::setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
    const std::string path = handOverSocketPath(deep);
    EXPECT_EQ(path.rfind("/run/user/1000/quillbox-", 0), 0u) << path;
    EXPECT_EQ(path, handOverSocketPath(deep));
    EXPECT_NE(path, handOverSocketPath(deep + "e/"));
}

} // namespace
} // namespace qbx
