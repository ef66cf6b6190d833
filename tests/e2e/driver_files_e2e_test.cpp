// What virove-ffmpeg does with files: a target that is the input, targets
// it may not write, targets that are links, the owner and mode of a replaced
// file, the clean-up of folders left behind, the rename as the point of no
// return, and a driver started by itself.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "test_support/media_check.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"
#include "test_support/tool_commands.h"

namespace virove {
namespace {

using testing::nobody;
using testing::User;

using testing::fakePath;
using testing::fileExists;
using testing::kDriver;
using testing::readFile;
using testing::runDriver;
using testing::TempDir;

// The four bytes are 0x89 followed by "PNG": the hex escape ends at the P, which is no hex digit.
// A file shorter than four bytes gives a shorter substring and so compares unequal, and a missing
// file is ruled out before it is read.
bool isPng(const std::string& path) { return fileExists(path) && readFile(path).substr(0, 4) == "\x89PNG"; }

// A small real recording, made once for the file's tests.
class DriverFilesTest : public ::testing::Test {
 protected:
  // GoogleTest calls this once, before the first test of the suite, so the cost of encoding the
  // recording is paid a single time. The test pattern is 64x48 at 5 frames a second, which keeps
  // the many encodes below short.
  static void SetUpTestSuite() {
    sources_ = new TempDir();
    testing::makeVideo(sources_->file("in.mp4"), 1, {}, "testsrc=size=64x48:rate=5");
  }
  static void TearDownTestSuite() {
    delete sources_;
    sources_ = nullptr;
  }
  // A fresh copy of the recording in `dir`.
  static std::string copyInput(const TempDir& dir, const std::string& name = "in.mp4") {
    // Tests hand out this copy, not the shared recording, so a driver that did overwrite its input
    // would spoil one test's folder and not the input of the tests after it.
    return dir.write(name, readFile(sources_->file("in.mp4")));
  }
  // Valid between SetUpTestSuite and TearDownTestSuite, and null outside them. The plain TEST
  // cases of DriverFilesE2E run without this fixture and must not use it.
  static TempDir* sources_;
};

TempDir* DriverFilesTest::sources_ = nullptr;

// Eight pairs of names for one file, each tried as a clip and as a still, and each of those once
// with the real ffmpeg and once with a fake that records its calls. The real run shows the
// recording survives; the fake one shows that the refusal comes before ffmpeg is started.
TEST_F(DriverFilesTest, ATargetThatIsTheInputIsRefusedUnderEveryName) {
  TempDir dir;
  const std::string input = copyInput(dir);
  const std::string original = readFile(input);
  std::filesystem::create_symlink(input, dir.file("link.mp4"));
  // A hard link has a path of its own that resolves to nothing else, so comparing resolved paths
  // would miss it. The two names share just the device and inode numbers.
  std::filesystem::create_hard_link(input, dir.file("hard.mp4"));
  // Relative to the current directory of the test process, so the name fits the file as long as
  // the driver is started in that same directory.
  const std::string relative = std::filesystem::relative(input).string();
  const struct {
    std::string input;
    std::string target;
  } cases[] = {
      {input, input},
      {input, dir.path() + "/./in.mp4"},
      {relative, input},
      {input, relative},
      {dir.file("link.mp4"), input},
      {input, dir.file("link.mp4")},
      {input, dir.file("hard.mp4")},
      {"file:" + input, input},
  };
  // Shared by all the cases: a single recorded call would make the emptiness check below fail for
  // that case and for those after it.
  TempDir calls;
  for (const auto& c : cases) {
    for (const auto& list :
         {testing::driverClipArgs(c.input, c.target), testing::driverStillArgs(c.input, c.target)}) {
      // The message must quote both names as they were given, not as they resolve: for the pair of
      // input and link.mp4 it names link.mp4.
      const std::string line = "virove-ffmpeg: refusing to encode: the target " + c.target +
                               " is the same file as the input " + c.input + "\n";
      const auto real = runDriver(list);
      EXPECT_EQ(real.exitStatus, 1) << c.input << " -> " << c.target;
      EXPECT_EQ(real.err, line);
      // Compared inside EXPECT_TRUE so that a failure does not print the bytes of two videos.
      EXPECT_TRUE(readFile(input) == original) << "the recording stays as it was";
      EXPECT_EQ(testing::scratchFolders(dir.path()), std::vector<std::string>{});

      const auto fake = runDriver(
          list, {{"VIROVE_REAL_FFMPEG", fakePath("fake-ffmpeg")}, {"FAKE_CALLS_DIR", calls.path()}});
      EXPECT_EQ(fake.exitStatus, 1);
      EXPECT_EQ(fake.err, line);
      EXPECT_TRUE(std::filesystem::is_empty(calls.path())) << "ffmpeg never ran";
    }
  }
}

// Here virove itself is started and the driver is what it uses as its ffmpeg, so the refusals come
// from two places: virove guards the CSV list and the inputs of its rows, the driver guards a
// single clip or still.
TEST_F(DriverFilesTest, VirovesOwnTargetThatIsItsInputOrItsListIsRefused) {
  TempDir dir;
  const std::string video = copyInput(dir);
  const std::string original = readFile(video);
  // The path is quoted, so a comma in it would not split the field. The other values are the ones
  // the single clip below passes as -cut-from, -cut-to and -size, so the batch row and the clip
  // ask for the same piece.
  const std::string list = dir.write("list.csv", "\"" + video + "\",0:0.000000,0:1.000000,0.05\n");
  std::filesystem::create_symlink(list, dir.file("list-link.csv"));
  std::filesystem::create_hard_link(list, dir.file("list-hard.csv"));
  std::filesystem::create_symlink(video, dir.file("video-link.mp4"));
  // Ends in a flag that still lacks its value: whoever appends these words has to add the path of
  // an ffmpeg right after them.
  const std::vector<std::string> tools{"-bin-ffprobe", "/usr/bin/ffprobe", "-bin-ffmpeg"};

  // The list as the target: refused before any row, whichever ffmpeg.
  for (const std::string& target :
       {list, dir.path() + "/./list.csv", dir.file("list-link.csv"), dir.file("list-hard.csv")}) {
    // With plain ffmpeg no driver is there to refuse anything, so getting the same message for
    // both shows that virove makes this check on its own.
    for (const std::string& ffmpeg : {std::string("/usr/bin/ffmpeg"), kDriver}) {
      std::vector<std::string> args{"-batch", "-input", list, "-target", target};
      args.insert(args.end(), tools.begin(), tools.end());
      args.push_back(ffmpeg);
      const auto run = testing::runVirove(args);
      EXPECT_EQ(run.exitStatus, 1) << target << " " << ffmpeg << "\n" << run.err;
      EXPECT_EQ(testing::logMessages(run.err),
                std::vector<std::string>{"target " + target + " is the CSV list " + list +
                                         " itself, refusing to write clips over it"});
      EXPECT_EQ(run.out, "") << "no row was started";
      // Has to match the row written at the top of the test byte for byte; the hard link shares
      // its content with the list, so a write through that name would show up here too.
      EXPECT_EQ(readFile(list), "\"" + video + "\",0:0.000000,0:1.000000,0.05\n");
    }
  }

  // A clip, a still and a batch row whose target is their input, through the driver.
  for (const std::string& target : {video, dir.file("video-link.mp4")}) {
    const std::vector<std::vector<std::string>> runs{
        {"-input", video, "-target", target, "-cut-from", "0:0.000000", "-cut-to", "0:1.000000", "-size",
         "0.05"},
        {"-screenshot", "-input", video, "-target", target, "-cut-from", "0:0.000000"},
        {"-batch", "-input", list, "-target", target},
    };
    // Taken by value, because the tool flags and the driver's path are appended to the words of
    // this run.
    for (std::vector<std::string> args : runs) {
      args.insert(args.end(), tools.begin(), tools.end());
      args.push_back(kDriver);
      const auto run = testing::runVirove(args);
      // The first word tells the runs apart in a failure message and in the choice of the expected
      // text: "-input" is the clip, "-screenshot" the still, "-batch" the list.
      EXPECT_EQ(run.exitStatus, 1) << args[0] << " " << target << "\n" << run.err;
      // The batch finds it before its first row; the driver refuses the others.
      EXPECT_NE(run.err.find(args[0] == "-batch" ? "is the input " + video + " of the CSV row on line 1"
                                                 : "is the same file as the input"),
                std::string::npos)
          << run.err;
      EXPECT_TRUE(readFile(video) == original);
      EXPECT_EQ(testing::scratchFolders(dir.path()), std::vector<std::string>{});
    }
  }
}

// Runs a program as `user` (set in a forked child before the exec), with
// standard output and error captured in files of `scratch`.
testing::ProgramRun runAs(const User& user, const std::vector<std::string>& argv, const TempDir& scratch) {
  // Words, environment and paths are all built before the fork, so the child has nothing left to
  // allocate and goes through plain system calls to the exec. The strings stay alive in this frame
  // for as long as the pointer arrays are used.
  std::vector<std::string> words = argv;
  std::vector<std::string> environment = testing::environmentWith({});
  const std::vector<char*> args = testing::execPointers(words);
  const std::vector<char*> env = testing::execPointers(environment);
  const std::string outPath = scratch.file("run.out");
  const std::string errPath = scratch.file("run.err");
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Opened while the child still has the rights of the test, since the files have mode 0600 and
    // the target user could not open them later. Descriptors already open stay usable after the
    // change of user. O_TRUNC lets several runs share one scratch folder without seeing old
    // output.
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The order matters: supplementary groups and the group go first, because after setuid the
    // process no longer has the right to change them. The chain stops at the first failure, and
    // the 126 it exits with, like the 127 of a failed exec, cannot be taken for the driver's own
    // refusal, which is 1.
    if (out < 0 || err < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0 ||
        ::setgroups(0, nullptr) != 0 || ::setgid(user.gid) != 0 || ::setuid(user.uid) != 0) {
      ::_exit(126);
    }
    ::execve(args[0], args.data(), env.data());
    ::_exit(127);
  }
  testing::ProgramRun run;
  int status = 0;
  // If the fork or the wait fails, the result goes back as it was default-constructed, without
  // reading output files that may not exist.
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) {
    return run;
  }
  // A program ended by a signal has no exit status and is reported as -1, which matches neither
  // the success nor the refusal the tests look for.
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = readFile(outPath);
  run.err = readFile(errPath);
  return run;
}

