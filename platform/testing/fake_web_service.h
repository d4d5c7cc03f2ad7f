#pragma once

// A fake of our web services for the clients' tests: Python's http.server over TLS on
// 127.0.0.1, with a certificate made for that address (and any names given) and trusted
// through VORLANTIC_EXTRA_CA_FILE while the object lives.

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/testing/temporary_folder.h"
#include "platform/testing/test_paths.h"

namespace vorlantic::testsupport {

class FakeWebService {
 public:
  // `names`: host names the certificate is made for beside 127.0.0.1 ("*.x.test" too);
  // `port` 0 listens on any free port.
  explicit FakeWebService(const std::vector<std::string>& names = {}, int port = 0) {
    const auto cert = folder_.path() / "cert.pem";
    const auto key = folder_.path() / "key.pem";
    std::string alternatives = "IP:127.0.0.1";
    for (const auto& name : names) alternatives += ",DNS:" + name;
    const std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
        "-subj /CN=127.0.0.1 -addext subjectAltName=" +
        alternatives + " -keyout '" + key.string() + "' -out '" + cert.string() +
        "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl made no certificate");
    certificate_ = cert;
    plan({{"POST", {{"status", 404}}}});
    int pipe[2];
    if (::pipe(pipe) != 0) throw std::runtime_error("pipe");
    const std::string script = (testFixtures("platform") / "fake_web_service.py").string();
    const std::string planPath = (folder_.path() / "plan.json").string();
    const std::string logPath = (folder_.path() / "requests.jsonl").string();
    const std::string portText = std::to_string(port);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(pipe[1], STDOUT_FILENO);
      ::close(pipe[0]);
      ::close(pipe[1]);
      ::execlp("python3", "python3", script.c_str(), cert.c_str(), key.c_str(), planPath.c_str(),
               logPath.c_str(), portText.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(pipe[1]);
    // The service prints its port once it listens: the wait is for that line.
    std::FILE* output = ::fdopen(pipe[0], "r");
    char line[64] = {};
    if (std::fgets(line, sizeof line, output) == nullptr) {
      std::fclose(output);
      throw std::runtime_error("the fake support service did not start");
    }
    std::fclose(output);
    port_ = std::stoi(line);
    const char* previous = std::getenv("VORLANTIC_EXTRA_CA_FILE");
    if (previous) previousCAFile_ = previous;
    trust(true);
  }
  ~FakeWebService() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    if (previousCAFile_)
      ::setenv("VORLANTIC_EXTRA_CA_FILE", previousCAFile_->c_str(), 1);
    else
      ::unsetenv("VORLANTIC_EXTRA_CA_FILE");
  }
  FakeWebService(const FakeWebService&) = delete;
  FakeWebService& operator=(const FakeWebService&) = delete;

  std::string baseURL() const { return "https://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }
  const std::filesystem::path& folder() const { return folder_.path(); }

  // Whether our clients trust the service's certificate.
  void trust(bool trusted) {
    if (trusted)
      ::setenv("VORLANTIC_EXTRA_CA_FILE", certificate_.c_str(), 1);
    else
      ::unsetenv("VORLANTIC_EXTRA_CA_FILE");
  }

  // How the service answers from now on; forgets the requests seen so far. Keys are
  // "METHOD /path" (path without its query) or "METHOD"; see the script.
  void plan(const nlohmann::json& plan) {
    std::ofstream(folder_.path() / "plan.json.new") << plan.dump();
    std::filesystem::rename(folder_.path() / "plan.json.new", folder_.path() / "plan.json");
    std::error_code ignored;
    std::filesystem::remove(folder_.path() / "requests.jsonl", ignored);
  }

  std::vector<nlohmann::json> requests() const {
    std::vector<nlohmann::json> seen;
    std::ifstream log(folder_.path() / "requests.jsonl");
    std::string line;
    while (std::getline(log, line))
      if (!line.empty()) seen.push_back(nlohmann::json::parse(line));
    return seen;
  }

 private:
  TemporaryFolder folder_{"fake-support"};
  std::filesystem::path certificate_;
  std::optional<std::string> previousCAFile_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace vorlantic::testsupport
