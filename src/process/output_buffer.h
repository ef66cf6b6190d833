#pragma once

#include <cstddef>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace virove::inline process {

// Collects a child's output piece by piece in blocks that never move, so that
// growing it never copies what is already there, and hands it over as one text
// that costs about its own size: each block is freed as soon as it has been
// copied out. Blocks grow from 64 KiB to 64 MiB; blocks that large come
// straight from the system and go straight back.
//
// A buffer may keep only the last part of what it is given (the end of a
// tool's standard error, where the cause of a failure is): what came before
// is counted, dropped block by block, and stands as one line in front of the
// text handed over.
class OutputBuffer {
 public:
  // Keeps only the last `bytes` bytes (at least) from now on; the blocks stay
  // small enough that about `bytes` plus one eighth is held at any time.
  void keepLast(std::size_t bytes);
  void append(std::string_view piece);
  // The bytes held.
  std::size_t size() const { return size_; }
  // The bytes given to the buffer and dropped because only the last part is
  // kept.
  std::size_t dropped() const { return dropped_; }
  // Drops everything collected.
  void clear();
  // The collected bytes between `prefix` and `suffix`, as one text with
  // `spare` bytes of capacity beyond its size; the buffer is empty afterwards.
  // When bytes were dropped, the text starts (after `prefix`) with the line
  // "[N earlier bytes left out]" and then the kept part from its first line
  // start on.
  std::string take(std::string_view prefix = {}, std::string_view suffix = {}, std::size_t spare = 0);

 private:
  struct Block {
    std::unique_ptr<char[]> data;
    std::size_t capacity = 0;
    std::size_t used = 0;
  };
  std::vector<Block> blocks_;
  std::size_t size_ = 0;
  std::size_t dropped_ = 0;
  std::size_t keep_ = std::numeric_limits<std::size_t>::max();
};

}  // namespace virove::inline process
