/*
 * Keeps a tree of shared nodes in memory and answers file system calls from it with the errno a
 * Linux kernel would give. A call by path runs the test's hook, walks the tree with lookUp(), then
 * reads or changes the node it reached; a call through an open file finds its node in the handle
 * table instead. Folders and handles share ownership of nodes, so a node taken out of its folder
 * lives on while a handle names it. The helpers that set up the tree throw std::logic_error for
 * most paths they cannot use, while the file system calls return errors.
 */
#include "test_support/fake_file_system.h"

#include <cerrno>
#include <deque>
#include <stdexcept>

#include "support/system_error.h"

namespace virove::testing {
namespace {

// The fortieth link in one lookup is still followed; the forty-first gives ELOOP, which also ends
// a loop of links.
constexpr int kMaxLinks = 40;
// Taken off the mode only where the code under test creates plain files, so 0666 becomes 0644.
// addFile() and addFolder() set their modes exactly as given.
constexpr unsigned kUmask = 022;

// Splits a path into its names, dropping empty parts and ".": "/a//./b/" gives a, b, and "/" gives
// nothing. ".." is kept because its meaning depends on the links before it, which only the walk in
// lookUp() can settle.
std::deque<std::string> components(std::string_view path) {
  std::deque<std::string> parts;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
    if (slash == std::string_view::npos) {
      break;
    }
    path.remove_prefix(slash + 1);
  }
  return parts;
}

}  // namespace

// make() gives a node to the current `uid`, so the root folder's owner is set to the superuser
// afterwards.
FakeFileSystem::FakeFileSystem() : root_(make(Node::Type::Folder, 0755)) { root_->owner = 0; }

FakeFileSystem::NodePtr FakeFileSystem::make(Node::Type type, unsigned mode) {
  auto node = std::make_shared<Node>();
  node->type = type;
  node->number = nextNumber_++;
  node->mode = mode;
  // Read at the moment of creation: a test that changes `uid` or `gid` affects later nodes and
  // leaves existing ones as they were.
  node->owner = uid;
  node->group = gid;
  return node;
}

// A copy of the node's facts at this moment; later changes to the node do not reach it.
FileStatus FakeFileSystem::statusOf(const Node& node) const {
  FileStatus status;
  status.regular = node.type == Node::Type::File;
  status.folder = node.type == Node::Type::Folder;
  status.link = node.type == Node::Type::Link;
  status.anyExecuteBit = (node.mode & 0111) != 0;
  // A folder reports a fixed size whatever it holds; a link reports the length of its text, as
  // lstat does.
  status.size = node.type == Node::Type::Folder ? 4096 : node.content.size();
  status.device = 1;
  status.number = node.number;
  status.permissions = node.mode;
  status.owner = node.owner;
  status.group = node.group;
  return status;
}

// Walks the path name by name. `trail` is the stack of folders from the root to the current one,
// and `rest` the names still to resolve. There is no current folder, so a relative path starts at
// the root too. A missing last name is no error here: the result has its folder, a null node and
// errnum 0, which lets callers create the entry. A missing name earlier on the way gives ENOENT.
FakeFileSystem::Lookup FakeFileSystem::lookUp(const std::string& path, bool followLast) {
  if (path.empty()) {
    return {nullptr, "", nullptr, ENOENT};
  }
  std::vector<NodePtr> trail{root_};
  std::deque<std::string> rest = components(path);
  int links = 0;
  if (rest.empty()) {
    // The root has no name in a parent folder, so it stands as its own folder under the name ".".
    return {root_, ".", root_, 0};
  }
  while (!rest.empty()) {
    const std::string name = rest.front();
    rest.pop_front();
    const NodePtr folder = trail.back();
    // Nodes of any type are pushed on the trail, so a plain file used as a folder is caught here,
    // when the next name is looked up: "/f/x" with a file f gives ENOTDIR.
    if (folder->type != Node::Type::Folder) {
      return {nullptr, name, nullptr, ENOTDIR};
    }
    if (name == "..") {
      // The root stays at the bottom of the trail, so ".." at the root leads to the root itself.
      if (trail.size() > 1) {
        trail.pop_back();
      }
      if (rest.empty()) {
        // For "/a/b/.." the trail is now root, a: the node is a and its folder is the root.
        return {trail.size() > 1 ? trail[trail.size() - 2] : root_, "..", trail.back(), 0};
      }
      continue;
    }
    const auto found = folder->entries.find(name);
    const NodePtr node = found == folder->entries.end() ? nullptr : found->second;
    const bool last = rest.empty();
    // A link on the way is followed in any case; `followLast` decides only for the last name.
    if (node && node->type == Node::Type::Link && (!last || followLast)) {
      if (++links > kMaxLinks) {
        return {nullptr, name, nullptr, ELOOP};
      }
      std::deque<std::string> target = components(node->content);
      if (node->content.empty()) {
        return {nullptr, name, nullptr, ENOENT};
      }
      // An absolute target restarts at the root. For a relative one the trail still ends at the
      // folder holding the link, which is where its text is resolved from.
      if (node->content[0] == '/') {
        trail.assign(1, root_);
      }
      // The target's names go before those still waiting: with l leading to "a/b", "/l/x"
      // continues as a, b, x. The last name of a target can thus become the last name of the whole
      // lookup.
      rest.insert(rest.begin(), target.begin(), target.end());
      if (rest.empty()) {
        return {root_, ".", root_, 0};
      }
      continue;
    }
    if (last) {
      // For a followed link whose target is missing, this is the target's folder and name, not the
      // link's.
      return {folder, name, node, 0};
    }
    if (!node) {
      return {nullptr, name, nullptr, ENOENT};
    }
    trail.push_back(node);
  }
  return {nullptr, "", nullptr, ENOENT};
}

