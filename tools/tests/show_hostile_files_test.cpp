// `vorlantic show` given files that would make a careless reader hang, crash or eat all
// memory. Each run ends by itself: a run that hangs is killed by the alarm it carries,
// and the test fails.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "model/bench/generated_show.h"
#include "model/coding/coding.h"
#include "model/file/show_file_codec.h"
#include "model/file/show_open_report.h"
#include "platform/file_io.h"
#include "platform/testing/test_paths.h"
#include "platform/tests/test_support.h"
#include "tools/tests/program_outcome.h"

namespace vorlantic {
namespace {

namespace fs = std::filesystem;
using testsupport::TemporaryFolder;
using tool_testing::Outcome;

// A run that hangs is judged by the processor time it spends (the largest, sanitized, takes
// about 6 s), which a busy machine does not stretch; a run that waits without spending any
// (on a FIFO, say) meets the wall-clock alarm, which is generous because two loaded cores
// stretched a 15 s run past two minutes.
constexpr rlim_t kProcessorSecondsAllowed = 60;
constexpr unsigned kSecondsAllowed = 600;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

class HostileShowFile : public ::testing::Test {
 protected:
  TemporaryFolder root;

  std::string path(const std::string& name) const { return (root.path() / name).string(); }

  // The program with the arguments in the test's folder, its address space limited to
  // `addressSpace` bytes when given. status is -1 when it did not exit by itself.
  Outcome run(std::vector<std::string> words,
              std::optional<rlim_t> addressSpace = std::nullopt) const {
    const std::string out = path("stdout");
    const std::string err = path("stderr");
    words.insert(words.begin(), testsupport::builtProgram());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
      // An alarm outlives exec: a run that hangs ends with SIGALRM.
      ::alarm(kSecondsAllowed);
      const rlimit processor{kProcessorSecondsAllowed, kProcessorSecondsAllowed};
      if (::setrlimit(RLIMIT_CPU, &processor) != 0) ::_exit(126);
      if (addressSpace) {
        const rlimit limit{*addressSpace, *addressSpace};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
      }
      const int in = ::open("/dev/null", O_RDONLY);
      const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (in < 0 || outFd < 0 || errFd < 0 || ::chdir(root.path().c_str()) != 0) ::_exit(126);
      ::dup2(in, STDIN_FILENO);
      ::dup2(outFd, STDOUT_FILENO);
      ::dup2(errFd, STDERR_FILENO);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status))
      ADD_FAILURE() << words[1] << " " << words[2] << " ended by signal " << WTERMSIG(status)
                    << (WTERMSIG(status) == SIGALRM   ? " (it hung)"
                        : WTERMSIG(status) == SIGXCPU ? " (it spun)"
                                                      : "");
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, testsupport::readText(out),
            testsupport::readText(err)};
  }

  // Each reading command on the file (or only check and open) ends with status 1 and
  // only this error.
  void expectEveryReaderRefuses(const std::string& file, const std::string& error,
                                bool onlyCheckAndOpen = false) const {
    std::vector<std::vector<std::string>> commands = {{"show", "check", file},
                                                      {"show", "open", file}};
    if (!onlyCheckAndOpen) {
      commands.push_back({"show", "save", file, "--to", "copy.vorlantic"});
      commands.push_back({"show", "audit", file});
    }
    for (const std::vector<std::string>& words : commands) {
      SCOPED_TRACE(words[1]);
      const Outcome result = run(words);
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, error);
    }
    EXPECT_FALSE(fs::exists(path("copy.vorlantic")));
  }
};

