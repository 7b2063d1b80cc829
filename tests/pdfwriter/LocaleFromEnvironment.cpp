// The writer tests run twice: once as they are and once under a comma-decimal locale
// (LC_ALL=de_DE.UTF-8), to prove that no number goes through
// the C locale. This takes the environment's locale before any test runs.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <string>

namespace {
const bool localeSet = [] {
    std::setlocale(LC_ALL, "");
    try {
        std::locale::global(std::locale(""));
    } catch (const std::exception&) {
    }
    return true;
}();
} // namespace

TEST(Locale, CommaLocaleIsInEffectWhenAsked) {
    const char* all = std::getenv("LC_ALL");
    if (!all || std::string(all) != "de_DE.UTF-8")
        GTEST_SKIP() << "plain run";
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.1f", 0.5);
    EXPECT_STREQ(buf, "0,5") << "the second run must really use a comma-decimal locale";
}
