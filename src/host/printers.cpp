/*
 * Lists CUPS printers with a status derived from their state and reason keywords, and prints an
 * HTML sheet by rendering it to an in-memory PDF and handing that file to a named queue.
 * renderSheetPdf does all page selection, copy repetition and grey conversion itself, so
 * printSheet only checks the printer exists, stages the bytes in a fresh temporary folder and
 * sends them with copies fixed at one. The limits below are checked before any page is drawn.
 */
#include "host/printers.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QAbstractTextDocumentLayout>

#ifdef VARNEL_HAVE_CUPS
#include <cups/cups.h>
#endif

namespace varnel {

namespace {
// Outside numbers bound the work: no job asks for more copies or pages than these.
constexpr int MAX_COPIES = 999;
constexpr int MAX_OUTPUT_PAGES = 5000;
constexpr int MAX_DOCUMENT_PAGES = 2000;
// The grey rendering's resolution.
constexpr double GREY_DPI = 200;

// Atomic so concurrent calls each get their own number for the staged file name.
std::atomic<int> printCounter{0};
}  // namespace

QString printerStatus(int state, const QString& reasons) {
  // For example state 3 with reasons "media-jam-warning, paused" is neither offline nor shut down,
  // then "paused" matches, so "Paused" wins over the jam.
  const QStringList list = reasons.split(u',', Qt::SkipEmptyParts);
  auto has = [&](QStringView keyword) {
    for (const QString& r : list) {
      const QString k = r.trimmed();
      // A keyword may carry a severity suffix ("media-empty-error").
      if (k == keyword || k.startsWith(keyword.toString() + u'-')) return true;
    }
    return false;
  };
  if (has(u"offline") || has(u"offline-report") || has(u"shutdown")) return QStringLiteral("Offline");
  if (state == 5 || has(u"paused")) return QStringLiteral("Paused");
  if (has(u"media-empty") || has(u"media-needed")) return QStringLiteral("Out of paper");
  if (has(u"media-jam")) return QStringLiteral("Paper jam");
  // Any remaining reason ending in "-error", such as "toner-empty-error", gives "Error";
  // "-warning" and "-report" suffixes fall through to "Ready".
  for (const QString& r : list)
    if (r.trimmed().endsWith(QStringLiteral("-error"))) return QStringLiteral("Error");
  return QStringLiteral("Ready");
}

std::vector<PrinterInfo> sortPrinters(std::vector<PrinterInfo> list) {
  list.erase(std::remove_if(list.begin(), list.end(), [](const PrinterInfo& p) { return p.name.isEmpty(); }), list.end());
  std::stable_sort(list.begin(), list.end(), [](const PrinterInfo& a, const PrinterInfo& b) {
    if (a.isDefault != b.isDefault) return a.isDefault;
    // Compared as UTF-8 bytes, so upper-case names sort before lower-case ones: "Zeta" comes
    // before "alpha". The stable sort keeps listing order for equal names.
    return a.name.toUtf8() < b.name.toUtf8();
  });
  return list;
}

PrinterList listPrinters() {
  PrinterList r;
#ifdef VARNEL_HAVE_CUPS
  cups_dest_t* dests = nullptr;
  const int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
  // Zero destinations with a not-found status means no printers are set up, giving an empty list
  // and no error; any other status beyond the successful ones fails the listing.
  if (n == 0 && cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE && cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND) {
    r.error = QStringLiteral("Could not list the printers: ") + QString::fromUtf8(cupsLastErrorString());
    return r;
  }
  for (int i = 0; i < n; ++i) {
    const cups_dest_t& d = dests[i];
    if (d.instance) continue;  // an instance is a saved set of options, not another printer
    auto opt = [&](const char* name) {
      const char* v = cupsGetOption(name, d.num_options, d.options);
      return v ? QString::fromUtf8(v) : QString();
    };
    PrinterInfo p;
    p.name = QString::fromUtf8(d.name);
    p.comment = opt("printer-info");
    p.location = opt("printer-location");
    p.status = printerStatus(opt("printer-state").toInt(), opt("printer-state-reasons"));
    p.isDefault = d.is_default != 0;
    r.printers.push_back(std::move(p));
  }
  cupsFreeDests(n, dests);
#else
  r.error = QStringLiteral("Could not list the printers: this build has no printing system");
#endif
  r.printers = sortPrinters(std::move(r.printers));
  return r;
}

void setPrintServer(const QString& server) {
#ifdef VARNEL_HAVE_CUPS
  cupsSetServer(server.isEmpty() ? nullptr : server.toUtf8().constData());
#else
  (void)server;
#endif
}

std::optional<std::vector<int>> parsePageRanges(const QString& text, int pageCount) {
  std::vector<int> out;
  const QString t = text.trimmed();
  if (t.isEmpty()) {
    for (int i = 1; i <= pageCount; ++i) out.push_back(i);
    return out;
  }
  for (const QString& part : t.split(u',')) {
    const QString p = part.trimmed();
    const qsizetype dash = p.indexOf(u'-');
    bool ok1 = false, ok2 = false;
    int a = 0, b = 0;
    if (dash < 0) {
      a = b = p.toInt(&ok1);
      ok2 = ok1;
    } else {
      a = p.left(dash).trimmed().toInt(&ok1);
      b = p.mid(dash + 1).trimmed().toInt(&ok2);
    }
    // With 6 pages "1-3,5" yields 1,2,3,5; "3-1", "0", "7" or "2-" fail the whole text, and "2,2"
    // yields page 2 twice.
    if (!ok1 || !ok2 || a < 1 || b < a || b > pageCount) return std::nullopt;
    // The running total is checked before a part's pages are added, so "1-2000" given three times
    // is refused at the third part instead of growing past MAX_OUTPUT_PAGES.
    if (out.size() + static_cast<std::size_t>(b - a + 1) > static_cast<std::size_t>(MAX_OUTPUT_PAGES)) return std::nullopt;
    for (int i = a; i <= b; ++i) out.push_back(i);
  }
  return out;
}

SheetPdf renderSheetPdf(const QString& html, const PrintJob& job) {
  SheetPdf r;
  if (job.copies < 1 || job.copies > MAX_COPIES) {
    r.error = QStringLiteral("The print call failed: copies must be 1 to %1").arg(MAX_COPIES);
    return r;
  }
  QBuffer buf(&r.pdf);
  buf.open(QIODevice::WriteOnly);
  QPdfWriter writer(&buf);
  writer.setCreator(QStringLiteral("Varnel"));
  // paintRectPixels and the document's page size are in these 96-per-inch units, so A4 less 12 mm
  // margins is about 703 by 1032 units in portrait.
  writer.setResolution(96);
  writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4),
                                   job.landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                   QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter));
  const QRectF page = writer.pageLayout().paintRectPixels(writer.resolution());
  QTextDocument doc;
  // Laying out against the writer measures the text for the PDF, so the page count matches what is
  // drawn.
  doc.documentLayout()->setPaintDevice(&writer);
  doc.setHtml(html);
  doc.setPageSize(page.size());
  const int docPages = doc.pageCount();
  if (docPages > MAX_DOCUMENT_PAGES) {
    r.error = QStringLiteral("The print call failed: the sheet runs to more than %1 pages").arg(MAX_DOCUMENT_PAGES);
    return r;
  }
  // A document counting no pages is treated as one, so "1" stays a valid range and empty text
  // selects one page.
  const auto selected = parsePageRanges(job.pageRanges, std::max(1, docPages));
  if (!selected) {
    r.error = QStringLiteral("The print call failed: the page range \"%1\" does not fit a %2-page sheet")
                  .arg(job.pageRanges)
                  .arg(docPages);
    return r;
  }
  // For example 100 selected pages at 51 copies make 5100 output pages and fail.
  if (selected->size() * static_cast<std::size_t>(job.copies) > static_cast<std::size_t>(MAX_OUTPUT_PAGES)) {
    r.error = QStringLiteral("The print call failed: more than %1 pages in one job").arg(MAX_OUTPUT_PAGES);
    return r;
  }
  std::vector<int> order;
  // With pages {1,2} and 2 copies, collated order is 1,2,1,2 and uncollated is 1,1,2,2.
  if (job.collate) {
    for (int c = 0; c < job.copies; ++c) order.insert(order.end(), selected->begin(), selected->end());
  } else {
    for (int p : *selected) order.insert(order.end(), static_cast<std::size_t>(job.copies), p);
  }
  QPainter painter(&writer);
  auto drawPage = [&](QPainter& p, int n) {
    p.save();
    // The laid-out document is one tall strip with page n starting (n-1) page heights down; the
    // shift brings that band to the top of the sheet and the clip keeps neighbouring pages out.
    const QRectF clip(0, (n - 1) * page.height(), page.width(), page.height());
    p.translate(0, -clip.top());
    QAbstractTextDocumentLayout::PaintContext ctx;
    ctx.clip = clip;
    p.setClipRect(clip);
    doc.documentLayout()->draw(&p, ctx);
    p.restore();
  };
  for (std::size_t i = 0; i < order.size(); ++i) {
    // The writer starts with one open page, so a new page is added only before the second and
    // later ones.
    if (i > 0 && !writer.newPage()) {
      r.error = QStringLiteral("Could not stage the sheet.");
      return r;
    }
    if (!job.grayscale) {
      drawPage(painter, order[i]);
    } else {
      // At 200 over 96 the image is about 2.08 times the layout size, roughly 1465 by 2150 pixels
      // for a portrait page; it is drawn back into the layout-size rectangle, so only the pixels
      // turn grey and the page size stays the same.
      const double scale = GREY_DPI / writer.resolution();
      QImage img(QSize(int(page.width() * scale), int(page.height() * scale)), QImage::Format_RGB32);
      img.fill(Qt::white);
      {
        QPainter ip(&img);
        ip.setRenderHint(QPainter::Antialiasing);
        ip.scale(scale, scale);
        drawPage(ip, order[i]);
      }
      painter.drawImage(QRectF(0, 0, page.width(), page.height()), img.convertToFormat(QImage::Format_Grayscale8));
    }
  }
  painter.end();
  r.pages = static_cast<int>(order.size());
  return r;
}

