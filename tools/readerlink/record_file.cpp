/*
 * Implements RecordFile's write-then-rename. Create follows symbolic links to the real
 * destination, makes a mkstemp file named "." + name + ".XXXXXX" in that same folder, and gives it
 * the mode of the file it replaces. The session writes through Stream. Commit flushes, fsyncs,
 * closes and renames the temporary file over the destination. Discard, which the destructor also
 * calls, closes and unlinks a temporary file that was never committed.
 */
#include "tools/readerlink/record_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace readerlink {
namespace {

namespace fs = std::filesystem;

// The file a path leads to after its symbolic links (at most 40, as the kernel allows); the
// last of them may lead to a file that does not exist yet.
std::string FollowLinks(const std::string& path) {
  fs::path at = path;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    // is_symlink is also false for a path that does not exist, which ends the walk there. A
    // relative target is resolved against the link's folder, so "/a/rec -> ../b/rec" gives
    // "/a/../b/rec".
    if (!fs::is_symlink(at, ec)) break;
    const fs::path target = fs::read_symlink(at, ec);
    if (ec) break;
    at = target.is_absolute() ? target : at.parent_path() / target;
  }
  return at.string();
}

std::string SystemReason(int err) { return std::strerror(err); }

mode_t NewFileMode() {
  // The umask can only be read by setting it, so it is set to 0 and then restored. A mask of 022
  // gives 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

RecordFile::~RecordFile() { Discard(); }

bool RecordFile::Create(const std::string& path, std::string* error) {
  destination_ = FollowLinks(path);
  const fs::path folder = fs::path(destination_).parent_path();
  // Example: "out/rules.txt" gives "out/.rules.txt.XXXXXX", and a bare "rules.txt" gives
  // "./.rules.txt.XXXXXX". Being in the same folder keeps the later rename within one directory.
  temporary_ = (folder.empty() ? fs::path(".") : folder).string() + "/." +
               fs::path(destination_).filename().string() + ".XXXXXX";
  std::vector<char> name(temporary_.begin(), temporary_.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) {
    *error = SystemReason(errno);
    temporary_.clear();
    return false;
  }
  // mkstemp replaced the XXXXXX in the buffer, so the real name is kept for Commit's rename and
  // Discard's unlink.
  temporary_ = name.data();
  struct stat existing {};
  // An existing destination passes on all its permission bits (07777). Otherwise the file gets
  // 0666 less the umask in place of mkstemp's own mode.
  const mode_t mode = ::stat(destination_.c_str(), &existing) == 0 ? (existing.st_mode & 07777)
                                                                    : NewFileMode();
  stream_ = ::fchmod(fd, mode) == 0 ? ::fdopen(fd, "w") : nullptr;
  if (stream_ == nullptr) {
    *error = SystemReason(errno);
    ::close(fd);
    // A failed fchmod or fdopen leaves the descriptor open, so it is closed above. stream_ is null
    // here, so Discard only unlinks.
    Discard();
    return false;
  }
  return true;
}

bool RecordFile::Commit(std::string* error) {
  if (stream_ == nullptr) {
    *error = "no record file was made";
    return false;
  }
  const bool written = std::fflush(stream_) == 0 && ::fsync(::fileno(stream_)) == 0;
  // errno is saved right after fflush and fsync, because fclose may overwrite it. If those
  // succeeded but close failed, close's errno is used instead, and a failed rename uses the
  // rename's errno.
  int err = errno;
  const bool closed = std::fclose(stream_) == 0;
  if (written && !closed) err = errno;
  // stream_ is cleared before the rename, so the Discard on failure does not close the stream a
  // second time.
  stream_ = nullptr;
  if (written && closed && ::rename(temporary_.c_str(), destination_.c_str()) == 0) {
    temporary_.clear();
    return true;
  }
  if (written && closed) err = errno;
  *error = SystemReason(err);
  Discard();
  return false;
}

void RecordFile::Discard() {
  if (stream_ != nullptr) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    temporary_.clear();
  }
}

}  // namespace readerlink