// Matches the whole name against the folder's entries: nothing is split at slashes and no link is
// followed, so a link is returned as itself.
FakeFileSystem::Lookup FakeFileSystem::lookUpAt(const NodePtr& folder, const std::string& name) {
  if (folder->type != Node::Type::Folder) {
    return {nullptr, name, nullptr, ENOTDIR};
  }
  const auto found = folder->entries.find(name);
  return {folder, name, found == folder->entries.end() ? nullptr : found->second, 0};
}

// Callers run this before they look anything up, so that a change `beforeCall` makes to the tree
// is seen by the same call. 0 means go on.
int FakeFileSystem::hook(std::string_view call, const std::string& name) {
  return beforeCall ? beforeCall(call, name) : 0;
}

// Handle numbers count up and are not reused, so a closed handle cannot come to name another node.
// The table shares ownership of the node, which keeps it readable after its name is erased or
// replaced.
OpenFile FakeFileSystem::open(const NodePtr& node) {
  const int handle = nextHandle_++;
  handles_[handle] = node;
  return OpenFile(*this, handle);
}

// Null for a handle that is not open, which callers turn into an errno.
FakeFileSystem::NodePtr FakeFileSystem::nodeOf(const OpenFile& file) const {
  const auto found = handles_.find(file.handle());
  return found == handles_.end() ? nullptr : found->second;
}

void FakeFileSystem::close(int handle) {
  const auto found = handles_.find(handle);
  if (found == handles_.end()) {
    return;
  }
  // Only the handle that took the lock gives it up; closing another handle on the same node leaves
  // it held. This must come before the erase, which invalidates `found`.
  if (found->second->lockHolder == handle) {
    found->second->lockHolder = -1;
  }
  handles_.erase(found);
}

// For set-up helpers: a wrong path in a test throws instead of returning an errno that the code
// under test might handle.
FakeFileSystem::NodePtr FakeFileSystem::required(const std::string& path, bool followLast) {
  const Lookup at = lookUp(path, followLast);
  if (at.errnum != 0 || !at.node) {
    throw std::logic_error("fake file system: nothing at " + path);
  }
  return at.node;
}

// The tree.

void FakeFileSystem::addFolder(const std::string& path, unsigned mode) {
  std::string sofar;
  // Makes the missing folders one prefix at a time: "/a/b" tries "/a", then "/a/b". Names already
  // there keep their node and mode; `mode` goes to each folder made here.
  for (const std::string& part : components(path)) {
    sofar += "/" + part;
    const Lookup at = lookUp(sofar, false);
    if (at.errnum != 0 || !at.folder) {
      throw std::logic_error("fake file system: cannot make " + sofar);
    }
    if (!at.node) {
      at.folder->entries[at.name] = make(Node::Type::Folder, mode);
    }
  }
}

