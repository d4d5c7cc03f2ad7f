#pragma once

// The web remote's internet relay client. Not in this build: it stays off.

#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

namespace vorlantic {

class WebRemoteServer;

class WebRemoteRelayClient {
 public:
  enum class Status { off };

  WebRemoteRelayClient(std::shared_ptr<WebRemoteServer> server,
                       std::optional<std::filesystem::path> pageFolder)
      : server_(std::move(server)), pageFolder_(std::move(pageFolder)) {}

  Status status() const { return Status::off; }
  const std::optional<std::filesystem::path>& pageFolder() const { return pageFolder_; }
  void turnOff() {}

 private:
  std::shared_ptr<WebRemoteServer> server_;
  std::optional<std::filesystem::path> pageFolder_;
};

}  // namespace vorlantic
