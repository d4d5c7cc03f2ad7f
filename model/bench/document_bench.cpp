#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "model/bench/generated_show.h"
#include "model/document/last_show_store.h"
#include "model/document/show_document.h"
#include "model/file/show_file_codec.h"
#include "platform/file_io.h"

namespace vorlantic {
namespace {

namespace fs = std::filesystem;

// A folder for the benchmark's files, removed at exit.
const fs::path& benchFolder() {
  static const fs::path folder = [] {
    std::string pattern = (fs::temp_directory_path() / "vorlantic-document-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    std::atexit([] {
      std::error_code error;
      fs::remove_all(benchFolder(), error);
    });
    return fs::path(pattern);
  }();
  return folder;
}

const Show& show() {
  static const Show value = benchshow::generatedShow();
  return value;
}

const fs::path& showFile() {
  static const fs::path file = [] {
    const fs::path path = benchFolder() / "Generated.vorlantic";
    writeFileAtomically(path, ShowFileCodec::encode(show(), benchFolder()), "bench", "show file");
    return path;
  }();
  return file;
}

// A document whose Last Show is off and whose timers never start.
ShowDocumentEnvironment quietEnvironment() {
  ShowDocumentEnvironment environment;
  environment.monotonicSeconds = [] { return 1000.0; };
  environment.wallClock = [] { return std::chrono::system_clock::now(); };
  return environment;
}

// ---- Reading: the document's overhead over the codec ----

void DecodeRepairingShowFile(benchmark::State& state) {
  const std::string bytes = *readWholeFile(showFile(), "bench", "show file");
  for (auto _ : state)
    benchmark::DoNotOptimize(ShowFileCodec::decodeRepairing(bytes, benchFolder()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(DecodeRepairingShowFile)->Unit(benchmark::kMillisecond);

void ReadShowFileThroughTheDocument(benchmark::State& state) {
  const std::shared_ptr<ShowDocument> document = ShowDocument::make(quietEnvironment());
  for (auto _ : state) {
    document->read(showFile());
    benchmark::DoNotOptimize(document->show().inputs.data());
  }
}
BENCHMARK(ReadShowFileThroughTheDocument)->Unit(benchmark::kMillisecond);

// The two in turn within each iteration, so that the machine's drift touches both alike.
void DocumentReadOverDecodeRatio(benchmark::State& state) {
  const std::string bytes = *readWholeFile(showFile(), "bench", "show file");
  const std::shared_ptr<ShowDocument> document = ShowDocument::make(quietEnvironment());
  std::chrono::steady_clock::duration decoding{};
  std::chrono::steady_clock::duration reading{};
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(ShowFileCodec::decodeRepairing(bytes, benchFolder()));
    const auto decoded = std::chrono::steady_clock::now();
    document->read(showFile());
    reading += std::chrono::steady_clock::now() - decoded;
    decoding += decoded - start;
  }
  state.counters["document / codec"] =
      std::chrono::duration<double>(reading) / std::chrono::duration<double>(decoding);
}
BENCHMARK(DocumentReadOverDecodeRatio)->Unit(benchmark::kMillisecond);

// ---- One Last Show write beside encoding alone ----

void EncodeShowWithoutFolder(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ShowFileCodec::encode(show(), std::nullopt));
}
BENCHMARK(EncodeShowWithoutFolder)->Unit(benchmark::kMillisecond);

void WriteLastShow(benchmark::State& state) {
  LastShowStore store(benchFolder() / "Vorlantic" / "LastShow");
  const fs::path origin = showFile();
  for (auto _ : state) store.write(show(), origin, std::chrono::system_clock::now());
}
BENCHMARK(WriteLastShow)->Unit(benchmark::kMillisecond);

void LastShowWriteOverEncodeRatio(benchmark::State& state) {
  LastShowStore store(benchFolder() / "Vorlantic" / "LastShow");
  const fs::path origin = showFile();
  std::chrono::steady_clock::duration encoding{};
  std::chrono::steady_clock::duration writing{};
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(ShowFileCodec::encode(show(), std::nullopt));
    const auto encoded = std::chrono::steady_clock::now();
    store.write(show(), origin, std::chrono::system_clock::now());
    writing += std::chrono::steady_clock::now() - encoded;
    encoding += encoded - start;
  }
  state.counters["write / encode"] =
      std::chrono::duration<double>(writing) / std::chrono::duration<double>(encoding);
}
BENCHMARK(LastShowWriteOverEncodeRatio)->Unit(benchmark::kMillisecond);

// The flushes alone of one Last Show write: both files and their folder, twice.
void FlushesOfALastShowWrite(benchmark::State& state) {
  const std::string bytes = ShowFileCodec::encode(show(), std::nullopt);
  const std::string metadata =
      LastShowMetadata{show().name, showFile().string(), std::chrono::system_clock::now()}
          .encoded();
  const fs::path folder = benchFolder() / "Flushes";
  fs::create_directories(folder);
  for (auto _ : state) {
    state.PauseTiming();
    FileDescriptor file(::open((folder / "show").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    FileDescriptor meta(::open((folder / "meta").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY));
    writeAll(file.get(), bytes, "bench", "file");
    writeAll(meta.get(), metadata, "bench", "file");
    state.ResumeTiming();
    ::fsync(file.get());
    ::fsync(directory.get());
    ::fsync(meta.get());
    ::fsync(directory.get());
  }
}
BENCHMARK(FlushesOfALastShowWrite)->Unit(benchmark::kMillisecond);

// ---- The 1 s check with nothing due, against a 60 Hz frame ----

void AutosaveCheckWithNothingDue(benchmark::State& state) {
  const std::shared_ptr<ShowDocument> document = ShowDocument::make(quietEnvironment());
  document->setShow(show());
  for (auto _ : state) document->autosaveIfDue();
  state.counters["share of a 60 Hz frame"] =
      benchmark::Counter(static_cast<double>(state.iterations()) / 60.0,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(AutosaveCheckWithNothingDue);

}  // namespace
}  // namespace vorlantic
