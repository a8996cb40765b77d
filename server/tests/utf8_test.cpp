/*
 * Checks the UTF-8 helpers on fixed byte strings: a parameterized suite runs each case through
 * strict validation and through byte-by-byte repair, and separate tests cover reading text as
 * UTF-8 or else Latin-1, and taking a file extension.
 */
#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include "base/text.hpp"

namespace trevanto::server {
namespace {

// Each byte that repair rejects is expected to become one copy of this sequence.
const std::string kReplacement = "\xEF\xBF\xBD";

struct Utf8Case {
  const char* name;
  std::string bytes;
  bool valid;
  std::string repaired;
};

class Utf8Test : public ::testing::TestWithParam<Utf8Case> {};

// Besides matching the expected text, the repaired output must itself pass validation for every
// case here.
TEST_P(Utf8Test, ValidatesStrictlyAndRepairsByteByByte) {
  EXPECT_EQ(is_valid_utf8(GetParam().bytes), GetParam().valid);
  EXPECT_EQ(repaired_utf8(GetParam().bytes), GetParam().repaired);
  EXPECT_TRUE(is_valid_utf8(repaired_utf8(GetParam().bytes)));
}

// Repair counts rejected bytes, not sequences: the overlong "\xC0\xAF" gives two replacements, the
// four-byte value past the maximum gives four, and a lead byte cut off at the end gives one.
INSTANTIATE_TEST_SUITE_P(
    Bytes, Utf8Test,
    ::testing::Values(
        Utf8Case{"ascii", "Operador", true, "Operador"},
        Utf8Case{"two_bytes", "Ñandú", true, "Ñandú"},
        Utf8Case{"four_bytes", "\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},
        Utf8Case{"overlong_slash", "a\xC0\xAF", false, "a" + kReplacement + kReplacement},
        Utf8Case{"overlong_three", "\xE0\x80\xAF", false,
                 kReplacement + kReplacement + kReplacement},
        Utf8Case{"surrogate", "\xED\xA0\x80", false, kReplacement + kReplacement + kReplacement},
        Utf8Case{"past_max", "\xF4\x90\x80\x80", false,
                 kReplacement + kReplacement + kReplacement + kReplacement},
        Utf8Case{"cut_short", "Jos\xC3", false, "Jos" + kReplacement},
        Utf8Case{"lone_continuation", "\x80x", false, kReplacement + "x"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Utf8OrLatin1Test, KeepsUtf8AndReadsAnythingElseAsLatin1) {
  EXPECT_EQ(utf8_or_latin1("Logística"), "Logística");
  // The lone 0xED makes the input invalid UTF-8, so every byte is read as Latin-1 and re-encoded,
  // turning 0xED into its two-byte UTF-8 form.
  EXPECT_EQ(utf8_or_latin1("Log\xEDstica"), "Logística");
  // An overlong form is not UTF-8, so the whole text is Latin-1.
  EXPECT_EQ(utf8_or_latin1("\xC0\xAF"), "\xC3\x80\xC2\xAF");
}

TEST(ExtensionTest, LowerCasedAfterTheLastDot) {
  EXPECT_EQ(extension_of("CV Juan.PDF"), "pdf");
  EXPECT_EQ(extension_of("informe.final.Docx"), "docx");
  EXPECT_EQ(extension_of("sin-extension"), "");
}

}  // namespace
}  // namespace trevanto::server
