#include "cv_folder/digest_cache.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "cv_folder/scan.hpp"
#include "cv_folder/test_tree.hpp"

namespace trevanto::cv_folder {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

constexpr char kAbcDigest[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
constexpr char kAbdDigest[] = "a52d159f262b2c6ddb724a61840befc36eb30c88877a4030b65cbe86298449c9";

// Past one tick of the clock that stamps files (a few milliseconds).
void next_tick() {
  std::this_thread::sleep_for(std::chrono::milliseconds(25));
}

std::string answer_of(const ScanResult& r) {
  return to_json_text(r);
}

class DigestCacheTest : public ::testing::Test {
 protected:
  // A tree with CVs in place and files every scan passes over.
  void SetUp() override {
    for (const char* name : {"Operador/LinkedIn/a.pdf", "Operador/LinkedIn/b.txt",
                             "Operador/Correo/c.docx", "Geologo/Feria/d.rtf"}) {
      write_file(tree.path() / name, "abc");
    }
    write_file(tree.path() / "Operador/perfil.xlsx", "x");
    write_file(tree.path() / "Operador/LinkedIn/vacio.pdf", "");
    next_tick();
  }
  // Files count as old once a tick has passed: the 2 seconds the real scans wait for are
  // the subject of one test alone.
  ScanResult scan(const std::string& root, std::chrono::nanoseconds margin = {}) {
    DigestCache cache(file(), margin);
    return scan_cv_folder(root, &cache);
  }
  ScanResult scan() { return scan(tree.str()); }
  fs::path file() const { return data.path() / "cv-digests.bin"; }

  TempDir tree, data;
};

TEST_F(DigestCacheTest, AnswerIsTheSameAndUnchangedFilesAreNotReadAgain) {
  const ScanResult plain = scan_cv_folder(tree.str());
  const ScanResult cold = scan();
  const ScanResult warm = scan();
  EXPECT_EQ(answer_of(cold), answer_of(plain));
  EXPECT_EQ(answer_of(warm), answer_of(plain));
  EXPECT_EQ(plain.hashed, 4u);
  EXPECT_EQ(cold.hashed, 4u);
  EXPECT_EQ(warm.hashed, 0u);
}

TEST_F(DigestCacheTest, FileRewrittenInPlaceWithItsSizeAndTimeIsReadAgain) {
  const fs::path cv = tree.path() / "Operador/LinkedIn/b.txt";
  struct stat before;
  ASSERT_EQ(::stat(cv.c_str(), &before), 0);
  scan();
  write_file(cv, "abd");  // same inode, same size, and the old times put back
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, cv.c_str(), times, 0), 0);
  next_tick();

  const ScanResult again = scan();
  EXPECT_EQ(again.hashed, 1u);
  for (const ScanEntry& e : again.entries) {
    EXPECT_EQ(e.sha256, e.path == cv.string() ? kAbdDigest : kAbcDigest) << e.path;
  }
  EXPECT_EQ(answer_of(again), answer_of(scan_cv_folder(tree.str())));
}

TEST_F(DigestCacheTest, FileReplacedUnderTheSameNameIsReadAgain) {
  scan();
  const fs::path cv = tree.path() / "Operador/LinkedIn/a.pdf";
  struct stat old;
  ASSERT_EQ(::stat(cv.c_str(), &old), 0);
  fs::remove(cv);
  write_file(cv, "abd");
  const timespec times[2] = {old.st_atim, old.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, cv.c_str(), times, 0), 0);
  next_tick();
  const ScanResult next = scan();
  EXPECT_EQ(next.hashed, 1u);
  EXPECT_EQ(answer_of(next), answer_of(scan_cv_folder(tree.str())));
}

TEST_F(DigestCacheTest, FileChangedWithinTheMarginOfAScanIsReadUntilItIsOlder) {
  const std::chrono::nanoseconds margin = DigestCache::kTrustMargin;
  write_file(tree.path() / "Geologo/Feria/nuevo.pdf", "abd");
  next_tick();
  // Every file was written less than 2 seconds before each scan: none is taken as read.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(scan(tree.str(), margin).hashed, 5u) << i;
  EXPECT_EQ(scan().hashed, 0u) << "with no margin all of them count as old";
}

// Read again because it was too new, a file gets that scan's stamp, so it counts as old
// once the margin has passed since; it used to keep the stamp of the scan that first read
// it, and was read at every scan for good.
TEST_F(DigestCacheTest, FileTooNewForOneScanIsTrustedOnceTheMarginHasPassed) {
  const std::chrono::nanoseconds margin = std::chrono::milliseconds(200);
  EXPECT_EQ(scan(tree.str(), margin).hashed, 4u);
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_EQ(scan(tree.str(), margin).hashed, 4u) << "the first stamp vouches for nothing";
  EXPECT_EQ(scan(tree.str(), margin).hashed, 0u);
}

TEST_F(DigestCacheTest, ScanThatChangesNothingLeavesTheCacheFileAlone) {
  scan();
  struct stat before, after;
  ASSERT_EQ(::stat(file().c_str(), &before), 0);
  next_tick();
  EXPECT_EQ(scan().hashed, 0u);
  ASSERT_EQ(::stat(file().c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(std::distance(fs::directory_iterator(data.path()), fs::directory_iterator()), 1);

  // A CV gone is a change: its entry must not outlive it.
  fs::remove(tree.path() / "Operador/LinkedIn/b.txt");
  next_tick();
  EXPECT_EQ(scan().hashed, 0u);
  ASSERT_EQ(::stat(file().c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);
  write_file(tree.path() / "Operador/LinkedIn/b.txt", "abc");
  next_tick();
  EXPECT_EQ(scan().hashed, 1u);
}

TEST_F(DigestCacheTest, DamagedCacheIsIgnored) {
  scan();
  const auto size = fs::file_size(file());
  for (const std::string& damage : {std::string("basura"), std::string(size, '\0')}) {
    write_file(file(), damage);
    const ScanResult r = scan();
    EXPECT_EQ(r.hashed, 4u) << damage.size();
    EXPECT_EQ(answer_of(r), answer_of(scan_cv_folder(tree.str())));
  }
  fs::resize_file(file(), fs::file_size(file()) - 1);
  EXPECT_EQ(scan().hashed, 4u) << "cut short by one byte";
}

TEST_F(DigestCacheTest, OtherFoldersKeepTheirEntriesAndNothingIsLeftBehind) {
  TempDir other;
  write_file(other.path() / "Chofer/Correo/e.pdf", "abc");
  next_tick();
  scan();
  EXPECT_EQ(scan(other.str()).hashed, 1u);
  EXPECT_EQ(scan().hashed, 0u);
  EXPECT_EQ(scan(other.str()).hashed, 0u);
  EXPECT_THROW(scan((tree.path() / "no-existe").string()), std::exception);
  EXPECT_EQ(std::distance(fs::directory_iterator(data.path()), fs::directory_iterator()), 1);
}

TEST(DigestCache, UnwritableFolderOnlyCostsSpeed) {
  TempDir tree;
  write_file(tree.path() / "P/F/a.pdf", "abc");
  DigestCache cache("/no-existe/cv-digests.bin");
  const ScanResult r = scan_cv_folder(tree.str(), &cache);
  ASSERT_EQ(r.entries.size(), 1u);
  EXPECT_EQ(r.entries[0].sha256, kAbcDigest);
}

}  // namespace
}  // namespace trevanto::cv_folder
