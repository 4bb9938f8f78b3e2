// Program updates: the release feed, the reminder schedule and the texts a person reads.
//
// The feed is one JSON object {"version", "notes", "url", "sha256"} read over HTTPS (plain http only
// from this machine's loopback address, for tests); this build configures none, so every check is
// "unavailable". Any failure (no feed, refused, a time-out, an error status, text that is not such
// an object, a version that is not dotted numbers) is "unavailable". A downloaded package is only
// ever kept when its SHA-256 matches the feed's.
//
// The reminder is {version, at (ms since 1970)} under "varnel.scheduledUpdate"; text that cannot be
// read is no reminder. Clock times are read in the zone of the `now` passed in.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;

namespace varnel {

inline constexpr std::string_view UPDATE_SCHEDULE_KEY = "varnel.scheduledUpdate";
inline constexpr int UPDATE_TIMEOUT_MS = 10'000;

struct ScheduledUpdate {
  std::string version;
  std::int64_t at = 0;  // ms since 1970
  friend bool operator==(const ScheduledUpdate&, const ScheduledUpdate&) = default;
};
std::optional<ScheduledUpdate> parseSchedule(std::string_view text);
std::string scheduleToJson(const ScheduledUpdate& s);

// The reminder choices, in the order offered.
enum class SchedulePreset { inOneHour, inFourHours, thisEvening, tomorrowMorning };
QString presetLabel(SchedulePreset p);
QDateTime presetTime(SchedulePreset p, const QDateTime& now);
inline constexpr const char* CUSTOM_TIME_LABEL = "Custom time\u2026";
inline constexpr const char* CUSTOM_TIME_PROMPT = "Remind me at (a time like 18:00, or a delay like 90m / 2h / 1d):";
inline constexpr const char* CUSTOM_TIME_REFUSED = "Couldn't read that time \u2014 the update was not scheduled.";
// Delays longer than this are refused: no one means to be reminded years from now.
inline constexpr double MAX_DELAY_DAYS = 366;

// A typed reminder: a positive delay ("90m", "1.5 h", "2 hours", "1d") or a clock time ("7:05",
// "18:00") meaning its next occurrence after `now`. None when it cannot be read.
std::optional<QDateTime> parseRemindAt(const QString& text, const QDateTime& now);

// Dotted version numbers compared part by part (missing parts are 0); none when either is not one.
std::optional<int> compareVersions(const QString& a, const QString& b);

struct UpdateInfo {
  QString version, notes, url, sha256;
};
enum class UpdateStatus { available, current, unavailable };
struct UpdateCheck {
  UpdateStatus status = UpdateStatus::unavailable;
  UpdateInfo info;
};
// The feed's answer against the running version.
UpdateCheck readFeed(const QByteArray& body, const QString& currentVersion);
// True for the addresses a feed or a package may come from: https anywhere, http only on loopback.
bool feedUrlAcceptable(const QUrl& url);

// Asks the feed; `done` is called once on the calling thread's event loop.
void fetchUpdate(QNetworkAccessManager& net, const QUrl& feed, const QString& currentVersion, int timeoutMs,
                 std::function<void(UpdateCheck)> done);
// The same, waiting in a local event loop (headless commands).
UpdateCheck fetchUpdateBlocking(const QUrl& feed, const QString& currentVersion, int timeoutMs = UPDATE_TIMEOUT_MS);

// Downloads the package into `folder` and keeps it only when its SHA-256 matches; `done` gets the
// file's path, or an empty path and the reason.
void downloadUpdate(QNetworkAccessManager& net, const UpdateInfo& info, const QString& folder, int timeoutMs,
                    std::function<void(QString path, QString error)> done);

// The texts.
inline constexpr const char* UPDATE_CHECKING = "Checking for updates\u2026";
inline constexpr const char* UPDATE_CURRENT = "Varnel is up to date.";
inline constexpr const char* UPDATE_UNAVAILABLE = "Update check unavailable (the update channel isn't configured yet).";
QString updateOfferText(const UpdateInfo& info, bool scheduled);
QString scheduledMessage(const QString& version, const QDateTime& at);

}  // namespace varnel
