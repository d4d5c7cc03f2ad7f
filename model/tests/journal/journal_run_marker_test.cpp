#include "model/journal/journal_run_marker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/tests/test_support.h"

namespace vorlantic {
namespace journal_run_marker_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using testsupport::readText;
using testsupport::writeText;

const system_clock::time_point march1 = sys_days{2026y / March / 1} + 18h + 4min + 5s + 250ms;

// Stored as seconds in a double, a date comes back within a microsecond.
void expectSameMarker(const std::optional<ShowJournalRunMarker>& read,
                      const ShowJournalRunMarker& written) {
  ASSERT_TRUE(read);
  EXPECT_EQ(read->processIdentifier, written.processIdentifier);
  EXPECT_LT(abs(read->startedAt - written.startedAt), 1us);
  EXPECT_EQ(read->journalFileName, written.journalFileName);
}

TEST(ShowJournalRunMarkerStore, WritesACompactMarkerThatReadsBack) {
  testsupport::TemporaryFolder temporary;
  const fs::path folder = temporary.path() / "Vorlantic" / "Logs";  // not there yet
  ShowJournalRunMarkerStore store(folder / "journal.running");
  const ShowJournalRunMarker marker{4127, march1, "journal.log"};
  store.writeMarker(marker);

  const std::string text = readText(folder / "journal.running");
  EXPECT_EQ(text.find_first_of(" \n"), std::string::npos) << text;
  const nlohmann::json json = nlohmann::json::parse(text);
  EXPECT_EQ(json.size(), 3u);
  EXPECT_EQ(json.at("processIdentifier"), 4127);
  // Seconds since 1 January 2001.
  EXPECT_DOUBLE_EQ(json.at("startedAt").get<double>(), 794081045.25);
  EXPECT_EQ(json.at("journalFileName"), "journal.log");
  expectSameMarker(store.readMarker(), marker);

  EXPECT_EQ(testsupport::fileMode(folder), 0700u);
  EXPECT_EQ(testsupport::fileMode(folder / "journal.running"), 0600u);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1)
      << "no temporary file is left behind";

  store.writeMarker({99, march1 + 1h, "journal.log"});
  expectSameMarker(store.readMarker(), {99, march1 + 1h, "journal.log"});
}

TEST(ShowJournalRunMarkerStore, AnythingButAMarkerReadsAsNone) {
  const std::string cases[] = {
      "",
      "not json",
      R"({"processIdentifier":1,"startedAt":794081045})",
      R"({"processIdentifier":1,"startedAt":"2026-03-01T18:04:05Z","journalFileName":"journal.log"})",
      R"({"processIdentifier":"1","startedAt":794081045,"journalFileName":"journal.log"})",
      R"({"processIdentifier":4294967296,"startedAt":794081045,"journalFileName":"journal.log"})",
      R"({"processIdentifier":1,"startedAt":794081045,"journalFileName":null})",
      R"([1,794081045,"journal.log"])",
  };
  testsupport::TemporaryFolder temporary;
  const fs::path path = temporary.path() / "journal.running";
  ShowJournalRunMarkerStore store(path);
  EXPECT_EQ(store.readMarker(), std::nullopt);  // no file
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    writeText(path, text);
    EXPECT_EQ(store.readMarker(), std::nullopt);
  }
  // Member order does not matter and extra members are ignored.
  writeText(
      path,
      R"({"journalFileName":"journal.log","extra":true,"startedAt":0,"processIdentifier":-3})");
  EXPECT_EQ(store.readMarker(),
            (ShowJournalRunMarker{-3, sys_days{2001y / January / 1}, "journal.log"}));
}

TEST(ShowJournalRunMarkerStore, RemovingIsSilentAndFinal) {
  testsupport::TemporaryFolder temporary;
  ShowJournalRunMarkerStore store(temporary.path() / "journal.running");
  store.removeMarker();  // nothing there: no error
  store.writeMarker({1, march1, "journal.log"});
  store.removeMarker();
  EXPECT_FALSE(fs::exists(store.markerURL()));
  EXPECT_EQ(store.readMarker(), std::nullopt);
}

}  // namespace
}  // namespace journal_run_marker_test
}  // namespace vorlantic
