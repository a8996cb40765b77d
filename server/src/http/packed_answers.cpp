#include "http/packed_answers.hpp"

#include <libdeflate.h>

#include <functional>
#include <string_view>

namespace trevanto::server::http {

namespace {

// libdeflate at level 6: the snapshot of 10,000 applications packs to 528 KiB against level
// 1's 715 KiB, for about 30 ms more here (zlib at its default level took 67 ms for 547 KiB);
// a good trade on a mine site's slow link. A check of 2,000 CVs' digests: 74 KiB in 3 ms.
constexpr int kGzipLevel = 6;

std::optional<std::string> pack(const std::string& in) {
  // A compressor holds about a megabyte of tables: one per thread, not one per answer (a
  // held poll's small answer would otherwise spend most of its time setting one up).
  thread_local const std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)>
      packer(libdeflate_alloc_compressor(kGzipLevel), libdeflate_free_compressor);
  if (!packer) return std::nullopt;
  std::string out(libdeflate_gzip_compress_bound(packer.get(), in.size()), '\0');
  const size_t size =
      libdeflate_gzip_compress(packer.get(), in.data(), in.size(), out.data(), out.size());
  if (size == 0) return std::nullopt;
  out.resize(size);
  out.shrink_to_fit();
  return out;
}

}  // namespace

std::optional<std::string> PackedAnswers::gzip(const std::string& body) {
  if (body.size() > kMaxKeptBytes) return pack(body);
  const size_t hash = std::hash<std::string_view>{}(body);
  std::promise<std::shared_ptr<const std::string>> packing;
  {
    std::unique_lock lock(mutex_);
    for (const Kept& k : kept_) {
      if (k.hash != hash || k.body != body) continue;
      auto packed = k.packed;
      lock.unlock();
      auto text = packed.get();
      if (!text) return std::nullopt;
      return *text;
    }
    kept_.push_front({hash, body, packing.get_future().share()});
    if (kept_.size() > kKept) kept_.pop_back();
  }
  std::optional<std::string> packed;
  try {
    packed = pack(body);
  } catch (...) {
    packing.set_value(nullptr);  // those waiting send it as it is
    throw;
  }
  packing.set_value(packed ? std::make_shared<const std::string>(*packed) : nullptr);
  return packed;
}

}  // namespace trevanto::server::http
