#pragma once

#include <set>
#include <string>
#include <vector>

namespace virove::testing {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes away.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

  // Writes `content` to `name` and returns the full path.
  std::string write(const std::string& name, const std::string& content, bool executable = false) const;

 private:
  std::string path_;
};

std::string readFile(const std::string& path);
// Splits text made of NUL-terminated elements (as the fake tools record
// their arguments).
std::vector<std::string> splitNulTerminated(const std::string& text);
bool fileExists(const std::string& path);
// The names of the entries of a folder.
std::set<std::string> namesIn(const std::string& folder);
// The names of the encoder driver's private folders in `folder`.
std::vector<std::string> scratchFolders(const std::string& folder);

}  // namespace virove::testing
