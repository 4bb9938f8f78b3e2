/*
 * Reads files whole and writes them atomically. readWholeFile reads a file into a string and is
 * also the fallback for FileBytes, which maps regular files of at least 1 MiB read-only and reads
 * anything else. AtomicFileWriter sends its bytes to a temporary file beside the target. It keeps
 * the first write error and reports it only at commit(), which flushes, syncs, closes and then
 * renames the temporary over the target. A writer destroyed before commit() removes its temporary,
 * and writeFileAtomic is the one-call form of the same steps.
 */
#include "model/fileio.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>

#if __has_include(<unistd.h>)
#include <unistd.h>
#define VARNEL_HAVE_FSYNC 1
#endif
#if __has_include(<sys/mman.h>)
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#define VARNEL_HAVE_MMAP 1
#endif

namespace varnel {

namespace fs = std::filesystem;

std::string readWholeFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) throw std::runtime_error("Cannot open " + path + ": " + std::strerror(errno));
  std::string data;
  std::error_code ec;
  // The size is only a hint. On an error, or for a size of zero, nothing is read here and the loop
  // below reads the whole stream.
  const auto size = fs::file_size(path, ec);
  if (!ec && size > 0) {
    // One allocation and one read for an ordinary file; the loop below takes anything that grew.
    data.resize(static_cast<std::size_t>(size));
    // Shrinks to what fread actually returned, so a file that shrank since the size was taken
    // leaves no trailing zero bytes.
    data.resize(std::fread(data.data(), 1, data.size(), f));
  }
  char buf[1 << 16];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
  // Both end of file and an error end the loop, so ferror tells them apart, and it must be asked
  // before fclose releases the stream.
  const bool bad = std::ferror(f);
  std::fclose(f);
  if (bad) throw std::runtime_error("Cannot read " + path);
  return data;
}

FileBytes::FileBytes(const std::string& path) {
#ifdef VARNEL_HAVE_MMAP
  // Small files are simply read; mapping pays off for large ones.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    struct stat st {};
    // Only regular files of at least 1 << 20 = 1,048,576 bytes are mapped. Pipes, devices, empty
    // and small files, and a failed fstat or mmap all fall through to readWholeFile.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= (1 << 20)) {
      void* m = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
      if (m != MAP_FAILED) {
        map_ = m;
        mapLen_ = static_cast<std::size_t>(st.st_size);
        view_ = std::string_view(static_cast<const char*>(m), mapLen_);
        ::madvise(m, mapLen_, MADV_SEQUENTIAL);
        ::close(fd);
        // A mapping stays valid after its descriptor is closed, so the descriptor is not kept.
        return;
      }
    }
    ::close(fd);
  }
#endif
  copy_ = readWholeFile(path);
  // view_ points into copy_. Copying is deleted, which also leaves the class without a move, so
  // copy_'s buffer never moves under the view.
  view_ = copy_;
}

FileBytes::~FileBytes() {
#ifdef VARNEL_HAVE_MMAP
  // map_ is set only when mmap succeeded, so an object holding a read copy has nothing to unmap.
  if (map_) ::munmap(map_, mapLen_);
#endif
}

// The temporary lives in the target's directory, so the final rename stays on one filesystem. For
// example "/jobs/a.json" writes to "/jobs/.a.json.tmp" followed by a random number.
AtomicFileWriter::AtomicFileWriter(const std::string& path) : path_(path) {
  const fs::path target(path);
  std::random_device rd;
  std::string name = ".";
  name += target.filename().string();
  name += ".tmp";
  name += std::to_string(rd());
  tmp_ = (target.parent_path() / name).string();
  file_ = std::fopen(tmp_.c_str(), "wb");
  if (!file_) throw std::runtime_error("Cannot write " + path + ": " + std::strerror(errno));
}

AtomicFileWriter::~AtomicFileWriter() {
  // file_ is still set only when commit() never ran, because commit clears it whatever its
  // outcome. The unfinished temporary is then closed and deleted.
  if (file_) {
    std::fclose(static_cast<std::FILE*>(file_));
    std::error_code ec;
    fs::remove(tmp_, ec);
  }
}

void AtomicFileWriter::write(std::string_view bytes) {
  // After the first failure every later write is ignored, and err_ keeps that first errno for
  // commit's message.
  if (failed_ || bytes.empty()) return;
  if (std::fwrite(bytes.data(), 1, bytes.size(), static_cast<std::FILE*>(file_)) != bytes.size()) {
    failed_ = true;
    err_ = errno;
  }
}

void AtomicFileWriter::commit() {
  auto* f = static_cast<std::FILE*>(file_);
  bool ok = !failed_;
  int err = err_;
  // The order is flush, fsync, close, rename, so the target is never replaced by a file whose
  // bytes are not yet on disk. Each step after a failure is skipped, except fclose.
  if (ok && std::fflush(f) != 0) ok = false, err = errno;
#ifdef VARNEL_HAVE_FSYNC
  if (ok && ::fsync(::fileno(f)) != 0) ok = false, err = errno;
#endif
  // fclose always runs to release the stream. Its error counts only if nothing failed before it.
  if (std::fclose(f) != 0 && ok) ok = false, err = errno;
  // Cleared before any throw, so the destructor neither closes the stream again nor deletes a
  // temporary that was already renamed.
  file_ = nullptr;
  std::error_code ec;
  if (!ok) {
    fs::remove(tmp_, ec);
    throw std::runtime_error("Cannot write " + path_ + ": " + std::strerror(err));
  }
  // On a failed rename the temporary is removed and the existing target stays as it was.
  fs::rename(tmp_, path_, ec);
  if (ec) {
    fs::remove(tmp_, ec);
    throw std::runtime_error("Cannot write " + path_ + ": " + ec.message());
  }
}

void writeFileAtomic(const std::string& path, std::string_view bytes) {
  AtomicFileWriter w(path);
  w.write(bytes);
  w.commit();
}

}  // namespace varnel
