#pragma once

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace vorlantic::testsupport {

// A fresh folder of its own under the system's temporary folder, removed with everything
// in it when the object goes: tests that run side by side never share one. Header-only,
// so that the benchmarks use it too.
class TemporaryFolder {
 public:
  // `prefix` names the folder (`<prefix>-XXXXXX`), to tell whose a left-over one is.
  explicit TemporaryFolder(std::string_view prefix = "vorlantic-test") {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
      throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    path_ = pattern;
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace vorlantic::testsupport
