// The schema migration ladder: one rung per version step, each a pure rewrite of the parsed JSON.
// The ladder is append-only; files already migrated past a rung depend on it staying as it is.
#pragma once

#include <rapidjson/document.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace varnel {

using JsonAllocator = rapidjson::MemoryPoolAllocator<>;

// One rung: `apply` rewrites the object of version `fromVersion` into one of `toVersion`, setting
// `schemaVersion` itself; the driver checks that it did.
struct Migration {
  int fromVersion;
  int toVersion;
  const char* label;
  std::function<void(rapidjson::Value& project, JsonAllocator& alloc)> apply;
};

struct MigrationError {
  std::string message;
  int fromVersion = -1;  // the version the failure met; -1 when the input had no usable version
};

struct MigrationResult {
  std::vector<std::string> applied;  // labels of the rungs that ran, in order
  std::optional<MigrationError> error;
};

// Every rung in ascending order.
const std::vector<Migration>& migrations();

// Runs `project` up the ladder in place. On error the value may be partly rewritten: callers discard it.
MigrationResult migrateProject(rapidjson::Value& project, JsonAllocator& alloc);
// The same driver over any ladder up to `current` (tests hand it a ladder with a faulty rung).
MigrationResult migrateProject(rapidjson::Value& project, JsonAllocator& alloc, const std::vector<Migration>& ladder,
                               int current);

}  // namespace varnel