QString printSheet(const QString& html, const PrintJob& job) {
  if (job.printer.trimmed().isEmpty()) return QStringLiteral("No printer was chosen.");
#ifdef VARNEL_HAVE_CUPS
  const QByteArray name = job.printer.toUtf8();
  // The printer is looked up before rendering, so an unknown or unreachable queue fails without
  // the PDF work.
  cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.constData(), nullptr);
  if (!dest) {
    const ipp_status_t e = cupsLastError();
    if (e == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE || e == IPP_STATUS_ERROR_INTERNAL)
      return QStringLiteral("Could not reach the printer: ") + QString::fromUtf8(cupsLastErrorString());
    return QStringLiteral("%1 is not available.").arg(job.printer);
  }
  cupsFreeDests(1, dest);
  const SheetPdf pdf = renderSheetPdf(html, job);
  if (!pdf.error.isEmpty()) return pdf.error;
  // A fresh, unguessable folder: nothing planted beforehand can be printed in the sheet's place.
  QTemporaryDir stage(QDir::tempPath() + QStringLiteral("/varnel_print_XXXXXX"));
  if (!stage.isValid()) return QStringLiteral("Could not stage the sheet: ") + stage.errorString();
  // The process id and the counter keep staged names distinct between processes and between calls.
  const QString file = stage.filePath(QStringLiteral("varnel-print-%1-%2.pdf")
                                          .arg(QCoreApplication::applicationPid())
                                          .arg(printCounter.fetch_add(1)));
  {
    // QSaveFile writes to a temporary file and renames it only on commit, so CUPS never sees a
    // half-written PDF under the final name.
    QSaveFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(pdf.pdf) != pdf.pdf.size() || !f.commit())
      return QStringLiteral("Could not stage the sheet: ") + f.errorString();
  }
  int nopts = 0;
  cups_option_t* opts = nullptr;
  nopts = cupsAddOption("copies", "1", nopts, &opts);  // the copies are already in the document
  if (job.duplex == u"one") nopts = cupsAddOption("sides", "one-sided", nopts, &opts);
  else if (job.duplex == u"long") nopts = cupsAddOption("sides", "two-sided-long-edge", nopts, &opts);
  else if (job.duplex == u"short") nopts = cupsAddOption("sides", "two-sided-short-edge", nopts, &opts);
  if (job.grayscale) nopts = cupsAddOption("print-color-mode", "monochrome", nopts, &opts);
  // A positive job id means CUPS queued the job; the staging folder is removed when stage goes out
  // of scope on any return.
  const int id = cupsPrintFile2(CUPS_HTTP_DEFAULT, name.constData(), file.toUtf8().constData(), "Varnel sheet",
                                nopts, opts);
  cupsFreeOptions(nopts, opts);
  if (id > 0) return {};
  const ipp_status_t e = cupsLastError();
  const QString why = QString::fromUtf8(cupsLastErrorString());
  switch (e) {
    case IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS: return QStringLiteral("%1 did not accept the job.").arg(job.printer);
    case IPP_STATUS_ERROR_NOT_FOUND: return QStringLiteral("%1 is not available.").arg(job.printer);
    case IPP_STATUS_ERROR_SERVICE_UNAVAILABLE: return QStringLiteral("Could not reach the printer: ") + why;
    case IPP_STATUS_ERROR_TIMEOUT: return QStringLiteral("The printer did not respond.");
    default: return QStringLiteral("The print call failed: ") + why;
  }
#else
  (void)html;
  return QStringLiteral("Could not reach the printer: this build has no printing system");
#endif
}

}  // namespace varnel
