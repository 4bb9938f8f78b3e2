/*
 * Tests reading and writing the JSON network file. One test reads a network with optional heights,
 * numeric ids and each observation shape, then writes it and reads it back. The other feeds
 * malformed inputs and requires no network plus an exact error naming where the fault is.
 */
#include <gtest/gtest.h>

#include "survey/net_file.h"

namespace varnel::survey {
namespace {

// The id 7 is a JSON number and must come back as the string "7"; the second fixed station has no
// "h" so its height stays empty.
TEST(NetFile, ReadsAndWritesBack) {
  const char* text = R"({"fixed":[{"id":"A","n":1000,"e":2000,"h":50.5},{"id":7,"n":1,"e":2}],
    "approx":[{"id":"C","n":1300,"e":2100}],
    "observations":[{"kind":"distance","from":"A","to":"C","value":316.2,"sd":0.003},
                    {"kind":"angle","at":"A","from":7,"to":"C","value":45.5},
                    {"kind":"vector","from":"A","to":"C","dn":300,"de":100,"du":-2}]})";
  const auto r = readNetFile(text);
  ASSERT_TRUE(r.net) << r.error;
  EXPECT_EQ(r.net->fixed[1].id, "7");
  EXPECT_EQ(r.net->fixed[0].p.h.value(), 50.5);
  EXPECT_FALSE(r.net->fixed[1].p.h.has());
  EXPECT_EQ(r.net->observations[1].at, "A");
  EXPECT_EQ(r.net->observations[0].sd.value(), 0.003);
  EXPECT_EQ(r.net->observations[2].du, -2);
  // The round trip compares written text, so writing must be stable: read → write → read → write
  // gives the same string.
  const auto again = readNetFile(writeNetFile(*r.net));
  ASSERT_TRUE(again.net) << again.error;
  EXPECT_EQ(writeNetFile(*again.net), writeNetFile(*r.net));
}

// Items are counted from 1 in messages ("observation 1", "fixed 1"). NaN and 1e999 fail at the
// JSON layer, a quoted "0" fails as not a finite number, and the deep array hits the nesting limit
// before any member is looked at.
TEST(NetFile, RefusalsNameThePlace) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"fixed":[],"approx":[],"observations":[{"kind":"distance","from":"A","to":"B","value":1}]})",
       "observation 1: unknown station \"A\""},
      {R"({"fixed":[{"id":"A","n":0,"e":0}],"approx":[{"id":"B","n":0,"e":1}],"observations":[{"kind":"distance","from":"A","to":"B","value":NaN}]})",
       "the network file is not valid JSON"},
      {R"({"fixed":[{"id":"A","n":0,"e":0,"n":1}],"observations":[]})", "fixed 1: \"n\" is given twice"},
      {R"({"fixed":[{"id":"A","n":"0","e":0}],"observations":[]})", "fixed 1 n is not a finite number"},
      {R"({"fixed":[{"id":"A","n":1e999,"e":0}],"observations":[]})", "the network file is not valid JSON"},
      {R"({"fixed":[{"id":"A","n":0,"e":0}],"approx":[{"id":"A","n":0,"e":0}],"observations":[]})",
       "station \"A\" is listed twice"},
      {R"({"fixed":[{"id":"A","n":0,"e":0}],"approx":[{"id":"B","n":0,"e":1}],"observations":[{"kind":"slant","from":"A","to":"B","value":1}]})",
       "observation 1: unknown kind \"slant\""},
      {R"({"fixed":[{"id":"A","n":0,"e":0}],"approx":[{"id":"B","n":0,"e":1}],"observations":[{"kind":"distance","from":"A","to":"B","value":1,"sd":0}]})",
       "observation 1: sd must be above 0"},
      {R"({"fixed":[{"id":"A","n":0,"e":0}],"approx":[{"id":"B","n":0,"e":1}],"observations":[{"kind":"distance","from":"A","to":"A","value":1}]})",
       "observation 1: names the same station twice"},
      {R"({"fixed":[{"id":"A","n":0,"e":0}],"approx":[{"id":"B","n":0,"e":1}],"observations":[{"kind":"vector","from":"A","to":"B","value":1}]})",
       "observation 1: a vector needs \"dn\", \"de\" and \"du\""},
      {R"({"fixed":[{"id":"A","n":0,"e":0}],"approx":[{"id":"B","n":0,"e":1}],"observations":[{"kind":"distance","from":"A","to":"B","value":1,"sigma":2}]})",
       "observation 1: unknown member \"sigma\""},
      {R"({"fixed":[]})", "the network file has no \"observations\" list"},
      {R"([[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]])", "the network file nests too deeply"},
  };
  // Each refusal yields no network and exactly the expected message.
  for (const auto& [text, message] : cases) {
    const auto r = readNetFile(text);
    EXPECT_FALSE(r.net) << text;
    EXPECT_EQ(r.error, message) << text;
  }
}

}  // namespace
}  // namespace varnel::survey
