/*
 * Exercises the life of a scratch folder on a fake file system: made beside the target and locked,
 * filled, committed from, and removed when its ScratchDir ends. It also covers the sweep that
 * clears folders left by drivers that were killed. Both kinds of removal are tried against a
 * folder whose name is handed to a link midway, where the files behind the link must survive. The
 * fake's hook runs before each call, which lets a case fail a call or change the tree at an exact
 * step.
 */
#include "encoder/scratch_dir.h"

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/fake_file_system.h"

namespace virove {
namespace {

using testing::FakeFileSystem;

// /important/keep plays the file outside the scratch folders that no clean-up may touch. Every
// test gets its own fixture and so a fresh tree.
class ScratchDirTest : public ::testing::Test {
 protected:
  ScratchDirTest() {
    fs.addFolder("/clips");
    fs.addFolder("/important");
    fs.addFile("/important/keep", "precious");
  }

  // A scratch folder as a driver that was killed left it: its lock file
  // names `owner`.
  void leftBehind(const std::string& name, const std::string& owner) {
    // `owner` is written exactly as given, so a caller has to supply the line end that a valid
    // record needs, as in "here 77\n".
    fs.addFolder("/clips/" + name, 0700);
    fs.addFile("/clips/" + name + "/owner.lock", owner, 0600);
    fs.addFile("/clips/" + name + "/clip.mp4", "half a clip");
  }

