/*
 * Checks how a clip's file name is derived from its request: a readable stem, the range, the size
 * and a hash, in that order. Equal requests must give equal names, and any differing part must
 * give another name, even where the readable text is the same. Whole names are tested first, along
 * with the hidden partial and claim names made from them, then the stem and offset label they are
 * built from. Ranges are given as offsets, or as clock labels that take the offsets' place in the
 * name.
 */
#include "batch/clip_name.h"

#include <set>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace virove {
namespace {

// Offsets are counted in nanoseconds, so 1000 is one microsecond, the last of the six decimals a
// label shows.
constexpr std::int64_t kSecond = 1'000'000'000;

TEST(ClipFileName, ReadableFixedWidthPartsAndAHash) {
  const std::string name = clipFileName({"/videos/trip.mp4", 5 * kSecond, 95 * kSecond + kSecond / 2, 20});
  // The 12 is the hash's length in hex digits and the 4 is the length of ".mp4".
  ASSERT_EQ(name.size(), std::string("trip_00h00m05.000000-00h01m35.500000_20MB_").size() + 12 + 4) << name;
  EXPECT_EQ(name.rfind("trip_00h00m05.000000-00h01m35.500000_20MB_", 0), 0u) << name;
  EXPECT_EQ(name.substr(name.size() - 4), ".mp4");
  // The search starts 16 characters from the end, where the hash begins. The first character that
  // is no lowercase hex digit must be the extension's dot, so all 12 before it are.
  EXPECT_EQ(name.find_first_not_of("0123456789abcdef", name.size() - 16), name.size() - 4) << name;
}

TEST(ClipFileName, DependsOnEveryPartOfTheRequestAndNothingElse) {
  const ClipRequest base{"/cam1/2024-05-01.mp4", 0, 10 * kSecond, 2};
  const std::string baseName = clipFileName(base);
  EXPECT_EQ(clipFileName(ClipRequest{std::string("/cam1/2024-05-01.mp4"), 0, 10 * kSecond, 2}), baseName);
  // Each entry changes one part of the base. Folders don't show in the readable part, so there
  // only the hash can tell cam1 from cam2. The size 2.0000000000000004 is the next double above 2,
  // so rounding it everywhere would make two requests share a name.
  const ClipRequest others[] = {
      {"/cam2/2024-05-01.mp4", 0, 10 * kSecond, 2},  // same file name in another folder
      {"cam1/2024-05-01.mp4", 0, 10 * kSecond, 2},
      {"/cam1/2024-05-01.mp4", 1000, 10 * kSecond, 2},  // one microsecond later
      {"/cam1/2024-05-01.mp4", 0, 10 * kSecond + 1000, 2},
      {"/cam1/2024-05-01.mp4", 0, 10 * kSecond, 2.0000000000000004},
      {"/cam1/2024-05-01.MP4", 0, 10 * kSecond, 2},
  };
  std::set<std::string> names{baseName};
  for (const ClipRequest& other : others) {
    // The insert reports false for a name already in the set, so each request is compared with the
    // base and with the ones before it.
    EXPECT_TRUE(names.insert(clipFileName(other)).second) << other.inputFile << " " << clipFileName(other);
  }
}

TEST(ClipFileName, ARangeOnTheClockIsNamedByItsDatesAndTimes) {
  // The text must parse, since the result is dereferenced unchecked. Colons give way to letters,
  // trailing zeros of the fraction go (".500" becomes ".5"), and a zone is kept without its colon,
  // so a time without one stays distinct.
  const auto label = [](const char* text) { return clockLabel(*parseWrittenTime(text)); };
  EXPECT_EQ(label("2019-10-05 14:32:05"), "2019-10-05T14h32m05");
  EXPECT_EQ(label("2019-10-05T14:32:05"), "2019-10-05T14h32m05");
  EXPECT_EQ(label("2019-10-05T14:32:40.500"), "2019-10-05T14h32m40.5");
  EXPECT_EQ(label("2019-10-05T12:32:40Z"), "2019-10-05T12h32m40Z");
  EXPECT_EQ(label("2019-10-05T14:32:40+02:00"), "2019-10-05T14h32m40+0200");
  EXPECT_EQ(label("2019-10-05T14:32:40+0200"), "2019-10-05T14h32m40+0200");
  EXPECT_EQ(label("2019-10-05T09:02:40-05:30"), "2019-10-05T09h02m40-0530");

  const std::string from = label("2019-10-05 14:32:05");
  const std::string to = label("2019-10-05 14:32:40.5");
  // The end offset matches the labels: 14:32:40.5 less 14:32:05 is 35.5 seconds. The folder's
  // closing slash doesn't cost it its name here, although clipStem on its own turns "/v/" into
  // "clip".
  const std::string name = clipFileName({"/footage/dashcam/", 0, 35'500'000'000, 20, from, to});
  EXPECT_EQ(name.rfind("dashcam_2019-10-05T14h32m05-2019-10-05T14h32m40.5_20MB_", 0), 0u) << name;
  EXPECT_EQ(name.find_first_of("/\\: "), std::string::npos) << name;
  // The same range written the other way gets the same name; another range,
  // size or folder another one.
  EXPECT_EQ(clipFileName({"/footage/dashcam/", 0, 35'500'000'000, 20, label("2019-10-05T14:32:05"),
                          label("2019-10-05T14:32:40.50")}),
            name);
  std::set<std::string> names{name};
  // (The request holds views: the labels it names must outlive it.)
  const std::string laterTo = label("2019-10-05 14:32:41");
  // The same clock digits as the plain start but with a zone, which has to count as a different
  // range.
  const std::string utcFrom = label("2019-10-05 14:32:05Z");
  for (const ClipRequest& other : {
           ClipRequest{"/footage/dashcam/", 0, 35'500'000'000, 20, from, laterTo},
           ClipRequest{"/footage/dashcam/", 0, 35'500'000'000, 10, from, to},
           ClipRequest{"/footage/bodycam/", 0, 35'500'000'000, 20, from, to},
           ClipRequest{"/footage/dashcam/", 0, 35'500'000'000, 20, utcFrom, to},
       }) {
    EXPECT_TRUE(names.insert(clipFileName(other)).second) << clipFileName(other);
  }
}

TEST(ClipFileName, TenThousandRowsOfOneFileNameStayApart) {
  std::set<std::string> names;
  for (int i = 0; i < 10'000; ++i) {
    // All these names read alike up to the hash, so it alone keeps them apart. With 12 hex digits
    // (48 bits) and about 50 million pairs, a chance collision is around one in five million.
    names.insert(clipFileName({fmt::format("/fleet/cam{}/front.mp4", i), 0, 60 * kSecond, 8}));
  }
  EXPECT_EQ(names.size(), 10'000u);
}

TEST(ClipFileName, SafeCharactersOnly) {
  const char* inputs[] = {
      "/v/clip with spaces, and comma.mp4", "/v/quo\"te's:colon*?<>|.mov", "/v/-starts-with-dash.mp4",
      "/v/.hidden",  "C:\\cams\\back.avi",  "/v/tab\there\n.mp4", "/v/\xff\xfe broken.mp4", "", "/", "///...",
  };
  for (const char* input : inputs) {
    const std::string name = clipFileName({input, 0, kSecond, 1});
    EXPECT_EQ(name.find_first_of("/\\:*?\"<>| \t\n'"), std::string::npos) << input << " -> " << name;
    // A leading dash could be taken for an option on a command line, and a leading dot would hide
    // the clip.
    EXPECT_NE(name.front(), '-') << name;
    EXPECT_NE(name.front(), '.') << name;
  }
}

TEST(ClipFileName, PartialAndClaimNamesAreHiddenAndNeverAClipName) {
  const std::string clip = clipFileName({"/videos/trip.mp4", 5 * kSecond, 95 * kSecond, 20});
  const std::string base = clip.substr(0, clip.size() - 4);
  EXPECT_EQ(partialClipFileName(clip), "." + base + ".partial.mp4") << "keeps .mp4: it picks ffmpeg's format";
  EXPECT_EQ(clipClaimFileName(clip), "." + base + ".claim");
  // Two requests never share a partial clip or a claim, and neither ever
  // equals a clip name (clip names never start with ".").
  const std::string other = clipFileName({"/videos/trip.mp4", 5 * kSecond, 95 * kSecond, 21});
  // Six entries in the set mean that no two of the clip, partial and claim names of both requests
  // are equal.
  const std::set<std::string> names{clip, other, partialClipFileName(clip), partialClipFileName(other),
                                    clipClaimFileName(clip), clipClaimFileName(other)};
  EXPECT_EQ(names.size(), 6u);
}

TEST(ClipStem, TableOfInputs) {
  // The stem is the last path component without its last extension. A run of unsuitable characters
  // becomes one underscore, so ", " gives a single "_", and those at either end are dropped; if
  // nothing remains, "clip" stands in. Windows reserves device names by the part before the first
  // dot, hence "CON_.backup", while plain "con" can stay because the clip name continues with an
  // underscore.
  const struct {
    const char* input;
    const char* stem;
  } cases[] = {
      {"/videos/trip.mp4", "trip"},
      {"trip", "trip"},
      {"/v/archive.tar.gz", "archive.tar"},
      {"/v/clip with spaces, and comma.mp4", "clip_with_spaces_and_comma"},
      {"/v/-starts-with-dash.mp4", "starts-with-dash"},
      {"/v/.hidden", "hidden"},  // a dot-file has no extension
      {"/v/a:b.mov", "a_b"},
      {"C:\\cams\\back.avi", "back"},
      {"/v/Москва 2024.mp4", "Москва_2024"},
      {"/v/café\xc2\xa0noir.mp4", "café_noir"},     // no-break space
      {"/v/zero\xe2\x80\x8bwidth.mp4", "zero_width"},  // zero-width space
      {"/v/\xc0\xaf.mp4", "clip"},                     // overlong "/", not UTF-8
      {"/v/\xed\xa0\x80x.mp4", "x"},                   // a surrogate
      {"", "clip"},
      {"/v/", "clip"},
      {"/v/___.mp4", "clip"},
      {"/v/con.mp4", "con"},
      {"/v/CON.backup.mp4", "CON_.backup"},
      {"/v/lpt1.old.mp4", "lpt1_.old"},
      {"/v/console.old.mp4", "console.old"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clipStem(c.input), c.stem) << c.input;
  }
}

TEST(ClipStem, LongNamesAreCutAtACharacterBoundary) {
  // The limit is 64 bytes, not 64 characters.
  EXPECT_EQ(clipStem(std::string(300, 'a') + ".mp4"), std::string(64, 'a'));
  std::string cyrillic;
  for (int i = 0; i < 40; ++i) {
    cyrillic += "ж";  // two bytes each
  }
  // With the one-byte "x" in front, byte 64 falls in the middle of a two-byte letter. The cut
  // steps back to 31 whole letters, 63 bytes in all.
  EXPECT_EQ(clipStem("x" + cyrillic), "x" + cyrillic.substr(0, 62));
}

TEST(ClipOffsetLabel, FixedWidthSoThatNamesSortByTime) {
  EXPECT_EQ(clipOffsetLabel(0), "00h00m00.000000");
  EXPECT_EQ(clipOffsetLabel(95 * kSecond + 500'000'000), "00h01m35.500000");
  EXPECT_EQ(clipOffsetLabel(3599 * kSecond + 999'999'000), "00h59m59.999999");
  EXPECT_EQ(clipOffsetLabel(3600 * kSecond), "01h00m00.000000");
  // Two digits are the minimum for hours, not a limit, so longer offsets widen the label.
  EXPECT_EQ(clipOffsetLabel(123 * 3600 * kSecond), "123h00m00.000000");
  EXPECT_EQ(clipOffsetLabel(-kSecond), "-00h00m01.000000");
  // The lowest value has no positive counterpart in 64 bits, so plain negation would overflow. It
  // is about 2562047 hours below zero, hence "-2".
  EXPECT_EQ(clipOffsetLabel(INT64_MIN).substr(0, 2), "-2");
  // The padding decides this: "09" sorts before "10", whereas a bare "9" would sort after it. The
  // difference comes before the hash, so the hash can't upset the order.
  EXPECT_LT(clipFileName({"a.mp4", 9 * kSecond, 10 * kSecond, 1}), clipFileName({"a.mp4", 10 * kSecond, 11 * kSecond, 1}));
}

}  // namespace
}  // namespace virove