// A rename needs write permission on the folder, not on the file it replaces. A driver that
// encodes elsewhere and renames could therefore replace a file the user may not write, so it has
// to check the target itself, and this test holds it to what plain ffmpeg does.
TEST_F(DriverFilesTest, ATargetTheUserMayNotWriteIsRefusedAsFfmpegRefusesIt) {
  const std::optional<User> user = nobody();
  if (::geteuid() != 0 || !user) {
    GTEST_SKIP() << "needs root to run the driver as an unprivileged user";
  }
  TempDir dir;
  TempDir scratch;
  // The user may write in the folder, so only the file's own permissions stop it.
  ASSERT_EQ(::chown(dir.path().c_str(), user->uid, user->gid), 0);
  const std::string input = copyInput(dir);
  const std::string own = dir.write("own.mp4", "previous still");
  ASSERT_EQ(::chown(own.c_str(), user->uid, user->gid), 0);
  // Mode 0444 stops even the file's owner from opening it for writing. Together with the file of
  // root below, this covers a refusal by mode and a refusal by ownership.
  ASSERT_EQ(::chmod(own.c_str(), 0444), 0);
  const std::string others = dir.write("others.mp4", "previous clip");  // root's, 0644

  for (const std::string& target : {own, others}) {
    // The yardstick: plain ffmpeg as the same user on the same target must fail with the same
    // system error. Its exit status is ffmpeg's own affair, so the test asks no more than that it
    // is not 0.
    const auto plain =
        runAs(*user, {"/usr/bin/ffmpeg", "-v", "error", "-i", input, "-vframes", "1", "-y", target}, scratch);
    EXPECT_NE(plain.exitStatus, 0);
    EXPECT_NE(plain.err.find("Permission denied"), std::string::npos) << plain.err;

    for (const auto& list :
         {testing::driverClipArgs(input, target), testing::driverStillArgs(input, target)}) {
      std::vector<std::string> argv{kDriver};
      argv.insert(argv.end(), list.begin(), list.end());
      const auto run = runAs(*user, argv, scratch);
      EXPECT_EQ(run.exitStatus, 1) << run.err;
      EXPECT_EQ(run.err, "virove-ffmpeg: refusing to encode: cannot write the target " + target +
                             ": Permission denied\n");
      EXPECT_EQ(readFile(target), target == own ? "previous still" : "previous clip");
      EXPECT_EQ(testing::scratchFolders(dir.path()), std::vector<std::string>{});
    }
  }
}

