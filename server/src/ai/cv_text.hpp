#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace trevanto::server::ai {

// Text of a plain-text CV: UTF-8 when the bytes are valid UTF-8 (a BOM is dropped),
// else read as Latin-1.
std::string decode_plain_text(std::string_view bytes);

// The visible text of an RTF document: control words and hidden groups dropped,
// \'hh and \uN turned into characters, \par and \line into line breaks.
std::string rtf_to_text(std::string_view rtf);

// The text of a PDF's pages; empty when it has none (a scan) or cannot be read.
std::string pdf_to_text(std::string_view pdf);
// The paragraphs of a DOCX's main document; empty when it cannot be read.
std::string docx_to_text(std::string_view docx);
// The text of a CV by its extension: pdf, docx, rtf, else plain text.
std::string cv_text(std::string_view extension, std::string_view content);

// What a CV tells about its person, when it says it.
struct CvFacts {
  std::optional<std::string> full_name, email, phone, document_id;
};
CvFacts find_facts(std::string_view text);

// What a person is called when neither the CV nor its file name tells a name. It names
// nobody in particular, so it never links two CVs to one person.
inline constexpr const char* kUnknownName = "Sin nombre";

// A name from a file name: "cv_juan_perez-2024.pdf" gives "Juan Perez"; else kUnknownName.
std::string name_from_file_name(std::string_view file_name);

}  // namespace trevanto::server::ai
