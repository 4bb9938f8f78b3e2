/*
 * Tests the settings, profile and settings-bundle code against MemoryStore, an in-memory key-value
 * store whose failing flag makes its reads and writes fail. parseSettings and normalizeSettings
 * check each field on its own: a valid value is kept, some numbers are clamped or rounded, and
 * anything else takes the field default. saveSettings, loadSettings and updateSettings move whole
 * records through the store. Profile parsing reads only top-level string values and keeps images
 * only as embedded data URIs, and the profile then seeds blank plan metadata. The bundle tests
 * export selected store keys as one text and apply it to another store, which reports the keys
 * written, refused or skipped.
 */
#include "store/settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "store/kv_store.h"

namespace varnel {
namespace {

TEST(Settings, StoredValuesOutOfRangeTakeTheirDefaultsFieldByField) {
  // Three fields are out of range in three ways: a count above its upper bound, a unit outside the
  // allowed names and a negative height.
  const AppSettings s = parseSettings(R"({"distanceDecimals":9,"areaUnit":"furlongs","textHeight":-1})");
  AppSettings expected;
  // 9 is clamped down to the upper bound 6 rather than reset, so this is the only field that
  // differs from a default-built record; the bad unit and height fall back independently.
  expected.distanceDecimals = 6;
  EXPECT_EQ(s, expected);
  EXPECT_EQ(s.areaUnit, "auto");
  EXPECT_EQ(s.textHeight, 2.5);
  // Fractional counts are rounded: 0.6 becomes 1 here, while 0.4 becomes 0 in the table below.
  EXPECT_EQ(parseSettings(R"({"bearingDecimals":0.6})").bearingDecimals, 1);
}

// Each row parses a one-field record, so every other field stays at its default and the check
// looks only at the field under test.
TEST(Settings, EachFieldRefusesWrongTypesAndOutOfBoundsValues) {
  struct Case {
    const char* json;
    // A plain function pointer, which each captureless lambda below converts to.
    bool (*check)(const AppSettings&);
  };
  // Rows show the rules: a value of the wrong JSON type takes the default (a string or boolean
  // where a number belongs, an array or null where text belongs, 0 where a boolean belongs); names
  // match case-sensitively; defaultCrs is trimmed and a blank one is replaced; distanceDecimals is
  // rounded and clamped into 0 to 6, so 2.5 gives 3, -3 gives 0 and 1e300 gives 6.
  const Case cases[] = {
      {R"({"textHeight":0})", [](const AppSettings& s) { return s.textHeight == 2.5; }},
      {R"({"textHeight":"3"})", [](const AppSettings& s) { return s.textHeight == 2.5; }},
      {R"({"textHeight":0.001})", [](const AppSettings& s) { return s.textHeight == 0.001; }},
      {R"({"gridStep":0})", [](const AppSettings& s) { return s.gridStep == 0; }},
      {R"({"gridStep":-0.5})", [](const AppSettings& s) { return s.gridStep == 0; }},
      {R"({"gridStep":2.5})", [](const AppSettings& s) { return s.gridStep == 2.5; }},
      {R"({"polarStep":15})", [](const AppSettings& s) { return s.polarStep == 15; }},
      {R"({"polarStep":true})", [](const AppSettings& s) { return s.polarStep == 0; }},
      {R"({"pickFilter":"points"})", [](const AppSettings& s) { return s.pickFilter == "points"; }},
      {R"({"pickFilter":"Points"})", [](const AppSettings& s) { return s.pickFilter == "all"; }},
      {R"({"defaultSymbol":"x"})", [](const AppSettings& s) { return s.defaultSymbol == "x"; }},
      {R"({"defaultSymbol":["x"]})", [](const AppSettings& s) { return s.defaultSymbol == "dot"; }},
      {R"({"defaultSymbolSize":-2})", [](const AppSettings& s) { return s.defaultSymbolSize == 1; }},
      {R"({"defaultLineStyle":"phantom"})", [](const AppSettings& s) { return s.defaultLineStyle == "phantom"; }},
      {R"({"defaultLineStyle":null})", [](const AppSettings& s) { return s.defaultLineStyle == "continuous"; }},
      {R"({"defaultLineWeight":0})", [](const AppSettings& s) { return s.defaultLineWeight == 1; }},
      {R"({"distanceDecimals":-3})", [](const AppSettings& s) { return s.distanceDecimals == 0; }},
      {R"({"distanceDecimals":2.5})", [](const AppSettings& s) { return s.distanceDecimals == 3; }},
      {R"({"distanceDecimals":1e300})", [](const AppSettings& s) { return s.distanceDecimals == 6; }},
      {R"({"distanceDecimals":"2"})", [](const AppSettings& s) { return s.distanceDecimals == 3; }},
      {R"({"areaUnit":"acre"})", [](const AppSettings& s) { return s.areaUnit == "acre"; }},
      {R"({"angleFormat":"decimal"})", [](const AppSettings& s) { return s.angleFormat == "decimal"; }},
      {R"({"angleFormat":"grad"})", [](const AppSettings& s) { return s.angleFormat == "dms"; }},
      {R"({"bearingDecimals":0.4})", [](const AppSettings& s) { return s.bearingDecimals == 0; }},
      {R"({"bearingDecimals":7})", [](const AppSettings& s) { return s.bearingDecimals == 1; }},
      {R"({"showPointLabels":false})", [](const AppSettings& s) { return !s.showPointLabels; }},
      {R"({"showPointLabels":0})", [](const AppSettings& s) { return s.showPointLabels; }},
      {R"({"defaultCrs":"  EPSG:28355 "})", [](const AppSettings& s) { return s.defaultCrs == "EPSG:28355"; }},
      {R"({"defaultCrs":"   "})", [](const AppSettings& s) { return s.defaultCrs == "EPSG:7856"; }},
      {R"({"defaultCrs":7855})", [](const AppSettings& s) { return s.defaultCrs == "EPSG:7856"; }},
      {R"({"backgroundTheme":"dark","planBackground":"white"})",
       [](const AppSettings& s) { return s.backgroundTheme == "dark" && s.planBackground == "white"; }},
      {R"({"planBackground":"black"})", [](const AppSettings& s) { return s.planBackground == "cream"; }},
      {R"({"pointSize":0.3,"labelSize":6})", [](const AppSettings& s) { return s.pointSize == 0.3 && s.labelSize == 6; }},
      {R"({"labelSize":-11})", [](const AppSettings& s) { return s.labelSize == 11; }},
      {R"({"autosave":false})", [](const AppSettings& s) { return !s.autosave; }},
      {R"({"autosave":"false"})", [](const AppSettings& s) { return s.autosave; }},
  };
  // The JSON text goes into the failure message so a failing row can be told apart.
  for (const auto& c : cases) EXPECT_TRUE(c.check(parseSettings(c.json))) << c.json;
}

// Anything that is not a complete JSON object yields a default-built record rather than a partial
// one, including a number too large for a double, a truncated object, a bare string or null.
TEST(Settings, UnreadableTextGivesTheDefaults) {
  const char* texts[] = {"", "not json", "[1,2]", "\"text\"", "{\"textHeight\":1e999}", "{\"textHeight\":2,",
                         "null"};
  for (const char* t : texts) EXPECT_EQ(parseSettings(t), AppSettings{}) << t;
  // One hundred thousand unclosed brackets: deep nesting must still end in the defaults.
  EXPECT_EQ(parseSettings(std::string(100000, '[')), AppSettings{});
}

// normalizeSettings applies the same field rules to a record already in memory, whose values never
// passed through JSON.
TEST(Settings, NonFiniteNumbersInARecordAreNeverKept) {
  AppSettings s;
  // Infinity, NaN and negative infinity are each reset to the field default and the empty
  // defaultCrs is refilled, so only the clamped count differs from expected.
  s.textHeight = std::numeric_limits<double>::infinity();
  s.gridStep = std::nan("");
  s.pointSize = -std::numeric_limits<double>::infinity();
  s.distanceDecimals = 40;  // clamped, not reset
  s.defaultCrs = "";
  AppSettings expected;
  expected.distanceDecimals = 6;
  EXPECT_EQ(normalizeSettings(s), expected);
}

// A record with many non-default fields must come back unchanged from saveSettings followed by
// loadSettings.
TEST(Settings, WrittenRecordReadsBackAndAFailingStoreLosesNothingInMemory) {
  AppSettings s;
  s.textHeight = 1.8;
  s.gridStep = 0.5;
  s.pickFilter = "strings";
  s.distanceDecimals = 4;
  s.areaUnit = "ha";
  s.angleFormat = "decimal";
  s.bearingDecimals = 1;
  s.showPointLabels = false;
  s.defaultCrs = "EPSG:28356";
  s.backgroundTheme = "dark";
  s.planBackground = "white";
  s.labelSize = 9;
  s.autosave = false;
  MemoryStore store;
  saveSettings(store, s);
  EXPECT_EQ(loadSettings(store), s);

  // With failing set, the save reports nothing, and the following load falls back to the defaults
  // instead of the record written.
  MemoryStore failing;
  failing.failing = true;
  saveSettings(failing, s);  // silently ignored
  EXPECT_EQ(loadSettings(failing), AppSettings{});
}

TEST(Settings, UpdateKeepsFieldsTheProgramDidNotTouch) {
  // An imported record the program has not applied yet must survive a later one-field change.
  MemoryStore store;
  store.set(SETTINGS_KEY, R"({"distanceDecimals":1,"defaultCrs":"EPSG:7855"})");
  // updateSettings reads the stored text, applies the change to that record and writes the whole
  // record back, so the stored distanceDecimals and defaultCrs come through although the lambda
  // only sets the theme.
  const AppSettings after = updateSettings(store, [](AppSettings& s) { s.backgroundTheme = "dark"; });
  EXPECT_EQ(after.backgroundTheme, "dark");
  EXPECT_EQ(loadSettings(store).distanceDecimals, 1);
  EXPECT_EQ(loadSettings(store).defaultCrs, "EPSG:7855");
}

TEST(Profile, ImagesMustBeEmbeddedAndTextsMustBeTexts) {
  // The record mixes a numeric regNo, a remote logo address, an embedded signature and a null
  // email.
  const Profile p = parseProfile(
      R"({"surveyorName":"J. Citizen","regNo":42,"firmName":"Acme","logo":"https://evil.example/x.png",)"
      R"("signature":"data:image/png;base64,AAAA","email":null})");
  EXPECT_EQ(p.surveyorName, "J. Citizen");
  // regNo arrived as the number 42, not a string, so it is dropped rather than converted.
  EXPECT_EQ(p.regNo, "");
  EXPECT_EQ(p.firmName, "Acme");
  // Only data: URIs are kept for images: the remote address becomes empty, while the signature,
  // already a data URI, is kept.
  EXPECT_EQ(p.logo, "");
  EXPECT_EQ(p.signature, "data:image/png;base64,AAAA");
  // A null value counts as no text and leaves the field empty.
  EXPECT_EQ(p.email, "");

  Profile q;
  // The logo here is a local file reference; saveProfile must drop it before writing, which the
  // search of the stored text for part of the path checks.
  q.logo = "file:///etc/passwd";
  q.signature = "data:image/png;base64,BBBB";
  MemoryStore store;
  ASSERT_TRUE(saveProfile(store, q));
  EXPECT_EQ(store.values.at(std::string(PROFILE_KEY)).find("passwd"), std::string::npos);
  EXPECT_EQ(loadProfile(store).signature, q.signature);
  // Malformed JSON gives an empty profile.
  EXPECT_EQ(parseProfile("{not json"), Profile{});
}

// Only string values directly under the top-level object are read, and the first occurrence of a
// key decides that field.
TEST(Profile, ReadsTopLevelTextsOnlyTheFirstOfEach) {
  struct Case {
    const char* json;
    const char *name, *firm;
  } cases[] = {
      {R"({"surveyorName":"A","surveyorName":"B"})", "A", ""},
      {R"({"surveyorName":{"surveyorName":"inner"},"firmName":"F"})", "", "F"},
      {R"({"surveyorName":["x"],"surveyorName":"late"})", "", ""},
      {R"({"abn":12,"firmName":"F","surveyorName":"esc\u00e9\"q"})", "esc\u00e9\"q", "F"},
      {R"({"abn":1e999,"firmName":"F"})", "", ""},
      {R"({"surveyorName":"A"} trailing)", "", ""},
      {R"(  {"surveyorName":"A"}  )", "A", ""},
      {R"(["surveyorName","A"])", "", ""},
  };
  for (const auto& c : cases) {
    const Profile p = parseProfile(c.json);
    EXPECT_EQ(p.surveyorName, c.name) << c.json;
    EXPECT_EQ(p.firmName, c.firm) << c.json;
  }
  // The length 23 takes in the NUL byte and the {} after the object, so they count as trailing
  // content and the whole text is rejected.
  EXPECT_EQ(parseProfile(std::string_view("{\"surveyorName\":\"A\"}\0{}", 23)), Profile{});
}

