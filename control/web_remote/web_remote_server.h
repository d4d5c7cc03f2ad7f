#pragma once

// The web remote server. Not in this build: it never listens.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace vorlantic {

class WebRemoteServer {
 public:
  explicit WebRemoteServer(std::optional<std::filesystem::path> pageFolder)
      : pageFolder_(std::move(pageFolder)) {}

  const std::optional<std::filesystem::path>& pageFolder() const { return pageFolder_; }
  bool isListening() const { return false; }
  void stop(const std::string& /*reason*/) {}

 private:
  std::optional<std::filesystem::path> pageFolder_;
};

}  // namespace vorlantic
