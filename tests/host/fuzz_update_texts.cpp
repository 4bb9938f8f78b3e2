// Texts from outside the program that the host reads: an update feed from the network, the stored
// reminder, a typed reminder time and a typed page range. Read or refused, never a crash; a stored
// reminder re-reads as itself, an accepted reminder time is in the future and a page list only
// names pages that exist.
#include <cstdint>
#include <cstdlib>

#include <QDateTime>
#include <QTimeZone>

#include "host/printers.h"
#include "host/updates.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnel;
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const std::string_view text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  (void)readFeed(bytes, QStringLiteral("0.1.0"));
  if (const auto s = parseSchedule(text)) {
    if (parseSchedule(scheduleToJson(*s)) != s) std::abort();
  }
  const QString typed = QString::fromUtf8(bytes);
  const QDateTime now(QDate(2026, 12, 14), QTime(8, 0), QTimeZone::utc());
  if (const auto at = parseRemindAt(typed, now)) {
    if (*at <= now || at->toMSecsSinceEpoch() - now.toMSecsSinceEpoch() > qint64(MAX_DELAY_DAYS * 86'400'000.0) + 1000)
      std::abort();
  }
  if (const auto pages = parsePageRanges(typed, 12))
    for (int p : *pages)
      if (p < 1 || p > 12) std::abort();
  (void)compareVersions(typed, QStringLiteral("1.0"));
  return 0;
}
