// Whole-file reading and atomic writing for the core and the command-line tool. A write goes to a
// temporary file beside the target, is flushed to disk, then renamed over the target, so a crash or
// a full disk never leaves half a file where the old one was.
#pragma once

#include <string>
#include <string_view>

namespace varnel {

// Reads a whole file; throws std::runtime_error with a user-facing message on failure.
std::string readWholeFile(const std::string& path);
// A whole file's bytes, mapped read-only where the system allows it (no copy, no fresh memory to
// fault in for a large project), else read into memory.
class FileBytes {
 public:
  explicit FileBytes(const std::string& path);  // throws std::runtime_error with a user-facing message
  ~FileBytes();
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  std::string_view view() const { return view_; }

 private:
  std::string copy_;
  void* map_ = nullptr;
  std::size_t mapLen_ = 0;
  std::string_view view_;
};

// A file written in pieces and put in place only on commit(): until then the pieces go to a
// temporary file beside the target, which is removed if the writer is destroyed without commit.
class AtomicFileWriter {
 public:
  explicit AtomicFileWriter(const std::string& path);
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
  void write(std::string_view bytes);
  // Flushes to disk and renames over the target; throws std::runtime_error on failure.
  void commit();

 private:
  std::string path_, tmp_;
  void* file_ = nullptr;
  bool failed_ = false;
  int err_ = 0;
};

// Writes a whole file atomically; throws std::runtime_error with a user-facing message on failure
// and leaves any existing file untouched.
void writeFileAtomic(const std::string& path, std::string_view bytes);

}  // namespace varnel
