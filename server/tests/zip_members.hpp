/*
 * Test helper that opens a zip archive held in a string with libzip, read-only, and returns a map
 * from each member's name to its bytes.
 */
#pragma once

#include <gtest/gtest.h>
#include <zip.h>

#include <map>
#include <string>

namespace trevanto::server::testing {

using Members = std::map<std::string, std::string>;

// The members of an archive held in memory.
inline Members unzip(const std::string& bytes) {
  zip_error_t error;
  zip_error_init(&error);
  // Flag 0 leaves the buffer owned by `bytes`, which must outlive the archive handle.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* zip = zip_open_from_source(source, ZIP_RDONLY, &error);
  EXPECT_NE(zip, nullptr) << zip_error_strerror(&error);
  Members out;
  // A failed open is reported as a test failure and yields an empty map.
  if (!zip) return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
    zip_stat_t stat;
    zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &stat);
    std::string content(stat.size, '\0');
    zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
    zip_fread(file, content.data(), content.size());
    zip_fclose(file);
    out[stat.name] = content;
  }
  zip_discard(zip);
  return out;
}

}  // namespace trevanto::server::testing
