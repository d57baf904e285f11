/*
 * Loads shared libraries by Windows-style file names. The library folder is the one set through
 * SetLibraryFolder, or else the executable's own folder. Each name is tried there first as given
 * and then in the lib<stem>.so spelling. Only when no folder has been set does each attempt fall
 * back to the dynamic linker's search by the bare name.
 */
#include "platform/dynlib.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

namespace platform {
namespace {

std::string& FolderOverride() {
  static std::string folder;
  return folder;
}

void* TryLoad(const std::string& folder, const std::string& name) {
  if (void* h = dlopen((folder + "/" + name).c_str(), RTLD_NOW | RTLD_LOCAL)) return h;
  // A chosen folder is the only place searched.
  if (!FolderOverride().empty()) return nullptr;
  // A name without a slash goes through the dynamic linker's own search.
  return dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
}

// "reader.dll" becomes "libreader.so"; a name with no dot just gets the prefix and ".so".
std::string LinuxSpelling(const std::string& fileName) {
  std::string stem = fileName;
  auto dot = stem.rfind('.');
  if (dot != std::string::npos) stem.resize(dot);
  return "lib" + stem + ".so";
}

}  // namespace

std::string ExecutableFolder() {
  char path[PATH_MAX];
  // readlink writes no terminating NUL, so the string is built from the returned length; a failed
  // read gives ".".
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  std::string s(path, static_cast<size_t>(n));
  auto slash = s.rfind('/');
  return slash == std::string::npos ? "." : s.substr(0, slash);
}

void SetLibraryFolder(std::string folder) { FolderOverride() = std::move(folder); }

std::string LibraryFolder() { return FolderOverride().empty() ? ExecutableFolder() : FolderOverride(); }

LibHandle LoadLibraryByName(const std::string& fileName) {
  const std::string folder = LibraryFolder();
  if (void* h = TryLoad(folder, fileName)) return h;
  return TryLoad(folder, LinuxSpelling(fileName));
}

void* FindExport(LibHandle library, const char* name) {
  if (library == nullptr) return nullptr;
  return dlsym(library, name);
}

void FreeLibraryHandle(LibHandle library) {
  if (library != nullptr) dlclose(library);
}

// _exit ends the process at once, without atexit handlers or static destructors.
void TerminateProcess(int exitCode) { _exit(exitCode); }

}  // namespace platform
