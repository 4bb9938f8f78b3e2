// DWG drawings through the outside converter (the ODA File Converter): DWG to DXF when a drawing is
// opened, DXF to DWG when one is exported.
//
// The converter is a separate program found on the machine, first match wins:
//   1. "oda/ODAFileConverter" beside this program (a copy shipped with it);
//   2. "ODAFileConverter" in a folder of the PATH;
//   3. under each probe root (/opt, then /usr/bin): the folder "ODA", the folder "ODAFileConverter",
//      then every entry whose name begins with "ODA" (case-sensitive, in name order); probing a
//      folder takes the program in it, else in its first immediate sub-folder (in name order) that
//      has one (the converter installs into a folder named after its version).
// It is run with seven arguments as a list (never through a shell): input folder, output folder,
// "ACAD2018", "DXF" or "DWG", "0" (no recursion), "1" (audit), "*.DWG" or "*.DXF". Exit code 0 is
// success. Each conversion works in two fresh staging folders made atomically under the system
// temporary folder ("varnel_{tag}_XXXXXX", unique and unguessable, so neither two conversions at once
// nor a planted folder can meet), removed whatever happens. The drawing is staged as "{stem}.dwg"
// whatever its own extension (a ".dwt" template would not match the "*.DWG" filter).
//
// Both conversions block until the converter ends: call them off the interface thread.
#pragma once

#include <optional>

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace varnel {

inline constexpr const char* CONVERTER_MISSING = "converter-missing";

// Where to look; the defaults are the real places.
struct ConverterSearch {
  QString programFolder;        // default: the application's own folder
  QStringList pathFolders;      // default: $PATH
  QStringList probeRoots;       // default: /opt, /usr/bin
  static ConverterSearch system();
};

// The converter's program name on this system ("ODAFileConverter", ".exe" on Windows).
QString converterProgramName();
// The converter, or none.
std::optional<QString> findConverter(const ConverterSearch& search);
// The places findConverter looks, in words, for the message shown when it finds nothing.
QString converterSearchDescription();

struct ConversionResult {
  bool ok = false;
  QByteArray dxf;  // convertDwgToDxf: the DXF bytes
  QString error;   // one of the failure texts
};

// The longest a conversion may run before it is stopped and reported as failed.
inline constexpr int CONVERTER_TIMEOUT_MS = 15 * 60 * 1000;

ConversionResult convertDwgToDxf(const ConverterSearch& search, const QString& inputPath);
// The same, the DXF written to `outputPath` (whole or not at all) instead of returned.
ConversionResult convertDwgToDxf(const ConverterSearch& search, const QString& inputPath, const QString& outputPath);
ConversionResult convertDxfToDwg(const ConverterSearch& search, const QByteArray& dxfText, const QString& outputPath);

// The message for a drawing the converter could not read (or that found no converter).
QString dwgUnreadableMessage(const QString& name);

}  // namespace varnel