// Puts a new node at the name, replacing what was there, a link included. Handles opened earlier
// keep the old node and its content.
void FakeFileSystem::addFile(const std::string& path, std::string content, unsigned mode) {
  const Lookup at = lookUp(path, false);
  if (at.errnum != 0 || !at.folder) {
    throw std::logic_error("fake file system: no folder for " + path);
  }
  NodePtr node = make(Node::Type::File, mode);
  node->content = std::move(content);
  at.folder->entries[at.name] = node;
}

// The target is not checked, so a test can make dangling links and loops.
void FakeFileSystem::addLink(const std::string& path, std::string target) {
  const Lookup at = lookUp(path, false);
  if (at.errnum != 0 || !at.folder) {
    throw std::logic_error("fake file system: no folder for " + path);
  }
  NodePtr node = make(Node::Type::Link, 0777);
  node->content = std::move(target);
  at.folder->entries[at.name] = node;
}

void FakeFileSystem::setOwner(const std::string& path, uid_t owner) { required(path, false)->owner = owner; }

// Does nothing when the path is not there. A folder goes with all it holds.
void FakeFileSystem::erase(const std::string& path) {
  const Lookup at = lookUp(path, false);
  if (at.folder) {
    at.folder->entries.erase(at.name);
  }
}

void FakeFileSystem::move(const std::string& from, const std::string& to) {
  const Lookup source = lookUp(from, false);
  const Lookup target = lookUp(to, false);
  if (!source.node || !target.folder) {
    throw std::logic_error("fake file system: cannot move " + from + " to " + to);
  }
  const NodePtr node = source.node;
  // The same node is entered under the new name, so open handles and a held lock go with it.
  // Erasing first keeps the entry when both paths are the same.
  source.folder->entries.erase(source.name);
  target.folder->entries[target.name] = node;
}

// Looks at the name itself, so a dangling link exists.
bool FakeFileSystem::exists(const std::string& path) { return lookUp(path, false).node != nullptr; }

std::string FakeFileSystem::content(const std::string& path) {
  const Lookup at = lookUp(path, true);
  return at.node && at.node->type == Node::Type::File ? at.node->content : std::string();
}

std::vector<std::string> FakeFileSystem::namesIn(const std::string& path) {
  std::vector<std::string> found;
  for (const auto& [name, node] : required(path, true)->entries) {
    found.push_back(name);
  }
  return found;
}

std::optional<FileStatus> FakeFileSystem::entry(const std::string& path) {
  const Lookup at = lookUp(path, false);
  if (!at.node) {
    return std::nullopt;
  }
  return statusOf(*at.node);
}

void FakeFileSystem::lockElsewhere(const std::string& path) {
  // kElsewhere equals no handle number, so lock() refuses every open file and close() does not
  // release the lock.
  required(path, false)->lockHolder = kElsewhere;
}

// By path.

Expected<FileStatus> FakeFileSystem::status(const std::string& path) {
  if (const int errnum = hook("status", path)) {
    return systemError(errnum);
  }
  const Lookup at = lookUp(path, true);
  // Two ways to fail: the walk stopped with an errno, or it reached the folder and the last name
  // holds nothing, which is ENOENT here.
  if (at.errnum != 0 || !at.node) {
    return systemError(at.errnum != 0 ? at.errnum : ENOENT);
  }
  return statusOf(*at.node);
}

Expected<FileStatus> FakeFileSystem::entryStatus(const std::string& path) {
  if (const int errnum = hook("entryStatus", path)) {
    return systemError(errnum);
  }
  const Lookup at = lookUp(path, false);
  if (at.errnum != 0 || !at.node) {
    return systemError(at.errnum != 0 ? at.errnum : ENOENT);
  }
  return statusOf(*at.node);
}

// A missing path and a path that is no link both give an empty optional; only the hook makes this
// an error.
Expected<std::optional<std::string>> FakeFileSystem::linkText(const std::string& path) {
  if (const int errnum = hook("linkText", path)) {
    return systemError(errnum);
  }
  const Lookup at = lookUp(path, false);
  if (!at.node || at.node->type != Node::Type::Link) {
    return std::optional<std::string>();
  }
  return std::optional<std::string>(at.node->content);
}