// A rename puts a new file with a new inode in place, which would carry the owner and group of the
// running process and a mode shaped by its umask. The driver therefore has to carry all three over
// from the old file.
TEST_F(DriverFilesTest, AReplacedTargetKeepsItsOwnerGroupAndMode) {
  const std::optional<User> user = nobody();
  if (::geteuid() != 0 || !user) {
    GTEST_SKIP() << "needs root to give the target another owner";
  }
  TempDir dir;
  const std::string input = copyInput(dir);
  // Owner and group vary separately: both foreign, just the group, just the owner. As the test
  // runs as root, each row differs from what a fresh file would get, so a forgotten owner or group
  // shows up in at least one of them.
  const struct {
    uid_t uid;
    gid_t gid;
    mode_t mode;
  } cases[] = {
      {user->uid, user->gid, 0640},
      {0, user->gid, 0604},
      {user->uid, 0, 0751},
  };
  for (const auto& c : cases) {
    for (const auto& [name, list] :
         {std::pair{std::string("clip.mp4"), testing::driverClipArgs(input, dir.file("clip.mp4"))},
          std::pair{std::string("still.png"), testing::driverStillArgs(input, dir.file("still.png"))}}) {
      const std::string target = dir.write(name, "previous");
      ASSERT_EQ(::chown(target.c_str(), c.uid, c.gid), 0);
      ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
      const auto run = runDriver(list);
      ASSERT_EQ(run.exitStatus, 0) << run.err;
      // Proves the file was really replaced; without this, a driver that left the old file alone
      // would pass the checks of owner and mode.
      EXPECT_NE(readFile(target), "previous");
      struct stat info {};
      ASSERT_EQ(::stat(target.c_str(), &info), 0);
      EXPECT_EQ(info.st_uid, c.uid) << name;
      EXPECT_EQ(info.st_gid, c.gid) << name;
      // st_mode also holds the file type, so a regular file reads 0100640. The mask 07777 leaves
      // 0640, with the setuid, setgid and sticky bits still part of the comparison.
      EXPECT_EQ(info.st_mode & 07777, c.mode) << name;
    }
  }
}

