#include "cli/detect_time.h"

#include <limits>

#include <gtest/gtest.h>

namespace virove {
namespace {

TEST(DetectedTimeJson, CompactMembersInOrder) {
  EXPECT_EQ(encodeDetectedTime({1570248202, 10}),
            R"({"creation_time":1570248202,"creation_time_offset":10})");
  EXPECT_EQ(encodeDetectedTime({-62135596800, -5}),
            R"({"creation_time":-62135596800,"creation_time_offset":-5})");
  EXPECT_EQ(encodeDetectedTime({std::numeric_limits<std::int64_t>::min(), 0}),
            R"({"creation_time":-9223372036854775808,"creation_time_offset":0})");
}

}  // namespace
}  // namespace virove
