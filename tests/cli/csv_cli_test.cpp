/*
 * Tests point files in CSV or plain text through "info" and "convert". It covers automatic
 * column-order detection and its warnings, the --csv-format override and its accepted spellings,
 * and conversion from a file to a job and back. It also checks that heights on a layer marked
 * heightOff are left out of export, and that files with no points are refused without writing. Its
 * own runCli feeds empty stdin and captures both output streams; each fixture test works in a
 * fresh temporary folder named after it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "cli/cli.h"
#include "model/fileio.h"
#include "model/project_file.h"

namespace varnel::cli {
namespace {

struct Run {
  int status;
  std::string out, err;
};

Run runCli(std::vector<std::string> args) {
  std::istringstream in;
  std::ostringstream out, err;
  Streams io{in, out, err};
  int s = run(args, io);
  return {s, out.str(), err.str()};
}

class CsvCli : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("varnel-csv-cli-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string path(const char* name) const { return (dir_ / name).string(); }
  std::filesystem::path dir_;
};

TEST_F(CsvCli, InfoReadsPointFilesWithTheAutomaticOrderOrTheOneGiven) {
  // No header row, so PENZD order is assumed and 6250000 lands in the easting column, which raises
  // the wrong-way-round warning while leaving the values unchanged.
  writeFileAtomic(path("pts.txt"), "1 6250000 334000 12.5 PEG\n2 6250001 334001\n");
  auto a = runCli({"info", path("pts.txt")});
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(a.out,
            "{\"format\":\"csv\",\"name\":\"pts\",\"schemaVersion\":59,\"migrated\":0,\"points\":2,\"lines\":0,"
            "\"layers\":1,\"annotations\":0,\"hatches\":0,\"blocks\":0,\"blockRefs\":0,\"layouts\":0,\"images\":0,"
            "\"csvFormat\":\"PENZD\",\"crs\":\"EPSG:7856\",\"status\":\"Imported 2 point(s) from pts.txt.\","
            "\"warnings\":[\"No header row detected \xE2\x80\x94 assuming PENZD column order "
            "(point, EASTING, northing, height, code)\",\"Every coordinate looks the wrong way round for PENZD: the "
            "column read as EASTING holds values of 5,000,000+ (which is a northing) and the one read as NORTHING "
            "does not. Nothing has been changed \xE2\x80\x94 check the column order before using these coordinates.\"]}\n");
  // Giving PNEZD reads the same rows as northing then easting, and the output has no warnings key
  // at all.
  auto b = runCli({"info", "--csv-format", "PNEZD", path("pts.txt")});
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_NE(b.out.find("\"points\":2,"), std::string::npos);
  EXPECT_NE(b.out.find("\"csvFormat\":\"PNEZD\","), std::string::npos) << b.out;
  EXPECT_EQ(b.out.find("warnings"), std::string::npos) << b.out;
  // The --flag=value form and lowercase letters are both accepted.
  EXPECT_EQ(runCli({"info", "--csv-format=nez", path("pts.txt")}).status, 0);
  // PNZ is not an accepted order, so this is wrong usage (2), as is a flag without its value.
  EXPECT_EQ(runCli({"info", "--csv-format", "PNZ", path("pts.txt")}).status, 2);
  EXPECT_EQ(runCli({"info", "--csv-format"}).status, 2);
  EXPECT_EQ(runCli({"info", "--frobnicate", path("pts.txt")}).status, 2);
}

TEST_F(CsvCli, ConvertCsvToJobAndBack) {
  // The header names the columns; the quoted code is read without its quotes, and the last row has
  // no readable coordinates, so it is skipped.
  writeFileAtomic(path("in.csv"),
                  "Point,Northing,Easting,Height,Code\n"
                  "1,6250000,334000,12.5,PEG\n"
                  "STN 2,6250001.2345,334001.5,,\"FENCE\"\n"
                  "x,y\n");
  auto c = runCli({"convert", path("in.csv"), path("job.vnproj")});
  ASSERT_EQ(c.status, 0) << c.err;
  // The skipped row is reported on stderr while the conversion still succeeds.
  EXPECT_EQ(c.err, "Note on in.csv:\n\n\xE2\x80\xA2 Skipped 1 row without a readable northing and easting: line 4.\n");
  const auto job = deserializeProject(readWholeFile(path("job.vnproj"))).project;
  ASSERT_EQ(job.points.size(), 2u);
  EXPECT_EQ(job.points[1].pt, "STN 2");
  // The job keeps the full value; only export rounds it, to 6250001.235.
  EXPECT_EQ(job.points[1].n, 6250001.2345);
  // Points that name no layer are left so; the program's commit puts them on the current layer.
  EXPECT_FALSE(job.points[0].layer.has());
  EXPECT_EQ(job.layers.size(), 1u);
  EXPECT_EQ(job.crs, "EPSG:7856");
  ASSERT_EQ(job.audit.size(), 1u);
  EXPECT_EQ(job.audit[0].action, "import:csv:in.csv");

  // Default export order is point, easting, northing, elevation, description with three decimals;
  // a name with a space is quoted, a missing height stays empty, and no newline follows the last
  // row.
  ASSERT_EQ(runCli({"convert", path("job.vnproj"), path("out.csv")}).status, 0);
  EXPECT_EQ(readWholeFile(path("out.csv")),
            "Point,Easting,Northing,Elevation,Description\n"
            "1,334000.000,6250000.000,12.500,PEG\n"
            "\"STN 2\",334001.500,6250001.235,,FENCE");
  // PNE writes only those three columns, in that order.
  ASSERT_EQ(runCli({"convert", "--csv-format", "PNE", path("job.vnproj"), path("pne.csv")}).status, 0);
  EXPECT_EQ(readWholeFile(path("pne.csv")), "Point,Northing,Easting\n1,6250000.000,334000.000\n\"STN 2\",6250001.235,334001.500");
}

TEST_F(CsvCli, HeightsSwitchedOffByTheLayerAreNotExported) {
  // The layer has heightOff set, so the point's z of 4 is left out of the exported row.
  writeFileAtomic(path("j.vnproj"),
                  R"({"schemaVersion":59,"name":"J","created":"","modified":"","points":[{"pt":"1","n":2,"e":3,"z":4,"layer":"L"}],)"
                  R"("strings":[],"layers":[{"name":"L","hex":"#000000","visible":true,"heightOff":true}]})");
  ASSERT_EQ(runCli({"convert", path("j.vnproj"), path("o.csv")}).status, 0);
  EXPECT_EQ(readWholeFile(path("o.csv")), "Point,Easting,Northing,Elevation,Description\n1,3.000,2.000,,");
}

TEST_F(CsvCli, FilesWithoutPointsAreRefusedAndNothingIsWritten) {
  // A comment line only, so no points are read and the existing target keeps its contents.
  writeFileAtomic(path("empty.csv"), "# nothing here\n");
  writeFileAtomic(path("keep.vnproj"), "precious");
  auto r = runCli({"convert", path("empty.csv"), path("keep.vnproj")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("varnel-cli: no points read from "), std::string::npos) << r.err;
  EXPECT_EQ(readWholeFile(path("keep.vnproj")), "precious");

  // A valid job with no points: exporting it to CSV is refused and no file is created.
  writeFileAtomic(path("none.vnproj"), R"({"schemaVersion":59,"name":"N","created":"","modified":"","points":[],"strings":[],"layers":[]})");
  auto e = runCli({"convert", path("none.vnproj"), path("none.csv")});
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(e.err, "varnel-cli: No points to export.\n");
  EXPECT_FALSE(std::filesystem::exists(path("none.csv")));
}

}  // namespace
}  // namespace varnel::cli
