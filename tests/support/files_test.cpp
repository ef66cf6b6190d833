/*
 * These tests try the file helpers on real files, folders and symbolic links, in a temporary
 * folder made for each test. Outcomes are mostly compared as errno values, with 0 for success, so
 * that one check covers both ways a call can end. Steps within a test build on each other: a file
 * is written, read back, then removed, and a link is made before it is looked at. Much of the
 * checking is about whether a helper looks at a link or at what it leads to.
 */
#include "support/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "test_support/temp_dir.h"

namespace virove {
namespace {

// The errno a failed call kept; 0 for success.
int errnoOf(const MaybeError& result) { return result ? result->errnum : 0; }
// The condition is the reverse of the overload above: a MaybeError is true when it holds an error,
// an Expected when it holds a value.
template <typename T>
int errnoOf(const Expected<T>& result) {
  return result ? 0 : result.error().errnum;
}

TEST(Files, WhatAPathNames) {
  testing::TempDir dir;
  // The last argument says whether the file gets execute permission. The texts are 12 and 10 bytes
  // long, the sizes expected below.
  const std::string plain = dir.write("plain.txt", "twelve bytes", false);
  const std::string empty = dir.write("empty", "", false);
  const std::string tool = dir.write("tool", "#!/bin/sh\n", true);
  const std::string folder = dir.file("folder");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  const std::string dangling = dir.file("dangling");
  // The target is never created, so the link itself exists while following it fails with ENOENT.
  ASSERT_EQ(::symlink(dir.file("nowhere").c_str(), dangling.c_str()), 0);
  const std::string missing = dir.file("missing");
  const struct {
    std::string path;
    bool exists;  // anything there, a dangling link included
    bool folder;
    bool nonFolder;
    bool executable;
    // An empty file has size 0, which is different from having no size to give.
    std::optional<std::uintmax_t> size;
  } cases[] = {
      {plain, true, false, true, false, 12},
      {empty, true, false, true, false, 0},
      {tool, true, false, true, true, 10},
      {folder, true, true, false, false, std::nullopt},
      {dangling, true, false, false, false, std::nullopt},
      {missing, false, false, false, false, std::nullopt},
  };
  for (const auto& c : cases) {
    const Expected<bool> exists = pathExists(c.path);
    ASSERT_TRUE(exists.has_value()) << c.path;
    EXPECT_EQ(*exists, c.exists) << c.path;
    // Comparing with true matters: the result alone as a condition would only say whether there is
    // an answer. A failed call is not equal to true, so false in the table stands for both "no"
    // and "no answer"; the loop further down tells them apart.
    EXPECT_EQ(isFolder(c.path) == true, c.folder) << c.path;
    EXPECT_EQ(isNonFolder(c.path) == true, c.nonFolder) << c.path;
    // The folder has mode 0755 and so has execute bits, yet it does not count as an executable
    // file.
    EXPECT_EQ(isExecutableFile(c.path) == true, c.executable) << c.path;
    const Expected<std::uintmax_t> size = regularFileSize(c.path);
    EXPECT_EQ(size ? std::optional<std::uintmax_t>(*size) : std::nullopt, c.size) << c.path;
  }
  // Where nothing can be looked at, the questions have no answer but why.
  for (const std::string& path : {dangling, missing}) {
    EXPECT_EQ(errnoOf(isFolder(path)), ENOENT) << path;
    EXPECT_EQ(errnoOf(isNonFolder(path)), ENOENT) << path;
    EXPECT_EQ(errnoOf(isExecutableFile(path)), ENOENT) << path;
    EXPECT_EQ(errnoOf(regularFileSize(path)), ENOENT) << path;
  }
  EXPECT_EQ(regularFileSize(folder).error().message, "not a regular file");
  const Expected<FileStatus> gone = fileStatus(missing);
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error().message, "no such file or directory");
  EXPECT_EQ(gone.error().kind, ErrorKind::Io);
  EXPECT_EQ(gone.error().errnum, ENOENT);
}

TEST(Files, ReadsAndWritesWholeTextsAndRemoves) {
  testing::TempDir dir;
  const std::string path = dir.file("out");
  // With 200,000 bytes, a helper that moves data in smaller chunks has to go round its loop more
  // than once.
  const std::string text(200'000, 'x');
  {
    // The inner block ends this descriptor's life before the file is opened again for reading.
    const UniqueFd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    ASSERT_GE(out.get(), 0);
    EXPECT_EQ(errnoOf(writeAll(out.get(), text)), 0);
  }
  Expected<UniqueFd> in = openForReading(path);
  ASSERT_TRUE(in.has_value()) << in.error().message;
  // Text already in the string must stay: readAll appends to it.
  std::string read = "kept:";
  EXPECT_EQ(errnoOf(readAll(in->get(), read)), 0);
  EXPECT_EQ(read, "kept:" + text);
  // A limit just at the length reads it all; one byte less refuses it.
  for (const std::size_t limit : {text.size(), text.size() - 1}) {
    Expected<UniqueFd> again = openForReading(path);
    ASSERT_TRUE(again.has_value());
    std::string limited;
    // The limit of 200,000 passes, 199,999 gives EFBIG.
    EXPECT_EQ(errnoOf(readAll(again->get(), limited, limit)), limit == text.size() ? 0 : EFBIG) << limit;
    // Holds after the refusal too: the string never grows past the limit.
    EXPECT_LE(limited.size(), limit);
  }
  EXPECT_EQ(errnoOf(writeAll(-1, "x")), EBADF);
  EXPECT_EQ(errnoOf(readAll(-1, read)), EBADF);
  EXPECT_EQ(readAll(-1, read)->message, "bad file descriptor");

  const Expected<UniqueFd> missing = openForReading(dir.file("missing"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message, "no such file or directory");

  EXPECT_EQ(errnoOf(folderWritable(dir.path())), 0);
  EXPECT_EQ(errnoOf(folderWritable(dir.file("missing"))), ENOENT);
  EXPECT_EQ(errnoOf(removeFile(path)), 0);
  // A file that is already gone is reported as an error, not taken as success.
  EXPECT_EQ(errnoOf(removeFile(path)), ENOENT);
}

// A new file is made only where nothing is, a dangling link included (the
// file it leads to is not made), with the mode of a new output file; the
// name itself is told apart from what it leads to; an existing file is
// opened for writing as it is, without being emptied.
TEST(Files, NewFilesNamesAndOpeningForWriting) {
  testing::TempDir dir;
  const std::string plain = dir.write("plain", "kept");
  const std::string link = dir.file("link");
  ASSERT_EQ(::symlink(plain.c_str(), link.c_str()), 0);
  const std::string dangling = dir.file("dangling");
  ASSERT_EQ(::symlink(dir.file("nowhere").c_str(), dangling.c_str()), 0);

  for (const std::string& taken : {plain, link, dangling}) {
    EXPECT_EQ(errnoOf(createNewFile(taken)), EEXIST) << taken;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("nowhere")));
  EXPECT_EQ(testing::readFile(plain), "kept");

  // The file's mode depends on the process's mask, so it is fixed here: under 022 a requested 0666
  // becomes 0644. The mask belongs to the whole process and is put back right after the call.
  const mode_t mask = ::umask(022);
  const std::string made = dir.file("made");
  EXPECT_EQ(errnoOf(createNewFile(made)), 0);
  ::umask(mask);
  const Expected<FileStatus> status = entryStatus(made);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->regular);
  EXPECT_EQ(status->size, 0u);
  EXPECT_EQ(status->permissions, 0644u);
  EXPECT_EQ(status->owner, ::geteuid());
  EXPECT_EQ(errnoOf(createNewFile(dir.file("missing/made"))), ENOENT);

  // entryStatus describes the name itself and so has an answer even for the dangling link;
  // fileStatus follows the link and fails there with ENOENT.
  Expected<FileStatus> name = entryStatus(link);
  Expected<FileStatus> target = fileStatus(link);
  ASSERT_TRUE(name.has_value());
  ASSERT_TRUE(target.has_value());
  EXPECT_TRUE(name->link);
  EXPECT_FALSE(name->regular);
  EXPECT_FALSE(target->link);
  EXPECT_TRUE(target->regular);
  EXPECT_EQ(errnoOf(fileStatus(dangling)), ENOENT);
  name = entryStatus(dangling);
  ASSERT_TRUE(name.has_value());
  EXPECT_TRUE(name->link);

  const Expected<FileStatus> opened = writeOpenStatus(link);
  ASSERT_TRUE(opened.has_value());
  target = fileStatus(plain);
  ASSERT_TRUE(target.has_value());
  // The file was opened through the link, so being the same file as plain shows that the link was
  // followed.
  EXPECT_TRUE(sameFile(*opened, *target));
  EXPECT_EQ(testing::readFile(plain), "kept");
  EXPECT_EQ(errnoOf(writeOpenStatus(dir.path())), EISDIR);
}

TEST(Files, HostNameIsTheSystemsName) {
  // One byte less than the array is offered, so the last one stays zero and the name is terminated
  // even if it was cut.
  char expected[256] = {};
  ASSERT_EQ(::gethostname(expected, sizeof expected - 1), 0);
  EXPECT_EQ(hostName(), std::string(expected));
}

}  // namespace
}  // namespace virove
