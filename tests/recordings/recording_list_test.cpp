/*
 * Tests how the entries of a folder become a sorted list of recordings. The name helpers for
 * extension, order and path joining are checked on plain strings first, because listRecordings
 * gives results that depend on all three. The listing itself then runs on a fake file system,
 * whose beforeCall hook sees each call's name and path and can count it or make it fail with an
 * errno. The last two tests use a real temporary folder to check the system file system against
 * the same entry limit.
 */
#include "recordings/recording_list.h"

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "test_support/fake_file_system.h"
#include "test_support/temp_dir.h"

namespace virove {
namespace {

using testing::FakeFileSystem;
using testing::TempDir;

// Keeps the order of the list, so one comparison checks both which recordings were found and how
// they were sorted.
std::vector<std::string> namesOf(const std::vector<Recording>& recordings) {
  std::vector<std::string> names;
  for (const Recording& recording : recordings) {
    names.push_back(recording.name);
  }
  return names;
}

TEST(RecordingList, VideoExtensionsInAnyCase) {
  for (const char* name : {"a.mp4", "A.MP4", "a.Mov", "a.m4v", "a.mkv", "a.avi", "a.ts", "a.MTS", "a.m2ts", "a.m2t",
                           "a.mpg", "a.mpeg", "a.vob", "a.MOD", "a.tod", "a.3gp", "a.3g2", "a.webm", "a.flv",
                           "a.f4v", "a.wmv", "a.asf", "a.mxf", "a.dv", "a.ogv", "x.y.mp4"}) {
    EXPECT_TRUE(hasVideoExtension(name)) << name;
  }
  // Only the part after the last dot counts and it must match whole: "a.mp4.part" ends in "part",
  // and "a.mp4 " fails on its trailing space. A name such as ".mp4", with nothing before the dot,
  // has no extension at all.
  for (const char* name : {"a.mp3", "a.jpg", "a.THM", "a.LRV", "a.srt", "a.txt", "mp4", "a.mp4.part", "a.", ".mp4",
                           "a.mp4 ", "a.mpeg4"}) {
    EXPECT_FALSE(hasVideoExtension(name)) << name;
  }
}

// Runs of digits compare by value and the rest by bytes. FILE2 comes before FILE10 because 2 < 10,
// although plain byte order would put the '1' first.
TEST(RecordingList, NaturalOrder) {
  const struct {
    const char* a;
    const char* b;
  } ordered[] = {
      {"FILE2.MP4", "FILE10.MP4"},
      {"FILE9.MP4", "FILE10.MP4"},
      {"FILE02.MP4", "FILE2.MP4"},  // equal numbers: byte order
      {"FILE2.MP4", "FILE003.MP4"},
      {"a.mp4", "b.mp4"},
      {"B.mp4", "a.mp4"},  // bytes, not letter case
      {"a1.mp4", "a1b.mp4"},
      {"a", "a1"},
      {"20191005_143210.mp4", "20191005_143211.mp4"},
      {"2019_1005_235959.mp4", "2019_1006_000000.mp4"},
      {"x99999999999999999999999.mp4", "x100000000000000000000000.mp4"},  // beyond 64 bits
      {"a-1.mp4", "a1.mp4"},   // '-' sorts before digits
      {"a1.mp4", "a_1.mp4"},   // '_' after them
  };
  for (const auto& c : ordered) {
    // Each pair is asked both ways round, since an order that said yes to both would break the
    // strict ordering a standard sort requires.
    EXPECT_TRUE(naturalLess(c.a, c.b)) << c.a << " < " << c.b;
    EXPECT_FALSE(naturalLess(c.b, c.a)) << c.b << " < " << c.a;
  }
  // A name is not less than itself, which the same strict ordering demands.
  EXPECT_FALSE(naturalLess("same.mp4", "same.mp4"));
}

// A slash goes in only where the folder does not already end in one, so the root gives "/a.mp4"
// and not "//a.mp4".
TEST(RecordingList, JoinedPath) {
  EXPECT_EQ(joinedPath("cam", "a.mp4"), "cam/a.mp4");
  EXPECT_EQ(joinedPath("/cam/", "a.mp4"), "/cam/a.mp4");
  EXPECT_EQ(joinedPath("/", "a.mp4"), "/a.mp4");
}

TEST(RecordingList, RegularVideoFilesInNaturalOrderHiddenOnesLeftOut) {
  FakeFileSystem fs;
  fs.addFolder("/cam/sub.mp4");  // a folder with a video's name
  for (const char* name : {"FILE10.MP4", "FILE2.MP4", "FILE1.mov", ".FILE3.MP4", "._FILE2.MP4", "FILE4.THM",
                           "notes.txt", "FILE11.LRV"}) {
    fs.addFile(std::string("/cam/") + name);
  }
  fs.addFolder("/elsewhere");
  fs.addFile("/elsewhere/real.mp4");
  // A link is followed to its target. FILE5.mp4 leads to a regular file and is listed under the
  // link's own name; FILE6.mp4 leads nowhere and is dropped without failing the whole listing.
  fs.addLink("/cam/FILE5.mp4", "/elsewhere/real.mp4");
  fs.addLink("/cam/FILE6.mp4", "/elsewhere/gone.mp4");
  std::vector<std::string> statused;
  // Records each path whose status is asked for; returning 0 lets the call go ahead. Six are
  // expected: the four listed names, the dangling link and the folder sub.mp4. The two hidden
  // names are dropped before any status call, as are the three with other extensions.
  fs.beforeCall = [&](std::string_view call, const std::string& name) {
    if (call == "status") {
      statused.push_back(name);
    }
    return 0;
  };
  const Expected<std::vector<Recording>> listed = listRecordings(fs, "/cam");
  ASSERT_TRUE(listed) << listed.error().message;
  EXPECT_EQ(namesOf(*listed), (std::vector<std::string>{"FILE1.mov", "FILE2.MP4", "FILE5.mp4", "FILE10.MP4"}));
  EXPECT_EQ((*listed)[0].path, "/cam/FILE1.mov");
  // Only names with a video extension are looked at.
  EXPECT_EQ(statused.size(), 6U);
  EXPECT_EQ(fs.openCount(), 0U);
}

TEST(RecordingList, EachRefusalHasItsOwnCause) {
  FakeFileSystem fs;
  fs.addFolder("/empty");
  fs.addFolder("/novideo");
  fs.addFile("/novideo/a.jpg");
  fs.addFile("/novideo/.hidden.mp4");
  fs.addFolder("/shut");
  fs.addFile("/shut/a.mp4");
  fs.addFolder("/broken");
  fs.addFile("/broken/a.mp4");
  // A nonzero return becomes the errno of that call, so only opening /shut fails and the other
  // folders behave normally.
  fs.beforeCall = [](std::string_view call, const std::string& name) {
    return call == "openFolder" && name == "/shut" ? EACCES : 0;
  };
  // An empty folder and one holding only a picture and a hidden video are refused alike, because
  // neither has anything to list.
  for (const char* folder : {"/empty", "/novideo"}) {
    const Expected<std::vector<Recording>> listed = listRecordings(fs, folder);
    ASSERT_FALSE(listed);
    EXPECT_TRUE(listed.error().causedBy(kNoRecordings));
    EXPECT_EQ(listed.error().message, std::string("the recordings folder ") + folder +
                                          " holds no video (no regular file named *.mp4, *.mov, *.ts, ...)");
  }
  const Expected<std::vector<Recording>> shut = listRecordings(fs, "/shut");
  ASSERT_FALSE(shut);
  EXPECT_TRUE(shut.error().causedBy(kUnreadableRecordingsFolder));
  EXPECT_EQ(shut.error().kind, ErrorKind::Io);
  EXPECT_EQ(shut.error().errnum, EACCES);
  EXPECT_EQ(shut.error().message, "cannot read the recordings folder /shut: permission denied");

  const Expected<std::vector<Recording>> missing = listRecordings(fs, "/nowhere");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().causedBy(kUnreadableRecordingsFolder));
  EXPECT_EQ(missing.error().message, "cannot read the recordings folder /nowhere: no such file or directory");

