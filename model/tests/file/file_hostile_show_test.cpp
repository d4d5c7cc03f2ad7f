// Show files made to hurt: nested without end, or read and written while memory runs out.

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "model/bench/generated_show.h"
#include "model/coding/coding.h"
#include "model/coding/json_nesting.h"
#include "model/file/show_file_codec.h"
#include "model/file/show_open_report.h"
#include "model/show/show.h"
#include "platform/testing/allocation_counter.h"

namespace vorlantic {
namespace {

std::string deepText(std::size_t containers, const std::string& after) {
  return std::string(containers, '[') + after;
}

std::string debugDescriptionOf(const std::string& bytes) {
  try {
    (void)parseJson(bytes);
  } catch (const DecodingError& error) {
    EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
    EXPECT_TRUE(error.codingPath().empty());
    return error.debugDescription();
  }
  return "parsed";
}

TEST(HostileShowFile, NestingStopsTheReaderWhereItPassesTheBound) {
  const std::string tooDeep = "The given data is nested more than 512 levels deep.";
  const std::size_t deepest = maximumJsonNesting + 1;  // containers around the innermost
  EXPECT_EQ(debugDescriptionOf(deepText(deepest, "") + std::string(deepest, ']')), "parsed");
  EXPECT_EQ(debugDescriptionOf(deepText(deepest + 1, "") + std::string(deepest + 1, ']')), tooDeep);
  // What follows the container that passes the bound is never read: not the garbage,
  // not the rest of a huge file.
  EXPECT_EQ(debugDescriptionOf(deepText(deepest + 1, "garbage")), tooDeep);
  EXPECT_EQ(debugDescriptionOf(deepText(2'000'000, "")), tooDeep);
  EXPECT_EQ(debugDescriptionOf(std::string(deepest, '{')),
            "The given data was not valid JSON (at byte 2).");
  EXPECT_EQ(debugDescriptionOf(R"({"a": [)" + std::string(deepest, '{')),
            "The given data was not valid JSON (at byte 9).");
  EXPECT_EQ(debugDescriptionOf(R"({"a": )" + deepText(deepest, "{}")), tooDeep);
}

TEST(HostileShowFile, TheReaderKeepsTheLastOfARepeatedKeyAndRefusesHugeNumbers) {
  EXPECT_EQ(parseJson(R"({"a": [1, {"b": 2}], "a": {"c": [true, null, "x", 1.5, -3]}})"),
            parseJson(R"({"a": {"c": [true, null, "x", 1.5, -3]}})"));
  EXPECT_EQ(debugDescriptionOf("[1e400]"),
            "The given data holds a number that is not representable.");
  EXPECT_EQ(debugDescriptionOf(R"(["key: sk-5ecret)"),
            "The given data was not valid JSON (at byte 17).");
}

// Runs `run` with this thread's allocations failing after each of many points through
// it: every run must either end as a full run does or throw std::bad_alloc, and never
// end the process (as freeing a JSON value while memory is exhausted once did).
template <class Run>
void runOutOfMemoryThroughout(const Run& run) {
  std::uint64_t total = 0;
  std::optional<decltype(run())> expected;
  {
    const AllocationCounter counter;
    expected.emplace(run());
    total = counter.allocations();
  }
  ASSERT_GT(total, 100u);
  const std::uint64_t step = total / 300 + 1;
  std::uint64_t failures = 0;
  for (std::uint64_t allowed = 0; allowed < total + step; allowed += step) {
    SCOPED_TRACE(allowed);
    try {
      const AllocationFailure failing(allowed);
      const auto result = run();
      EXPECT_TRUE(result == *expected) << "a run short of memory must not end otherwise";
    } catch (const std::bad_alloc&) {
      ++failures;
    }
  }
  EXPECT_GE(failures, total / step);
}

TEST(HostileShowFile, RunningOutOfMemoryWhileOpeningAndSavingIsAnErrorLikeAnyOther) {
  const std::string bytes = ShowFileCodec::encode(benchshow::generatedShow(30), std::nullopt);
  const std::filesystem::path folder = "/Shows";
  runOutOfMemoryThroughout([&] {
    const ShowOpenRepair::Result opened = ShowFileCodec::decodeRepairing(bytes, folder);
    const std::optional<ShowOpenReport> report = ShowOpenReport::make(opened.changes, opened.show);
    return ShowFileCodec::encode(opened.show, folder) + (report ? "report" : "");
  });
}

TEST(HostileShowFile, RunningOutOfMemoryWhileCheckingIsAnErrorLikeAnyOther) {
  const std::string bytes = ShowFileCodec::encode(benchshow::generatedShow(30), std::nullopt);
  runOutOfMemoryThroughout([&] {
    std::int64_t version = 0;
    const Show show = ShowFileCodec::decodeStored(bytes, &version);
    show.validate();
    return version;
  });
}

}  // namespace
}  // namespace vorlantic