// A rename onto a link replaces the link and leaves the file behind it untouched. The driver has
// to find the file at the end of the links and replace that one, which is why both ends are
// checked.
TEST_F(DriverFilesTest, ALinkAtTheTargetIsWrittenThrough) {
  TempDir dir;
  const std::string input = copyInput(dir);
  std::filesystem::create_directory(dir.file("real"));
  dir.write("real/still.png", "previous still");
  dir.write("real/absolute.png", "previous still");
  dir.write("real/chained.png", "previous still");
  dir.write("real/clip.mp4", "previous clip");
  // A relative link counts from the folder it lies in, an absolute one does not, and a chain takes
  // more than one step: chain.png leads to chain-2.png and that to real/chained.png, where the
  // still must land.
  const struct {
    std::string link;
    std::vector<std::pair<std::string, std::string>> links;  // name, what it points at
    std::string lands;
  } cases[] = {
      {"still.png", {{"still.png", "real/still.png"}}, "real/still.png"},
      {"absolute.png", {{"absolute.png", dir.file("real/absolute.png")}}, "real/absolute.png"},
      {"chain.png", {{"chain.png", "chain-2.png"}, {"chain-2.png", "real/chained.png"}}, "real/chained.png"},
      {"clip.mp4", {{"clip.mp4", "real/clip.mp4"}}, "real/clip.mp4"},
  };
  for (const auto& c : cases) {
    for (const auto& [name, to] : c.links) {
      std::filesystem::create_symlink(to, dir.file(name));
    }
    const std::string target = dir.file(c.link);
    const auto run = runDriver(c.link.ends_with(".mp4") ? testing::driverClipArgs(input, target)
                                                        : testing::driverStillArgs(input, target));
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    for (const auto& [name, to] : c.links) {
      ASSERT_TRUE(std::filesystem::is_symlink(dir.file(name))) << name << " stays a link";
      EXPECT_EQ(std::filesystem::read_symlink(dir.file(name)).string(), to);
    }
    if (c.link.ends_with(".mp4")) {
      EXPECT_EQ(testing::probeMedia(dir.file(c.lands)).videoCodec, "h264");
    } else {
      EXPECT_TRUE(isPng(dir.file(c.lands))) << c.lands;
    }
    // The link and the file it leads to lie in different folders, and a scratch folder could be
    // left in either, so both are searched.
    EXPECT_EQ(testing::scratchFolders(dir.path()), std::vector<std::string>{});
    EXPECT_EQ(testing::scratchFolders(dir.file("real")), std::vector<std::string>{});
  }

  // Making a link does not need its target to exist, so the two can be made to point at each
  // other. Following them ends in the system's ELOOP error, whose text closes the expected line.
  std::filesystem::create_symlink("loop-2.png", dir.file("loop-1.png"));
  std::filesystem::create_symlink("loop-1.png", dir.file("loop-2.png"));
  const auto loop = runDriver(testing::driverStillArgs(input, dir.file("loop-1.png")));
  EXPECT_EQ(loop.exitStatus, 1);
  EXPECT_EQ(loop.err, "virove-ffmpeg: refusing to encode: cannot follow the target " +
                          dir.file("loop-1.png") + ": Too many levels of symbolic links\n");

  // A link to no file is not followed into a new one, however it gets there.
  std::filesystem::create_symlink("real/new.png", dir.file("dangling.png"));
  // Leads through dangling.png to real/new.png. The folder real exists, so simply opening the link
  // for writing would create that file; the check below that it is absent is what catches this.
  std::filesystem::create_symlink("dangling.png", dir.file("chain-to-nothing.mp4"));
  for (const std::string name : {"dangling.png", "chain-to-nothing.mp4"}) {
    const std::string target = dir.file(name);
    const auto run = runDriver(name.ends_with(".mp4") ? testing::driverClipArgs(input, target)
                                                      : testing::driverStillArgs(input, target));
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "virove-ffmpeg: refusing to encode: the target " + target +
                           " is a symbolic link to no file: no new file is made through a link\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("real/new.png")));
    // is_symlink looks at the link itself, so it holds for a link to nothing, where exists would
    // say false.
    EXPECT_TRUE(std::filesystem::is_symlink(target));
    EXPECT_EQ(testing::scratchFolders(dir.path()), std::vector<std::string>{});
  }
}

