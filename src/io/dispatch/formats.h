// The format tables every way in and out of the program shares (desktop and varnel-cli): which
// reader an extension goes to, whether opening it replaces the job, what to say about binary
// formats that cannot be read, and the registry of export formats in the order the Save-As dialog
// lists them.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace varnel {

// Lower-case extension of a file name without the dot ("" when none).
std::string fileExtension(std::string_view fileName);
// The file name without its folder and without its last extension.
std::string fileStem(std::string_view fileName);

struct ExportFormat {
  const char* ext;    // unique, lower-case: the key and the file extension
  const char* label;
  const char* group;  // "Drawings" or "Interchange"
  bool binary;
  bool desktopOnly;
  bool available;     // false while its writer is still to come
};
extern const std::span<const ExportFormat> EXPORT_FORMATS;
// Case-insensitive; null when unknown.
const ExportFormat* exportFormatByExt(std::string_view ext);

// The instrument and interchange formats of the survey-file router, by extension.
struct SurveyImportFormat {
  const char* ext;
  const char* label;
  const char* reader;  // the reader's key ("gpx", "12da", ...)
  bool available;
};
extern const std::span<const SurveyImportFormat> SURVEY_IMPORT_FORMATS;
const SurveyImportFormat* surveyImportFormat(std::string_view fileName);
bool isSurveyImportFile(std::string_view fileName);

// Every extension the open path knows, for `varnel-cli formats` and the Open dialog.
struct OpenFormat {
  const char* ext;
  const char* reader;  // "vnproj", "csv", "dxf", "landxml", a survey reader, "shapefile", "unreadable"
  const char* label;
  bool available;
};
extern const std::span<const OpenFormat> OPEN_FORMATS;

// True for a project file, .xml, .landxml, .dxf, every survey-router extension and .shp / .zip:
// such a file opens as the job (a drop of one onto work opens a new tab); everything else merges.
bool openReplacesJob(std::string_view fileName);

// The guidance shown instead of opening a binary format that cannot be read; none for others.
std::optional<std::string> unreadableGuidance(std::string_view fileName);
// The extensions with guidance, for `varnel-cli formats`.
extern const std::span<const char* const> UNREADABLE_EXTENSIONS;

// The file size from which opening is announced by the busy overlay (2 MB).
inline constexpr unsigned long long BUSY_BYTES = 2ull * 1024 * 1024;
// "{x.x} MB" from 1,048,576 bytes, "{n} KB" from 1024, else "{n} bytes".
std::string formatFileSize(unsigned long long bytes);
// The overlay's two lines: "Opening {name}" and "{size} — a large file can take a few seconds.".
std::string busyTitle(std::string_view fileName);
std::string busyDetail(unsigned long long bytes);

}  // namespace varnel
