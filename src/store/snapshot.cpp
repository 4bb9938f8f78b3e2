#include "store/snapshot.h"

#include <rapidjson/document.h>

#include "model/json_text.h"
#include "model/project_file.h"
#include "store/job_ops.h"
#include "model/json_parse.h"

namespace varnel {

namespace {
std::string trimmedName(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}
}  // namespace

std::string serializeHeadline(const SnapshotHeadline& h) {
  std::string s = "{\"name\":";
  appendJsonString(s, h.name);
  s += ",\"savedAt\":";
  appendJsonString(s, h.savedAt);
  s += ",\"points\":" + std::to_string(h.points) + ",\"strings\":" + std::to_string(h.strings) + ",\"loc\":";
  appendJsonString(s, h.loc);
  s += "}";
  return s;
}

std::optional<SnapshotHeadline> parseHeadline(std::string_view text) {
  rapidjson::Document d;
  const bool dParsed = parseJson<rapidjson::kParseFullPrecisionFlag>(d, text);
  if (!dParsed || !d.IsObject()) return std::nullopt;
  auto loc = d.FindMember("loc");
  if (loc == d.MemberEnd() || !loc->value.IsString()) return std::nullopt;
  SnapshotHeadline h;
  h.loc = loc->value.GetString();
  if (h.loc != SNAPSHOT_IN_SETTINGS && h.loc != SNAPSHOT_IN_LARGE_STORE) return std::nullopt;
  auto text_ = [&](const char* k) {
    auto m = d.FindMember(k);
    return m != d.MemberEnd() && m->value.IsString() ? std::string(m->value.GetString()) : std::string();
  };
  auto count = [&](const char* k) -> std::size_t {
    auto m = d.FindMember(k);
    if (m == d.MemberEnd() || !m->value.IsNumber()) return 0;
    const double v = m->value.GetDouble();
    return v > 0 && v < 1e15 ? static_cast<std::size_t>(v) : 0;
  };
  h.name = text_("name");
  if (trimmedName(h.name).empty()) h.name = DEFAULT_JOB_NAME;
  h.savedAt = text_("savedAt");
  h.points = count("points");
  h.strings = count("strings");
  return h;
}

SnapshotHeadline headlineOf(const Project& job, std::string_view savedAt) {
  SnapshotHeadline h;
  h.name = trimmedName(job.name.view()).empty() ? std::string(DEFAULT_JOB_NAME) : job.name.str();
  h.savedAt = std::string(savedAt);
  h.points = job.points.size();
  h.strings = job.strings.size();
  return h;
}

SnapshotBanner snapshotBanner(const SnapshotHeadline& h) {
  SnapshotBanner b;
  b.before = "Unsaved work found \u2014 ";
  b.name = h.name;
  b.after = " (" + std::to_string(h.points) + (h.points == 1 ? " pt" : " pts");
  if (!h.savedAt.empty()) {
    std::string when = h.savedAt.substr(0, 16);
    for (char& c : when)
      if (c == 'T') c = ' ';
    b.after += ", saved " + when;
  }
  b.after += ").";
  return b;
}

bool SnapshotStore::write(const std::string& payload, SnapshotHeadline headline) {
  try {
    if (settings_.set(AUTOSAVE_KEY, payload)) {
      large_.remove(AUTOSAVE_KEY);
      headline.loc = SNAPSHOT_IN_SETTINGS;
    } else {
      settings_.remove(AUTOSAVE_KEY);
      if (!large_.set(AUTOSAVE_KEY, payload)) {
        // Neither store holds a snapshot now: a headline pointing nowhere would only mislead.
        settings_.remove(AUTOSAVE_META_KEY);
        return false;
      }
      headline.loc = SNAPSHOT_IN_LARGE_STORE;
    }
    settings_.set(AUTOSAVE_META_KEY, serializeHeadline(headline));
    return true;
  } catch (...) {
    return false;
  }
}

std::optional<std::string> SnapshotStore::read() {
  try {
    std::optional<SnapshotHeadline> h;
    if (auto meta = settings_.get(AUTOSAVE_META_KEY)) h = parseHeadline(*meta);
    if (h && h->loc == SNAPSHOT_IN_LARGE_STORE) return large_.get(AUTOSAVE_KEY);
    if (h) return settings_.get(AUTOSAVE_KEY);
    if (auto p = settings_.get(AUTOSAVE_KEY)) return p;
    return large_.get(AUTOSAVE_KEY);
  } catch (...) {
    return std::nullopt;
  }
}

void SnapshotStore::clear() {
  try {
    settings_.remove(AUTOSAVE_KEY);
    settings_.remove(AUTOSAVE_META_KEY);
    large_.remove(AUTOSAVE_KEY);
  } catch (...) {
  }
}

std::optional<SnapshotHeadline> SnapshotStore::peek() {
  try {
    if (auto meta = settings_.get(AUTOSAVE_META_KEY))
      if (auto h = parseHeadline(*meta)) return h;
    auto payload = settings_.get(AUTOSAVE_KEY);
    if (!payload) return std::nullopt;
    SnapshotHeadline h = headlineOf(deserializeProject(*payload).project, {});
    rapidjson::Document d;
    parseJson<rapidjson::kParseFullPrecisionFlag>(d, *payload);
    if (d.IsObject())
      if (auto m = d.FindMember("savedAt"); m != d.MemberEnd() && m->value.IsString()) h.savedAt = m->value.GetString();
    h.loc = SNAPSHOT_IN_SETTINGS;
    return h;
  } catch (...) {
    return std::nullopt;
  }
}

void Autosave::changed(Job job) {
  pending_ = std::move(job);
  due_ = clock_.nowMs() + DELAY_MS;
}

std::optional<std::int64_t> Autosave::dueAt() const {
  if (!pending_) return std::nullopt;
  return due_;
}

bool Autosave::poll() {
  if (!pending_ || clock_.nowMs() < due_) return false;
  Job job = std::move(pending_);
  pending_.reset();
  if (!enabled_ || (job->points.empty() && job->strings.empty())) return false;
  try {
    const std::string savedAt = isoTimestamp(clock_.nowMs());
    return store_.write(serializeProject(*job, savedAt), headlineOf(*job, savedAt));
  } catch (...) {
    return false;
  }
}

}  // namespace varnel
