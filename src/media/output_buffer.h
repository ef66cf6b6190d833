#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace virove {

// Collects a child's output piece by piece in blocks that never move, so that
// growing it never copies what is already there, and hands it over as one text
// that costs about its own size: each block is freed as soon as it has been
// copied out. Blocks grow from 64 KiB to 64 MiB; blocks that large come
// straight from the system and go straight back.
class OutputBuffer {
 public:
  void append(std::string_view piece);
  std::size_t size() const { return size_; }
  // Drops everything collected.
  void clear();
  // The collected bytes between `prefix` and `suffix`, as one text with
  // `spare` bytes of capacity beyond its size; the buffer is empty afterwards.
  std::string take(std::string_view prefix = {}, std::string_view suffix = {}, std::size_t spare = 0);

 private:
  struct Block {
    std::unique_ptr<char[]> data;
    std::size_t capacity = 0;
    std::size_t used = 0;
  };
  std::vector<Block> blocks_;
  std::size_t size_ = 0;
};

}  // namespace virove
