// Driver for fuzz targets in builds without libFuzzer: feeds each named file (or every file of a
// named folder) to the target, then a fixed number of deterministic mutations of each, so an
// ordinary test run still throws hostile bytes at every reader.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {
std::vector<std::uint8_t> readAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void run(const std::vector<std::uint8_t>& v) { LLVMFuzzerTestOneInput(v.data(), v.size()); }

void mutateAndRun(std::vector<std::uint8_t> v, std::mt19937& rng, int rounds) {
  for (int r = 0; r < rounds; ++r) {
    auto w = v;
    const int edits = 1 + static_cast<int>(rng() % 8);
    for (int k = 0; k < edits && !w.empty(); ++k) {
      const std::size_t at = rng() % w.size();
      switch (rng() % 4) {
        case 0: w[at] = static_cast<std::uint8_t>(rng()); break;
        case 1: w.erase(w.begin() + static_cast<long>(at)); break;
        case 2: w.insert(w.begin() + static_cast<long>(at), static_cast<std::uint8_t>(rng())); break;
        case 3: w.resize(at); break;
      }
    }
    run(w);
  }
}
}  // namespace

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; ++i) {
    std::filesystem::path p(argv[i]);
    if (std::filesystem::is_directory(p)) {
      for (auto& e : std::filesystem::recursive_directory_iterator(p))
        if (e.is_regular_file()) files.push_back(e.path());
    } else if (std::filesystem::exists(p)) {
      files.push_back(p);
    }
  }
  std::mt19937 rng(12345);
  std::vector<std::uint8_t> empty;
  run(empty);
  for (int r = 0; r < 200; ++r) {  // pure noise
    std::vector<std::uint8_t> v(rng() % 512);
    for (auto& b : v) b = static_cast<std::uint8_t>(rng());
    run(v);
  }
  for (const auto& f : files) {
    auto v = readAll(f);
    run(v);
    mutateAndRun(v, rng, 300);
  }
  std::printf("replayed %zu seed file(s)\n", files.size());
  return 0;
}
