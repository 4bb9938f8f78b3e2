// Reads a Project from JSON parse events, without building a document tree: the job's records are
// filled directly as the parser walks the text, members the program does not know are captured as
// compact JSON, and type errors and duplicate keys are refused with the path of the offending value.
#pragma once

#include <rapidjson/document.h>

#include <string_view>

#include "model/types.h"

namespace varnel::detail {

// The fast path for a current-version file in our own wrapper. Returns false when the text needs the
// general path (a bare object, an older schema, any error): the caller then parses it as a document,
// migrates it and reads it with readProjectValue, which gives the authoritative answer.
bool readCurrentProjectFile(std::string_view text, Project& out);

// Reads a parsed, migrated project object. Throws ProjectFileError. `fromOlderSchema`: the object
// came up the migration ladder, so number fields may still hold the number-like texts older
// programs wrote; such texts are read as their numbers (a blank text in an optional number as
// absent), anything else is refused as usual.
void readProjectValue(const rapidjson::Value& v, Project& out, bool fromOlderSchema = false);

}  // namespace varnel::detail
