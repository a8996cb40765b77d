/*
 * Checks to_valid_utf8 against a table of inputs and expected outputs. Valid text must come back
 * unchanged. Each invalid part must become kFffd once.
 */
#include "lib/text.hpp"

#include <gtest/gtest.h>

namespace trevanto {
namespace {

struct Utf8Case {
  std::string input;
  std::string expected;
};

// GoogleTest prints a parameter through this overload, so a failing case is named by its input
// alone.
void PrintTo(const Utf8Case& c, std::ostream* os) {
  *os << testing::PrintToString(c.input);
}

class ToValidUtf8 : public testing::TestWithParam<Utf8Case> {};

TEST_P(ToValidUtf8, ReplacesEachInvalidPartOnce) {
  EXPECT_EQ(to_valid_utf8(GetParam().input), GetParam().expected);
}

const std::string kFffd = "\xEF\xBF\xBD";

INSTANTIATE_TEST_SUITE_P(
    Table, ToValidUtf8,
    testing::Values(Utf8Case{"plain ascii", "plain ascii"},
                    Utf8Case{"Peñasco ñ 中 😀", "Peñasco ñ 中 😀"},
                    Utf8Case{"a\xFF"
                             "b",
                             "a" + kFffd + "b"},
                    Utf8Case{"Latin-1 \xF1", "Latin-1 " + kFffd},
                    // a truncated three-byte sequence is one replacement, not two
                    Utf8Case{"x\xE4\xB8", "x" + kFffd},
                    Utf8Case{"\xE4\xB8"
                             "A",
                             kFffd + "A"},
                    // overlong and surrogate encodings are invalid byte by byte
                    Utf8Case{"\xC0\xAF", kFffd + kFffd},
                    Utf8Case{"\xED\xA0\x80", kFffd + kFffd + kFffd},
                    Utf8Case{std::string("nul\0in", 6), std::string("nul\0in", 6)}));

}  // namespace
}  // namespace trevanto