// Renaming a finished file onto a device would put a regular file in its place, and as root that
// would succeed on /dev/null. Here the output has to be written into the target instead, with no
// scratch folder made in /dev.
TEST_F(DriverFilesTest, ATargetThatIsNoRegularFileIsWrittenInto) {
  TempDir dir;
  const std::string input = copyInput(dir);
  // The name's extension chooses the format, as for plain ffmpeg.
  const std::string target = dir.file("null.mp4");
  std::filesystem::create_symlink("/dev/null", target);
  for (const auto& list : {testing::driverClipArgs(input, target), testing::driverStillArgs(input, target)}) {
    const auto run = runDriver(list);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    struct stat info {};
    // stat follows links and reports on what the path names in the end; a regular file put in
    // place of the device would fail the check for a character device.
    ASSERT_EQ(::stat("/dev/null", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode)) << "the device stays";
    EXPECT_EQ(testing::scratchFolders("/dev"), std::vector<std::string>{});
    EXPECT_TRUE(std::filesystem::is_symlink(target));
  }
}

// A target no file can be written as, or one ffmpeg has no format for, is
// refused in one line naming it before any encode; the first three before
// ffmpeg runs at all.
TEST_F(DriverFilesTest, TargetsWithoutAFileNameOrAFormatAreRefusedBeforeEncoding) {
  TempDir dir;
  const std::string input = copyInput(dir);
  std::filesystem::create_directory(dir.file("clips"));
  // Only still.xyz gets as far as asking ffmpeg. The empty name, the folders and the name without
  // an extension are settled by the driver alone; a closing slash is enough to count as a folder,
  // whether it exists, as clips/ does, or not, as new/.
  const struct {
    std::string target;
    std::string line;
    bool ffmpegAsked;  // the format check runs ffmpeg
  } cases[] = {
      {"", "no target file given", false},
      {dir.file("clips/"), "the target " + dir.file("clips/") + " names a folder, not a file", false},
      {dir.file("new/"), "the target " + dir.file("new/") + " names a folder, not a file", false},
      {dir.file("clips"), "the target " + dir.file("clips") + " is a folder, not a file", false},
      {dir.file("clip"),
       "ffmpeg has no output format for the target " + dir.file("clip") +
           " (it picks one by the name's extension)",
       false},
      {dir.file("still.xyz"),
       "ffmpeg has no output format for the target " + dir.file("still.xyz") +
           " (it picks one by the name's extension)",
       true},
  };
  for (const auto& c : cases) {
    for (const auto& list :
         {testing::driverClipArgs(input, c.target), testing::driverStillArgs(input, c.target)}) {
      const auto run = runDriver(list);
      EXPECT_EQ(run.exitStatus, 1) << c.target;
      EXPECT_EQ(run.err, "virove-ffmpeg: refusing to encode: " + c.line + "\n");
      EXPECT_FALSE(fileExists(dir.file("still.xyz")));
      EXPECT_FALSE(fileExists(dir.file("clip")));
      EXPECT_EQ(testing::scratchFolders(dir.path()), std::vector<std::string>{});

      // A new folder for each run, since calls are recorded under running numbers: 000 is then the
      // first call of this run, and 001 would be a second one.
      TempDir calls;
      const auto faked =
          runDriver(list, {{"VIROVE_REAL_FFMPEG", fakePath("fake-ffmpeg")},
                           {"FAKE_CALLS_DIR", calls.path()},
                           {"FAKE_FFMPEG_STDERR", "Unable to find a suitable output format for 'x'"},
                           {"FAKE_FFMPEG_EXIT", "1"}});
      EXPECT_EQ(faked.exitStatus, 1) << c.target;
      // The fake plays ffmpeg's complaint about an unknown format, and the driver must turn it
      // into the same line as with the real one. For the other targets the fake is not run at all,
      // so the text is the same without it.
      EXPECT_EQ(faked.err, run.err);
      std::vector<std::string> expected;
      if (c.ffmpegAsked) {
        // The format check keeps nothing of the target but its extension: still.xyz becomes
        // format-check.xyz. The path lies below /dev/null, which is no folder, so no file can be
        // made there whatever ffmpeg decides, and the four flags switch off video, audio, subtitle
        // and data streams.
        expected = {fakePath("fake-ffmpeg"),
                    "-hide_banner",
                    "-nostdin",
                    "-loglevel",
                    "error",
                    "-vn",
                    "-an",
                    "-sn",
                    "-dn",
                    "/dev/null/format-check.xyz"};
      }
      EXPECT_EQ(fileExists(calls.file("000")), c.ffmpegAsked) << c.target;
      if (c.ffmpegAsked) {
        EXPECT_EQ(testing::splitNulTerminated(readFile(calls.file("000"))), expected);
        EXPECT_FALSE(fileExists(calls.file("001"))) << "no encode after the check";
      }
    }
  }
  // An extension ffmpeg has a format for, though not a common one: asked, and made.
  const std::string nut = dir.file("clip.nut");
  const auto made = runDriver(testing::driverClipArgs(input, nut));
  EXPECT_EQ(made.exitStatus, 0) << made.err;
  EXPECT_EQ(testing::probeMedia(nut).videoCodec, "h264");
}

