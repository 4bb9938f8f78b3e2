// varnel-cli bindings: the stored input bindings as loaded, a hotkey recorded into them, or the
// context menu of a described situation.
#include <cmath>
#include <iostream>

#include "cli/cli.h"
#include "commands/bindings.h"
#include "commands/menu.h"
#include "model/fileio.h"
#include "model/json_parse.h"
#include "model/json_text.h"

namespace varnel::cli {

namespace {

using namespace varnel::commands;

// Appends a JSON array of items. id and label are always written; danger and separatorBefore are
// written only when true, and hint and submenu only when non-empty. Submenus recurse, so the
// output nests as deeply as the item tree.
void itemsJson(std::string& s, const std::vector<CtxMenuItem>& items) {
  s += '[';
  for (std::size_t i = 0; i < items.size(); ++i) {
    const CtxMenuItem& it = items[i];
    if (i) s += ',';
    s += "{\"id\":";
    appendJsonString(s, it.id);
    s += ",\"label\":";
    appendJsonString(s, it.label);
    if (it.danger) s += ",\"danger\":true";
    if (it.separatorBefore) s += ",\"separatorBefore\":true";
    if (!it.hint.empty()) {
      s += ",\"hint\":";
      appendJsonString(s, it.hint);
    }
    if (!it.submenu.empty()) {
      s += ",\"submenu\":";
      itemsJson(s, it.submenu);
    }
    s += '}';
  }
  s += ']';
}

// Throws only when the text is not a JSON object. A missing or wrongly typed member falls back to
// a default: counts 0, flags false (osnapOn true), steps 0.0.
MenuSituation situationFrom(const std::string& text) {
  rapidjson::Document d;
  if (!parseJson(d, text) || !d.IsObject()) throw std::runtime_error("the situation is not a JSON object");
  MenuSituation s;
  auto integer = [&](const char* k) {
    auto it = d.FindMember(k);
    // A negative count is clamped to 0; a non-integer such as 2.5 reads as 0.
    return it != d.MemberEnd() && it->value.IsInt() ? std::max(0, it->value.GetInt()) : 0;
  };
  auto flag = [&](const rapidjson::Value& o, const char* k, bool def) {
    auto it = o.FindMember(k);
    return it != o.MemberEnd() && it->value.IsBool() ? it->value.GetBool() : def;
  };
  auto real = [&](const char* k) {
    auto it = d.FindMember(k);
    // A value that is not a finite number gives 0.0.
    return it != d.MemberEnd() && it->value.IsNumber() && std::isfinite(it->value.GetDouble()) ? it->value.GetDouble() : 0.0;
  };
  auto str = [](const rapidjson::Value& v) { return v.IsString() ? std::string(v.GetString(), v.GetStringLength()) : std::string(); };
  s.points = integer("points");
  s.lines = integer("lines");
  s.labels = integer("labels");
  s.blocks = integer("blocks");
  s.lineClosed = flag(d, "lineClosed", false);
  s.canCheckPlan = flag(d, "canCheckPlan", false);
  s.hasData = flag(d, "hasData", false);
  s.clipboard = flag(d, "clipboard", false);
  s.osnapOn = flag(d, "osnapOn", true);
  s.polarStep = real("polarStep");
  s.gridStep = real("gridStep");
  // A recent entry needs both id and name; a non-string value becomes an empty string through str.
  if (auto it = d.FindMember("recent"); it != d.MemberEnd() && it->value.IsArray())
    for (const auto& r : it->value.GetArray())
      if (r.IsObject() && r.HasMember("id") && r.HasMember("name")) s.recent.push_back({str(r["id"]), str(r["name"])});
  // command is set only when the member is an object. Only options given as two-element arrays are
  // kept; others are skipped silently.
  if (auto it = d.FindMember("command"); it != d.MemberEnd() && it->value.IsObject()) {
    const auto& c = it->value;
    RunningCommand rc;
    if (c.HasMember("name")) rc.name = str(c["name"]);
    rc.canFinish = flag(c, "canFinish", false);
    rc.canCopyFromLine = flag(c, "canCopyFromLine", false);
    if (c.HasMember("options") && c["options"].IsArray())
      for (const auto& o : c["options"].GetArray())
        if (o.IsArray() && o.Size() == 2) rc.options.push_back({str(o[0]), str(o[1])});
    s.command = rc;
  }
  return s;
}

}  // namespace

// Accepts repeated --set COMBO ID, one --menu FILE and at most one positional bindings file. Any
// other argument prints usage.
int cmdBindings(const std::vector<std::string>& args, Streams& io) {
  std::string file, menu;
  std::vector<std::pair<std::string, std::string>> sets;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--set") {
      if (i + 2 >= args.size()) return usage(io);
      sets.push_back({args[i + 1], args[i + 2]});
      i += 2;
    } else if (args[i] == "--menu") {
      if (++i >= args.size()) return usage(io);
      menu = args[i];
    } else if (file.empty() && !args[i].starts_with("--")) {
      file = args[i];
    } else {
      return usage(io);
    }
  }
  // With --menu, only the menu is printed; the bindings file and any --set are ignored.
  if (!menu.empty()) {
    const MenuSituation s = situationFrom(readWholeFile(menu));
    std::string out = "{\"items\":";
    itemsJson(out, contextMenuItems(s));
    io.out << out << "}\n";
    return kOk;
  }
  // Without a file, recording starts from default-constructed bindings.
  Keybindings b = file.empty() ? Keybindings{} : loadKeybindings(readWholeFile(file));
  std::string message;
  bool refused = false;
  // Each --set applies to the result of the previous one. message keeps the last non-empty
  // message, and refused becomes true if any set was refused.
  for (const auto& [combo, id] : sets) {
    const RecordOutcome r = recordHotkey(b, combo, id, {});
    b = r.bindings;
    if (!r.message.empty()) message = r.message;
    refused = refused || r.refused;
  }
  std::string out = "{\"bindings\":" + saveKeybindings(b);
  // message and refused appear only when at least one --set was given; message is null when no set
  // produced one.
  if (!sets.empty()) {
    out += ",\"message\":";
    if (message.empty())
      out += "null";
    else
      appendJsonString(out, message);
    out += refused ? ",\"refused\":true" : ",\"refused\":false";
  }
  io.out << out << "}\n";
  return kOk;
}

}  // namespace varnel::cli
