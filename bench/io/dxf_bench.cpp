// Parsing speed of the DXF reader on a synthetic survey drawing of mixed entities (points with
// their three labels, contour polylines with heights, lot boundaries with arcs, lines, hatches
// and block placements). Reports bytes per second; the target is 40 MB/s or more.
#include <benchmark/benchmark.h>

#include <string>

#include "io/dxf/decode.h"
#include "io/dxf/reader.h"

namespace {

// Writes DXF as alternating group-code and value lines. Marks lie 1000 to a row, 2.5 m apart. Each
// mark has a point and two texts. Every 4th adds an 8-vertex LWPOLYLINE, every 8th a line, every
// 16th an arc, every 64th a TREE insert and every 128th a 5 m square hatch.
std::string makeDrawing(int marks) {
  std::string s;
  // Reserves about 700 bytes per mark, to keep reallocation out of building the text.
  s.reserve(static_cast<std::size_t>(marks) * 700);
  s += "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n0\nENDSEC\n";
  s += "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n2\nTREE\n10\n0\n20\n0\n0\nCIRCLE\n8\n0\n10\n0\n20\n0\n40\n1.5\n0\nENDBLK\n0\nENDSEC\n";
  s += "0\nSECTION\n2\nENTITIES\n";
  // std::to_string prints six decimals, e.g. 300002.500000.
  auto num = [](double v) { return std::to_string(v); };
  for (int i = 0; i < marks; ++i) {
    const double e = 300000 + (i % 1000) * 2.5, n = 6250000 + (i / 1000) * 2.5, z = 40 + (i % 97) * 0.01;
    s += "0\nPOINT\n8\nPOINTS\n10\n" + num(e) + "\n20\n" + num(n) + "\n30\n" + num(z) + "\n";
    s += "0\nTEXT\n8\nPT-TEXT\n10\n" + num(e + 0.15) + "\n20\n" + num(n + 0.15) + "\n40\n0.2\n1\n" + std::to_string(i + 1) + "\n";
    s += "0\nTEXT\n8\nPT-CODE\n10\n" + num(e + 0.15) + "\n20\n" + num(n - 0.15) + "\n40\n0.2\n1\nKERB\n";
    if (i % 4 == 0) {
      s += "0\nLWPOLYLINE\n8\nCONTOURS\n38\n" + num(z) + "\n70\n0\n";
      for (int k = 0; k < 8; ++k) s += "10\n" + num(e + k) + "\n20\n" + num(n + (k % 3) * 0.5) + "\n";
    }
    if (i % 8 == 0) s += "0\nLINE\n8\nFENCE\n10\n" + num(e) + "\n20\n" + num(n) + "\n11\n" + num(e + 3) + "\n21\n" + num(n + 1) + "\n";
    if (i % 16 == 0) s += "0\nARC\n8\nLOTS\n10\n" + num(e) + "\n20\n" + num(n) + "\n40\n12\n50\n10\n51\n80\n";
    if (i % 64 == 0) s += "0\nINSERT\n8\nTREES\n2\nTREE\n10\n" + num(e) + "\n20\n" + num(n) + "\n";
    if (i % 128 == 0)
      s += "0\nHATCH\n8\nGRASS\n2\nSOLID\n70\n1\n91\n1\n92\n2\n72\n0\n73\n1\n93\n4\n10\n" + num(e) + "\n20\n" + num(n) +
           "\n10\n" + num(e + 5) + "\n20\n" + num(n) + "\n10\n" + num(e + 5) + "\n20\n" + num(n + 5) + "\n10\n" + num(e) +
           "\n20\n" + num(n + 5) + "\n97\n0\n98\n0\n";
  }
  s += "0\nENDSEC\n0\nEOF\n";
  return s;
}

void BM_ParseDxf(benchmark::State& state) {
  const std::string text = makeDrawing(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto d = varnel::dxf::parseDXF(text);
    benchmark::DoNotOptimize(d.points.data());
  }
  // Throughput is iterations × the drawing's byte size.
  state.SetBytesProcessed(static_cast<long long>(state.iterations()) * static_cast<long long>(text.size()));
}
BENCHMARK(BM_ParseDxf)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_DecodeAndParseDxf(benchmark::State& state) {
  const std::string text = makeDrawing(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // Goes through readDxfBytes instead of parseDXF, so at the same size the gap from BM_ParseDxf
    // is what that entry point adds.
    auto d = varnel::dxf::readDxfBytes(text);
    benchmark::DoNotOptimize(d.points.data());
  }
  state.SetBytesProcessed(static_cast<long long>(state.iterations()) * static_cast<long long>(text.size()));
}
BENCHMARK(BM_DecodeAndParseDxf)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