// With a failing store every profile call reports failure or gives the empty value.
TEST(Profile, FailingStoreReportsFalseAndLoadsEmpty) {
  MemoryStore store;
  store.failing = true;
  Profile p;
  p.surveyorName = "A";
  EXPECT_FALSE(saveProfile(store, p));
  EXPECT_EQ(loadProfile(store), Profile{});
  EXPECT_FALSE(profileSetupDone(store));
  EXPECT_FALSE(markProfileSetupDone(store));
}

// A profile counts as configured when the surveyor name or the firm name has any non-whitespace
// text.
TEST(Profile, ConfiguredAndSetupMarker) {
  struct Case {
    const char *name, *firm;
    bool configured;
  } cases[] = {{"", "", false}, {"  ", "\t", false}, {"Jo", "", true}, {"", "Firm", true}};
  for (const auto& c : cases) {
    Profile p;
    p.surveyorName = c.name;
    p.firmName = c.firm;
    EXPECT_EQ(isProfileConfigured(p), c.configured) << c.name << "|" << c.firm;
  }
  MemoryStore store;
  EXPECT_FALSE(profileSetupDone(store));
  // A hand-written "true" under the setup key is not what profileSetupDone looks for, so the
  // marker has to be written by markProfileSetupDone.
  store.set(PROFILE_SETUP_KEY, "true");
  EXPECT_FALSE(profileSetupDone(store));
  EXPECT_TRUE(markProfileSetupDone(store));
  EXPECT_TRUE(profileSetupDone(store));
}

