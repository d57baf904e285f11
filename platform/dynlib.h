#pragma once
// Loading the reader maker's dynamic libraries by file name.
#include <string>

namespace platform {

using LibHandle = void*;

// Loads a library by its file name ("QMTICCard.dll"). Looks first in the library folder
// (the directory of the executable unless SetLibraryFolder chose another), then through
// the system's search; when the exact name is found nowhere, the Linux spelling
// lib<stem>.so is tried the same way. Returns null when nothing loads.
LibHandle LoadLibraryByName(const std::string& fileName);

// Looks an export up by its exact name; null when the handle is null or lacks it.
void* FindExport(LibHandle library, const char* name);

// Releases one reference to a library.
void FreeLibraryHandle(LibHandle library);

// The folder searched first. Tests point it at a folder of stand-in libraries, which is
// then the only place searched; an empty folder restores the executable's directory.
void SetLibraryFolder(std::string folder);
std::string LibraryFolder();

// The directory of the running executable.
std::string ExecutableFolder();

// Ends the process at once with the given code: no destructors, no atexit handlers,
// no library unload routines.
[[noreturn]] void TerminateProcess(int exitCode);

}  // namespace platform
