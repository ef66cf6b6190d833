// The owner record of claims and scratch folders: one text per owner, read
// back as written, and an owner's end told only for this host's processes.
#include "contract/owner_record.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/files.h"
#include "test_support/process.h"

namespace virove {
namespace {

TEST(OwnerRecordTest, EveryOwnerReadsBackAsWritten) {
  const OwnerRecord owners[] = {
      {"alpha", 1}, {"host.example.org", 2147483647}, {"", 42}, {"with blank", 7}, {thisProcessOwner()}};
  for (const OwnerRecord& owner : owners) {
    const std::string text = formatOwnerRecord(owner);
    EXPECT_EQ(text, ownerName(owner) + "\n");
    EXPECT_EQ(parseOwnerRecord(text), owner) << text;
  }
  EXPECT_EQ(formatOwnerRecord({"alpha", 4242}), "alpha 4242\n");
  EXPECT_EQ(thisProcessOwner(), (OwnerRecord{hostName(), ::getpid()}));
}

TEST(OwnerRecordTest, TextsNamingNobodyAreNoRecord) {
  const char* texts[] = {
      "",        "\n",           "alpha 12",        // no line end: still being written
      "alpha\n", "alpha 0\n",    "alpha -3\n",      "alpha +3\n",         "alpha 12x\n",
      "alpha \n", "alpha 2147483648\n", "alpha 99999999999999999999\n", "alpha 12\n\n",
      "garbage without a pid\n",
  };
  for (const char* text : texts) {
    EXPECT_FALSE(parseOwnerRecord(text)) << text;
  }
  // The host is what comes before the last blank.
  EXPECT_EQ(parseOwnerRecord("a b 007\n"), (OwnerRecord{"a b", 7}));
}

TEST(OwnerRecordTest, OnlyAnEndedProcessOfThisHostHasEnded) {
  const pid_t ended = testing::endedProcess();
  EXPECT_TRUE(ownerProcessHasEnded({hostName(), ended}));
  EXPECT_FALSE(ownerProcessHasEnded({hostName(), ::getpid()}));
  EXPECT_FALSE(ownerProcessHasEnded({hostName() + "-elsewhere", ended})) << "another host's cannot be seen";
}

}  // namespace
}  // namespace virove
