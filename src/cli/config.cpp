// varnel-cli config show|export|import [--store DIR]: the per-machine settings, profile and the
// configuration bundle, on the same settings store the desktop program uses (or on DIR).
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>

#include "cli/cli.h"
#include "model/fileio.h"
#include "model/json_text.h"
#include "model/rules.h"
#include "store/kv_store.h"
#include "store/settings.h"

namespace varnel::cli {

namespace {

// Writes the strings as a JSON array, each escaped by appendJsonString and with no spaces: a list
// of a and b becomes ["a","b"], and an empty list becomes [].
void appendList(std::string& s, const std::vector<std::string>& list) {
  s += '[';
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i) s += ',';
    appendJsonString(s, list[i]);
  }
  s += ']';
}

// Splits a --keys value on commas and trims spaces at both ends of each piece, dropping empty
// pieces: " a, b,,c " gives a, b and c, and an empty text gives no keys. Only spaces are trimmed,
// not tabs.
std::vector<std::string> splitKeys(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    std::string k = text.substr(start, comma - start);
    while (!k.empty() && k.front() == ' ') k.erase(k.begin());
    while (!k.empty() && k.back() == ' ') k.pop_back();
    if (!k.empty()) out.push_back(std::move(k));
    start = comma + 1;
  }
  return out;
}

// The profile as JSON with its images shortened to their size: a console is no place for them.
std::string profileSummary(const Profile& p) {
  // The profile is rebuilt with its two image fields empty, so profileToJson writes none of the
  // image data.
  std::string o = profileToJson(Profile{p.surveyorName, p.regNo, p.firmName, p.abn, p.address, p.phone, p.email,
                                        p.website, {}, {}});
  // Drops the last character, expected to be the object's closing brace, so the two byte counts
  // can be added as members; the brace is written back after them.
  o.pop_back();
  o += ",\"logoBytes\":" + std::to_string(p.logo.size());
  o += ",\"signatureBytes\":" + std::to_string(p.signature.size()) + "}";
  return o;
}

}  // namespace

int cmdConfig(const std::vector<std::string>& argv, Streams& io) {
  std::optional<std::string> storeDir, keysText, time;
  std::vector<std::string> args;
  // Options may sit anywhere among the words. Each of --store, --keys and --time takes the next
  // word as its value, whatever it looks like. A missing value, or any other word starting with
  // "--", is a usage error, and a repeated option overwrites the earlier one.
  for (std::size_t i = 0; i < argv.size(); ++i) {
    const std::string& a = argv[i];
    auto value = [&](std::optional<std::string>& out) {
      if (i + 1 >= argv.size()) return false;
      out = argv[++i];
      return true;
    };
    if (a == "--store") {
      if (!value(storeDir)) return usage(io);
    } else if (a == "--keys") {
      if (!value(keysText)) return usage(io);
    } else if (a == "--time") {
      if (!value(time)) return usage(io);
    } else if (a.starts_with("--")) {
      return usage(io);
    } else {
      args.push_back(a);
    }
  }
  if (args.empty()) return usage(io);
  // Without --store the desktop program's folder is used; an empty result means neither is
  // available.
  const std::string folder = storeDir ? *storeDir : userConfigFolder();
  if (folder.empty()) return failure(io, "no settings folder: give one with --store DIR");
  FileSettingsStore store(folder);
  const std::string& sub = args[0];

  if (sub == "show") {
    if (args.size() != 1 || keysText || time) return usage(io);
    std::string s = "{\"settings\":" + settingsToJson(loadSettings(store));
    s += ",\"profile\":" + profileSummary(loadProfile(store));
    s += ",\"profileSetupDone\":";
    s += profileSetupDone(store) ? "true" : "false";
    s += ",\"present\":";
    appendList(s, presentSettingsKeys(store));
    s += "}\n";
    io.out << s;
    return kOk;
  }

  if (sub == "export") {
    if (args.size() != 2) return usage(io);
    std::optional<std::vector<std::string>> keys;
    if (keysText) {
      // Keys are checked against the bundle labels before the emptiness check, so "--keys x" fails
      // on x while "--keys ' , '" fails as empty. Without --keys, buildSettingsBundle gets
      // nullopt.
      keys = splitKeys(*keysText);
      for (const auto& k : *keys)
        if (bundleKeyLabel(k).empty()) return failure(io, "\"" + k + "\" is not a settings section a bundle can carry");
      if (keys->empty()) return failure(io, "Tick at least one section to export.");
    }
    const SettingsBundle bundle = buildSettingsBundle(store, time, keys);
    if (bundle.settings.empty()) return failure(io, "There are no settings to export yet.");
    writeFileAtomic(args[1], serializeBundle(bundle));
    // The report lists the sections the bundle actually carries, read from its own settings, not
    // from --keys.
    std::string s = "{\"file\":";
    appendJsonString(s, args[1]);
    s += ",\"sections\":";
    std::vector<std::string> names;
    for (const auto& [k, v] : bundle.settings) names.push_back(k);
    appendList(s, names);
    s += "}\n";
    io.out << s;
    io.err << exportedMessage(names.size(), args[1]) << "\n";
    return kOk;
  }

  if (sub == "import") {
    if (args.size() != 2 || keysText || time) return usage(io);
    std::error_code ec;
    // The size is checked before reading, so an oversized file is refused without being loaded. If
    // the size cannot be read, the check is skipped and readWholeFile decides.
    const auto size = std::filesystem::file_size(args[1], ec);
    if (!ec && size > BUNDLE_FILE_LIMIT) return failure(io, std::string(BUNDLE_NOT_VARNEL));
    const std::string text = readWholeFile(args[1]);
    const BundleImport r = applySettingsBundle(text, store);
    if (r.status != BundleStatus::ok) return failure(io, std::string(r.message()));
    // An import that wrote nothing fails even though the bundle was accepted, and the reason adds
    // how many sections the store refused.
    if (r.written.empty()) {
      std::string reason(BUNDLE_NOTHING);
      if (!r.refused.empty()) reason += " (the settings store refused " + std::to_string(r.refused.size()) + " section(s))";
      return failure(io, reason);
    }
    std::string s = "{\"written\":";
    appendList(s, r.written);
    s += ",\"skipped\":";
    appendList(s, r.skipped);
    s += ",\"refused\":";
    appendList(s, r.refused);
    s += "}\n";
    io.out << s;
    return kOk;
  }
  return usage(io);
}

}  // namespace varnel::cli