TEST_F(HostileShowFile, AFifoIsRefusedWithoutWaitingForAWriterOrForBytes) {
  ASSERT_EQ(::mkfifo(path("fifo.vorlantic").c_str(), 0600), 0);
  const std::string error = "The file fifo.vorlantic could not be read: Not a regular file.\n";
  expectEveryReaderRefuses("fifo.vorlantic", error);
  // A writer that never writes.
  const FileDescriptor writer(::open(path("fifo.vorlantic").c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_GE(writer.get(), 0);
  expectEveryReaderRefuses("fifo.vorlantic", error, true);
}

TEST_F(HostileShowFile, AnEndlessDeviceIsRefused) {
  expectEveryReaderRefuses("/dev/zero",
                           "The file /dev/zero could not be read: Not a regular file.\n", true);
}

TEST_F(HostileShowFile, AHugeFileIsRefusedBeforeItIsRead) {
  for (const off_t size :
       {static_cast<off_t>(ShowFileCodec::maximumFileSize) + 1, off_t{1} << 40}) {
    SCOPED_TRACE(size);
    {
      // Sparse: holes cost no disk.
      const FileDescriptor fd(
          ::open(path("huge.vorlantic").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
      ASSERT_GE(fd.get(), 0);
      ASSERT_EQ(::ftruncate(fd.get(), size), 0);
    }
    expectEveryReaderRefuses("huge.vorlantic",
                             "The file huge.vorlantic could not be read: Larger than 250 MB, the "
                             "most a show file may hold.\n",
                             size > off_t{1} << 30);
  }
}

TEST_F(HostileShowFile, DeepNestingIsRefusedAtTheBoundWithoutReadingOn) {
  // 200 MB of brackets once took half a minute and gigabytes to refuse; 20 MB are read
  // whole, so the bound is met while parsing.
  testsupport::writeText(path("deep.vorlantic"), std::string(20'000'000, '['));
  testsupport::writeText(path("deep-show.vorlantic"),
                         R"({"schemaVersion": 116, "show": )" + std::string(20'000'000, '{'));
  expectEveryReaderRefuses("deep.vorlantic", "it is not readable JSON.\n");
  expectEveryReaderRefuses("deep-show.vorlantic", "it is not readable JSON.\n", true);
}

TEST_F(HostileShowFile, ALargeShowOpensWithTheSameOutputAsAnyOther) {
  const Show show = benchshow::generatedShow(2000);
  const std::string bytes = ShowFileCodec::encode(show, root.path());
  testsupport::writeText(path("large.vorlantic"), bytes);

  const Outcome result = run({"show", "open", "large.vorlantic"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");

  const ShowOpenRepair::Result opened = ShowFileCodec::decodeRepairing(bytes, root.path());
  const std::optional<ShowOpenReport> report = ShowOpenReport::make(opened.changes, opened.show);
  nlohmann::json expected = nlohmann::json::object();
  expected["schemaVersion"] = ShowFileCodec::currentSchemaVersion;
  expected["changes"] = report ? report->changes : std::vector<std::string>{};
  expected["unfinished"] = report ? report->unfinished : std::vector<std::string>{};
  expected["file"] = parseJson(ShowFileCodec::encode(opened.show, root.path()));
  EXPECT_TRUE(result.out == writeJson(expected)) << "the output differs from the written value";

  const Outcome checked = run({"show", "check", "large.vorlantic"});
  EXPECT_EQ(checked.status, 0);
  EXPECT_EQ(checked.out, "valid\n");
}

TEST_F(HostileShowFile, RunningOutOfMemoryIsAnErrorAndLeavesTheFileAsItWas) {
  if (kSanitized)
    GTEST_SKIP() << "AddressSanitizer cannot run under a limited address space; the codec's "
                    "own tests fail its allocations instead";
  const std::string bytes = ShowFileCodec::encode(benchshow::generatedShow(10'000), root.path());
  testsupport::writeText(path("large.vorlantic"), bytes);

  // From too little to run at all to more than enough, each limit ends in the show or
  // in the sentence, never in an abort.
  int outOfMemory = 0;
  int opened = 0;
  for (rlim_t megabytes = 150; megabytes <= 600; megabytes += 50) {
    SCOPED_TRACE(megabytes);
    for (const char* command : {"open", "check", "save"}) {
      SCOPED_TRACE(command);
      std::vector<std::string> words = {"show", command, "large.vorlantic"};
      const bool saving = std::string(command) == "save";
      if (saving) {
        words.insert(words.end(), {"--to", "copy.vorlantic"});
        testsupport::writeText(path("copy.vorlantic"), "old");
      }
      const Outcome result = run(words, megabytes << 20);
      if (result.status == 0) {
        ++opened;
        EXPECT_EQ(result.err, "");
        continue;
      }
      if (result.status == 127 &&
          result.err.find("error while loading shared libraries") != std::string::npos)
        continue;  // too little to start
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err,
                "There is not enough memory to " + std::string(command) + " this Show.\n");
      EXPECT_EQ(testsupport::readText(path("large.vorlantic")), bytes);
      if (saving) {
        EXPECT_EQ(testsupport::readText(path("copy.vorlantic")), "old");
      }
      ++outOfMemory;
    }
  }
  EXPECT_GT(outOfMemory, 0);
  EXPECT_GT(opened, 0);
}

}  // namespace
}  // namespace vorlantic
