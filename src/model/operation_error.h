// The one error a job-level operation throws when it refuses: its message is the user-facing
// one-line reason, and the job it was given is left unchanged.
#pragma once

#include <stdexcept>
#include <string>

namespace varnel {

class OperationError : public std::runtime_error {
 public:
  explicit OperationError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace varnel
