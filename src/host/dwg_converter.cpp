/*
 * Finds the outside DWG converter and runs it as a child process to turn DWG into DXF or DXF into
 * DWG. findConverter walks the places in a ConverterSearch in a fixed order and uses probeFolder
 * for install folders. Each conversion finds the program, stages its input in a fresh temporary
 * folder and runs runConverter from an input folder to an output folder. It then picks the result
 * out of the output folder by the staged stem. The staging folders are owned by local unique_ptrs,
 * so they still exist while the result is copied out and are removed on every return.
 */
#include "host/dwg_converter.h"

#include <memory>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>

namespace varnel {

namespace {

// A folder listing from outside: only this many entries are looked at.
constexpr int MAX_PROBE_ENTRIES = 4096;

// A directory, or a file without execute permission, does not count, so a folder that shares the
// converter's name is passed over.
bool isProgram(const QString& path) {
  const QFileInfo f(path);
  return f.isFile() && f.isExecutable();
}

// Takes the program directly inside `folder`, else from the first immediate sub-folder, in name
// order, that holds it. It looks only one level deep and tries at most MAX_PROBE_ENTRIES
// sub-folders; a path that is not a folder gives none after the first check.
std::optional<QString> probeFolder(const QString& folder) {
  const QString name = converterProgramName();
  if (isProgram(folder + u'/' + name)) return QDir::cleanPath(folder + u'/' + name);
  const QFileInfo fi(folder);
  if (!fi.isDir()) return std::nullopt;
  const QStringList subs = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
  for (int i = 0; i < subs.size() && i < MAX_PROBE_ENTRIES; ++i)
    if (isProgram(folder + u'/' + subs[i] + u'/' + name)) return QDir::cleanPath(folder + u'/' + subs[i] + u'/' + name);
  return std::nullopt;
}

// The X's are filled in when the folder is created, so callers must check isValid before using it;
// the folder goes when the returned pointer is destroyed.
std::unique_ptr<QTemporaryDir> stagingFolder(const char* tag) {
  return std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/varnel_") + QLatin1String(tag) +
                                         QStringLiteral("_XXXXXX"));
}

// Runs the converter; empty on success, else the failure text.
QString runConverter(const QString& program, const QString& in, const QString& out, const char* type,
                     const char* filter) {
  // Both channels are merged and sent to the null device, so nothing the converter prints is read
  // back; a failure is known only by exit status and code.
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  // Standard input comes from the null device, so a converter that reads input gets end of file at
  // once instead of waiting on this process.
  p.setStandardInputFile(QProcess::nullDevice());
  p.setStandardOutputFile(QProcess::nullDevice());
  p.start(program, {QDir::toNativeSeparators(in), QDir::toNativeSeparators(out), QStringLiteral("ACAD2018"),
                    QLatin1String(type), QStringLiteral("0"), QStringLiteral("1"), QLatin1String(filter)});
  // The converter gets thirty seconds to start; a missing or non-executable program fails here
  // with Qt's own error text.
  if (!p.waitForStarted(30'000)) return QStringLiteral("Could not start the DWG converter: ") + p.errorString();
  // Past the timeout the converter is killed and given five more seconds to end, and the result is
  // reported with the same text as a failed run.
  if (!p.waitForFinished(CONVERTER_TIMEOUT_MS)) {
    p.kill();
    p.waitForFinished(5000);
    return QStringLiteral("The DWG converter reported an error.");
  }
  // A crash or any non-zero exit code counts as a failure.
  if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
    return QStringLiteral("The DWG converter reported an error.");
  return {};
}

// Copies a file to `to` whole or not at all (a failed copy never leaves half a drawing); empty when
// it worked, else why not.
QString copyWhole(const QString& from, const QString& to) {
  QFile src(from);
  if (!src.open(QIODevice::ReadOnly)) return src.errorString();
  QSaveFile target(to);
  if (!target.open(QIODevice::WriteOnly)) return target.errorString();
  // Copies in 1 MiB chunks. A 2.5 MiB file takes reads of 1, 1 and 0.5 MiB; a read of 0 then ends
  // the loop and commit puts the file in place.
  std::vector<char> buf(1 << 20);
  for (;;) {
    const qint64 n = src.read(buf.data(), static_cast<qint64>(buf.size()));
    // A read error or a short write cancels the save, so `to` keeps whatever it held before.
    if (n < 0 || (n > 0 && target.write(buf.data(), n) != n)) {
      target.cancelWriting();
      return n < 0 ? src.errorString() : target.errorString();
    }
    if (n == 0) break;
  }
  if (!target.commit()) return target.errorString();
  return {};
}

}  // namespace

QString converterProgramName() {
#ifdef _WIN32
  return QStringLiteral("ODAFileConverter.exe");
#else
  return QStringLiteral("ODAFileConverter");
#endif
}

ConverterSearch ConverterSearch::system() {
  ConverterSearch s;
  // applicationDirPath needs an application object; without one the folder stays empty and
  // findConverter skips the beside-the-program check.
  s.programFolder = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
  const QString path = qEnvironmentVariable("PATH");
#ifdef _WIN32
  // Empty PATH entries, as in "a;;b", are dropped rather than probed as the current folder.
  s.pathFolders = path.split(u';', Qt::SkipEmptyParts);
  // Only the variables that are set become roots, so a system without the second variable gets a
  // single root.
  for (const char* v : {"ProgramFiles", "ProgramFiles(x86)"})
    if (qEnvironmentVariableIsSet(v)) s.probeRoots << qEnvironmentVariable(v);
#else
  s.pathFolders = path.split(u':', Qt::SkipEmptyParts);
  s.probeRoots = {QStringLiteral("/opt"), QStringLiteral("/usr/bin")};
#endif
  return s;
}

std::optional<QString> findConverter(const ConverterSearch& search) {
  const QString name = converterProgramName();
  // The first executable found wins and is returned as a cleaned path; the places are tried from
  // most specific to the broad listing of each root.
  if (!search.programFolder.isEmpty() && isProgram(search.programFolder + QStringLiteral("/oda/") + name))
    return QDir::cleanPath(search.programFolder + QStringLiteral("/oda/") + name);
  for (const QString& dir : search.pathFolders)
    if (isProgram(dir + u'/' + name)) return QDir::cleanPath(dir + u'/' + name);
  for (const QString& root : search.probeRoots) {
    if (auto p = probeFolder(root + QStringLiteral("/ODA"))) return p;
    if (auto p = probeFolder(root + QStringLiteral("/ODAFileConverter"))) return p;
    // Lists files and folders alike, in name order. Only names that start with the prefix
    // (case-sensitive) are considered, and at most MAX_PROBE_ENTRIES per root.
    const QStringList entries = QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    for (int i = 0; i < entries.size() && i < MAX_PROBE_ENTRIES; ++i) {
      if (!entries[i].startsWith(QStringLiteral("ODA"))) continue;
      const QString entry = root + u'/' + entries[i];
      // An entry that is itself the program is taken as it is; any other entry is probed as a
      // folder, which gives none for a plain file.
      if (entries[i] == name && isProgram(entry)) return QDir::cleanPath(entry);
      if (auto p = probeFolder(entry)) return p;
    }
  }
  return std::nullopt;
}

QString converterSearchDescription() {
  return QStringLiteral("looked for in oda/ beside Varnel, on the PATH, and under /opt and /usr/bin");
}

QString dwgUnreadableMessage(const QString& name) {
  return QStringLiteral("Can't read %1 directly \u2014 DWG is Autodesk's proprietary format. Install the free ODA File "
                        "Converter (opendesign.com/guestfiles/oda_file_converter; %2), or re-export the file as DXF "
                        "from the program that made it, then open that.")
      .arg(name, converterSearchDescription());
}

namespace {
// Runs a DWG to DXF conversion; on success `take` gets the staged DXF's path (before the staging
// folders go) and answers empty, or the failure text.
template <class Take>
ConversionResult stagedDwgToDxf(const ConverterSearch& search, const QString& inputPath, Take take) {
  ConversionResult r;
  const auto program = findConverter(search);
  if (!program) {
    r.error = QString::fromLatin1(CONVERTER_MISSING);
    return r;
  }
  // completeBaseName drops only the last suffix. "site.plan.dwt" gives "site.plan", which is
  // staged as "site.plan.dwg" and expected back as "site.plan.dxf"; a name such as ".dwg" gives an
  // empty stem and is refused.
  const QFileInfo info(inputPath);
  const QString stem = info.completeBaseName();
  if (inputPath.isEmpty() || info.fileName().isEmpty() || stem.isEmpty()) {
    r.error = QStringLiteral("Bad input path");
    return r;
  }
  // Both folders are removed when these go out of scope, whatever happened.
  auto in = stagingFolder("dwgin"), out = stagingFolder("dwgout");
  if (!in->isValid() || !out->isValid()) {
    r.error = QStringLiteral("Could not stage the DWG: ") + (in->isValid() ? out->errorString() : in->errorString());
    return r;
  }
  QFile src(inputPath);
  // The input is copied into staging, so the user's own file is never handed to the converter.
  if (!src.copy(in->filePath(stem + QStringLiteral(".dwg")))) {
    r.error = QStringLiteral("Could not stage the DWG: ") + src.errorString();
    return r;
  }
  if (QString e = runConverter(*program, in->path(), out->path(), "DXF", "*.DWG"); !e.isEmpty()) {
    r.error = e;
    return r;
  }
  // `take` runs here, while both staging folders still exist; they are removed only when this
  // function returns.
  if (QString e = take(out->filePath(stem + QStringLiteral(".dxf")), r); !e.isEmpty()) {
    // Drops any bytes a partial read left behind, so a failed result never carries a DXF.
    r.dxf.clear();
    r.error = QStringLiteral("The converter produced no DXF: ") + e;
    return r;
  }
  r.ok = true;
  return r;
}
}  // namespace

ConversionResult convertDwgToDxf(const ConverterSearch& search, const QString& inputPath) {
  return stagedDwgToDxf(search, inputPath, [](const QString& staged, ConversionResult& r) -> QString {
    // readAll can stop short on a read error, so the device's error is checked after it instead of
    // trusting the bytes.
    QFile dxf(staged);
    if (!dxf.open(QIODevice::ReadOnly)) return dxf.errorString();
    r.dxf = dxf.readAll();
    return dxf.error() == QFile::NoError ? QString() : dxf.errorString();
  });
}

ConversionResult convertDwgToDxf(const ConverterSearch& search, const QString& inputPath, const QString& outputPath) {
  // Nothing is held in memory: the staged DXF is copied to outputPath whole or not at all.
  return stagedDwgToDxf(search, inputPath,
                        [&](const QString& staged, ConversionResult&) { return copyWhole(staged, outputPath); });
}

ConversionResult convertDxfToDwg(const ConverterSearch& search, const QByteArray& dxfText, const QString& outputPath) {
  ConversionResult r;
  const auto program = findConverter(search);
  if (!program) {
    r.error = QString::fromLatin1(CONVERTER_MISSING);
    return r;
  }
  const QFileInfo info(outputPath);
  // The stem names both the staged DXF and the DWG the converter writes. For "out/plan.dwg",
  // "plan.dxf" is staged and "plan.dwg" is copied back to outputPath.
  const QString stem = info.completeBaseName();
  if (outputPath.isEmpty() || stem.isEmpty()) {
    r.error = QStringLiteral("Bad output path");
    return r;
  }
  auto in = stagingFolder("dxfin"), out = stagingFolder("dxfout");
  if (!in->isValid() || !out->isValid()) {
    r.error = QStringLiteral("Could not stage the DWG: ") + (in->isValid() ? out->errorString() : in->errorString());
    return r;
  }
  {
    // The inner scope closes the staged file before the converter runs, so the converter reads all
    // of it.
    QFile f(in->filePath(stem + QStringLiteral(".dxf")));
    // A short write or a failed flush stops the staging rather than converting a truncated
    // drawing.
    if (!f.open(QIODevice::WriteOnly) || f.write(dxfText) != dxfText.size() || !f.flush()) {
      r.error = QStringLiteral("Could not stage the DWG: ") + f.errorString();
      return r;
    }
  }
  if (QString e = runConverter(*program, in->path(), out->path(), "DWG", "*.DXF"); !e.isEmpty()) {
    r.error = e;
    return r;
  }
  // When the converter wrote nothing under the expected name, copyWhole fails and outputPath stays
  // as it was.
  if (QString e = copyWhole(out->filePath(stem + QStringLiteral(".dwg")), outputPath); !e.isEmpty()) {
    r.error = QStringLiteral("The converter produced no DWG: ") + e;
    return r;
  }
  r.ok = true;
  return r;
}

}  // namespace varnel
