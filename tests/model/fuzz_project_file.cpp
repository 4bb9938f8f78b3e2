// Any bytes: the project reader either opens them or refuses with ProjectFileError; whatever it
// opens must save and reopen to the same text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "model/project_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    auto opened = varnel::deserializeProject(text);
    const std::string once = varnel::serializeProject(opened.project);
    const std::string twice = varnel::serializeProject(varnel::deserializeProject(once).project);
    if (once != twice) std::abort();
  } catch (const varnel::ProjectFileError&) {
  }
  return 0;
}
