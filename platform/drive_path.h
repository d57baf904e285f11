#pragma once
// Drive-letter paths ("D:\photo.bmp") on a system without drive letters. The reader
// libraries and the tool name their photo files by drive letter; each letter is a folder
// of its own under a per-user root, so the library that writes a file and the tool that
// reads it meet at the same place:
//
//   $XDG_DATA_HOME/readerdemo/drives/<letter>/   (XDG_DATA_HOME when set and absolute)
//   $HOME/.local/share/readerdemo/drives/<letter>/   (otherwise)
//
// The root is looked up on every call, so tests point it elsewhere by setting
// XDG_DATA_HOME; that reaches every copy of this code in the process (the tool and the
// simulated libraries alike). Folders are created with mode 0700: the files kept there
// (identity photos) are personal data.
#include <string>
#include <string_view>

namespace platform {

// The folder that holds the drive folders, without a trailing slash.
std::string DriveRoot();

// Maps a drive-letter path in GBK ("D:\photo.bmp", "d:\张三.bmp") to a file-system path in
// UTF-8. The letter is case-insensitive. Both "\" and "/" separate components; "." is
// dropped and ".." never climbs above the drive folder, so a file name taken from a card
// cannot point outside it. The drive folder is created when missing. Returns an empty
// string for a path without a drive letter or when the drive folder cannot be created.
std::string MapDrivePath(std::string_view gbkPath);

}  // namespace platform
