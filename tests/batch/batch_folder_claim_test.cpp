/*
 * Checks how claimRow takes, respects, takes over and releases a row's claim file, on a fake file
 * system where this run is host "here" with pid 4242. A claim holds one line, its owner's host and
 * pid, and is released when the returned claim object goes out of scope. Races are staged through
 * beforeCall, which the fake consults as a call starts: the hook may change files at that moment,
 * and a nonzero return makes the call fail with that errno. Pids put into fs.ended count as
 * processes that have ended.
 */
#include "batch/batch_folder_claim.h"

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "test_support/fake_file_system.h"

namespace virove {
namespace {

using testing::FakeFileSystem;

const std::string kClaim = "/clips/a.mp4.claim";

class ClaimTest : public ::testing::Test {
 protected:
  ClaimTest() { fs.addFolder("/clips"); }

  // Runs `change` once, just before the first call named `call` (of `name`,
  // when given) starts.
  void before(std::string call, std::function<void()> change, std::string name = {}) {
    fs.beforeCall = [this, call = std::move(call), name = std::move(name), change = std::move(change),
                     done = false](std::string_view called, const std::string& given) mutable {
      // `done` lives in the mutable lambda, so a later round that makes the same call does not
      // repeat the change. It is set before change() runs, so that calls made by the change itself
      // cannot start it again.
      if (!done && called == call && (name.empty() || given == name)) {
        done = true;
        change();
      }
      return 0;
    };
  }

