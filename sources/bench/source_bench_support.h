#pragma once

// What the source benchmarks share to make their fixture files.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace vorlantic::source_bench {

// Runs the ffmpeg program quietly with these arguments; whether it succeeded.
inline bool ffmpeg(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(),
                   {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"});
  std::vector<char*> argv;
  for (std::string& word : arguments) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t child = -1;
  if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// "<temp>/vorlantic-<kind>-bench-<pid>", made.
inline std::filesystem::path benchFolder(std::string_view kind) {
  const std::filesystem::path p =
      std::filesystem::temp_directory_path() /
      ("vorlantic-" + std::string(kind) + "-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(p);
  return p;
}

// A 24-megapixel photo-like JPEG made in the folder.
inline std::filesystem::path photoJPEG(const std::filesystem::path& folder) {
  const std::filesystem::path f = folder / "24mp.jpg";
  ffmpeg(
      {"-f", "lavfi", "-i", "testsrc2=size=6000x4000", "-frames:v", "1", "-q:v", "3", f.string()});
  return f;
}

}  // namespace vorlantic::source_bench