  FakeFileSystem fs;
};

TEST_F(ScratchDirTest, TheFolderIsLockedInTheNameOfThisRunAndGoesWithIt) {
  {
    // The inner block matters: the folder is removed when `scratch` is destroyed, and the checks
    // after the block look at what is left.
    Expected<ScratchDir> scratch = ScratchDir::besideTarget("/clips/out.mp4", "out.mp4", fs);
    ASSERT_TRUE(scratch.has_value()) << scratch.error().message;
    EXPECT_EQ(scratch->path(), "/clips/.virove-ffmpeg-100000");
    // The file takes the target's extension, so pass1 becomes pass1.mp4.
    EXPECT_EQ(scratch->file("pass1"), "/clips/.virove-ffmpeg-100000/pass1.mp4");
    EXPECT_EQ(fs.namesIn(scratch->path()), std::vector<std::string>{"owner.lock"});
    // The record is the host, a space, the process number and a line end.
    EXPECT_EQ(fs.content(scratch->path() + "/owner.lock"), "here 4242\n");
    // With this file the folder is not empty at the end of the block, so its contents have to be
    // deleted before it can go.
    fs.addFile(scratch->file("pass1"), "candidate");
    EXPECT_EQ(removeAbandonedScratchDirs("/clips/out.mp4", fs), std::vector<std::string>{})
        << "a live driver's folder is locked";
  }
  EXPECT_EQ(fs.namesIn("/clips"), std::vector<std::string>{});
  EXPECT_EQ(fs.openCount(), 0u);
}

TEST_F(ScratchDirTest, AFolderThatCannotBeLockedIsRemovedAgain) {
  // A non-zero result makes the call fail with that errno, and 0 lets it go on. The lock file is
  // written as owner.new and then renamed, so failing the rename leaves a folder with a file in it
  // to clean up.
  fs.beforeCall = [](std::string_view call, const std::string& name) {
    return call == "renameAt" && name == "owner.new" ? EXDEV : 0;
  };
  const Expected<ScratchDir> scratch = ScratchDir::besideTarget("/clips/out.mp4", "out.mp4", fs);
  ASSERT_FALSE(scratch.has_value());
  EXPECT_EQ(scratch.error().message,
            "cannot lock the temporary folder /clips/.virove-ffmpeg-100000: invalid cross-device link");
  EXPECT_EQ(fs.namesIn("/clips"), std::vector<std::string>{});
}

TEST_F(ScratchDirTest, AFolderSwappedForALinkIsNeverFollowedByTheCleanUp) {
  {
    Expected<ScratchDir> scratch = ScratchDir::besideTarget("/clips/out.mp4", "out.mp4", fs);
    ASSERT_TRUE(scratch.has_value());
    fs.addFile(scratch->file("pass1"), "candidate");
    // Someone with write access to /clips moves the folder away and puts a
    // link to a folder of theirs in its place.
    fs.move(scratch->path(), "/clips/moved");
    // The link now holds the name the folder was made under. A clean-up that went by path would
    // list and empty /important, so it has to work through the folder it already has open.
    fs.addLink(scratch->path(), "/important");
  }
  EXPECT_EQ(fs.content("/important/keep"), "precious");
  EXPECT_EQ(fs.namesIn("/clips/moved"), std::vector<std::string>{}) << "the folder's own files went";
  EXPECT_TRUE(fs.entry("/clips/.virove-ffmpeg-100000")->link) << "the link itself stays";
}

TEST_F(ScratchDirTest, OnlyFoldersOfEndedDriversOfThisUserAndHostAreRemoved) {
  // Process 77 counts as ended; 78 is not named and so counts as running. Every other entry below
  // breaks just one condition of the sweep, which leaves aaaaaa as the only folder to remove.
  fs.ended = {77};
  leftBehind(".virove-ffmpeg-aaaaaa", "here 77\n");
  leftBehind(".virove-ffmpeg-bbbbbb", "here 78\n");      // its driver runs
  leftBehind(".virove-ffmpeg-cccccc", "there 77\n");     // another host's
  leftBehind(".virove-ffmpeg-dddddd", "here 77\n");      // locked by a driver that took it over
  // The record names an ended process, but the lock is held, and the lock decides.
  fs.lockElsewhere("/clips/.virove-ffmpeg-dddddd/owner.lock");
  leftBehind(".virove-ffmpeg-eeeeee", "here 77\n");      // another user's
  fs.setOwner("/clips/.virove-ffmpeg-eeeeee", 1001);
  leftBehind(".virove-ffmpeg-ffffff", "here 77\n");      // its lock file another user's
  fs.setOwner("/clips/.virove-ffmpeg-ffffff/owner.lock", 1001);
  leftBehind(".virove-ffmpeg-gggggg", "here 77");  // no line end: no owner record
  leftBehind(".virove-ffmpeg-hhhhhh", "here 77x\n");     // names nobody
  fs.addFolder("/clips/.virove-ffmpeg-iiiiii", 0700);    // no lock file: not a driver's
  leftBehind(".virove-ffmpeg-toolong", "here 77\n");     // not a name the driver makes
  fs.addLink("/clips/.virove-ffmpeg-jjjjjj", "/important");
  // With this file the link leads to a folder with a valid record of an ended driver, so only its
  // being a link can spare it.
  fs.addFile("/important/owner.lock", "here 77\n");

  const std::vector<std::string> removed = removeAbandonedScratchDirs("/clips/out.mp4", fs);
  EXPECT_EQ(removed, std::vector<std::string>{"/clips/.virove-ffmpeg-aaaaaa"});
  EXPECT_EQ(fs.namesIn("/clips"),
            (std::vector<std::string>{".virove-ffmpeg-bbbbbb", ".virove-ffmpeg-cccccc", ".virove-ffmpeg-dddddd",
                                      ".virove-ffmpeg-eeeeee", ".virove-ffmpeg-ffffff", ".virove-ffmpeg-gggggg", ".virove-ffmpeg-hhhhhh",
                                      ".virove-ffmpeg-iiiiii", ".virove-ffmpeg-jjjjjj", ".virove-ffmpeg-toolong"}));
  EXPECT_EQ(fs.content("/important/keep"), "precious");
  EXPECT_EQ(fs.openCount(), 0u) << "every folder and lock file opened is closed again";
}

TEST_F(ScratchDirTest, AnAbandonedFolderSwappedForALinkAtTheWorstMomentLeavesTheLinksFolderAlone) {
  fs.ended = {77};
  leftBehind(".virove-ffmpeg-aaaaaa", "here 77\n");
  // The folder is checked, locked and found abandoned; just as its files are
  // listed for removal, its name is given to a link.
  int listings = 0;
  // The first listing is the one that looks for folders beside the target, the second that of the
  // abandoned folder's files. The swap happens just before the second returns, after the checks
  // have passed.
  fs.beforeCall = [&](std::string_view call, const std::string&) {
    if (call == "names" && ++listings == 2) {
      fs.move("/clips/.virove-ffmpeg-aaaaaa", "/clips/elsewhere");
      fs.addLink("/clips/.virove-ffmpeg-aaaaaa", "/important");
    }
    return 0;
  };
  // The folder was emptied, but its name now belongs to a link and was not removed, so it is not
  // reported.
  EXPECT_EQ(removeAbandonedScratchDirs("/clips/out.mp4", fs), std::vector<std::string>{});
  EXPECT_EQ(listings, 2);
  EXPECT_EQ(fs.namesIn("/important"), std::vector<std::string>{"keep"});
  EXPECT_EQ(fs.namesIn("/clips/elsewhere"), std::vector<std::string>{}) << "the folder opened was emptied";
  EXPECT_TRUE(fs.entry("/clips/.virove-ffmpeg-aaaaaa")->link);
}

TEST_F(ScratchDirTest, TheClipTakesTheReplacedFilesModeOnlyWhileItIsStillThatFile) {
  fs.addFile("/clips/out.mp4", "old", 0640);
  // Taken once, before either round, as the status of the file that the clip is meant to replace.
  const std::optional<FileStatus> checked = fs.entry("/clips/out.mp4");
  // The order matters: the unswapped round needs the original file still in place, and its commit
  // replaces that file.
  for (const bool swapped : {false, true}) {
    Expected<ScratchDir> scratch = ScratchDir::besideTarget("/clips/out.mp4", "out.mp4", fs);
    ASSERT_TRUE(scratch.has_value());
    const std::string clip = scratch->file("pass1");
    fs.addFile(clip, "new clip", 0600);
    if (swapped) {
      fs.addFile("/clips/out.mp4", "put there meanwhile", 0666);
    }
    // commit gives back an error if there is one, so false means success.
    EXPECT_FALSE(scratch->commit(clip, checked));
    EXPECT_EQ(fs.content("/clips/out.mp4"), "new clip");
    // The clip starts as 0600. It takes 0640 from the file that was checked, but keeps 0600 when
    // another file has taken the name, so the 0666 of that file is not passed on.
    EXPECT_EQ(fs.entry("/clips/out.mp4")->permissions, swapped ? 0600u : 0640u) << swapped;
  }
}

}  // namespace
}  // namespace virove
