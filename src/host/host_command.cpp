/*
 * Runs one host command without the desktop interface and reports the outcome as a single line of
 * JSON on standard output. isHostCommand recognises "--host" as the first argument. runHostCommand
 * then builds the Qt application object, takes the next argument as the command name and the rest
 * as its arguments. It dispatches to the converter, printer, link, update or reminder code. The
 * exit status is 0 on success, 1 on a failed operation, and 2 for arguments it cannot use, with
 * the help text on standard error.
 */
#include "host/host_command.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <QTimeZone>

#include "host/dwg_converter.h"
#include "host/outside.h"
#include "host/printers.h"
#include "host/updates.h"
#include "model/json_text.h"

namespace varnel {

namespace {

constexpr int OK = 0, FAILED = 1, USAGE = 2;

// Gives the text as a JSON string value, which the callers below paste straight after a key.
std::string js(const QString& s) {
  std::string out;
  appendJsonString(out, s.toStdString());
  return out;
}

// Returns the exit code it was given, so each branch can end in one return; the flush makes the
// line visible before the process exits.
int printJson(const std::string& json, int code) {
  std::fwrite(json.data(), 1, json.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  return code;
}

int usage() {
  std::fputs(
      "usage: varnel --host COMMAND\n"
      "  convert_dwg_to_dxf IN OUT | convert_dxf_to_dwg IN OUT\n"
      "  print_sheet FILE.html --printer P [--copies N] [--collate] [--grayscale] [--duplex one|long|short]\n"
      "              [--page-ranges R] [--landscape]\n"
      "  list_printers | open_url URL [--dry-run] | check_update [--feed URL] | schedule TEXT --now ISO\n",
      stderr);
  return USAGE;
}

int result(const QString& error) {
  // Prints {"ok":true} with status 0, or {"ok":false,"error":"..."} with status 1.
  if (error.isEmpty()) return printJson("{\"ok\":true}", OK);
  return printJson("{\"ok\":false,\"error\":" + js(error) + "}", FAILED);
}

}  // namespace

bool isHostCommand(int argc, char** argv) { return argc >= 2 && std::strcmp(argv[1], "--host") == 0; }

int runHostCommand(int argc, char** argv) {
  // Printing lays out pages with fonts, which needs a GUI application object (offscreen unless a
  // platform is asked for); everything else starts faster without one.
  const bool printing = argc >= 3 && std::strcmp(argv[2], "print_sheet") == 0;
  // The platform is chosen when the application object is built, so the variable must be set
  // before that; a platform already named in the environment is kept.
  if (printing && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The application object lives until the function returns, whatever the command.
  std::unique_ptr<QCoreApplication> app =
      printing ? std::make_unique<QApplication>(argc, argv) : std::make_unique<QCoreApplication>(argc, argv);
  std::vector<QString> args;
  // argv[1] is "--host", so the command and its arguments start at index 2, decoded in the local
  // 8-bit encoding.
  for (int i = 2; i < argc; ++i) args.push_back(QString::fromLocal8Bit(argv[i]));
  if (args.empty()) return usage();
  const QString cmd = args[0];
  args.erase(args.begin());

  if (cmd == u"convert_dwg_to_dxf" || cmd == u"convert_dxf_to_dwg") {
    if (args.size() != 2) return usage();
    const ConverterSearch search = ConverterSearch::system();
    if (cmd == u"convert_dwg_to_dxf") {
      // Uses the overload that writes the file, so the DXF goes straight to OUT, whole or not at
      // all.
      const ConversionResult r = convertDwgToDxf(search, args[0], args[1]);
      return result(r.ok ? QString() : r.error);
    }
    QFile in(args[0]);
    if (!in.open(QIODevice::ReadOnly)) return result(QStringLiteral("Could not read ") + args[0] + QStringLiteral(": ") + in.errorString());
    // The DXF is read whole into memory and handed to the converter code for staging.
    const ConversionResult r = convertDxfToDwg(search, in.readAll(), args[1]);
    return result(r.ok ? QString() : r.error);
  }

  if (cmd == u"list_printers") {
    if (!args.empty()) return usage();
    const PrinterList list = listPrinters();
    if (!list.error.isEmpty()) return printJson("{\"printers\":[],\"error\":" + js(list.error) + "}", FAILED);
    std::string s = "{\"printers\":[";
    // A comma goes before every entry but the first, giving {"printers":[{...},{...}]}.
    for (std::size_t i = 0; i < list.printers.size(); ++i) {
      const PrinterInfo& p = list.printers[i];
      if (i) s += ',';
      s += "{\"name\":" + js(p.name) + ",\"comment\":" + js(p.comment) + ",\"location\":" + js(p.location) +
           ",\"status\":" + js(p.status) + ",\"isDefault\":" + (p.isDefault ? "true" : "false") + "}";
    }
    return printJson(s + "]}", OK);
  }

  if (cmd == u"print_sheet") {
    if (args.empty()) return usage();
    PrintJob job;
    QString file;
    for (std::size_t i = 0; i < args.size(); ++i) {
      const QString& a = args[i];
      // Takes the next argument as the option's value by advancing i. An option at the end with no
      // value makes the lambda answer false, and the command becomes a usage error.
      auto value = [&](QString& out) {
        if (i + 1 >= args.size()) return false;
        out = args[++i];
        return true;
      };
      QString v;
      if (a == u"--printer") {
        if (!value(job.printer)) return usage();
      } else if (a == u"--copies") {
        bool ok = false;
        if (!value(v)) return usage();
        // A count that is not an integer, such as "two", is a usage error.
        job.copies = v.toInt(&ok);
        if (!ok) return usage();
      } else if (a == u"--collate") {
        job.collate = true;
      } else if (a == u"--grayscale") {
        job.grayscale = true;
      } else if (a == u"--landscape") {
        job.landscape = true;
      } else if (a == u"--duplex") {
        if (!value(job.duplex)) return usage();
      } else if (a == u"--page-ranges") {
        if (!value(job.pageRanges)) return usage();
      } else if (a.startsWith(u"--") || !file.isEmpty()) {
        // Unknown options and a second positional argument are usage errors, so exactly one sheet
        // file is taken.
        return usage();
      } else {
        file = a;
      }
    }
    if (file.isEmpty()) return usage();
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return result(QStringLiteral("Could not read ") + file + QStringLiteral(": ") + f.errorString());
    // The sheet file is read as UTF-8 and printed with the options collected above.
    return result(printSheet(QString::fromUtf8(f.readAll()), job));
  }

  if (cmd == u"open_url") {
    bool dry = false;
    QString url;
    for (const QString& a : args) {
      // --dry-run may come in any position; the first non-option is the URL, and any further
      // argument is a usage error.
      if (a == u"--dry-run") dry = true;
      else if (url.isEmpty() && !a.startsWith(u"--")) url = a;
      else return usage();
    }
    if (url.isEmpty()) return usage();
    const QStringList hosts = configuredUrlHosts();
    const bool allowed = urlAllowed(url, hosts);
    std::string s = std::string("{\"allowed\":") + (allowed ? "true" : "false") + ",\"hosts\":[";
    for (int i = 0; i < hosts.size(); ++i) s += (i ? "," : "") + js(hosts[i]);
    s += "]";
    // Without --dry-run an "opened" field is added, and the && means the link is opened only when
    // it is allowed. A refused link exits with 1 even in a dry run.
    if (!dry) s += std::string(",\"opened\":") + (allowed && openExternalUrl(url) ? "true" : "false");
    return printJson(s + "}", allowed ? OK : FAILED);
  }

  if (cmd == u"check_update") {
    QUrl feed;
    for (std::size_t i = 0; i < args.size(); ++i) {
      // Only "--feed URL" pairs are accepted; any other argument, or --feed with no value, is a
      // usage error.
      if (args[i] == u"--feed" && i + 1 < args.size()) feed = QUrl(args[++i], QUrl::StrictMode);
      else return usage();
    }
    // Without a feed no request is made, and a default-constructed check is reported.
    const UpdateCheck c = feed.isEmpty() ? UpdateCheck{} : fetchUpdateBlocking(feed, QStringLiteral(VARNEL_VERSION));
    const char* status = c.status == UpdateStatus::available ? "available"
                         : c.status == UpdateStatus::current ? "current"
                                                              : "unavailable";
    const QString message = c.status == UpdateStatus::available ? updateOfferText(c.info, false)
                            : c.status == UpdateStatus::current ? QString::fromUtf8(UPDATE_CURRENT)
                                                                 : QString::fromUtf8(UPDATE_UNAVAILABLE);
    // The status is 0 whatever the check found; the status field carries the outcome.
    return printJson(std::string("{\"status\":\"") + status + "\",\"version\":" + js(c.info.version) +
                    ",\"message\":" + js(message) + "}",
                OK);
  }

  if (cmd == u"schedule") {
    QString text, now;
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (args[i] == u"--now" && i + 1 < args.size()) now = args[++i];
      else if (text.isEmpty() && !args[i].startsWith(u"--")) text = args[i];
      else return usage();
    }
    if (text.isEmpty()) return usage();
    // Without --now the current local time is the base; a --now that does not parse is a usage
    // error.
    QDateTime base = now.isEmpty() ? QDateTime::currentDateTime() : QDateTime::fromString(now, Qt::ISODateWithMs);
    if (!base.isValid()) return usage();
    const auto at = parseRemindAt(text, base);
    // Text the reminder parser refuses gives an error object and status 1; otherwise the time is
    // printed in ISO form.
    if (!at) return printJson("{\"error\":" + js(QString::fromUtf8(CUSTOM_TIME_REFUSED)) + "}", FAILED);
    return printJson("{\"at\":" + js(at->toString(Qt::ISODate)) + "}", OK);
  }
  // Any other command name is a usage error.
  return usage();
}

}  // namespace varnel
