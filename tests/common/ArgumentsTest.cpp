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
    ::testing::Values(
        ArgCase{{"profile", "Office"}, "profile", "Office"},
        ArgCase{{"PROFILE", "Office"}, "profile", "Office"},             // name ignores case
        ArgCase{{"profile", "A", "profile", "B"}, "profile", "B"},       // last pair wins
        ArgCase{{"profile", "A", "x", "profile"}, "profile", "A"},       // a name standing last
        ArgCase{{"nodrop"}, "nodrop", ""},                               // alone: no value
        ArgCase{{}, "make", ""},
        ArgCase{{"make", "profile"}, "make", "profile"},                 // the value is anything
        ArgCase{{"a", "make", "c:/x.PDF", "cancel", "y"}, "make", "c:/x.PDF"}));

} // namespace
} // namespace qbx
