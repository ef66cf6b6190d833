/*
 * Stores appended bytes in a list of blocks and joins them on request. Only the last block can
 * have room left, and size_ is the sum of the used bytes.
 */
#include "media/output_buffer.h"

#include <algorithm>
#include <cstring>

namespace virove {
namespace {

constexpr std::size_t kFirstBlock = std::size_t{64} << 10;
constexpr std::size_t kLargestBlock = std::size_t{64} << 20;

}  // namespace

void OutputBuffer::append(std::string_view piece) {
  while (!piece.empty()) {
    if (blocks_.empty() || blocks_.back().used == blocks_.back().capacity) {
      // Each block doubles the one before, so the eleventh is the first to reach 64 MiB.
      const std::size_t capacity =
          blocks_.empty() ? kFirstBlock : std::min(blocks_.back().capacity * 2, kLargestBlock);
      Block block;
      // Not value-initialised: pages not written yet cost nothing.
      block.data.reset(new char[capacity]);
      block.capacity = capacity;
      blocks_.push_back(std::move(block));
    }
    Block& last = blocks_.back();
    // A piece may span blocks: 100 KiB into an empty buffer puts 64 KiB in the first and 36 KiB in
    // the second.
    const std::size_t n = std::min(piece.size(), last.capacity - last.used);
    std::memcpy(last.data.get() + last.used, piece.data(), n);
    last.used += n;
    size_ += n;
    piece.remove_prefix(n);
  }
}

void OutputBuffer::clear() {
  blocks_.clear();
  blocks_.shrink_to_fit();
  size_ = 0;
}

std::string OutputBuffer::take(std::string_view prefix, std::string_view suffix, std::size_t spare) {
  std::string out;
  // Reserving the full length first keeps the appends from reallocating and copying the text.
  out.reserve(prefix.size() + size_ + suffix.size() + spare);
  out.append(prefix);
  for (Block& block : blocks_) {
    out.append(block.data.get(), block.used);
    block.data.reset();
  }
  out.append(suffix);
  clear();
  return out;
}

}  // namespace virove
