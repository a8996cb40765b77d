#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "documents/test_workbook.hpp"
#include "domain/context.hpp"
#include "records/records.hpp"

namespace trevanto::server {

// A test file beyond this is no test: 413.
constexpr size_t kMaxTestFileBytes = 10 * 1024 * 1024;

// A catalogue test as the snapshot and the answers show it.
nlohmann::json catalog_test_json(const records::CatalogTest& t);

struct TestInput {
  std::optional<std::string> name, category, target_area;
  std::optional<int64_t> duration_minutes, passing_score;
  std::optional<std::vector<std::string>> questions;
};
// A test typed in by hand: a name (trimmed) no other test has, duration 5–180 minutes
// (25 when absent), pass mark 40–100 (75 when absent), items trimmed with blanks dropped.
// Answers `test`.
Change create_test(store::Tx& tx, const TestInput& in);
// Results already loaded stay on the applications.
Change delete_test(store::Tx& tx, const std::string& id);

struct SpreadsheetFile {
  std::string file_name, content;
};
// The file as it arrived, its name reduced to the last segment, as valid UTF-8 without
// control characters.
SpreadsheetFile received_spreadsheet(std::string_view file_name, std::string content);
// The upload read as a test workbook: 413 beyond kMaxTestFileBytes, 422 with the reason
// when it cannot be read or holds nothing.
documents::TestWorkbook read_test_file(const SpreadsheetFile& file);

// Registers the workbook's test, named `custom_name` when given, else as the file says;
// a test of that name is updated instead. Answers `test`, `isNewTest` and, when the file
// held no items, `aiWarning`.
Change import_test(store::Tx& tx, const SpreadsheetFile& file, const documents::TestWorkbook& wb,
                   const std::optional<std::string>& custom_name);

// The test of this name, compared without case, accents or extra blanks.
std::optional<records::CatalogTest> find_test_by_name(store::Tx& tx, std::string_view name);
// Stores the workbook's test under `name`, as a new one or over `existing`; the file's
// category, area, duration and pass mark replace the old ones when it has them, its
// items replace the questions when it has any. Answers the stored record.
records::CatalogTest save_test(store::Tx& tx, const documents::TestWorkbook& wb,
                               const std::string& name, const std::string& file_name,
                               const std::optional<records::CatalogTest>& existing);

struct TestTemplate {
  std::string file_name, content;
};
// The blank format without a test; the test ready to hand out with one (404 when unknown),
// with the candidate's name and access code when a candidate is named. Writes the audit
// entry of the download.
TestTemplate test_template(Services& services, const Actor& actor,
                           const std::optional<std::string>& test_id,
                           const std::optional<std::string>& candidate_id);

}  // namespace trevanto::server
