#include "process/output_buffer.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

namespace virove::inline process {
namespace {

constexpr std::size_t kFirstBlock = std::size_t{64} << 10;
constexpr std::size_t kLargestBlock = std::size_t{64} << 20;
// How far into the kept part a line start is looked for.
constexpr std::size_t kLineSearch = std::size_t{4} << 10;

}  // namespace

void OutputBuffer::keepLast(std::size_t bytes) {
  keep_ = bytes;
}

void OutputBuffer::append(std::string_view piece) {
  // With only the last part kept, blocks stay at an eighth of it, so that
  // dropping whole blocks keeps close to that part.
  const std::size_t largest =
      keep_ == std::numeric_limits<std::size_t>::max() ? kLargestBlock : std::max(kFirstBlock, keep_ / 8);
  while (!piece.empty()) {
    if (blocks_.empty() || blocks_.back().used == blocks_.back().capacity) {
      const std::size_t capacity = blocks_.empty() ? kFirstBlock : std::min(blocks_.back().capacity * 2, largest);
      Block block;
      // Not value-initialised: pages not written yet cost nothing.
      block.data.reset(new char[capacity]);
      block.capacity = capacity;
      blocks_.push_back(std::move(block));
    }
    Block& last = blocks_.back();
    const std::size_t n = std::min(piece.size(), last.capacity - last.used);
    std::memcpy(last.data.get() + last.used, piece.data(), n);
    last.used += n;
    size_ += n;
    piece.remove_prefix(n);
    while (blocks_.size() > 1 && size_ - blocks_.front().used >= keep_) {
      size_ -= blocks_.front().used;
      dropped_ += blocks_.front().used;
      blocks_.erase(blocks_.begin());
    }
  }
}

void OutputBuffer::clear() {
  blocks_.clear();
  blocks_.shrink_to_fit();
  size_ = 0;
  dropped_ = 0;
}

std::string OutputBuffer::take(std::string_view prefix, std::string_view suffix, std::size_t spare) {
  // What is held beyond the part to keep is dropped too, up to the next line
  // start when one comes soon.
  std::size_t skip = size_ > keep_ ? size_ - keep_ : 0;
  if (skip > 0 || dropped_ > 0) {
    std::size_t seen = 0;
    for (const Block& block : blocks_) {
      if (seen + block.used <= skip) {
        seen += block.used;
        continue;
      }
      const std::size_t from = skip - seen;
      const std::string_view rest(block.data.get() + from, std::min(block.used - from, kLineSearch));
      const std::size_t lineEnd = rest.find_first_of("\r\n");
      if (lineEnd != std::string_view::npos) {
        skip += lineEnd + 1;
      }
      break;
    }
  }
  const std::string marker =
      skip > 0 || dropped_ > 0 ? fmt::format("[{} earlier bytes left out]\n", dropped_ + skip) : std::string();
  std::string out;
  out.reserve(prefix.size() + marker.size() + (size_ - skip) + suffix.size() + spare);
  out.append(prefix);
  out.append(marker);
  for (Block& block : blocks_) {
    const std::size_t from = std::min(skip, block.used);
    skip -= from;
    out.append(block.data.get() + from, block.used - from);
    block.data.reset();
  }
  out.append(suffix);
  clear();
  return out;
}

}  // namespace virove::inline process
