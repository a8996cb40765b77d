/*
 * Extracts text from the binary CV formats and picks the extractor for a file by its extension. A
 * PDF goes through poppler page by page, with a line break after each page. A DOCX is opened as a
 * ZIP archive; its word/document.xml is read whole into memory and walked with pugixml for its
 * text runs. RTF and plain text are handled by the routines in cv_text. The PDF and DOCX
 * extractors return an empty string when they cannot read their input.
 */
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>
#include <zip.h>

#include <memory>
#include <pugixml.hpp>

#include "ai/cv_text.hpp"

namespace trevanto::server::ai {

namespace {

// A DOCX part larger than this is not a CV but a compressed bomb.
constexpr zip_uint64_t kMaxDocumentXml = 64 * 1024 * 1024;

// Installed as poppler's error handler so messages about broken PDFs are discarded rather than
// printed.
void quiet(const std::string&, void*) {}

// Once zip_open_from_source succeeds the archive owns the source, so zip_discard frees both; only
// when opening fails is the source freed here. The member's declared size is checked against the
// cap before any bytes are inflated. A read that returns fewer bytes than that size is treated as
// a failure.
std::optional<std::string> zip_member(std::string_view archive, const char* name) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
  if (!source) return std::nullopt;
  zip_t* zip = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (!zip) {
    zip_source_free(source);
    return std::nullopt;
  }
  std::unique_ptr<zip_t, decltype(&zip_discard)> owner(zip, zip_discard);
  zip_stat_t st;
  if (zip_stat(zip, name, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) ||
      st.size > kMaxDocumentXml) {
    return std::nullopt;
  }
  std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(zip_fopen(zip, name, 0), zip_fclose);
  if (!file) return std::nullopt;
  std::string out(st.size, '\0');
  zip_int64_t got = zip_fread(file.get(), out.data(), st.size);
  if (got < 0 || static_cast<zip_uint64_t>(got) != st.size) return std::nullopt;
  return out;
}

// A walk without recursion: a document nests as deep as its author likes, a thread's stack
// does not.
void collect_runs(const pugi::xml_node& root, std::string& out) {
  // Emits the content of w:t, w:tab, w:br and w:cr directly and descends into any other element
  // with children. Climbing out of a w:p after its last child ends the paragraph with a line
  // break; an empty w:p adds one directly.
  pugi::xml_node node = root.first_child();
  while (node) {
    const std::string_view name = node.name();
    if (name == "w:t") {
      out += node.text().get();
    } else if (name == "w:tab") {
      out += '\t';
    } else if (name == "w:br" || name == "w:cr") {
      out += '\n';
    } else if (node.first_child()) {
      node = node.first_child();
      continue;
    } else if (name == "w:p") {
      out += '\n';
    }
    while (!node.next_sibling()) {
      node = node.parent();
      if (node == root) return;
      if (std::string_view(node.name()) == "w:p") out += '\n';
    }
    node = node.next_sibling();
  }
}

}  // namespace

std::string pdf_to_text(std::string_view pdf) {
  poppler::set_debug_error_function(quiet, nullptr);
  std::unique_ptr<poppler::document> doc(
      poppler::document::load_from_raw_data(pdf.data(), static_cast<int>(pdf.size())));
  // A locked, encrypted PDF yields no text.
  if (!doc || doc->is_locked()) return {};
  std::string text;
  for (int i = 0; i < doc->pages(); ++i) {
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    if (!page) continue;
    poppler::byte_array bytes = page->text().to_utf8();
    text.append(bytes.begin(), bytes.end());
    text += '\n';
  }
  return text;
}

std::string docx_to_text(std::string_view docx) {
  auto xml = zip_member(docx, "word/document.xml");
  if (!xml) return {};
  pugi::xml_document doc;
  // Malformed XML yields empty text.
  if (!doc.load_buffer(xml->data(), xml->size())) return {};
  std::string text;
  collect_runs(doc, text);
  return text;
}

std::string cv_text(std::string_view extension, std::string_view content) {
  if (extension == "pdf") return pdf_to_text(content);
  if (extension == "docx") return docx_to_text(content);
  // rtf_to_text already writes UTF-8, which decode_plain_text keeps as UTF-8.
  if (extension == "rtf") return decode_plain_text(rtf_to_text(content));
  return decode_plain_text(content);
}

}  // namespace trevanto::server::ai
