// Printers through CUPS: the list with each printer's status and the default first, and printing a
// sheet (an HTML page) to a named printer with no dialog.
//
// A sheet is laid out by Qt's rich-text engine onto A4 pages (turned for landscape) and written as
// one PDF in a fresh staging folder; page ranges, copies and their collation are applied while
// writing it (so every queue prints the same pages whatever its driver does with those options),
// grey printing renders each page to grey pixels, and duplex goes to CUPS as "sides". The call
// is done when CUPS has accepted the job; the staging folder is removed in every case.
#pragma once

#include <optional>
#include <vector>

#include <QString>

namespace varnel {

struct PrinterInfo {
  QString name, comment, location;
  QString status;  // "Ready", "Offline", "Paused", "Out of paper", "Paper jam", "Error"
  bool isDefault = false;
};

struct PrintJob {
  QString printer;
  int copies = 1;
  bool collate = false;
  bool grayscale = false;
  QString duplex;      // empty (driver default), "one", "long", "short"
  QString pageRanges;  // "1-3,5"; empty: every page
  bool landscape = false;
};

// The status shown for a CUPS printer-state (3 idle, 4 processing, 5 stopped) and its
// printer-state-reasons (comma-separated keywords), first that applies: offline, paused (stopped,
// or the "paused" reason), out of paper, paper jam, any other error, else ready.
QString printerStatus(int state, const QString& reasons);
// Default first, then by name in ascending byte order; nameless printers dropped.
std::vector<PrinterInfo> sortPrinters(std::vector<PrinterInfo> list);

struct PrinterList {
  std::vector<PrinterInfo> printers;
  QString error;  // "Windows could not list the printers: {error}"-style text when CUPS failed
};
PrinterList listPrinters();
// The CUPS server to ask ("host:port" or a socket path); empty: the system's own. For tests that
// run a private server.
void setPrintServer(const QString& server);

// The pages (1-based, in order, repeats allowed) a range text selects from `pageCount` pages; none
// when the text cannot be read or names a page outside the document. Empty text: every page.
std::optional<std::vector<int>> parsePageRanges(const QString& text, int pageCount);

// The sheet as the PDF that would be sent: for tests and previews. Empty `error` when written.
struct SheetPdf {
  QByteArray pdf;
  int pages = 0;  // pages in the PDF (selected pages × copies)
  QString error;
};
SheetPdf renderSheetPdf(const QString& html, const PrintJob& job);

// Prints; empty when CUPS accepted the job, else the failure text.
QString printSheet(const QString& html, const PrintJob& job);

}  // namespace varnel