Expected<FileStatus> FakeFileSystem::openForWritingStatus(const std::string& path) {
  if (const int errnum = hook("openForWritingStatus", path)) {
    return systemError(errnum);
  }
  const Lookup at = lookUp(path, true);
  if (at.errnum != 0 || !at.folder) {
    return systemError(at.errnum != 0 ? at.errnum : ENOENT);
  }
  if (!at.node) {
    // Opening for writing creates a missing file, and it stays in the tree. As the last link is
    // followed, a dangling link gets its target created. No handle is left open.
    NodePtr made = make(Node::Type::File, 0666 & ~kUmask);
    at.folder->entries[at.name] = made;
    return statusOf(*made);
  }
  if (at.node->type == Node::Type::Folder) {
    return systemError(EISDIR);
  }
  return statusOf(*at.node);
}

// Any of the three execute bits is enough, whoever owns the file. A hook failure reads as "no".
bool FakeFileSystem::mayExecute(const std::string& path) {
  if (hook("mayExecute", path) != 0) {
    return false;
  }
  const Lookup at = lookUp(path, true);
  return at.node && (at.node->mode & 0111) != 0;
}

Expected<OpenFile> FakeFileSystem::createNew(const std::string& path, unsigned mode) {
  if (const int errnum = hook("createNew", path)) {
    return systemError(errnum);
  }
  // The last link is not followed, so a link at the path, even a dangling one, gives EEXIST, as an
  // exclusive create does.
  const Lookup at = lookUp(path, false);
  if (at.errnum != 0 || !at.folder) {
    return systemError(at.errnum != 0 ? at.errnum : ENOENT);
  }
  if (at.node) {
    return systemError(EEXIST);
  }
  NodePtr made = make(Node::Type::File, mode & ~kUmask);
  at.folder->entries[at.name] = made;
  return open(made);
}

Expected<OpenFile> FakeFileSystem::openToRead(const std::string& path) {
  if (const int errnum = hook("openToRead", path)) {
    return systemError(errnum);
  }
  const Lookup at = lookUp(path, false);
  if (at.errnum != 0 || !at.node) {
    return systemError(at.errnum != 0 ? at.errnum : ENOENT);
  }
  // Only a link as the last name is refused, as with O_NOFOLLOW; links in the folders before it
  // are followed.
  if (at.node->type == Node::Type::Link) {
    return systemError(ELOOP);
  }
  return open(at.node);
}

Expected<OpenFile> FakeFileSystem::openFolder(const std::string& path) {
  if (const int errnum = hook("openFolder", path)) {
    return systemError(errnum);
  }
  const Lookup at = lookUp(path, true);
  if (at.errnum != 0 || !at.node) {
    return systemError(at.errnum != 0 ? at.errnum : ENOENT);
  }
  if (at.node->type != Node::Type::Folder) {
    return systemError(ENOTDIR);
  }
  return open(at.node);
}

MaybeError FakeFileSystem::remove(const std::string& path) {
  if (const int errnum = hook("remove", path)) {
    return systemError(errnum);
  }
  const Lookup at = lookUp(path, false);
  if (at.errnum != 0 || !at.node) {
    return systemError(at.errnum != 0 ? at.errnum : ENOENT);
  }
  // Links and plain files lose their name here; a folder has to go through removeAt().
  if (at.node->type == Node::Type::Folder) {
    return systemError(EISDIR);
  }
  at.folder->entries.erase(at.name);
  return {};
}

Expected<std::string> FakeFileSystem::makeUniqueFolder(const std::string& pattern) {
  if (const int errnum = hook("makeUniqueFolder", pattern)) {
    return systemError(errnum);
  }
  if (pattern.size() < 6 || !pattern.ends_with("XXXXXX")) {
    return systemError(EINVAL);
  }
  // The counter carries on between calls: the first folder for "/t/run-XXXXXX" is "/t/run-100000",
  // the next "/t/run-100001". A name already taken moves on to the next number, at most 100 times.
  for (int tries = 0; tries < 100; ++tries) {
    std::string path = pattern;
    const std::string unique = std::to_string(100000 + nextUnique_++);
    path.replace(path.size() - 6, 6, unique.substr(unique.size() - 6));
    const Lookup at = lookUp(path, false);
    if (at.errnum != 0 || !at.folder) {
      return systemError(at.errnum != 0 ? at.errnum : ENOENT);
    }
    if (!at.node) {
      at.folder->entries[at.name] = make(Node::Type::Folder, 0700);
      return path;
    }
  }
  return systemError(EEXIST);
}

// Through an open file.

