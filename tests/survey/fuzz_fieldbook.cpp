// Fuzz target: the fieldbook reader (the job's JSON), its round trip and the reduction of the book.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "survey/fieldbook.h"

using namespace varnel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  RawJson j;
  j.text = Str(std::string(reinterpret_cast<const char*>(data), size));
  const survey::RawFieldbook book = survey::readFieldbook(j);
  const RawJson out = survey::writeFieldbook(book);
  // What we write we read back the same.
  if (survey::writeFieldbook(survey::readFieldbook(out)).text != out.text) std::abort();
  survey::KnownMap known{{"1", {1000, 1000, {100.0}}}, {"2", {1100, 1000, {}}}};
  (void)survey::reduceFieldbook(known, book);
  return 0;
}
