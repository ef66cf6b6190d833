#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "support/file_system.h"

namespace virove::testing {

// An in-process file system for unit tests of the code over FileSystem: a
// tree of folders, plain files and symbolic links (followed as the kernel
// follows them, at most 40 in one lookup), open files that keep naming what
// they opened, locks held per open file, and the facts of this process and
// host. Any call can be made to fail, or something else can be done to the
// tree just before it runs (another run, a user swapping a folder for a
// link): `beforeCall`.
class FakeFileSystem final : public FileSystem {
 public:
  FakeFileSystem();

  // Called as each call starts, with the call's name ("createNew",
  // "openToRead", "entryStatusAt", ...) and the path or name it was given;
  // may change the tree. A non-zero return fails the call with that errno.
  std::function<int(std::string_view call, const std::string& name)> beforeCall;

  // This process and host as the code sees them.
  std::string host = "here";
  pid_t pid = 4242;
  uid_t uid = 1000;
  gid_t gid = 1000;
  // Processes of this host that have ended.
  std::set<pid_t> ended;

  // The tree, changed without passing through beforeCall. Paths are
  // absolute; the folders on the way must exist (addFolder makes them).
  void addFolder(const std::string& path, unsigned mode = 0755);
  void addFile(const std::string& path, std::string content = {}, unsigned mode = 0644);
  void addLink(const std::string& path, std::string target);
  void setOwner(const std::string& path, uid_t owner);
  void erase(const std::string& path);
  // Moves the entry at `from` to `to` (a rename by someone else).
  void move(const std::string& from, const std::string& to);
  bool exists(const std::string& path);
  // The content of the plain file the path leads to ("" for anything else).
  std::string content(const std::string& path);
  // The names in the folder at `path`, sorted.
  std::vector<std::string> namesIn(const std::string& path);
  // The status of the name itself (nothing when it is not there).
  std::optional<FileStatus> entry(const std::string& path);
  // Makes the file at `path` locked by another process, as flock would.
  void lockElsewhere(const std::string& path);
  // Files open now.
  std::size_t openCount() const { return handles_.size(); }

  Expected<FileStatus> status(const std::string& path) override;
  Expected<FileStatus> entryStatus(const std::string& path) override;
  Expected<std::optional<std::string>> linkText(const std::string& path) override;
  Expected<FileStatus> openForWritingStatus(const std::string& path) override;
  bool mayExecute(const std::string& path) override;
  Expected<OpenFile> createNew(const std::string& path, unsigned mode) override;
  Expected<OpenFile> openToRead(const std::string& path) override;
  Expected<OpenFile> openFolder(const std::string& path) override;
  MaybeError remove(const std::string& path) override;
  Expected<std::string> makeUniqueFolder(const std::string& pattern) override;
  Expected<FileStatus> status(const OpenFile& file) override;
  MaybeError writeAll(const OpenFile& file, std::string_view data) override;
  Expected<std::string> readStart(const OpenFile& file, std::size_t limit) override;
  MaybeError lock(const OpenFile& file) override;
  MaybeError changeOwner(const OpenFile& file, uid_t owner, gid_t group) override;
  MaybeError changeMode(const OpenFile& file, unsigned mode) override;
  using FileSystem::names;
  Expected<std::vector<std::string>> names(const OpenFile& folder, std::size_t limit) override;
  Expected<FileStatus> entryStatusAt(const OpenFile& folder, const std::string& name) override;
  Expected<OpenFile> openFolderAt(const OpenFile& folder, const std::string& name) override;
  Expected<OpenFile> openAt(const OpenFile& folder, const std::string& name, bool write) override;
  Expected<OpenFile> createNewAt(const OpenFile& folder, const std::string& name, unsigned mode) override;
  MaybeError renameAt(const OpenFile& from, const std::string& fromName, const OpenFile& to,
                      const std::string& toName) override;
  MaybeError removeAt(const OpenFile& folder, const std::string& name, bool isFolder) override;
  std::string hostName() override { return host; }
  pid_t processId() override { return pid; }
  uid_t userId() override { return uid; }
  bool processHasEnded(pid_t which) override { return ended.count(which) != 0; }

 protected:
  void close(int handle) override;

 private:
  struct Node {
    enum class Type { File, Folder, Link } type = Type::File;
    std::uintmax_t number = 0;
    unsigned mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    std::string content;  // a file's bytes, a link's text
    std::map<std::string, std::shared_ptr<Node>> entries;
    int lockHolder = -1;  // the open file holding the lock; kElsewhere for another process
  };
  using NodePtr = std::shared_ptr<Node>;
  static constexpr int kElsewhere = -2;

  // Where a path ends: the folder holding its last name, that name, and what
  // the name holds (null when nothing); errnum when the lookup failed before.
  struct Lookup {
    NodePtr folder;
    std::string name;
    NodePtr node;
    int errnum = 0;
  };
  Lookup lookUp(const std::string& path, bool followLast);
  Lookup lookUpAt(const NodePtr& folder, const std::string& name);
  NodePtr make(Node::Type type, unsigned mode);
  FileStatus statusOf(const Node& node) const;
  int hook(std::string_view call, const std::string& name);
  OpenFile open(const NodePtr& node);
  NodePtr nodeOf(const OpenFile& file) const;
  // What `name` in the open `folder` holds, for the call `call` (its hook
  // run first): EBADF for a handle that is no open folder, ENOENT for a name
  // that holds nothing.
  Expected<NodePtr> existingAt(std::string_view call, const OpenFile& folder, const std::string& name);
  NodePtr required(const std::string& path, bool followLast);

  NodePtr root_;
  std::uintmax_t nextNumber_ = 2;
  int nextHandle_ = 3;
  unsigned nextUnique_ = 0;
  std::map<int, NodePtr> handles_;
};

}  // namespace virove::testing
