/*
 * Test helpers that build file trees on disk. TempDir makes a unique folder under $TMPDIR, or /tmp
 * when that is unset or empty, and deletes it with all its contents when it goes out of scope. The
 * write helpers create any missing parent folders first.
 */
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace trevanto::cv_folder::testing {

// A fresh folder under the system's temporary folder, removed with its contents.
class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/trevanto-test-XXXXXX";
    // mkdtemp fills in the XXXXXX in place, so the string's own buffer is passed and then kept as
    // the path.
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << content;
  ASSERT_TRUE(out.good()) << path;
}

// A file of `size` bytes that takes no disk space.
inline void write_sparse_file(const std::filesystem::path& path, off_t size) {
  std::filesystem::create_directories(path.parent_path());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path;
  const int truncated = ::ftruncate(fd, size);
  ::close(fd);
  ASSERT_EQ(truncated, 0) << path;
}

}  // namespace trevanto::cv_folder::testing
