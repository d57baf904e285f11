#pragma once
// The file --record writes, made so that an earlier recording is never lost: a temporary file
// is created in the folder of the file it will replace before the reader is opened (which
// also proves that the folder can be written), and it takes the file's place only when the
// session has something to record. A FILE that is a symbolic link keeps its link: the file
// the link leads to is the one replaced.

#include <cstdio>
#include <string>

namespace readerlink {

class RecordFile {
 public:
  RecordFile() = default;
  ~RecordFile();  // discards the temporary file unless Commit succeeded
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // Creates the temporary file beside the file `path` names (after its symbolic links). Its
  // mode is that of the file it replaces, or for a new file 0666 less the umask. False, with
  // the system's reason in `*error`, when it cannot be made.
  bool Create(const std::string& path, std::string* error);

  // Where the rules are written; null before Create.
  std::FILE* Stream() const { return stream_; }

  // Closes the temporary file and renames it into place. False, with the reason in `*error`,
  // when writing or renaming failed; the temporary file is then removed.
  bool Commit(std::string* error);

  // Removes the temporary file; the file it would have replaced stays as it was.
  void Discard();

 private:
  std::string destination_;  // the file replaced: `path` after its symbolic links
  std::string temporary_;
  std::FILE* stream_ = nullptr;
};

}  // namespace readerlink
