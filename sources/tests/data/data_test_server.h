#pragma once

// An HTTP and HTTPS server of the tests' own at 127.0.0.1: each request's target goes to a
// handler that writes the raw answer, so that tests can announce lengths, chunk, drip and
// compress as a real server might.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vorlantic::data_test {

class Reply {
 public:
  virtual ~Reply() = default;
  // False once the client has gone.
  virtual bool write(std::string_view bytes) = 0;
  // Waits up to `duration`, less when the server is being destroyed.
  virtual void stall(std::chrono::milliseconds duration) = 0;
};

using Handler = std::function<void(const std::string& target, Reply& reply)>;

// A plain answer with Content-Length.
std::string answer(int status, std::string_view body, std::string_view contentType = "text/csv",
                   std::string_view extraHeaders = "");

struct TLSIdentity {
  std::filesystem::path certificate;  // also the file a client trusts
  std::filesystem::path key;
};

// A self-signed certificate for `host`, made by the openssl tool in `folder`.
TLSIdentity makeTLSIdentity(const std::filesystem::path& folder, const std::string& host);

class DataTestServer {
 public:
  // Plain HTTP, or HTTPS with the identity.
  explicit DataTestServer(Handler handler, const TLSIdentity* identity = nullptr);
  ~DataTestServer();

  int port() const;
  std::string url(std::string_view target) const;
  int requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorlantic::data_test
