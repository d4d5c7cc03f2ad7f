#pragma once

#include <optional>
#include <string>

namespace vorlantic {

// What the show's directing actions need of the automatic director.
class ShowAutoDirector {
 public:
  virtual ~ShowAutoDirector() = default;

  virtual bool isRunning() const = 0;
  virtual void start() = 0;
  // `reason` completes the journal line.
  virtual void stop(std::optional<std::string> reason) = 0;
};

}  // namespace vorlantic
