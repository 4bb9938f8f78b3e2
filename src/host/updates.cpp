/*
 * Parses and stores a scheduled update, turns delay text and presets into times, compares dotted
 * versions, checks an update feed, then downloads and verifies the offered package. fetchUpdate
 * hands the feed's bytes to readFeed, which offers a newer version only with a 64-digit SHA-256
 * and an acceptable address; downloadUpdate hashes the package while writing it and deletes the
 * file unless the hash matches. Both report through done when the reply finishes, or at once when
 * the address is refused; fetchUpdateBlocking wraps the first in a local event loop.
 */
#include "host/updates.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStringList>
#include <QTimeZone>

#include <rapidjson/document.h>

#include <cmath>
#include <memory>

#include "model/json_parse.h"
#include "model/json_text.h"

namespace varnel {

namespace {
constexpr qint64 MAX_FEED_BYTES = 1 << 20;
constexpr qint64 MAX_PACKAGE_BYTES = qint64(4) << 30;
constexpr int MAX_VERSION_PARTS = 8;
}  // namespace

std::optional<ScheduledUpdate> parseSchedule(std::string_view text) {
  rapidjson::Document d;
  // The nesting check runs before parsing, and the iterative parser does not recurse, so deep
  // input cannot exhaust the stack.
  if (!jsonNestingWithin(text, 64) || !parseJson<rapidjson::kParseIterativeFlag>(d, text) || !d.IsObject())
    return std::nullopt;
  const auto v = d.FindMember("version");
  const auto at = d.FindMember("at");
  if (v == d.MemberEnd() || !v->value.IsString() || v->value.GetStringLength() == 0) return std::nullopt;
  if (at == d.MemberEnd() || !at->value.IsNumber()) return std::nullopt;
  const double ms = at->value.GetDouble();
  // Beyond about 285,000 years either side a time in ms no longer fits the clock's arithmetic.
  if (!std::isfinite(ms) || std::fabs(ms) > 9e15) return std::nullopt;
  // For example {"version":"2.1","at":1.5e12} gives at 1500000000000; fractions of a millisecond
  // are cut off by the cast.
  return ScheduledUpdate{std::string(v->value.GetString(), v->value.GetStringLength()), static_cast<std::int64_t>(ms)};
}

std::string scheduleToJson(const ScheduledUpdate& s) {
  std::string o = "{\"version\":";
  appendJsonString(o, s.version);
  o += ",\"at\":" + std::to_string(s.at) + "}";
  return o;
}

QString presetLabel(SchedulePreset p) {
  switch (p) {
    case SchedulePreset::inOneHour: return QStringLiteral("In 1 hour");
    case SchedulePreset::inFourHours: return QStringLiteral("In 4 hours");
    case SchedulePreset::thisEvening: return QStringLiteral("This evening (6 PM)");
    case SchedulePreset::tomorrowMorning: return QStringLiteral("Tomorrow (9 AM)");
  }
  return {};
}

namespace {
// Today at the clock time in now's zone, or tomorrow when that is not ahead of now.
QDateTime nextAt(const QDateTime& now, int hour, int minute) {
  QDateTime t(now.date(), QTime(hour, minute), now.timeZone());
  // At 19:30 the 18:00 preset gives 18:00 the next day; at exactly 18:00 it also moves to the next
  // day, since equal is not ahead.
  if (t <= now) t = QDateTime(now.date().addDays(1), QTime(hour, minute), now.timeZone());
  return t;
}
}  // namespace

QDateTime presetTime(SchedulePreset p, const QDateTime& now) {
  switch (p) {
    case SchedulePreset::inOneHour: return now.addSecs(3600);
    case SchedulePreset::inFourHours: return now.addSecs(4 * 3600);
    case SchedulePreset::thisEvening: return nextAt(now, 18, 0);
    case SchedulePreset::tomorrowMorning: return nextAt(now, 9, 0);
  }
  return now;
}

std::optional<QDateTime> parseRemindAt(const QString& text, const QDateTime& now) {
  const QString t = text.trimmed().toLower();
  static const QRegularExpression delay(QStringLiteral(
      R"(^(\d+(?:\.\d*)?|\.\d+) ?(m|min|mins|minute|minutes|h|hr|hrs|hour|hours|d|day|days)$)"));
  static const QRegularExpression clock(QStringLiteral(R"(^(\d{1,2}):(\d{2})$)"));
  if (const auto m = delay.match(t); m.hasMatch()) {
    bool ok = false;
    const double n = m.captured(1).toDouble(&ok);
    if (!ok || !std::isfinite(n) || !(n > 0)) return std::nullopt;
    const QChar unit = m.captured(2).at(0);
    // Only the unit's first letter counts: m forms are minutes, h forms times 60, d forms times
    // 1440, so "1.5h" is 90 minutes and ".5 d" is 720.
    const double minutes = unit == u'm' ? n : unit == u'h' ? n * 60 : n * 1440;
    if (minutes > MAX_DELAY_DAYS * 1440) return std::nullopt;
    // 90 minutes become 5,400,000 ms; a tiny delay such as "0.000001m" rounds to 0 ms and is
    // refused below.
    const qint64 ms = static_cast<qint64>(std::llround(minutes * 60'000.0));
    if (ms <= 0) return std::nullopt;
    return now.addMSecs(ms);
  }
  if (const auto m = clock.match(t); m.hasMatch()) {
    const int h = m.captured(1).toInt(), min = m.captured(2).toInt();
    if (h > 23 || min > 59) return std::nullopt;
    // "7:05" means the next 07:05 after now; two minute digits are required, so "7:5" is not read.
    return nextAt(now, h, min);
  }
  return std::nullopt;
}

std::optional<int> compareVersions(const QString& a, const QString& b) {
  auto parts = [](const QString& v) -> std::optional<std::vector<qint64>> {
    QString s = v.trimmed();
    if (s.startsWith(u'v') || s.startsWith(u'V')) s.remove(0, 1);
    const QStringList p = s.split(u'.');
    if (p.isEmpty() || p.size() > MAX_VERSION_PARTS) return std::nullopt;
    std::vector<qint64> out;
    // Each part is 1 to 9 digits, so it always fits, and empty parts, as in "1..2" or an empty
    // string, fail.
    static const QRegularExpression digits(QStringLiteral("^\\d{1,9}$"));
    for (const QString& x : p) {
      if (!digits.match(x).hasMatch()) return std::nullopt;
      out.push_back(x.toLongLong());
    }
    return out;
  };
  const auto x = parts(a), y = parts(b);
  if (!x || !y) return std::nullopt;
  const std::size_t n = std::max(x->size(), y->size());
  for (std::size_t i = 0; i < n; ++i) {
    // Missing parts count as 0: "1.2" equals "1.2.0", and "1.10" is newer than "1.9" because parts
    // compare as numbers.
    const qint64 p = i < x->size() ? (*x)[i] : 0, q = i < y->size() ? (*y)[i] : 0;
    if (p != q) return p < q ? -1 : 1;
  }
  return 0;
}

UpdateCheck readFeed(const QByteArray& body, const QString& currentVersion) {
  UpdateCheck r;
  // An oversized, unreadable or versionless feed returns the default UpdateCheck untouched.
  if (body.size() > MAX_FEED_BYTES) return r;
  QJsonParseError err;
  const QJsonDocument doc = QJsonDocument::fromJson(body, &err);
  if (err.error != QJsonParseError::NoError || !doc.isObject()) return r;
  const QJsonObject o = doc.object();
  if (!o.value(u"version").isString()) return r;
  UpdateInfo info;
  info.version = o.value(u"version").toString().trimmed();
  info.notes = o.value(u"notes").toString().trimmed();
  info.url = o.value(u"url").toString().trimmed();
  info.sha256 = o.value(u"sha256").toString().trimmed().toLower();
  const auto cmp = compareVersions(info.version, currentVersion);
  if (!cmp) return r;
  if (*cmp <= 0) {
    r.status = UpdateStatus::current;
    r.info = info;
    return r;
  }
  // A newer release is only offered when it can be fetched and checked.
  static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
  if (!hex.match(info.sha256).hasMatch() || !feedUrlAcceptable(QUrl(info.url, QUrl::StrictMode))) return r;
  r.status = UpdateStatus::available;
  r.info = info;
  return r;
}

bool feedUrlAcceptable(const QUrl& url) {
  if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()) return false;
  if (url.scheme() == QStringLiteral("https")) return true;
  const QString h = url.host();
  return url.scheme() == QStringLiteral("http") &&
         (h == QStringLiteral("127.0.0.1") || h == QStringLiteral("localhost") || h == QStringLiteral("::1"));
}

void fetchUpdate(QNetworkAccessManager& net, const QUrl& feed, const QString& currentVersion, int timeoutMs,
                 std::function<void(UpdateCheck)> done) {
  if (!feedUrlAcceptable(feed)) {
    // The refusal calls done before returning, before any event loop runs; fetchUpdateBlocking
    // relies on its finished flag for this.
    done(UpdateCheck{});
    return;
  }
  QNetworkRequest req(feed);
  req.setTransferTimeout(timeoutMs);
  req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  QNetworkReply* reply = net.get(req);
  QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 got, qint64) {
    // Bytes past the limit stop the transfer; the aborted reply then finishes with an error and
    // done gets the default result.
    if (got > MAX_FEED_BYTES) reply->abort();
  });
  QObject::connect(reply, &QNetworkReply::finished, reply, [reply, currentVersion, done = std::move(done)] {
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299) {
      done(UpdateCheck{});
      return;
    }
    // Reading one byte beyond the limit lets readFeed see an oversized body and refuse it instead
    // of reading a cut-off feed.
    done(readFeed(reply->read(MAX_FEED_BYTES + 1), currentVersion));
  });
}

