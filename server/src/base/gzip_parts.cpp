#include "base/gzip_parts.hpp"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace trevanto::server {

DeflatePart deflate_part(std::string_view text, int level) {
  z_stream z{};
  // Negative window bits: raw deflate, without zlib's own header and checksum.
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("no se pudo preparar la compresión");
  }
  DeflatePart part;
  // A sync flush ends on a byte boundary with an empty stored block (5 bytes).
  part.packed.resize(deflateBound(&z, text.size()) + 16);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.next_out = reinterpret_cast<Bytef*>(part.packed.data());
  z.avail_out = static_cast<uInt>(part.packed.size());
  // zlib counts input in uInt: feed larger texts in slices.
  size_t left = text.size();
  int status = Z_OK;
  do {
    const auto slice = static_cast<uInt>(std::min<size_t>(left, 1u << 30));
    z.avail_in = slice;
    left -= slice;
    status = deflate(&z, left == 0 ? Z_SYNC_FLUSH : Z_NO_FLUSH);
  } while (status == Z_OK && (left > 0 || z.avail_in > 0));
  const bool done = status == Z_OK && z.avail_in == 0;
  part.packed.resize(z.total_out);
  deflateEnd(&z);
  if (!done) throw std::runtime_error("no se pudo comprimir la respuesta");
  part.crc = static_cast<uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(text.data()), text.size()));
  part.size = text.size();
  return part;
}

void append_part(DeflatePart& into, const DeflatePart& next) {
  into.packed += next.packed;
  into.crc = static_cast<uint32_t>(crc32_combine64(into.crc, next.crc, static_cast<z_off64_t>(next.size)));
  into.size += next.size;
}

namespace {

void put_le32(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

}  // namespace

std::string gzip_of(const DeflatePart& head, const DeflatePart& tail) {
  static constexpr unsigned char kHeader[] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 0xff};
  // A final fixed-code block holding only its end: what Z_FINISH writes after a flush.
  static constexpr unsigned char kLastBlock[] = {0x03, 0x00};
  std::string out;
  out.reserve(sizeof kHeader + head.packed.size() + tail.packed.size() + sizeof kLastBlock + 8);
  out.append(reinterpret_cast<const char*>(kHeader), sizeof kHeader);
  out += head.packed;
  out += tail.packed;
  out.append(reinterpret_cast<const char*>(kLastBlock), sizeof kLastBlock);
  put_le32(out, static_cast<uint32_t>(crc32_combine64(head.crc, tail.crc, static_cast<z_off64_t>(tail.size))));
  put_le32(out, static_cast<uint32_t>(head.size + tail.size));
  return out;
}

}  // namespace trevanto::server