Expected<FileStatus> FakeFileSystem::status(const OpenFile& file) {
  // Has its own call name so that a hook can tell it from status() by path.
  if (const int errnum = hook("statusOfOpen", "")) {
    return systemError(errnum);
  }
  const NodePtr node = nodeOf(file);
  if (!node) {
    return systemError(EBADF);
  }
  return statusOf(*node);
}

MaybeError FakeFileSystem::writeAll(const OpenFile& file, std::string_view data) {
  // The hook gets the data as its name, so a test can fail the write of a particular text.
  if (const int errnum = hook("writeAll", std::string(data))) {
    return systemError(errnum);
  }
  const NodePtr node = nodeOf(file);
  if (!node || node->type != Node::Type::File) {
    return systemError(EBADF);
  }
  // Handles have no position: writes go to the end, and readStart() reads from the beginning each
  // time.
  node->content.append(data);
  return {};
}

Expected<std::string> FakeFileSystem::readStart(const OpenFile& file, std::size_t limit) {
  if (const int errnum = hook("readStart", "")) {
    return systemError(errnum);
  }
  const NodePtr node = nodeOf(file);
  if (!node) {
    return systemError(EBADF);
  }
  if (node->type == Node::Type::Folder) {
    return systemError(EISDIR);
  }
  // A limit beyond the end gives the whole content.
  return node->content.substr(0, limit);
}

MaybeError FakeFileSystem::lock(const OpenFile& file) {
  if (const int errnum = hook("lock", "")) {
    return systemError(errnum);
  }
  const NodePtr node = nodeOf(file);
  if (!node) {
    return systemError(EBADF);
  }
  // -1 means free. Locking again through the same handle succeeds, while a second handle on the
  // same file is refused even within this process, as with flock.
  if (node->lockHolder != -1 && node->lockHolder != file.handle()) {
    return systemError(EWOULDBLOCK);
  }
  node->lockHolder = file.handle();
  return {};
}

MaybeError FakeFileSystem::changeOwner(const OpenFile& file, uid_t owner, gid_t group) {
  if (const int errnum = hook("changeOwner", "")) {
    return systemError(errnum);
  }
  const NodePtr node = nodeOf(file);
  if (!node) {
    return systemError(EBADF);
  }
  // Only the superuser gives a file away; the group is one of this user's.
  if (owner != static_cast<uid_t>(-1) && owner != node->owner && uid != 0) {
    return systemError(EPERM);
  }
  // An id of -1 leaves that id as it is, as with fchown.
  if (owner != static_cast<uid_t>(-1)) {
    node->owner = owner;
    // Giving an owner clears the set-user-ID and set-group-ID bits, so 06755 becomes 0755; a
    // caller that wants them has to call changeMode() afterwards.
    node->mode &= ~06000U;
  }
  if (group != static_cast<gid_t>(-1)) {
    node->group = group;
  }
  return {};
}

MaybeError FakeFileSystem::changeMode(const OpenFile& file, unsigned mode) {
  if (const int errnum = hook("changeMode", "")) {
    return systemError(errnum);
  }
  const NodePtr node = nodeOf(file);
  if (!node) {
    return systemError(EBADF);
  }
  // Keeps the permission, set-ID and sticky bits. The umask plays no part, unlike when a file is
  // created.
  node->mode = mode & 07777;
  return {};
}

// At a name in an open folder.

Expected<std::vector<std::string>> FakeFileSystem::names(const OpenFile& folder, std::size_t limit) {
  if (const int errnum = hook("names", "")) {
    return systemError(errnum);
  }
  const NodePtr node = nodeOf(folder);
  if (!node || node->type != Node::Type::Folder) {
    return systemError(ENOTDIR);
  }
  std::vector<std::string> found;
  for (const auto& [name, entry] : node->entries) {
    // Checked before adding, so a limit of 0 gives no names. Entries are sorted: a limit of 2 on
    // a, b, c gives a, b.
    if (found.size() == limit) {
      break;
    }
    found.push_back(name);
  }
  return found;
}

// A link comes back as itself, and each caller decides whether its type is acceptable.
Expected<FakeFileSystem::NodePtr> FakeFileSystem::existingAt(std::string_view call, const OpenFile& folder,
                                                             const std::string& name) {
  if (const int errnum = hook(call, name)) {
    return systemError(errnum);
  }
  const NodePtr node = nodeOf(folder);
  if (!node) {
    return systemError(EBADF);
  }
  const Lookup at = lookUpAt(node, name);
  if (at.errnum != 0 || !at.node) {
    return systemError(at.errnum != 0 ? at.errnum : ENOENT);
  }
  return at.node;
}