UpdateCheck fetchUpdateBlocking(const QUrl& feed, const QString& currentVersion, int timeoutMs) {
  QNetworkAccessManager net;
  QEventLoop loop;
  UpdateCheck result;
  bool finished = false;
  fetchUpdate(net, feed, currentVersion, timeoutMs, [&](UpdateCheck c) {
    result = std::move(c);
    finished = true;
    loop.quit();
  });
  // Skipping exec when done already ran keeps the loop from waiting for a quit that has already
  // happened.
  if (!finished) loop.exec();
  return result;
}

void downloadUpdate(QNetworkAccessManager& net, const UpdateInfo& info, const QString& folder, int timeoutMs,
                    std::function<void(QString, QString)> done) {
  const QUrl url(info.url, QUrl::StrictMode);
  if (!feedUrlAcceptable(url)) {
    done({}, QStringLiteral("the download address is not a secure one"));
    return;
  }
  QString name = url.fileName();
  // The name is the address's last path segment, so ".../pkg/varnel-2.1.tar.gz" keeps
  // "varnel-2.1.tar.gz"; an empty name or one starting with "." becomes "varnel-update".
  if (name.isEmpty() || name.startsWith(u'.')) name = QStringLiteral("varnel-update");
  auto file = std::make_shared<QFile>(folder + u'/' + name);
  if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    done({}, file->errorString());
    return;
  }
  auto hash = std::make_shared<QCryptographicHash>(QCryptographicHash::Sha256);
  QNetworkRequest req(url);
  req.setTransferTimeout(timeoutMs);
  req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  QNetworkReply* reply = net.get(req);
  auto failed = std::make_shared<QString>();
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, file, hash, failed] {
    // Data is always read, even after a failure, so the reply is drained; writing and hashing stop
    // at the first failure.
    const QByteArray chunk = reply->readAll();
    if (!failed->isEmpty()) return;
    if (file->size() + chunk.size() > MAX_PACKAGE_BYTES) {
      *failed = QStringLiteral("the download is larger than any release");
      reply->abort();
      return;
    }
    if (file->write(chunk) != chunk.size()) {
      *failed = file->errorString();
      reply->abort();
      return;
    }
    hash->addData(chunk);
  });
  QObject::connect(reply, &QNetworkReply::finished, reply, [reply, file, hash, failed, info, done = std::move(done)] {
    reply->deleteLater();
    // Bytes not yet delivered through readyRead are written and hashed here, so the checksum
    // covers the whole body.
    const QByteArray rest = reply->readAll();
    if (failed->isEmpty() && !rest.isEmpty()) {
      if (file->write(rest) != rest.size()) *failed = file->errorString();
      hash->addData(rest);
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (failed->isEmpty() && (reply->error() != QNetworkReply::NoError || status < 200 || status > 299))
      *failed = reply->errorString();
    file->close();
    // The hash is compared as lower-case hex against the lower-cased published value, and only
    // when nothing failed earlier.
    if (failed->isEmpty() && QString::fromLatin1(hash->result().toHex()) != info.sha256.toLower())
      *failed = QStringLiteral("the download does not match its published SHA-256 checksum");
    if (!failed->isEmpty()) {
      // Every failure removes the partly written or mismatching file, so only a verified package
      // remains under that name.
      file->remove();
      done({}, *failed);
      return;
    }
    done(file->fileName(), {});
  });
}

QString updateOfferText(const UpdateInfo& info, bool scheduled) {
  QString s;
  // Scheduled version "2.1" with notes "Fixes" gives "Your scheduled update to 2.1 is ready.",
  // then "Update 2.1 is available:" followed by the notes and a final period.
  if (scheduled) s = QStringLiteral("Your scheduled update to %1 is ready.\n\n").arg(info.version);
  s += QStringLiteral("Update %1 is available").arg(info.version);
  if (info.notes.isEmpty()) s += u'.';
  else s += QStringLiteral(":\n\n") + info.notes + u'.';
  s += QStringLiteral("\n\nVarnel needs to close to install it, then it reopens automatically.");
  return s;
}

QString scheduledMessage(const QString& version, const QDateTime& at) {
  // The time is shown in at's own zone as weekday, day, month name, year and 24-hour time.
  return QStringLiteral("Update %1 scheduled for %2 \u2014 you'll be asked to close then.")
      .arg(version, at.toString(QStringLiteral("ddd d MMM yyyy HH:mm")));
}

}  // namespace varnel
