/*
 * Runs checkTarget against a fake file system to pin down which targets an encode may write to and
 * what the refusal says otherwise. The fixture lays out an input and an existing clip; a test adds
 * links, files or folders, calls the check and compares the returned path or message. Races are
 * staged through the fake's beforeCall hook, which alters a name between two steps of one check.
 * That hook stays installed until another assignment replaces it.
 */
#include "encoder/target_file.h"

#include <cerrno>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "test_support/fake_file_system.h"

namespace virove {
namespace {

using testing::FakeFileSystem;

class TargetFileTest : public ::testing::Test {
 protected:
  TargetFileTest() {
    fs.addFolder("/clips");
    fs.addFolder("/real");
    fs.addFile("/clips/in.mp4", "footage");
    fs.addFile("/real/clip.mp4", "old clip");
  }

  // Runs `change` once, just before the first call named `call` starts.
  void before(std::string call, std::function<void()> change) {
    // The done flag lives in the closure, so each use of this helper starts afresh and replaces
    // the hook set earlier. It is raised ahead of change(), so the change cannot run twice even if
    // it reaches this hook again. Returning 0 lets the call go on; an errno value makes it fail,
    // as the locked file below shows.
    fs.beforeCall = [call = std::move(call), change = std::move(change), done = false](
                        std::string_view called, const std::string&) mutable {
      if (!done && called == call) {
        done = true;
        change();
      }
      return 0;
    };
  }

  Expected<TargetFile> check(const std::string& target, TargetOwner owner = TargetOwner::AsGiven) {
    return checkTarget(target, "/clips/in.mp4", owner, fs);
  }

  FakeFileSystem fs;
};

TEST_F(TargetFileTest, WhatTheNameHoldsDecidesWhereTheClipGoes) {
  // Relative link text is read from the folder of the link and joined without tidying: chain.mp4
  // leads to /clips/link.mp4, whose ../real/clip.mp4 becomes /clips/../real/clip.mp4.
  fs.addLink("/clips/link.mp4", "../real/clip.mp4");
  fs.addLink("/clips/chain.mp4", "link.mp4");
  struct Case {
    const char* target;
    std::string path;
    bool replaces;
  };
  const Case cases[] = {
      {"/clips/new.mp4", "/clips/new.mp4", false},
      {"/real/clip.mp4", "/real/clip.mp4", true},
      {"/clips/link.mp4", "/clips/../real/clip.mp4", true},
      {"/clips/chain.mp4", "/clips/../real/clip.mp4", true},
  };
  for (const Case& c : cases) {
    const Expected<TargetFile> file = check(c.target);
    ASSERT_TRUE(file.has_value()) << c.target << ": " << file.error().message;
    EXPECT_EQ(file->given, c.target);
    EXPECT_EQ(file->path, c.path) << c.target;
    EXPECT_FALSE(file->writeInPlace) << c.target;
    // replaced is set when a file already stands at the end of the links and is empty for a new
    // name.
    EXPECT_EQ(file->replaced.has_value(), c.replaces) << c.target;
  }
  EXPECT_EQ(fs.content("/real/clip.mp4"), "old clip") << "a check writes nothing";
  EXPECT_FALSE(fs.exists("/clips/new.mp4")) << "nor makes a new file";
}

TEST_F(TargetFileTest, RefusalsNameTheTargetAndTheCause) {
  fs.addLink("/clips/nowhere.mp4", "/real/gone.mp4");
  // Two links that name each other never end at a file; the expected text is that of ELOOP.
  fs.addLink("/clips/loop1.mp4", "loop2.mp4");
  fs.addLink("/clips/loop2.mp4", "loop1.mp4");
  fs.addLink("/clips/input.mp4", "in.mp4");
  fs.addFile("/clips/locked.mp4", "x");
  // The hook stays active for the whole table, so it tests the name too and leaves the other
  // targets openable.
  fs.beforeCall = [](std::string_view call, const std::string& name) {
    return call == "openForWritingStatus" && name == "/clips/locked.mp4" ? EACCES : 0;
  };
  const struct {
    std::string target;
    std::string message;
  } cases[] = {
      {"", "no target file given"},
      {"/clips/", "the target /clips/ names a folder, not a file"},
      {"/real", "the target /real is a folder, not a file"},
      {"/clips/nowhere.mp4",
       "the target /clips/nowhere.mp4 is a symbolic link to no file: no new file is made through a link"},
      {"/clips/loop1.mp4", "cannot follow the target /clips/loop1.mp4: Too many levels of symbolic links"},
      {"/clips/input.mp4", "the target /clips/input.mp4 is the same file as the input /clips/in.mp4"},
      {"/clips/in.mp4", "the target /clips/in.mp4 is the same file as the input /clips/in.mp4"},
      {"/clips/locked.mp4", "cannot write the target /clips/locked.mp4: Permission denied"},
  };
  for (const auto& c : cases) {
    const Expected<TargetFile> file = check(c.target);
    ASSERT_FALSE(file.has_value()) << c.target;
    EXPECT_EQ(file.error().message, "refusing to encode: " + c.message);
    EXPECT_EQ(file.error().kind, ErrorKind::BadInput);
  }
}

// A joined clip reads several inputs: the target may be none of them, under
// any name, whoever made it.
TEST_F(TargetFileTest, ATargetThatIsAnyOfSeveralInputsIsRefusedNamingThatOne) {
  fs.addFile("/clips/next.mp4", "more footage");
  fs.addLink("/clips/next-link.mp4", "next.mp4");
  // The file: prefix must be seen through when files are compared, yet the message shows the input
  // as it was given.
  const std::vector<std::string> inputs{"/clips/in.mp4", "file:/clips/next.mp4"};
  for (const TargetOwner owner : {TargetOwner::AsGiven, TargetOwner::Caller}) {
    const Expected<TargetFile> file = checkTarget("/clips/next.mp4", inputs, owner, fs);
    ASSERT_FALSE(file.has_value());
    EXPECT_EQ(
        file.error().message,
        "refusing to encode: the target /clips/next.mp4 is the same file as the input file:/clips/next.mp4");
  }
  const Expected<TargetFile> linked = checkTarget("/clips/next-link.mp4", inputs, TargetOwner::AsGiven, fs);
  ASSERT_FALSE(linked.has_value());
  EXPECT_EQ(linked.error().message,
            "refusing to encode: the target /clips/next-link.mp4 is the same file as the input "
            "file:/clips/next.mp4");
  const Expected<TargetFile> other = checkTarget("/real/clip.mp4", inputs, TargetOwner::AsGiven, fs);
  ASSERT_TRUE(other.has_value()) << other.error().message;
  EXPECT_EQ(other->path, "/real/clip.mp4");
}

TEST_F(TargetFileTest, ATargetSwappedWhileItIsCheckedIsRefused) {
  // Another file put at the name between its status and its opening.
  before("openForWritingStatus", [&] { fs.addFile("/real/clip.mp4", "someone else's"); });
  Expected<TargetFile> file = check("/real/clip.mp4");
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error().message,
            "refusing to encode: the target /real/clip.mp4 changed while it was checked");