// applyProfileToPlanMeta fills only plan fields that are blank or whitespace, takes the profile's
// texts trimmed, and reports through the pointer whether anything changed.
TEST(Profile, SeedsOnlyBlankPlanFieldsAndReturnsTheSameJobOtherwise) {
  Profile p;
  p.surveyorName = " Jane Surveyor ";
  p.regNo = "SU001234";
  bool changed = true;

  // With no plan metadata a new one is built from the profile, and the surveyor name loses its
  // surrounding spaces.
  auto filled = applyProfileToPlanMeta(std::nullopt, p, &changed);
  ASSERT_TRUE(filled);
  EXPECT_TRUE(changed);
  EXPECT_EQ(filled->surveyor.view(), "Jane Surveyor");
  EXPECT_EQ(filled->surveyorId.view(), "SU001234");

  PlanMeta named;
  named.surveyor = Str("Bob");
  // A whitespace-only id counts as blank and is filled, while the set surveyor and planNumber are
  // left alone.
  named.surveyorId = Str("  ");
  named.planNumber = Str("DP1");
  auto partly = applyProfileToPlanMeta(named, p, &changed);
  EXPECT_TRUE(changed);
  EXPECT_EQ(partly->surveyor.view(), "Bob");
  EXPECT_EQ(partly->surveyorId.view(), "SU001234");
  EXPECT_EQ(partly->planNumber.view(), "DP1");

  named.surveyorId = Str("SU9");
  // Once both fields hold text nothing is filled and changed is set back to false.
  applyProfileToPlanMeta(named, p, &changed);
  EXPECT_FALSE(changed);
  // An empty profile gives nothing to fill, so no plan metadata is created.
  EXPECT_FALSE(applyProfileToPlanMeta(std::nullopt, Profile{}, &changed));
  EXPECT_FALSE(changed);

  Project proj;
  proj.planMeta = named;
  const Job job = makeJob(proj);
  // applyProfileToJob hands back the very same Job pointer when the plan needs nothing, and a new
  // job only when it seeds a field.
  EXPECT_EQ(applyProfileToJob(job, p).get(), job.get());
  const Job bare = makeJob(Project{});
  const Job seeded = applyProfileToJob(bare, p);
  EXPECT_NE(seeded.get(), bare.get());
  EXPECT_EQ(seeded->planMeta->surveyor.view(), "Jane Surveyor");
}

