#pragma once

// A JSON value that is taken apart without allocating when it goes. nlohmann's own
// destructor allocates a stack to free a tree, and so ends the process when it runs out
// of memory, as it does while unwinding from a bad_alloc. Includes nlohmann/json.hpp:
// for .cpp files only.

#include <nlohmann/json.hpp>
#include <utility>

namespace vorlantic {

// Frees every container inside the value, depth first, without allocating, leaving it
// an empty container or a scalar. Its recursion is as deep as the value is nested,
// which the parser bounds.
void dismantleJson(nlohmann::json& value) noexcept;

class JsonDocument {
 public:
  JsonDocument() = default;
  explicit JsonDocument(nlohmann::json value) noexcept : value_(std::move(value)) {}
  ~JsonDocument() { dismantleJson(value_); }
  JsonDocument(const JsonDocument&) = delete;
  JsonDocument& operator=(const JsonDocument&) = delete;

  nlohmann::json& value() noexcept { return value_; }
  const nlohmann::json& value() const noexcept { return value_; }

 private:
  nlohmann::json value_;
};

}  // namespace vorlantic
