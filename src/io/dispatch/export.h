// Building an export: one function for every format of the registry (io/dispatch/formats.h), with
// what the format needs from the job, the refusal when the job lacks it, and the note of what the
// format could not carry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/rules.h"
#include "model/types.h"

namespace varnel {

struct ExportContext {
  std::string title;  // of plan deliverables: else the job name, else "survey"
  bool showArea = true;
};

struct ExportBuild {
  std::optional<std::string> text;
  std::optional<std::vector<std::uint8_t>> bytes;
  std::optional<std::string> error;
  std::string note;  // one sentence appended to the success message, or empty
};

// Every format first has each layer's height switch brought onto its points. An unknown format:
// "Unknown export format "{ext}".".
ExportBuild buildExport(const Project& job, std::string_view ext, const ExportContext& context = {},
                        const Clock& clock = systemClock());

// "Exported {label} → {file}." and the note when there is one.
std::string exportStatus(std::string_view label, std::string_view fileName, std::string_view note);

}  // namespace varnel