// ---- bundle ----

void fillAll(MemoryStore& s) {
  // Stores a value under every bundle key and under two keys that are not configuration, autosave
  // and recentFiles, so the export can be checked for leaving them out.
  s.set("varnel.surveyProfiles", R"([{"id":"topo","codes":["TREE","FENCE"]}])");
  s.set("varnel.symbolLibrary", R"({"symbols":[{"id":"custom:a","src":"data:image/svg+xml,<svg/>"}]})");
  s.set("varnel.fontLibrary", R"({"fonts":[]})");
  s.set("varnel.keybindings.v1", R"({"i-line":"L"})");
  s.set("varnel.settings", R"({"distanceDecimals":2})");
  s.set("varnel.display", R"({"blinkSelection":false})");
  s.set("varnel.osnaps", R"({"end":true,"mid":false})");
  s.set("varnel.autosave", R"({"job":"secret"})");
  s.set("varnel.recentFiles", R"([{"path":"/x"}])");
}

TEST(Bundle, RoundTripsEveryKeyAndLeavesOutWhatIsNotConfiguration) {
  MemoryStore from;
  fillAll(from);
  // The second argument is the export timestamp written into the header.
  const std::string text = serializeSettings(from, std::string("2026-12-14T03:00:00.000Z"));
  // The header fields come in this order, each on its own line with two-space indentation.
  EXPECT_NE(text.find("\n  \"format\": \"varnel-settings\",\n  \"version\": 1,\n  \"exported\": "
                      "\"2026-12-14T03:00:00.000Z\""),
            std::string::npos)
      << text;
  // Neither the autosave job text nor the recent file list is exported.
  EXPECT_EQ(text.find("secret"), std::string::npos);
  EXPECT_EQ(text.find("recentFiles"), std::string::npos);

  // Each key is exported alone and imported into an empty store, which must then hold exactly that
  // one key with the same text as the source.
  for (const auto& k : BUNDLE_KEYS) {
    MemoryStore to;
    // The third argument limits the export to the listed keys.
    const auto one = serializeSettings(from, std::nullopt, std::vector<std::string>{std::string(k.key)});
    const BundleImport r = applySettingsBundle(one, to);
    ASSERT_EQ(r.status, BundleStatus::ok) << k.key;
    ASSERT_EQ(r.written, std::vector<std::string>{std::string(k.key)});
    EXPECT_EQ(to.values.size(), 1u);
    EXPECT_EQ(to.values.at(std::string(k.key)), *from.get(k.key)) << k.key;
  }
}