  // A path that exists but is a plain file has the same cause as a missing folder, not the one for
  // a folder without videos.
  fs.addFile("/plain.mp4");
  const Expected<std::vector<Recording>> file = listRecordings(fs, "/plain.mp4");
  ASSERT_FALSE(file);
  EXPECT_TRUE(file.error().causedBy(kUnreadableRecordingsFolder));

  // Replaces the first hook: opening now succeeds and the failure comes later, while the names are
  // read. An error at that stage must not pass for an empty or shorter list.
  fs.beforeCall = [](std::string_view call, const std::string&) { return call == "names" ? EIO : 0; };
  const Expected<std::vector<Recording>> failing = listRecordings(fs, "/broken");
  ASSERT_FALSE(failing);
  EXPECT_TRUE(failing.error().causedBy(kUnreadableRecordingsFolder));
  EXPECT_EQ(failing.error().errnum, EIO);
  EXPECT_EQ(fs.openCount(), 0U);
}

TEST(RecordingList, AFolderAboveTheLimitIsRefusedBeforeAnyEntryIsLookedAt) {
  FakeFileSystem fs;
  fs.addFolder("/big");
  // Fills the folder with exactly the limit, which is still accepted; the refusal starts at one
  // entry more.
  for (std::size_t i = 0; i < kMaxFolderEntries; ++i) {
    fs.addFile(fmt::format("/big/{:05}.mp4", i));
  }
  const Expected<std::vector<Recording>> atLimit = listRecordings(fs, "/big");
  ASSERT_TRUE(atLimit) << atLimit.error().message;
  EXPECT_EQ(atLimit->size(), kMaxFolderEntries);

  fs.addFile("/big/.hidden");  // entries of any kind count
  std::size_t looked = 0;
  // Set only after the first listing, so it counts the status calls of the refused one alone. Zero
  // shows that the limit is checked on the names, before the cost of looking at each entry.
  fs.beforeCall = [&](std::string_view call, const std::string&) {
    looked += call == "status" ? 1 : 0;
    return 0;
  };
  const Expected<std::vector<Recording>> over = listRecordings(fs, "/big");
  ASSERT_FALSE(over);
  EXPECT_TRUE(over.error().causedBy(kTooManyFolderEntries));
  EXPECT_EQ(over.error().message,
            "the recordings folder /big holds more than 10000 entries; split it into smaller folders");
  EXPECT_EQ(looked, 0U);
}

TEST(RecordingList, TheSystemFolderReadStopsAtTheLimit) {
  TempDir dir;
  for (int i = 0; i < 5; ++i) {
    dir.write(fmt::format("{}.mp4", i), "");
  }
  FileSystem& fs = systemFileSystem();
  const Expected<OpenFile> folder = fs.openFolder(dir.path());
  ASSERT_TRUE(folder);
  // The second argument caps how many names are returned: 3 of the 5 files. Which three is left
  // open, since a folder has no fixed read order.
  const Expected<std::vector<std::string>> three = fs.names(*folder, 3);
  ASSERT_TRUE(three);
  EXPECT_EQ(three->size(), 3U);
  // The same open folder is read again without a cap and must yield all five, so a read that
  // stopped early may not make the next one start midway.
  const Expected<std::vector<std::string>> all = fs.names(*folder);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 5U);
}

