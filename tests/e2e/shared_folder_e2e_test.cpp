// Output names in folders other users may write (/tmp, a shared clips
// folder): a link or a file another user put there is never written
// through, whether the name is virove-ffmpeg's target, a still, a batch's
// one target or a folder batch's partial clip. The system's own rules decide
// where a link may be followed, as they do for plain ffmpeg.
//
// The tests run as root, with the other user's links and files owned by
// "nobody": the system applies its link rules to root as well.
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "batch/clip_name.h"
#include "test_support/media_check.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"
#include "test_support/tool_commands.h"

namespace virove {
namespace {

using testing::nobody;
using testing::User;

using testing::kDriver;
using testing::readFile;
using testing::TempDir;

// Debian's settings (procps' protect-links.conf): a symbolic link in a
// sticky world-writable folder is followed only by its owner or where the
// folder's owner owns it (fs.protected_symlinks=1), and an O_CREAT open of
// another user's existing file in a sticky group- or world-writable folder is
// refused (fs.protected_regular=2). A lower value is raised to them when this
// process may (root); none is ever lowered, so the machine is left no less
// protected than it was and tests running at the same time never see one
// drop. Why the tests cannot run, when they cannot.
std::optional<std::string> whyNoLinkProtection() {
  if (::geteuid() != 0) {
    return "needs root, to give links and files to another user";
  }
  const struct {
    const char* path;
    int wanted;
  } settings[] = {{"/proc/sys/fs/protected_symlinks", 1}, {"/proc/sys/fs/protected_regular", 2}};
  for (const auto& setting : settings) {
    const auto value = [&]() {
      int read = -1;
      std::ifstream(setting.path) >> read;
      return read;
    };
    if (value() < setting.wanted) {
      std::ofstream(setting.path) << setting.wanted << "\n";
    }
    if (value() < setting.wanted) {
      return std::string("needs ") + setting.path + " at " + std::to_string(setting.wanted) +
             " or more, and it cannot be set here";
    }
  }
  return std::nullopt;
}

std::vector<std::string> withDriver(std::vector<std::string> args) {
  args.insert(args.end(), {"-bin-ffprobe", "/usr/bin/ffprobe", "-bin-ffmpeg", kDriver});
  return args;
}

bool isLink(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool isThere(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// A small recording, a folder like /tmp (root's, sticky, world-writable)
// and, elsewhere, a file of the user running the programs that another user
// would like to see overwritten.
class SharedFolderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sources_ = new TempDir();
    testing::makeVideo(sources_->file("in.mp4"), 1, {}, "testsrc=size=64x48:rate=5");
  }
  static void TearDownTestSuite() {
    delete sources_;
    sources_ = nullptr;
  }

  void SetUp() override {
    if (const std::optional<std::string> why = whyNoLinkProtection()) {
      GTEST_SKIP() << *why;
    }
    const std::optional<User> found = nobody();
    if (!found) {
      GTEST_SKIP() << "needs the user nobody, to stand for another user";
    }
    other = *found;
    ASSERT_EQ(::chmod(shared.path().c_str(), 01777), 0);
    ASSERT_EQ(::chmod(victim.path().c_str(), 0755), 0);
    notes = victim.write("notes.txt", kNotes);
    ASSERT_EQ(::chmod(notes.c_str(), 0600), 0);
  }

  static std::string input() { return sources_->file("in.mp4"); }

  // A symbolic link at `path` to `to`, owned by `owner`.
  static std::string linkOwnedBy(const std::string& path, const std::string& to, uid_t owner, gid_t group) {
    EXPECT_EQ(::symlink(to.c_str(), path.c_str()), 0) << path;
    EXPECT_EQ(::lchown(path.c_str(), owner, group), 0) << path;
    return path;
  }
  std::string othersLink(const std::string& name, const std::string& to) const {
    return linkOwnedBy(shared.file(name), to, other.uid, other.gid);
  }

  void expectNotesIntact(const std::string& what) const {
    EXPECT_EQ(readFile(notes), kNotes) << what;
    struct stat info {};
    ASSERT_EQ(::stat(notes.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u) << what;
    EXPECT_EQ(info.st_uid, 0u) << what;
    EXPECT_EQ(testing::scratchFolders(shared.path()), std::vector<std::string>{}) << what;
    EXPECT_EQ(testing::scratchFolders(victim.path()), std::vector<std::string>{}) << what;
  }

  static constexpr const char* kNotes = "the notes of the user running the programs\n";
  static TempDir* sources_;
  TempDir shared;
  TempDir victim;
  User other;
  std::string notes;
};

TempDir* SharedFolderTest::sources_ = nullptr;

// Plain ffmpeg opens its output through the name, and the system does not
// let it follow another user's link in a sticky world-writable folder: the
// driver, and virove through it, refuse such a name before anything is
// encoded, with the same cause. A link to no file makes no file either.
TEST_F(SharedFolderTest, AnotherUsersLinkInAStickyFolderIsNotWrittenThrough) {
  const std::string never = victim.file("made-through-a-link.mp4");
  const std::string list = shared.write("list.csv", "\"" + input() + "\",0:0.000000,0:1.000000,0.05\n");
  using Run = std::function<testing::ProgramRun(const std::string& target)>;
  const struct {
    const char* what;
    Run run;
  } runs[] = {
      {"virove-ffmpeg, a clip",
       [&](const std::string& t) { return testing::runDriver(testing::driverClipArgs(input(), t)); }},
      {"virove-ffmpeg, a still",
       [&](const std::string& t) { return testing::runDriver(testing::driverStillArgs(input(), t)); }},
      {"virove, a clip",
       [&](const std::string& t) {
         return testing::runVirove(withDriver({"-input", input(), "-target", t, "-cut-from", "0:0.000000",
                                               "-cut-to", "0:1.000000", "-size", "0.05"}));
       }},
      {"virove, a still",
       [&](const std::string& t) {
         return testing::runVirove(
             withDriver({"-screenshot", "-input", input(), "-target", t, "-cut-from", "0:0.000000"}));
       }},
      {"virove, a batch into one file",
       [&](const std::string& t) {
         return testing::runVirove(withDriver({"-batch", "-input", list, "-target", t}));
       }},
  };
  for (const std::string& to : {notes, never}) {
    const std::string link = othersLink(to == notes ? "clip.mp4" : "dangling.mp4", to);
    const auto plain =
        testing::runProgram({"/usr/bin/ffmpeg", "-v", "error", "-i", input(), "-vframes", "1", "-y", link});
    EXPECT_NE(plain.exitStatus, 0);
    EXPECT_NE(plain.err.find(": Permission denied"), std::string::npos) << plain.err;
    for (const auto& r : runs) {
      const std::string what = std::string(r.what) + " onto a link to " + to;
      const testing::ProgramRun run = r.run(link);
      EXPECT_EQ(run.exitStatus, 1) << what << "\n" << run.err;
      EXPECT_NE(run.err.find("virove-ffmpeg: refusing to encode: cannot write the target " + link +
                             ": Permission denied"),
                std::string::npos)
          << what << "\n"
          << run.err;
      expectNotesIntact(what);
      EXPECT_FALSE(isThere(never)) << what;
      EXPECT_TRUE(isLink(link)) << what;
    }
  }
}

// Where the system does follow the link (its owner runs the program, or the
// folder's owner made it), the driver writes through it as plain ffmpeg does.
TEST_F(SharedFolderTest, ALinkTheSystemLetsThisUserFollowIsWrittenThrough) {
  TempDir theirs;
  ASSERT_EQ(::chown(theirs.path().c_str(), other.uid, other.gid), 0);
  ASSERT_EQ(::chmod(theirs.path().c_str(), 01777), 0);
  const struct {
    const char* what;
    std::string link;
  } cases[] = {
      {"this user's own link", linkOwnedBy(shared.file("mine.png"), notes, 0, 0)},
      {"a link of the folder's owner", linkOwnedBy(theirs.file("theirs.png"), notes, other.uid, other.gid)},
  };
  for (const auto& c : cases) {
    const auto run = testing::runDriver(testing::driverStillArgs(input(), c.link));
    EXPECT_EQ(run.exitStatus, 0) << c.what << "\n" << run.err;
    EXPECT_EQ(readFile(notes).substr(0, 4), "\x89PNG") << c.what;
    EXPECT_TRUE(isLink(c.link)) << c.what;
  }
}

// Another user's file in a sticky folder: plain ffmpeg's O_CREAT open is
// refused by the system (fs.protected_regular), and so is the driver's
// target, though this user (root) could write into the file or rename over it.
TEST_F(SharedFolderTest, AnotherUsersFileInAStickyFolderIsNotReplaced) {
  TempDir group;
  ASSERT_EQ(::chmod(group.path().c_str(), 01770), 0);
  for (const std::string& folder : {shared.path(), group.path()}) {
    const std::string theirs = folder + "/clip.mp4";
    { std::ofstream(theirs) << "their clip"; }
    ASSERT_EQ(::chown(theirs.c_str(), other.uid, other.gid), 0);
    ASSERT_EQ(::chmod(theirs.c_str(), 0666), 0);
    const auto plain =
        testing::runProgram({"/usr/bin/ffmpeg", "-v", "error", "-i", input(), "-vframes", "1", "-y", theirs});
    EXPECT_NE(plain.exitStatus, 0);
    EXPECT_NE(plain.err.find(": Permission denied"), std::string::npos) << plain.err;
    for (const auto& list :
         {testing::driverClipArgs(input(), theirs), testing::driverStillArgs(input(), theirs)}) {
      const auto run = testing::runDriver(list);
      EXPECT_EQ(run.exitStatus, 1) << folder;
      EXPECT_EQ(run.err, "virove-ffmpeg: refusing to encode: cannot write the target " + theirs +
                             ": Permission denied\n");
      EXPECT_EQ(readFile(theirs), "their clip");
      struct stat info {};
      ASSERT_EQ(::stat(theirs.c_str(), &info), 0);
      EXPECT_EQ(info.st_uid, other.uid);
      EXPECT_EQ(testing::scratchFolders(folder), std::vector<std::string>{});
    }
  }
}

// A batch into a folder: the row's clip name, its partial name and the
// arguments of virove with either ffmpeg.
struct FolderRow {
  std::string clip;
  std::string partial;
  std::string list;
};

FolderRow folderRow(const TempDir& listFolder, const std::string& folder, const std::string& input) {
  const std::string name = clipFileName({input, 0, 1'000'000'000, 0.05});
  return {folder + "/" + name, folder + "/" + partialClipFileName(name),
          listFolder.write("rows.csv", "\"" + input + "\",0:0.000000,0:1.000000,0.05\n")};
}

// Plain ffmpeg as virove's -bin-ffmpeg, given this host's encoder for the
// one virove names.
std::string plainFfmpeg(const TempDir& dir) {
  return dir.write("plain-ffmpeg",
                   "#!/bin/bash\nargs=()\nwhile [ \"$#\" -gt 0 ]; do\n"
                   "  case \"$1\" in\n"
                   "    h264_videotoolbox) args+=(libx264) ;;\n"
                   "    -allow_sw) shift ;;\n"
                   "    *) args+=(\"$1\") ;;\n"
                   "  esac\n  shift\ndone\nexec /usr/bin/ffmpeg -nostdin \"${args[@]}\"\n",
                   true);
}

std::vector<std::string> batchInto(const FolderRow& row, const std::string& folder,
                                   const std::string& ffmpeg) {
  return {"-batch",       "-input",           row.list,      "-target", folder,
          "-bin-ffprobe", "/usr/bin/ffprobe", "-bin-ffmpeg", ffmpeg};
}

// Another user's link or file at a row's partial name, which this run cannot
// remove from a sticky folder: the row fails before any tool runs, nothing is
// written through it, and it is left as it is.
TEST_F(SharedFolderTest, APartialNameTakenByAnotherUserIsAFailedRow) {
  TempDir lists;
  const FolderRow row = folderRow(lists, shared.path(), input());
  for (const bool link : {true, false}) {
    for (const std::string& ffmpeg : {kDriver, plainFfmpeg(lists)}) {
      const std::string what = std::string(link ? "a link" : "a file") + ", with " + ffmpeg;
      std::filesystem::remove(row.partial);
      if (link) {
        othersLink(row.partial.substr(shared.path().size() + 1), notes);
      } else {
        std::ofstream(row.partial) << "theirs";
        ASSERT_EQ(::chown(row.partial.c_str(), other.uid, other.gid), 0);
      }
      const auto run = testing::runVirove(batchInto(row, shared.path(), ffmpeg));
      EXPECT_EQ(run.exitStatus, 1) << what << "\n" << run.err;
      const std::vector<std::string> messages = testing::logMessages(run.err);
      EXPECT_NE(std::find(messages.begin(), messages.end(),
                          "CSV row on line 1 ('" + input() + "') failed: " + row.partial + " is taken by " +
                              (link ? "a symbolic link" : "another user's file") +
                              " this run did not make; nothing is written through it"),
                messages.end())
          << what << "\n"
          << run.err;
      expectNotesIntact(what);
      EXPECT_FALSE(isThere(row.clip)) << what;
      EXPECT_EQ(isLink(row.partial), link) << what << ": left to its owner";
    }
  }
}

// A link swapped in for the partial clip, in a folder others may write
// that is not sticky (the system's link rules do not cover it), at the two
// worst moments: right after virove made the partial clip, before the driver
// looks at it; and after virove's last look, as it renames the finished clip
// to the clip name. The row fails, the linked file is untouched, and the
// clip name never holds the link.
TEST_F(SharedFolderTest, APartialClipSwappedForALinkIsNeverWrittenThroughNorTakenForTheClip) {
  TempDir open;
  ASSERT_EQ(::chmod(open.path().c_str(), 0777), 0);
  TempDir lists;
  const FolderRow row = folderRow(lists, open.path(), input());
  const struct {
    const char* moment;
    const char* variable;
    std::string ffmpeg;
    std::string message;  // how the row fails
  } cases[] = {
      {"made", "VIROVE_SHIM_SWAP_MADE", kDriver,
       "virove-ffmpeg: refusing to encode: the target " + row.partial +
           " is no longer the plain file made for this clip (it is a symbolic link): nothing is written "
           "through it"},
      {"renamed", "VIROVE_SHIM_SWAP_RENAMED", kDriver,
       row.partial + " was replaced just before it was renamed to " + row.clip +
           ", so that name was cleared again instead of holding the clip"},
      {"renamed", "VIROVE_SHIM_SWAP_RENAMED", plainFfmpeg(lists),
       row.partial + " was replaced just before it was renamed to " + row.clip +
           ", so that name was cleared again instead of holding the clip"},
  };
  for (const auto& c : cases) {
    const std::string what = std::string("swapped once ") + c.moment + ", with " + c.ffmpeg;
    std::filesystem::remove(row.partial);
    const auto run = testing::runVirove(batchInto(row, open.path(), c.ffmpeg),
                                        {{"LD_PRELOAD", testing::kPreloadShim},
                                         {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                                         {c.variable, row.partial},
                                         {"VIROVE_SHIM_SWAP_TO", notes},
                                         {"VIROVE_SHIM_SWAP_UID", std::to_string(other.uid)}});
    EXPECT_EQ(run.exitStatus, 1) << what << "\n" << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << what << "\n" << run.err;
    EXPECT_EQ(testing::logMessages(run.err).back(),
              "batch into " + open.path() + ": 0 made, 0 skipped, 1 failed")
        << what;
    expectNotesIntact(what);
    EXPECT_FALSE(isThere(row.clip)) << what << ": the clip name holds nothing";
    EXPECT_EQ(testing::scratchFolders(open.path()), std::vector<std::string>{}) << what;
  }

  // Unhindered, the same row is made, the clip a plain file of this user.
  std::filesystem::remove(row.partial);
  const auto made = testing::runVirove(batchInto(row, open.path(), kDriver));
  ASSERT_EQ(made.exitStatus, 0) << made.err;
  EXPECT_FALSE(isLink(row.clip));
  EXPECT_EQ(testing::probeMedia(row.clip).videoCodec, "h264");
  EXPECT_FALSE(isThere(row.partial));
}

}  // namespace
}  // namespace virove