TEST(Bundle, OffersOnlyPresentKeysAndCarriesRawTextUnchanged) {
  MemoryStore s;
  // An empty store has no keys to offer.
  EXPECT_TRUE(presentSettingsKeys(s).empty());
  s.set("varnel.osnaps", R"({"end":true})");
  // An empty value counts as absent, while text that is not valid JSON still counts as present.
  s.set("varnel.fontLibrary", "");
  s.set("varnel.settings", "not { json");
  // The result follows a fixed key order, not the order the values were set in: osnaps was set
  // first but comes last.
  EXPECT_EQ(presentSettingsKeys(s), (std::vector<std::string>{"varnel.settings", "varnel.osnaps"}));
  MemoryStore to;
  const auto r = applySettingsBundle(serializeSettings(s), to);
  EXPECT_EQ(r.written, (std::vector<std::string>{"varnel.settings", "varnel.osnaps"}));
  // A value that is not JSON travels as raw text and is written back byte for byte.
  EXPECT_EQ(to.values.at("varnel.settings"), "not { json");
}

TEST(Bundle, HostileOrForeignFilesWriteNothing) {
  struct Case {
    std::string text;
    BundleStatus status;
  };
  // notJson covers text that does not parse: empty, truncated, 5000 levels of nesting, or a number
  // too large for a double. notBundle covers valid JSON that is not an object whose format is the
  // bundle's name string and whose settings is an object.
  const Case cases[] = {
      {"", BundleStatus::notJson},
      {"{\"format\":\"varnel-settings\",", BundleStatus::notJson},
      {std::string(5000, '[') + std::string(5000, ']'), BundleStatus::notJson},
      {R"({"format":"varnel-settings","settings":{"varnel.settings":1e999}})", BundleStatus::notJson},
      {"[]", BundleStatus::notBundle},
      {R"({"format":"other","settings":{"varnel.settings":{}}})", BundleStatus::notBundle},
      {R"({"format":"varnel-settings","settings":[["varnel.settings",{}]]})", BundleStatus::notBundle},
      {R"({"format":"varnel-settings"})", BundleStatus::notBundle},
      {R"({"format":["varnel-settings"],"settings":{}})", BundleStatus::notBundle},
  };
  for (const auto& c : cases) {
    MemoryStore to;
    const auto r = applySettingsBundle(c.text, to);
    EXPECT_EQ(r.status, c.status) << c.text.substr(0, 80);
    // Whatever the failure, the target store is untouched and the result still carries a message
    // to show.
    EXPECT_TRUE(to.values.empty());
    EXPECT_FALSE(r.message().empty());
  }
}