TEST(RecordingList, ARealFolderOneEntryOverTheLimit) {
  TempDir dir;
  for (std::size_t i = 0; i < kMaxFolderEntries; ++i) {
    // The temporary stream creates an empty file and closes it at the end of the statement, so the
    // loop never holds thousands of files open.
    std::ofstream(dir.file(fmt::format("REC{}.MP4", i)));
  }
  const Expected<std::vector<Recording>> atLimit = listRecordings(systemFileSystem(), dir.path());
  ASSERT_TRUE(atLimit) << atLimit.error().message;
  ASSERT_EQ(atLimit->size(), kMaxFolderEntries);
  EXPECT_EQ(atLimit->front().name, "REC0.MP4");
  // Tells natural order from byte order, in which REC10.MP4 would come third, right after
  // REC1.MP4.
  EXPECT_EQ(atLimit->at(10).name, "REC10.MP4");
  EXPECT_EQ(atLimit->back().name, "REC9999.MP4");
  // Not a video, yet it counts towards the limit and tips the folder over.
  std::ofstream(dir.file("readme.txt"));
  const Expected<std::vector<Recording>> over = listRecordings(systemFileSystem(), dir.path());
  ASSERT_FALSE(over);
  EXPECT_TRUE(over.error().causedBy(kTooManyFolderEntries));
}

}  // namespace
}  // namespace virove