  FakeFileSystem fs;
};

TEST_F(ClaimTest, AFreeRowIsClaimedWithThisRunsOwnerLineAndReleasedAtTheEnd) {
  {
    Expected<ClaimAttempt> attempt = claimRow(kClaim, fs);
    ASSERT_TRUE(attempt.has_value()) << attempt.error().message;
    ASSERT_TRUE(attempt->claim.has_value());
    EXPECT_EQ(attempt->tookOverFrom, "");
    EXPECT_EQ(fs.content(kClaim), "here 4242\n");
  }
  // The attempt went out of scope with the block above, and that alone removed the file.
  EXPECT_FALSE(fs.exists(kClaim));
  EXPECT_EQ(fs.openCount(), 0u);
}

TEST_F(ClaimTest, AClaimTakenBetweenTheCheckAndTheCreateIsRespected) {
  // Another run's claim appears just as this one creates its own.
  before("createNew", [&] { fs.addFile(kClaim, "there 12\n"); });
  Expected<ClaimAttempt> attempt = claimRow(kClaim, fs);
  ASSERT_TRUE(attempt.has_value());
  // Losing the race is a normal result, with no claim and the holder named, rather than an error.
  EXPECT_FALSE(attempt->claim.has_value());
  EXPECT_EQ(attempt->heldBy, "there 12");
  EXPECT_EQ(fs.content(kClaim), "there 12\n") << "another host's claim is never taken over";
}

TEST_F(ClaimTest, AClaimReleasedBetweenTheFailedCreateAndTheReadIsTakenOnTheNextRound) {
  fs.addFile(kClaim, "here 99\n");
  // Pid 99 is not among the ended ones, so had the file stayed, the row would have been left to
  // it.
  before("openToRead", [&] { fs.erase(kClaim); });
  Expected<ClaimAttempt> attempt = claimRow(kClaim, fs);
  ASSERT_TRUE(attempt.has_value());
  ASSERT_TRUE(attempt->claim.has_value());
  EXPECT_EQ(attempt->tookOverFrom, "") << "nobody's claim was removed by this run";
  EXPECT_EQ(fs.content(kClaim), "here 4242\n");
}

TEST_F(ClaimTest, AClaimFoundEmptyIsReadAgainUntilItsOwnerLineIsWritten) {
  fs.addFile(kClaim, "");
  int reads = 0;
  fs.beforeCall = [&](std::string_view call, const std::string&) {
    // The file is swapped at the third read. The file already open is separate from the new one
    // under its name, so later reads still find nothing.
    if (call == "readStart" && ++reads == 3) {
      fs.addFile(kClaim, "there 12\n");  // a new file under the name: the open one stays empty
    }
    return 0;
  };
  Expected<ClaimAttempt> attempt = claimRow(kClaim, fs);
  ASSERT_TRUE(attempt.has_value());
  EXPECT_FALSE(attempt->claim.has_value());
  EXPECT_EQ(attempt->heldBy, "an unknown run") << "the file opened stayed empty: it names nobody";
  // Rereading is bounded: after ten empty reads the row is left to an owner that cannot be named.
  EXPECT_EQ(reads, 10);

  // Written into the file that was opened: its owner is read.
  FakeFileSystem second;
  second.addFolder("/clips");
  second.addFile(kClaim, "");
  reads = 0;
  second.beforeCall = [&](std::string_view call, const std::string&) {
    if (call == "readStart" && ++reads == 3) {
      // Opens the file already in place and writes to it, so the reader's open file gains the line
      // and the third read is the last. These calls pass through the hook too, but only readStart
      // is counted.
      Expected<OpenFile> same = second.openAt(*second.openFolder("/clips"), "a.mp4.claim", true);
      EXPECT_FALSE(second.writeAll(*same, "there 12\n"));
    }
    return 0;
  };
  const Expected<ClaimAttempt> written = claimRow(kClaim, second);
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(written->heldBy, "there 12");
  EXPECT_EQ(reads, 3);
}

TEST_F(ClaimTest, OwnersAreRespectedUnlessTheyAreEndedProcessesOfThisHost) {
  struct Case {
    const char* what;
    std::string text;
    bool takenOver;
    std::string heldBy;
  };
  // Pid 77 has ended on this host, so the cases that use it differ only in the host name or the
  // form of the line. Text without a line end may be cut short: "here 77" could be the start of
  // "here 778".
  fs.ended.insert(77);
  const Case cases[] = {
      {"a live run of this host", "here 78\n", false, "here 78"},
      {"an ended run of this host", "here 77\n", true, ""},
      {"this run's own pid: an earlier process's", "here 4242\n", true, ""},
      {"another host, whatever its pid", "there 77\n", false, "there 77"},
      {"no line end", "here 77", false, "an unknown run"},
      {"no pid", "here\n", false, "an unknown run"},
      {"a signed pid", "here +77\n", false, "an unknown run"},
      {"a pid past int", "here 99999999999\n", false, "an unknown run"},
  };
  for (const Case& c : cases) {
    fs.addFile(kClaim, c.text);
    {
      // The attempt must end inside this block, since the check after it looks at what its release
      // left behind.
      Expected<ClaimAttempt> attempt = claimRow(kClaim, fs);
      ASSERT_TRUE(attempt.has_value()) << c.what;
      EXPECT_EQ(attempt->claim.has_value(), c.takenOver) << c.what;
      EXPECT_EQ(attempt->heldBy, c.heldBy) << c.what;
      if (c.takenOver) {
        // The former owner is reported without the line end.
        EXPECT_EQ(attempt->tookOverFrom, c.text.substr(0, c.text.size() - 1)) << c.what;
        EXPECT_EQ(fs.content(kClaim), "here 4242\n") << c.what;
      } else {
        EXPECT_EQ(fs.content(kClaim), c.text) << c.what;
      }
    }
    EXPECT_EQ(fs.exists(kClaim), !c.takenOver) << c.what << ": a claim taken over is released with the row";
  }
}

TEST_F(ClaimTest, AnAbandonedClaimAnotherRunIsTakingOverIsLeftToIt) {
  fs.ended.insert(77);
  fs.addFile(kClaim, "here 77\n");
  // The owner has ended, so only the lock held by someone else keeps this run from taking the
  // claim over.
  fs.lockElsewhere(kClaim);
  Expected<ClaimAttempt> attempt = claimRow(kClaim, fs);
  ASSERT_TRUE(attempt.has_value());
  EXPECT_FALSE(attempt->claim.has_value());
  EXPECT_EQ(attempt->heldBy, "a run taking over from here 77");
  EXPECT_EQ(fs.content(kClaim), "here 77\n");
}

TEST_F(ClaimTest, AnAbandonedClaimReplacedAfterTheLockIsLookedAtAgain) {
  // Between the lock and the removal another run took the claim over and put
  // its own in place: that one stays.
  fs.ended.insert(77);
  fs.addFile(kClaim, "here 77\n");
  // The name is given so that a status call on another entry does not set off the swap too early.
  before(
      "entryStatus",
      [&] {
        fs.erase(kClaim);
        fs.addFile(kClaim, "here 78\n");
      },
      kClaim);
  Expected<ClaimAttempt> attempt = claimRow(kClaim, fs);
  ASSERT_TRUE(attempt.has_value());
  EXPECT_FALSE(attempt->claim.has_value());
  // Pid 78 is not marked as ended, so the second look finds a live owner. Removing by name without
  // that look would have deleted its claim.
  EXPECT_EQ(attempt->heldBy, "here 78");
  EXPECT_EQ(fs.content(kClaim), "here 78\n");
}

TEST_F(ClaimTest, ANameThatIsNoPlainFileIsNeitherFollowedNorTakenOver) {
  // The link's target names an ended owner, so following the link would lead to a takeover instead
  // of an error.
  fs.addFile("/elsewhere", "here 77\n");
  fs.ended.insert(77);
  fs.addLink(kClaim, "/elsewhere");
  Expected<ClaimAttempt> attempt = claimRow(kClaim, fs);
  ASSERT_FALSE(attempt.has_value());
  EXPECT_EQ(attempt.error().message,
            "cannot read the claim " + kClaim + ": too many levels of symbolic links");
  EXPECT_EQ(fs.content("/elsewhere"), "here 77\n");

  fs.erase(kClaim);
  fs.addFolder(kClaim);
  const Expected<ClaimAttempt> folder = claimRow(kClaim, fs);
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().message, "cannot read the claim " + kClaim + ": not a regular file");
  // The open count shows that the refusal does not leave the folder's descriptor open.
  EXPECT_EQ(fs.openCount(), 0u);
}

TEST_F(ClaimTest, AClaimThatCannotBeMadeOrWrittenFailsTheRowAndLeavesNothing) {
  // Any errno other than "already exists" ends the attempt with an error instead of another round.
  fs.beforeCall = [](std::string_view call, const std::string&) { return call == "createNew" ? EACCES : 0; };
  Expected<ClaimAttempt> attempt = claimRow(kClaim, fs);
  ASSERT_FALSE(attempt.has_value());
  EXPECT_EQ(attempt.error().message, "cannot make the claim " + kClaim + ": permission denied");

  fs.beforeCall = [](std::string_view call, const std::string&) { return call == "writeAll" ? ENOSPC : 0; };
  const Expected<ClaimAttempt> unwritten = claimRow(kClaim, fs);
  ASSERT_FALSE(unwritten.has_value());
  EXPECT_EQ(unwritten.error().message, "cannot write the claim " + kClaim + ": no space left on device");
  // The file had been created before the write failed. Left in place, it would name nobody and
  // make later runs skip the row.
  EXPECT_FALSE(fs.exists(kClaim));
}

TEST_F(ClaimTest, AClaimReplacedWhileHeldIsNotRemovedAtTheEnd) {
  {
    Expected<ClaimAttempt> attempt = claimRow(kClaim, fs);
    ASSERT_TRUE(attempt.has_value() && attempt->claim.has_value());
    // Someone removed it and another run claimed the row anew.
    fs.erase(kClaim);
    // The release has to notice that the file under the name is no longer the one this run made,
    // and leave it.
    fs.addFile(kClaim, "there 12\n");
  }
  EXPECT_EQ(fs.content(kClaim), "there 12\n");
}

TEST_F(ClaimTest, AClaimThatKeepsChangingHandsIsLeftToAnotherRun) {
  // Every round finds a claim of an ended run that is gone by the time it is
  // opened.
  fs.beforeCall = [&](std::string_view call, const std::string&) {
    if (call == "createNew") {
      fs.addFile(kClaim, "here 77\n");
    } else if (call == "openToRead") {
      fs.erase(kClaim);
    }
    return 0;
  };
  // No round can succeed: the create meets a claim, and the open finds it gone. That the call
  // returns at all shows the rounds are limited, and as no owner line was ever read, the holder
  // stays unnamed.
  Expected<ClaimAttempt> attempt = claimRow(kClaim, fs);
  ASSERT_TRUE(attempt.has_value());
  EXPECT_FALSE(attempt->claim.has_value());
  EXPECT_EQ(attempt->heldBy, "another run");
}

}  // namespace
}  // namespace virove
