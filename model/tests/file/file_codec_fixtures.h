#pragma once

// Shows, files and readers shared by the tests of the show file codec.

#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "model/coding/coding.h"
#include "model/file/show_file_codec.h"
#include "model/show/show.h"
#include "platform/tests/test_support.h"

namespace vorlantic::codec_fixtures {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Section = StatisticsSection;
using testsupport::TemporaryFolder;

inline Uuid id(int n) {
  Uuid::Bytes bytes{};
  bytes[6] = 0x40;
  bytes[8] = 0x80;
  bytes[15] = static_cast<std::uint8_t>(n);
  return Uuid(bytes);
}

inline ShowInput inputOf(int n, std::string name, InputSourceSettings source) {
  ShowInput input;
  input.id = id(n);
  input.name = std::move(name);
  input.source = std::move(source);
  return input;
}

inline ShowInput builtInOverlay(int n, std::string overlayID, std::string storedPath = "") {
  LocalHTMLOverlaySettings settings;
  settings.factoryOverlayID = std::move(overlayID);
  settings.packageDirectoryPath = std::move(storedPath);
  return inputOf(n, "Lower third", settings);
}

inline ShowInput statisticsCard(int n, std::vector<Section> sections) {
  StatisticsInputSettings settings;
  settings.sections = std::move(sections);
  return inputOf(n, "Statistics", settings);
}

inline ShowInput playlist(int n, std::vector<std::string> paths) {
  MediaFileInputSettings settings;
  for (std::size_t i = 0; i < paths.size(); ++i)
    settings.items.push_back({id(100 + n * 4 + static_cast<int>(i)), paths[i]});
  return inputOf(n, "Playlist", settings);
}

inline Show showWith(std::vector<ShowInput> inputs) {
  Show show = Show::new_(id(250));
  show.name = "Evening news";
  show.inputs = std::move(inputs);
  return show;
}

// The file of a show in the current layout, stored under any schema version.
inline Json fileOf(const Show& show, std::int64_t schemaVersion) {
  return Json{{"schemaVersion", schemaVersion}, {"show", parseJson(encodeJson(show))}};
}

inline std::string bytesOf(const Json& file) { return file.dump(); }

template <class E, class F>
E failure(F&& run) {
  try {
    run();
  } catch (const E& error) {
    return error;
  } catch (const std::exception& other) {
    ADD_FAILURE() << "other error: " << other.what();
    throw;
  }
  ADD_FAILURE() << "no error";
  throw std::logic_error("no error");
}

inline ShowOpenRepair::Result read(
    const std::string& bytes, const std::optional<fs::path>& folder = std::nullopt,
    const std::optional<fs::path>& factory = fs::path("/nonexistent")) {
  return ShowFileCodec::decodeRepairing(bytes, folder, factory);
}

// An overlay input whose placement is kept in its source settings, as files up to
// schema 31 store it.
inline Json fileWithPlacementInSettings(std::int64_t version) {
  LocalHTMLOverlaySettings settings;
  settings.packageDirectoryPath = "/Shows/Overlays/Score";
  Json file = fileOf(showWith({inputOf(1, "Score", settings)}), version);
  Json& stored = file["show"]["inputs"][0]["source"]["settings"];
  stored["priority"] = Json{{"value", 3}};
  stored["isOnAir"] = true;
  return file;
}

}  // namespace vorlantic::codec_fixtures
