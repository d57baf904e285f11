// Each double module notes its own unloading, so a test of the real program can tell in
// which order the libraries were released (a library the program never frees is not
// unloaded before the process ends, and an immediate process end runs no unload code).
#include <cstdio>
#include <cstdlib>

#ifndef READERDOUBLE_MODULE
#error "READERDOUBLE_MODULE names the library file"
#endif

__attribute__((destructor)) static void NoteUnload() {
  const char* path = std::getenv("READERDOUBLE_LOG");
  if (path == nullptr || *path == '\0') return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "unload %s\n", READERDOUBLE_MODULE);
    std::fclose(f);
  }
}