std::string ownerLine(pid_t pid) {
  // Zero-filled and passed one byte short, so the name stays terminated even if gethostname cuts
  // it off. The result is the host, a space, the process number and a newline, for example "box
  // 4711".
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  return std::string(host) + " " + std::to_string(pid) + "\n";
}

TEST(DriverFilesE2E, TheCleanUpNeverReachesOutOfAFolderLeftBehind) {
  // A folder elsewhere that looks abandoned from the inside.
  TempDir victim;
  // The lock names this host and a process that has ended, which is how a folder left by a killed
  // run looks. What keeps the footage is thus that the folder is reached through a link, not that
  // it seems in use.
  victim.write("owner.lock", ownerLine(testing::endedProcess()));
  victim.write("precious.mp4", "footage");

  // The first pass has the link in place from the start. The second begins with a real folder,
  // which passes a check made before the lock is taken, and swaps it afterwards, so the clean-up
  // must not trust the path a second time.
  for (const bool swap : {false, true}) {
    TempDir dir;
    const std::string target = dir.write("still.png", "previous still");
    const std::string folder = dir.file(".virove-ffmpeg-left01");
    std::map<std::string, std::string> env{{"VIROVE_REAL_FFMPEG", fakePath("fake-ffmpeg")},
                                           {"FAKE_FFMPEG_WRITE", "new still"}};
    if (swap) {
      // A folder of this user, which a link replaces once its lock is taken.
      std::filesystem::create_directory(folder);
      dir.write(".virove-ffmpeg-left01/owner.lock", ownerLine(testing::endedProcess()));
      dir.write(".virove-ffmpeg-left01/encode-1.png", "partial");
      // Preloads the shim that does the swap. A driver built with AddressSanitizer would otherwise
      // stop at start-up because its runtime is not the first library loaded, hence the
      // ASAN_OPTIONS entry.
      env.insert({{"LD_PRELOAD", testing::kPreloadShim},
                  {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                  {"VIROVE_SHIM_SWAP_AT_LOCK", folder},
                  {"VIROVE_SHIM_SWAP_TO", victim.path()}});
    } else {
      // A link where the clean-up looks.
      std::filesystem::create_directory_symlink(victim.path(), folder);
    }
    const auto run = runDriver(testing::driverStillArgs("in.mp4", target), env);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(readFile(target), "new still");
    EXPECT_EQ(readFile(victim.file("precious.mp4")), "footage") << "swap " << swap;
    EXPECT_TRUE(fileExists(victim.file("owner.lock"))) << "swap " << swap;
    EXPECT_EQ(run.err.find("removed"), std::string::npos) << run.err;
    // In the second pass this path began as a real folder, so a link here also proves that the
    // shim did its swap and the case was truly tried.
    EXPECT_TRUE(std::filesystem::is_symlink(folder))
        << "the link stays; with swap " << swap << ", it was put there";
  }
}

// The test runs as root, who could delete either folder. The one that stays does so because the
// driver looks at the owner, not because the system stops it.
TEST(DriverFilesE2E, OnlyFoldersOfTheRunningUserAreCleanedUp) {
  const std::optional<User> user = nobody();
  if (::geteuid() != 0 || !user) {
    GTEST_SKIP() << "needs root to make a folder of another user";
  }
  TempDir dir;
  const std::string target = dir.file("still.png");
  const std::string others = dir.file(".virove-ffmpeg-other1");
  const std::string mine = dir.file(".virove-ffmpeg-mine01");
  for (const std::string& folder : {others, mine}) {
    std::filesystem::create_directory(folder);
    // dir.write takes a name inside the folder, so the folder's path and the slash after it are
    // cut off the front. Both folders get the same stale lock and partial encode, which leaves the
    // owner as their one difference.
    dir.write(folder.substr(dir.path().size() + 1) + "/owner.lock", ownerLine(testing::endedProcess()));
    dir.write(folder.substr(dir.path().size() + 1) + "/encode-1.png", "partial");
  }
  for (const std::string& path : {others, others + "/owner.lock", others + "/encode-1.png"}) {
    ASSERT_EQ(::chown(path.c_str(), user->uid, user->gid), 0);
  }
  const auto run =
      runDriver(testing::driverStillArgs("in.mp4", target),
                {{"VIROVE_REAL_FFMPEG", fakePath("fake-ffmpeg")}, {"FAKE_FFMPEG_WRITE", "new still"}});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.err, "virove-ffmpeg: note: removed " + mine + ", left by a run that was killed\n");
  EXPECT_EQ(testing::scratchFolders(dir.path()), std::vector<std::string>{".virove-ffmpeg-other1"});
  EXPECT_EQ(readFile(others + "/encode-1.png"), "partial");
}

