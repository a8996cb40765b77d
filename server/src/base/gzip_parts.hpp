#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace trevanto::server {

// A piece of text packed as raw deflate on its own, ending on a byte boundary with no final
// block, so that pieces packed apart can be laid end to end into one gzip stream. A large
// answer made of pieces that rarely change (the snapshot's records) is then packed again
// only where it changed; joining costs a copy of the packed bytes.
struct DeflatePart {
  std::string packed;
  uint32_t crc = 0;    // CRC-32 of the text
  uint64_t size = 0;   // length of the text
};

// Packs `text` alone (no reference to anything before it).
DeflatePart deflate_part(std::string_view text, int level = 6);

// Appends `next` to `into`, as if their texts had been packed one after the other.
void append_part(DeflatePart& into, const DeflatePart& next);

// The gzip stream of the parts laid end to end: header, the parts, a final empty block and
// the trailer.
std::string gzip_of(const DeflatePart& head, const DeflatePart& tail);

}  // namespace trevanto::server