TEST(Bundle, WritesOnlyListedKeysAndReportsRefusals) {
  MemoryStore to(40);  // values above 40 bytes are refused
  // The file mixes keys outside the bundle list, including a path-like key, an object written with
  // extra spaces, a raw string and a value too long for this store.
  const auto r = applySettingsBundle(
      R"({"format":"varnel-settings","version":1,"settings":{
        "varnel.autosave":{"job":1},"varnel.recentFiles":[],"../../etc/passwd":"x",
        "varnel.osnaps":{"end" : true},
        "varnel.keybindings.v1":"raw text",
        "varnel.fontLibrary":{"fonts":["a very long value that the store will not take"]}}})",
      to);
  EXPECT_EQ(r.status, BundleStatus::ok);
  // written is not in file order, since keybindings comes before osnaps, whereas skipped below
  // keeps the file's order.
  EXPECT_EQ(r.written, (std::vector<std::string>{"varnel.keybindings.v1", "varnel.osnaps"}));
  // The font library is on the list, but its value is longer than 40 bytes, so the store refuses
  // it and it is reported apart from the skipped keys.
  EXPECT_EQ(r.refused, std::vector<std::string>{"varnel.fontLibrary"});
  EXPECT_EQ(r.skipped, (std::vector<std::string>{"varnel.autosave", "varnel.recentFiles", "../../etc/passwd"}));
  EXPECT_EQ(to.values.size(), 2u);
  // Object values are written re-serialised without the spaces, and string values are written as
  // their raw text.
  EXPECT_EQ(to.values.at("varnel.osnaps"), R"({"end":true})");
  EXPECT_EQ(to.values.at("varnel.keybindings.v1"), "raw text");

  MemoryStore empty;
  // A file whose only key is unknown still writes nothing.
  EXPECT_TRUE(applySettingsBundle(R"({"format":"varnel-settings","settings":{"x":1}})", empty).written.empty());
}

TEST(Bundle, Messages) {
  // The section count chooses between singular and plural.
  EXPECT_EQ(exportedMessage(1, "a.vnconfig"), "Exported 1 settings section to a.vnconfig");
  EXPECT_EQ(exportedMessage(3, "b.vnconfig"), "Exported 3 settings sections to b.vnconfig");
  // Each imported key is shown by its readable label on its own bullet line.
  EXPECT_EQ(importedQuestion({"varnel.settings", "varnel.osnaps"}),
            "Imported settings:\n\u2022 General settings\n\u2022 Object-snap settings\n\n"
            "Reload now to apply them? (Your current job is auto-saved and will be restored.)");
}

}  // namespace
}  // namespace varnel