  // A link pointed elsewhere between the opening and the following of its
  // links: the clip would land on a file nobody checked.
  fs.addFile("/real/other.mp4", "other");
  fs.addLink("/clips/link.mp4", "/real/clip.mp4");
  before("linkText", [&] { fs.addLink("/clips/link.mp4", "/real/other.mp4"); });
  file = check("/clips/link.mp4");
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error().message,
            "refusing to encode: the target /clips/link.mp4 changed while it was checked");

  // The name the links end at turned into a link itself.
  fs.addLink("/clips/link.mp4", "/real/clip.mp4");
  int looks = 0;
  fs.beforeCall = [&](std::string_view call, const std::string& name) {
    // Only the first look at the name triggers the swap, as ++looks is reached only when both
    // comparisons hold. The file is moved, not replaced, so the name still leads to it through the
    // new link; the refusal has to come from the name itself having become a link.
    if (call == "entryStatus" && name == "/real/clip.mp4" && ++looks == 1) {
      fs.move("/real/clip.mp4", "/real/moved.mp4");
      fs.addLink("/real/clip.mp4", "moved.mp4");
    }
    return 0;
  };
  file = check("/clips/link.mp4");
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error().message,
            "refusing to encode: the target /clips/link.mp4 changed while it was checked");
}

TEST_F(TargetFileTest, ACallersFileMustStillBeItsOwnPlainFile) {
  // An empty file at the name is accepted from the caller as long as nothing has changed it.
  fs.addFile("/clips/part.mp4", "");
  Expected<TargetFile> file = check("/clips/part.mp4", TargetOwner::Caller);
  ASSERT_TRUE(file.has_value()) << file.error().message;
  EXPECT_EQ(file->path, "/clips/part.mp4");

  const struct {
    const char* what;
    std::function<void()> swap;
    // Goes into the brackets of the message, after "it is".
    std::string it;
  } cases[] = {
      {"a link to a file", [&] { fs.addLink("/clips/part.mp4", "/real/clip.mp4"); }, "a symbolic link"},
      {"a folder",
       [&] {
         fs.erase("/clips/part.mp4");
         fs.addFolder("/clips/part.mp4");
       },
       "a folder"},
      {"another user's file",
       [&] {
         fs.addFile("/clips/part.mp4", "");
         fs.setOwner("/clips/part.mp4", 1001);
       },
       "another user's file"},
      {"gone", [&] { fs.erase("/clips/part.mp4"); }, "gone"},
  };
  for (const auto& c : cases) {
    // The last swap may have left a link, a folder, a foreign file or nothing, so the name is
    // cleared before a plain file is put back.
    fs.erase("/clips/part.mp4");
    fs.addFile("/clips/part.mp4", "");
    // Swapping just ahead of entryStatus means the file was right up to the moment the check looks
    // at it.
    before("entryStatus", c.swap);
    file = check("/clips/part.mp4", TargetOwner::Caller);
    ASSERT_FALSE(file.has_value()) << c.what;
    EXPECT_EQ(file.error().message,
              "refusing to encode: the target /clips/part.mp4 is no longer the plain file "
              "made for this clip (it is " +
                  c.it + "): nothing is written through it")
        << c.what;
  }
  // The first case pointed the target at this file, so its old content shows that the refused
  // check wrote nothing through the link.
  EXPECT_EQ(fs.content("/real/clip.mp4"), "old clip");
}

}  // namespace
}  // namespace virove
