// Whole-file reading and atomic writing for the core and the command-line tool. A write goes to a
// temporary file beside the target, is flushed to disk, then renamed over the target, so a crash or
// a full disk never leaves half a file where the old one was.
#pragma once

#include <string>
#include <string_view>

namespace varnel {

// Reads a whole file; throws std::runtime_error with a user-facing message on failure.
std::string readWholeFile(const std::string& path);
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