// Starts the driver without waiting for it, standard error into `errFile`.
pid_t startDriver(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                  const std::string& errFile) {
  std::vector<std::string> argv{kDriver};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> environment = testing::environmentWith(env);
  const std::vector<char*> argp = testing::execPointers(argv);
  const std::vector<char*> envp = testing::execPointers(environment);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err < 0 || ::dup2(err, STDERR_FILENO) < 0) {
      ::_exit(126);
    }
    ::execve(argp[0], argp.data(), envp.data());
    ::_exit(127);
  }
  // The caller owns the child and has to reap it with waitpid. A failed fork comes back as -1,
  // which the caller must rule out before using the number with kill, where -1 would mean every
  // process it may signal.
  return pid;
}

bool waitForFile(const std::string& path) {
  // The steady clock is not moved by changes to the system time. The file is looked up once more
  // after the loop, so one that appears right at the deadline still counts.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fileExists(path) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return fileExists(path);
}

// The shim and the test take turns through two files: the test waits until "started" shows that
// the rename onto the target is being held, sends the signals, then writes "go" to let it proceed.
// This puts the signals inside the rename without relying on timing.
TEST(DriverFilesE2E, ASignalDuringTheRenameLeavesTheNewClipAndSuccess) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    TempDir dir;
    const std::string target = dir.write("still.png", "previous still");
    const pid_t driver = startDriver(testing::driverStillArgs("in.mp4", target),
                                     {{"VIROVE_REAL_FFMPEG", fakePath("fake-ffmpeg")},
                                      {"FAKE_FFMPEG_WRITE", "new still"},
                                      {"LD_PRELOAD", testing::kPreloadShim},
                                      {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                                      {"VIROVE_SHIM_RENAME_ONTO", target},
                                      {"VIROVE_SHIM_RENAME_STARTED", dir.file("started")},
                                      {"VIROVE_SHIM_RENAME_GO", dir.file("go")}},
                                     dir.file("stderr"));
    ASSERT_GT(driver, 0);
    ASSERT_TRUE(waitForFile(dir.file("started"))) << readFile(dir.file("stderr"));
    // Twice, as a group signal and a repeat from a supervisor would arrive.
    ASSERT_EQ(::kill(driver, signal), 0);
    ASSERT_EQ(::kill(driver, signal), 0);
    // Must come after both signals; written earlier, the driver could finish the rename and exit
    // before they arrive.
    dir.write("go", "");
    int status = 0;
    ASSERT_EQ(::waitpid(driver, &status, 0), driver);
    // A signal left to its default action would end the driver without an exit status. It has to
    // survive both signals and then report 0, since by then the new file is in place.
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << signal;
    EXPECT_EQ(WEXITSTATUS(status), 0) << readFile(dir.file("stderr"));
    EXPECT_EQ(readFile(target), "new still");
    EXPECT_EQ(testing::scratchFolders(dir.path()), std::vector<std::string>{});
  }
}

