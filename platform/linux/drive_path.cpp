/*
 * Maps DOS-style drive paths, given in GBK, to folders inside the user's data directory. Each
 * drive letter becomes a lowercase folder under DriveRoot, and that folder is created with mode
 * 0700 when it is first needed. The rest of the path is split on both slash kinds. Empty and "."
 * parts are dropped, and ".." removes the part before it but never climbs above the drive folder.
 * Only the drive folder is created; the folders and files named inside it are not.
 */
#include "platform/drive_path.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/gbk.h"

namespace platform {
namespace {

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::vector<char> buffer(4096);
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/')
    return found->pw_dir;
  return {};
}

// Creates every missing folder of an absolute path with mode 0700.
bool MakeFolders(const std::string& path) {
  // The search starts at index 1 to skip the root; "/a/b" creates "/a" and then "/a/b", where the
  // last substr with npos takes the whole path.
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string prefix = path.substr(0, slash);
    // Folders that already exist are fine; the final stat still rejects a path that ends in a
    // non-folder.
    if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
  }
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string DriveRoot() {
  std::string data;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
    data = xdg;
  } else {
    const std::string home = HomeFolder();
    if (home.empty()) return {};
    data = home + "/.local/share";
  }
  while (data.size() > 1 && data.back() == '/') data.pop_back();
  return data + "/readerdemo/drives";
}

std::string MapDrivePath(std::string_view gbkPath) {
  // Converted first: a GBK character may have "\" as its second byte, UTF-8 never hides
  // an ASCII byte inside a character.
  const std::string path = FromGbk(gbkPath);
  // At least "X:" is needed; "C:" alone maps to the drive folder itself.
  if (path.size() < 2 || path[1] != ':') return {};
  const char letter = path[0];
  const bool upper = letter >= 'A' && letter <= 'Z';
  if (!upper && !(letter >= 'a' && letter <= 'z')) return {};

  std::vector<std::string> parts;
  size_t begin = 2;
  // `<=` lets the text after the last separator count as a part; "C:\a\..\..\b" leaves only "b".
  while (begin <= path.size()) {
    size_t end = path.find_first_of("\\/", begin);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(begin, end - begin);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    begin = end + 1;
  }

  const std::string root = DriveRoot();
  if (root.empty()) return {};
  // "C:" and "c:" share one folder.
  std::string folder = root + "/" + static_cast<char>(upper ? letter - 'A' + 'a' : letter);
  if (!MakeFolders(folder)) return {};
  for (const std::string& part : parts) folder += "/" + part;
  return folder;
}

}  // namespace platform
