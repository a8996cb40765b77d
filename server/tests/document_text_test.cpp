/*
 * Checks that ai::cv_text pulls the readable text out of PDF, DOCX, RTF and plain-text CV files.
 * Each case gives an extension and the file's bytes, plus the pieces of text the result must
 * contain. The test looks for the pieces in order, each search starting where the previous match
 * ended. A case with no pieces instead demands a result that is only white space, so scans, broken
 * PDFs and a DOCX that is not a real archive must yield nothing.
 */
#include <gtest/gtest.h>

#include "ai/cv_text.hpp"
#include "cv_documents.hpp"

namespace trevanto::server::testing {
namespace {

struct Extraction {
  const char* name;
  std::string extension;
  std::string content;
  std::vector<std::string> expected;  // each found in the text, in order
};

class DocumentText : public ::testing::TestWithParam<Extraction> {};

TEST_P(DocumentText, FindsTheVisibleText) {
  const auto& c = GetParam();
  const std::string text = ai::cv_text(c.extension, c.content);
  size_t from = 0;
  for (const auto& piece : c.expected) {
    size_t at = text.find(piece, from);
    ASSERT_NE(at, std::string::npos) << piece << " in " << text;
    // Starting the next search past this match enforces order: in the RTF case "Mecánica" must
    // come after "Ana\n".
    from = at + piece.size();
  }
  // With nothing expected, any visible character counts as a failure.
  if (c.expected.empty()) {
    EXPECT_EQ(text.find_first_not_of(" \t\r\n\f"), std::string::npos) << text;
  }
}

// In the DOCX case the source holds an escaped ampersand and a literal '&' is expected. The RTF
// case expects \par to become a newline and the \'e1 escape to become the accented letter shown.
// The txt case gives single-byte accented letters and expects the UTF-8 text shown. The last
// lambda turns each case name into the test name.
INSTANTIATE_TEST_SUITE_P(
    Formats, DocumentText,
    ::testing::Values(Extraction{"pdf",
                                 "pdf",
                                 make_pdf({"Juan Perez Quispe", "Operador de Scoop, 6 anos"}),
                                 {"Juan Perez Quispe", "Operador de Scoop, 6 anos"}},
                      Extraction{"pdf_scan", "pdf", make_pdf({}), {}},
                      Extraction{"pdf_broken", "pdf", "%PDF-1.4\nbasura sin objetos", {}},
                      Extraction{
                          "docx",
                          "docx",
                          make_docx({"Rosa Huamán Ccori", "Ingeniera de Minas &amp; Seguridad"}),
                          {"Rosa Huamán Ccori\n", "Ingeniera de Minas & Seguridad\n"}},
                      Extraction{"docx_not_zip", "docx", "PK\x03\x04 no es un zip", {}},
                      Extraction{"rtf",
                                 "rtf",
                                 R"({\rtf1\ansi {\fonttbl{\f0 Arial;}}Ana\par Mec\'e1nica})",
                                 {"Ana\n", "Mecánica"}},
                      Extraction{"txt_latin1",
                                 "txt",
                                 "Jos\xe9 Pe\xf1"
                                 "a",
                                 {"José Peña"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace trevanto::server::testing
