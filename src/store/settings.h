// The per-machine application settings and the surveyor's profile, both kept in the settings store
// as one JSON text per key ("varnel.settings", "varnel.profile", with "varnel.profile.setup" holding
// "1" once the first-run profile dialog has been seen).
//
// Reading never fails: a missing, unreadable or mistyped stored value gives the defaults, field by
// field (`normalizeSettings`), so nothing of the wrong type reaches the program. Numbers must be
// finite; ranged fields are coerced into range; enumerated fields keep only their listed texts.
// Profile images are embedded "data:" URIs only: anything else (a web address, a file path) is
// dropped on load and on save, so a profile can never make the program fetch something.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/rules.h"
#include "model/types.h"
#include "store/kv_store.h"

namespace varnel {

inline constexpr std::string_view SETTINGS_KEY = "varnel.settings";
inline constexpr std::string_view PROFILE_KEY = "varnel.profile";
inline constexpr std::string_view PROFILE_SETUP_KEY = "varnel.profile.setup";

struct AppSettings {
  double textHeight = 2.5;           // > 0, ground metres
  double gridStep = 0;               // >= 0, metres; 0 off
  double polarStep = 0;              // >= 0, degrees; 0 off
  std::string pickFilter = "all";    // all, points, strings
  std::string defaultSymbol = "dot"; // dot, circle, square, triangle, cross, x
  double defaultSymbolSize = 1;      // > 0
  std::string defaultLineStyle = "continuous";  // continuous, dashed, dotted, hidden, center, phantom
  double defaultLineWeight = 1;      // > 0, px
  int distanceDecimals = 3;          // 0..6
  std::string areaUnit = "auto";     // auto, sqm, ha, acre
  std::string angleFormat = "dms";   // dms, decimal
  int bearingDecimals = 0;           // 0..1
  bool showPointLabels = true;
  std::string defaultCrs = DEFAULT_CRS;  // trimmed, non-empty
  std::string backgroundTheme = "cream";  // white, cream, dark
  std::string planBackground = "cream";   // white, cream, dark
  double pointSize = 1;              // > 0
  double labelSize = 11;             // > 0, px
  bool autosave = true;
  friend bool operator==(const AppSettings&, const AppSettings&) = default;
};

// The texts each enumerated field accepts, in the order the settings window offers them.
inline constexpr std::array<std::string_view, 3> PICK_FILTERS{"all", "points", "strings"};
inline constexpr std::array<std::string_view, 6> SYMBOLS{"dot", "circle", "square", "triangle", "cross", "x"};
inline constexpr std::array<std::string_view, 6> LINE_STYLES{"continuous", "dashed", "dotted",
                                                             "hidden",     "center", "phantom"};
inline constexpr std::array<std::string_view, 4> AREA_UNITS{"auto", "sqm", "ha", "acre"};
inline constexpr std::array<std::string_view, 2> ANGLE_FORMATS{"dms", "decimal"};
inline constexpr std::array<std::string_view, 3> THEMES{"white", "cream", "dark"};

// A record whose fields may hold anything (values typed into the window, a hand-built record) made
// valid field by field: a non-finite or out-of-range number, an unlisted text or a blank CRS takes
// its default; integer fields are rounded (half up) and clamped.
AppSettings normalizeSettings(AppSettings s);
// The stored text read field by field and normalised; defaults for text that is not a JSON object.
AppSettings parseSettings(std::string_view text);
// Every field as one compact JSON object.
std::string settingsToJson(const AppSettings& s);
AppSettings loadSettings(KeyValueStore& store);
// A failing store is ignored: the program goes on with the record in memory.
void saveSettings(KeyValueStore& store, const AppSettings& s);

// Reads the stored record, changes it with `edit`, normalises and writes it back, and returns it.
// Used for every change the program makes, so a field it did not touch keeps what the store holds
// (an imported bundle not yet applied is never overwritten by an older copy held in memory).
template <class Edit>
AppSettings updateSettings(KeyValueStore& store, Edit edit) {
  AppSettings s = loadSettings(store);
  edit(s);
  s = normalizeSettings(std::move(s));
  saveSettings(store, s);
  return s;
}

struct Profile {
  std::string surveyorName, regNo, firmName, abn, address, phone, email, website;
  std::string logo, signature;  // "data:" URIs or empty
  friend bool operator==(const Profile&, const Profile&) = default;
};

// The profile from its stored text: text fields only as texts, images only as "data:" URIs; an
// empty profile for anything unreadable.
Profile parseProfile(std::string_view text);
std::string profileToJson(const Profile& p);
Profile loadProfile(KeyValueStore& store);
// False when the store refused the write.
bool saveProfile(KeyValueStore& store, const Profile& p);
// True when the surveyor name or the firm name, trimmed, is not empty.
bool isProfileConfigured(const Profile& p);
bool profileSetupDone(KeyValueStore& store);
bool markProfileSetupDone(KeyValueStore& store);

// Fills the plan information's `surveyor` from `surveyorName` and `surveyorId` from `regNo`, each only
// where the plan's value is blank after trimming and the profile's is not; nothing else is touched.
// Returns the plan information unchanged (and `changed` false) when there is nothing to fill.
std::optional<PlanMeta> applyProfileToPlanMeta(const std::optional<PlanMeta>& meta, const Profile& p,
                                               bool* changed = nullptr);
// The same on a job: the very same job back when nothing was filled.
Job applyProfileToJob(const Job& job, const Profile& p);

// ---- The configuration bundle (".vnconfig") ----

struct BundleKey {
  std::string_view key, label;
};
// The only keys a bundle may carry, in bundle order, with the labels shown to the user.
inline constexpr std::array<BundleKey, 7> BUNDLE_KEYS{{
    {"varnel.surveyProfiles", "Feature-code lists (survey-type profiles)"},
    {"varnel.symbolLibrary", "Custom point symbols"},
    {"varnel.fontLibrary", "Imported fonts"},
    {"varnel.keybindings.v1", "Keyboard shortcuts"},
    {"varnel.settings", "General settings"},
    {"varnel.display", "Display settings"},
    {"varnel.osnaps", "Object-snap settings"},
}};
inline constexpr std::string_view BUNDLE_FORMAT = "varnel-settings";
// No bundle of the seven keys, each within the settings store's limit, comes near this size: a
// larger file is refused before it is read.
inline constexpr std::size_t BUNDLE_FILE_LIMIT = 64u << 20;
// The label of a bundle key; empty for a key that is not one.
std::string_view bundleKeyLabel(std::string_view key);

// The bundle keys whose stored value exists and is not empty, in bundle order.
std::vector<std::string> presentSettingsKeys(KeyValueStore& store);

struct SettingsBundle {
  std::optional<std::string> exported;  // ISO 8601
  // Key and the value's JSON text, in bundle order; a stored value that is not JSON is carried as
  // a JSON string of its raw text.
  std::vector<std::pair<std::string, std::string>> settings;
};
// The present keys, restricted to `keys` when given (unknown keys in it are ignored).
SettingsBundle buildSettingsBundle(KeyValueStore& store, std::optional<std::string> exported = std::nullopt,
                                   const std::optional<std::vector<std::string>>& keys = std::nullopt);
// The bundle as JSON text indented by 2 spaces.
std::string serializeBundle(const SettingsBundle& b);
std::string serializeSettings(KeyValueStore& store, std::optional<std::string> exported = std::nullopt,
                              const std::optional<std::vector<std::string>>& keys = std::nullopt);

enum class BundleStatus { ok, notJson, notBundle };
inline constexpr std::string_view BUNDLE_NOT_JSON = "That isn't a valid settings file (couldn't read the JSON).";
inline constexpr std::string_view BUNDLE_NOT_VARNEL = "That isn't a Varnel settings file.";
inline constexpr std::string_view BUNDLE_NOTHING = "That settings file had nothing to import.";

struct BundleImport {
  BundleStatus status = BundleStatus::ok;
  std::vector<std::string> written;  // bundle keys written, in bundle order
  std::vector<std::string> skipped;  // keys the file holds that a bundle may not carry (never written)
  std::vector<std::string> refused;  // bundle keys the store refused
  // The refusal text for a file that is not a bundle; empty otherwise.
  std::string_view message() const;
};
// Writes every listed key present in the bundle: a text value unchanged, anything else as its
// compact JSON text. Nothing at all is written for text that is not a bundle.
BundleImport applySettingsBundle(std::string_view text, KeyValueStore& store);

// "Exported 3 settings sections to X.vnconfig" and the other fixed texts of the transfer.
std::string exportedMessage(std::size_t count, std::string_view fileName);
// "Imported settings:\n• label\n...\n\nReload now to apply them? ..."
std::string importedQuestion(const std::vector<std::string>& writtenKeys);

}  // namespace varnel
