// Whole-file reading and atomic writing for the core and the command-line tool. A write goes to a
// temporary file beside the target, is flushed to disk, then renamed over the target, so a crash or
// a full disk never leaves half a file where the old one was.
#pragma once

#include <string>
#include <string_view>

namespace varnel {

// Reads a whole file; throws std::runtime_error with a user-facing message on failure.
std::string readWholeFile(const std::string& path);
// Writes a whole file atomically; throws std::runtime_error with a user-facing message on failure
// and leaves any existing file untouched.
void writeFileAtomic(const std::string& path, std::string_view bytes);

}  // namespace varnel