Expected<FileStatus> FakeFileSystem::entryStatusAt(const OpenFile& folder, const std::string& name) {
  const Expected<NodePtr> found = existingAt("entryStatusAt", folder, name);
  if (!found) {
    return found.error();
  }
  const NodePtr& entry = *found;
  return statusOf(*entry);
}

Expected<OpenFile> FakeFileSystem::openFolderAt(const OpenFile& folder, const std::string& name) {
  const Expected<NodePtr> found = existingAt("openFolderAt", folder, name);
  if (!found) {
    return found.error();
  }
  const NodePtr& entry = *found;
  if (entry->type == Node::Type::Link) {
    return systemError(ELOOP);
  }
  if (entry->type != Node::Type::Folder) {
    return systemError(ENOTDIR);
  }
  return open(entry);
}

Expected<OpenFile> FakeFileSystem::openAt(const OpenFile& folder, const std::string& name, bool write) {
  const Expected<NodePtr> found = existingAt("openAt", folder, name);
  if (!found) {
    return found.error();
  }
  const NodePtr& entry = *found;
  if (entry->type == Node::Type::Link) {
    return systemError(ELOOP);
  }
  // `write` matters only for this check; the handle does not remember it.
  if (write && entry->type == Node::Type::Folder) {
    return systemError(EISDIR);
  }
  return open(entry);
}

Expected<OpenFile> FakeFileSystem::createNewAt(const OpenFile& folder, const std::string& name,
                                               unsigned mode) {
  if (const int errnum = hook("createNewAt", name)) {
    return systemError(errnum);
  }
  const NodePtr node = nodeOf(folder);
  if (!node) {
    return systemError(EBADF);
  }
  const Lookup at = lookUpAt(node, name);
  if (at.errnum != 0) {
    return systemError(at.errnum);
  }
  if (at.node) {
    return systemError(EEXIST);
  }
  NodePtr made = make(Node::Type::File, mode & ~kUmask);
  // Goes into the node the handle names, so the file lands in the opened folder even if that has
  // since been moved or its path replaced.
  node->entries[name] = made;
  return open(made);
}

MaybeError FakeFileSystem::renameAt(const OpenFile& from, const std::string& fromName, const OpenFile& to,
                                    const std::string& toName) {
  if (const int errnum = hook("renameAt", fromName)) {
    return systemError(errnum);
  }
  const NodePtr source = nodeOf(from);
  const NodePtr target = nodeOf(to);
  if (!source || !target) {
    return systemError(EBADF);
  }
  const Lookup moved = lookUpAt(source, fromName);
  const Lookup replaced = lookUpAt(target, toName);
  if (moved.errnum != 0 || replaced.errnum != 0) {
    return systemError(moved.errnum != 0 ? moved.errnum : replaced.errnum);
  }
  if (!moved.node) {
    return systemError(ENOENT);
  }
  // Something other than a folder cannot take a folder's place.
  if (replaced.node && replaced.node->type == Node::Type::Folder && moved.node->type != Node::Type::Folder) {
    return systemError(EISDIR);
  }
  const NodePtr node = moved.node;
  // Erasing before entering keeps the entry when source and target are the same name in the same
  // folder; the other way round would lose it. `node` holds the moved entry meanwhile.
  source->entries.erase(fromName);
  target->entries[toName] = node;
  return {};
}

// `isFolder` must match what is there, as with unlinkat and AT_REMOVEDIR: a folder is removed only
// when asked for as one and empty. A link counts as no folder, whatever it leads to.
MaybeError FakeFileSystem::removeAt(const OpenFile& folder, const std::string& name, bool isFolder) {
  const Expected<NodePtr> found = existingAt("removeAt", folder, name);
  if (!found) {
    return found.error();
  }
  const NodePtr& entry = *found;
  const bool folderThere = entry->type == Node::Type::Folder;
  if (isFolder && !folderThere) {
    return systemError(ENOTDIR);
  }
  if (!isFolder && folderThere) {
    return systemError(EISDIR);
  }
  if (folderThere && !entry->entries.empty()) {
    return systemError(ENOTEMPTY);
  }
  // The handle is known to be open here, since existingAt() found the entry through it.
  nodeOf(folder)->entries.erase(name);
  return {};
}

}  // namespace virove::testing