TEST(DriverFilesE2E, ASignalBeforeTheRenameLeavesTheTargetAndReportsIt) {
  TempDir dir;
  // Writes an encode, then the driver gets the signal while it ends well.
  const std::string ffmpeg = dir.write("signalling-ffmpeg",
                                       "#!/bin/sh\n"
                                       "for last; do :; done\n"
                                       "case \"$last\" in */.virove-ffmpeg-*/*) ;; *) exit 0 ;; esac\n"
                                       "printf 'new' >\"$last\"\n"
                                       "kill -TERM $PPID\n"
                                       "exit 0\n",
                                       true);
  const std::string still = dir.write("still.png", "previous still");
  const std::string clip = dir.write("clip.mp4", "previous clip");
  for (const auto& [target, list] : {std::pair{still, testing::driverStillArgs("in.mp4", still)},
                                     std::pair{clip, testing::driverClipArgs("in.mp4", clip)}}) {
    const std::string previous = readFile(target);
    const auto run = runDriver(list, {{"VIROVE_REAL_FFMPEG", ffmpeg}});
    // The driver exits by itself with the shell's number for a signal, 128 + 15 = 143 for SIGTERM,
    // after it has removed its scratch folder.
    EXPECT_EQ(run.exitStatus, 128 + SIGTERM) << run.err;
    EXPECT_EQ(readFile(target), previous);
    EXPECT_EQ(testing::scratchFolders(dir.path()), std::vector<std::string>{});
  }
}

// Without this refusal, a driver whose real ffmpeg leads back to itself would go on starting
// itself. The wrappers differ in how the inner driver comes about, so that recognising it cannot
// depend on one shape of process tree.
TEST(DriverFilesE2E, ADriverStartedByADriverRefuses) {
  TempDir dir;
  // exec keeps the process number, so the inner driver takes the shell's place and is a direct
  // child of the outer one.
  const std::string execs = dir.write("exec-wrapper", "#!/bin/sh\nexec '" + kDriver + "' \"$@\"\n", true);
  // Without exec the shell stays in between and the inner driver is a grandchild, which a look at
  // the direct parent alone would miss. The shell passes its exit status on.
  const std::string runs = dir.write("child-wrapper", "#!/bin/sh\n'" + kDriver + "' \"$@\"\nexit $?\n", true);
  const std::string twice = dir.write("wrapper-of-wrapper", "#!/bin/sh\nexec '" + execs + "' \"$@\"\n", true);
  std::filesystem::create_directory(dir.file("bin"));
  // Gives the wrapper the name ffmpeg, for the case that finds it by search: bin comes first in
  // that PATH, ahead of the real one in /usr/bin.
  std::filesystem::create_symlink(execs, dir.file("bin/ffmpeg"));
  const std::string target = dir.file("clip.mp4");
  const struct {
    std::map<std::string, std::string> env;
    std::string realFfmpeg;  // as the inner driver names it
  } cases[] = {
      {{{"VIROVE_REAL_FFMPEG", execs}}, "\"" + execs + "\" from VIROVE_REAL_FFMPEG"},
      {{{"VIROVE_REAL_FFMPEG", runs}}, "\"" + runs + "\" from VIROVE_REAL_FFMPEG"},
      {{{"VIROVE_REAL_FFMPEG", twice}}, "\"" + twice + "\" from VIROVE_REAL_FFMPEG"},
      {{{"VIROVE_REAL_FFMPEG", "\x01"}, {"PATH", dir.file("bin") + ":/usr/bin:/bin"}},
       "\"ffmpeg\" from PATH"},
  };
  for (const auto& c : cases) {
    // The question for the version is refused as well, though it encodes nothing.
    for (const auto& list :
         {testing::driverClipArgs("in.mp4", target), testing::driverStillArgs("in.mp4", target),
          std::vector<std::string>{"-version"}}) {
      const auto run = runDriver(list, c.env);
      EXPECT_EQ(run.exitStatus, 1) << run.err;
      const std::vector<std::string> lines = testing::lines(run.err);
      ASSERT_FALSE(lines.empty());
      const std::string& last = lines.back();
      // The process number changes from run to run, so the line is matched by what stands before
      // and after it. The ending must name the wrapper and where the setting came from, as that is
      // what the user has to correct.
      EXPECT_TRUE(last.starts_with("virove-ffmpeg: refusing to run under another virove-ffmpeg (process "))
          << last;
      EXPECT_TRUE(last.ends_with("): the real ffmpeg it runs (" + c.realFfmpeg +
                                 ") leads back to the driver; set VIROVE_REAL_FFMPEG to the real ffmpeg"))
          << last;
      EXPECT_FALSE(fileExists(target));
      EXPECT_EQ(testing::scratchFolders(dir.path()), std::vector<std::string>{});
    }
  }
}

}  // namespace
}  // namespace virove
