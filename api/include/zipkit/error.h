// zipkit::Error: every failure of the library is thrown as one, carrying its message.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace zipkit {

class Error : public std::runtime_error {
 public:
  // One entry that failed while others went on (extract_all, save).
  struct Failure {
    std::string entry;
    std::string message;
  };

  explicit Error(const std::string& message) : std::runtime_error(message) {}
  // "name: message" of the first failure, with the count of the others; all of them kept.
  explicit Error(std::vector<Failure> failures);

  // The entries that failed; empty for a failure of the whole archive.
  const std::vector<Failure>& failures() const { return failures_; }

 private:
  std::vector<Failure> failures_;
};

}  // namespace zipkit
