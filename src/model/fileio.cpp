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

namespace varnel {

namespace fs = std::filesystem;

std::string readWholeFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) throw std::runtime_error("Cannot open " + path + ": " + std::strerror(errno));
  std::string data;
  // Size the text once: growing a large file's text by doubling copies it several times.
  if (std::fseek(f, 0, SEEK_END) == 0) {
    const long size = std::ftell(f);
    if (size > 0) data.reserve(static_cast<std::size_t>(size));
    std::rewind(f);
  }
  char buf[1 << 16];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
  const bool bad = std::ferror(f);
  std::fclose(f);
  if (bad) throw std::runtime_error("Cannot read " + path);
  return data;
}

void writeFileAtomic(const std::string& path, std::string_view bytes) {
  const fs::path target(path);
  std::random_device rd;
  const fs::path tmp = target.parent_path() / ("." + target.filename().string() + ".tmp" + std::to_string(rd()));
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) throw std::runtime_error("Cannot write " + path + ": " + std::strerror(errno));
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = std::fflush(f) == 0 && ok;
#ifdef VARNEL_HAVE_FSYNC
  ok = ::fsync(::fileno(f)) == 0 && ok;
#endif
  const int err = errno;
  ok = std::fclose(f) == 0 && ok;
  std::error_code ec;
  if (!ok) {
    fs::remove(tmp, ec);
    throw std::runtime_error("Cannot write " + path + ": " + std::strerror(err));
  }
  fs::rename(tmp, target, ec);
  if (ec) {
    fs::remove(tmp, ec);
    throw std::runtime_error("Cannot write " + path + ": " + ec.message());
  }
}

}  // namespace varnel
