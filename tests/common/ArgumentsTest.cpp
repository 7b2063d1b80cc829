#include "quillbox/common/Arguments.h"

#include <gtest/gtest.h>

namespace qbx {
namespace {

struct ArgCase {
    std::vector<std::string> args;
    std::string name;
    std::string expected;
};

class GetArgumentTest : public ::testing::TestWithParam<ArgCase> {};

TEST_P(GetArgumentTest, Value) {
    const auto& c = GetParam();
    EXPECT_EQ(GetArgument(c.args, c.name), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GetArgumentTest,
    ::testing::Values(ArgCase{{"profile", "Office"}, "profile", "Office"},
                      ArgCase{{"PROFILE", "Office"}, "profile", "Office"}, // name ignores case
                      ArgCase{{"profile", "A", "profile", "B"}, "profile", "B"}, // last pair wins
                      ArgCase{
                          {"profile", "A", "x", "profile"}, "profile", "A"}, // a name standing last
                      ArgCase{{"nodrop"}, "nodrop", ""},                     // alone: no value
                      ArgCase{{}, "make", ""},
                      ArgCase{{"make", "profile"}, "make", "profile"}, // the value is anything
                      ArgCase{{"a", "make", "c:/x.PDF", "cancel", "y"}, "make", "c:/x.PDF"}));

struct CommandLineCase {
    std::vector<std::string> args;
    CommandLineRequest::Kind kind;
    std::string unknown;
};

class CheckCommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CheckCommandLineTest, Request) {
    const auto& c = GetParam();
    const CommandLineRequest r = checkCommandLine(c.args);
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.unknown, c.unknown);
}

using K = CommandLineRequest::Kind;
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckCommandLineTest,
    ::testing::Values(
        CommandLineCase{{}, K::Run, ""}, CommandLineCase{{"--help"}, K::Help, ""},
        CommandLineCase{{"profile", "A", "--version"}, K::Version, ""},
        CommandLineCase{{"--bogus"}, K::Unknown, "--bogus"},
        CommandLineCase{{"scan", "now", "-x", "--help"}, K::Unknown, "-x"}, // the first decides
        // Values are never options, whatever they look like, and a name's case does not matter.
        CommandLineCase{{"make", "-out.pdf", "OPEN", "--help", "text", "--version"}, K::Run, ""},
        CommandLineCase{{"/StiDevice", "-{6BDD1FC6}", "/stievent", "-1"}, K::Run, ""},
        CommandLineCase{{"make", "x.pdf", "-otosource", "1"}, K::Run, ""},
        // Plain words, a lone "-" and a web address in third place are no options.
        CommandLineCase{{"a", "b", "https://example.org/?-x", "-"}, K::Run, ""},
        CommandLineCase{{"nodrop"}, K::Run, ""}, // a name standing last
        CommandLineCase{{"nodrop", "1", "-bogus"}, K::Unknown, "-bogus"},
        // Qt's options, with their values, as they stay when the platform in use is not theirs.
        CommandLineCase{{"--display", ":0", "-geometry", "-1+0", "-style=fusion", "-reverse",
                         "-qmljsdebugger=port:1234", "-platform", "offscreen", "-z"},
                        K::Unknown,
                        "-z"},
        CommandLineCase{{"-platformx"}, K::Unknown, "-platformx"}));

TEST(CommandLineHelp, AnsweredWithoutLookingAtWhatElseIsThere) {
    // Before QApplication, Qt's options are still in the list: they do not hide --help.
    EXPECT_EQ(helpOrVersion({"-platform", "offscreen", "--help"}), K::Help);
    EXPECT_EQ(helpOrVersion({"--bogus", "--version"}), K::Version);
    EXPECT_EQ(helpOrVersion({"text", "--help", "profile", "--version"}), K::Run);
    const std::string help = commandLineHelp();
    for (const char* name : {"profile", "make", "cancel", "open", "scan now", "color", "text",
                             "nodrop", "print", "/StiDevice", "--help", "--version"})
        EXPECT_NE(help.find(name), std::string::npos) << name;
}

} // namespace
} // namespace qbx
