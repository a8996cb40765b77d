/*
 * Builds in memory the small documents the CV tests upload: a one-page PDF whose cross-reference
 * table is computed by hand, and DOCX packages zipped with libzip through a temporary file.
 * make_docx wraps each paragraph in a run and hands the body to make_docx_body, which adds the
 * content-types part and reads the finished archive's bytes back.
 */
#pragma once

#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace trevanto::server::testing {

// A one-page PDF whose page shows `lines` in Helvetica; no lines gives a page without text,
// as a scan has.
inline std::string make_pdf(const std::vector<std::string>& lines) {
  // Text starts at 72,720 with 14-point leading, and each line is shown and then moved down by T*.
  // Lines go between parentheses as they are, so callers pass text without '(', ')' or '\'.
  std::string stream = "BT /F1 12 Tf 72 720 Td 14 TL\n";
  for (const auto& line : lines) stream += "(" + line + ") Tj T*\n";
  stream += "ET\n";
  // Objects are numbered by their position here, 1 to 5, so the references "2 0 R", "4 0 R" and "5
  // 0 R" rely on this order. /Length is the byte count of the content stream.
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "endstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"};
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    // The byte offset where each "N 0 obj" starts is kept for the xref entries below.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  // The subsection starts at object 0, the free-list head, so it counts objects.size() + 1
  // entries, 6 here.
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    char entry[32];
    // Each xref entry takes exactly 20 bytes: a 10-digit offset, a 5-digit generation, the type
    // and a two-byte end. For example, offset 9 gives "0000000009 00000 n \n".
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", off);
    pdf += entry;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// A DOCX whose document body is `body`, WordprocessingML taken as it is.
inline std::string make_docx_body(const std::string& body) {
  const std::string document =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
      "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
      "<w:body>" +
      body + "</w:body></w:document>";
  const std::string types =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
      "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>";
  // The name comes from a hash of the document text, so the same body always maps to the same
  // temporary path.
  auto path = std::filesystem::temp_directory_path() /
              ("trevanto-docx-" + std::to_string(std::hash<std::string>{}(document)) + ".docx");
  int error = 0;
  // ZIP_TRUNCATE discards any archive already at that path.
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  for (const auto& [name, text] :
       {std::pair{"[Content_Types].xml", &types}, std::pair{"word/document.xml", &document}}) {
    // With freep 0 the buffer is not owned by libzip, which reads it when the archive is closed,
    // so types and document must outlive zip_close.
    zip_source_t* src = zip_source_buffer(zip, text->data(), text->size(), 0);
    zip_file_add(zip, name, src, ZIP_FL_ENC_UTF_8);
  }
  // libzip writes the archive only here, so the file is complete only after this call.
  zip_close(zip);
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  // The temporary file is removed once its bytes are read, and only the archive bytes are
  // returned.
  std::filesystem::remove(path);
  return bytes.str();
}

// A DOCX whose document holds one paragraph per entry of `paragraphs` (XML-escaped already).
inline std::string make_docx(const std::vector<std::string>& paragraphs) {
  // Each entry becomes one paragraph holding one run. xml:space="preserve" keeps leading and
  // trailing spaces in the text.
  std::string body;
  for (const auto& p : paragraphs)
    body += "<w:p><w:r><w:t xml:space=\"preserve\">" + p + "</w:t></w:r></w:p>";
  return make_docx_body(body);
}

}  // namespace trevanto::server::testing
