#include "sources/replay/replay_clip.h"

#include <fmt/format.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <boost/url.hpp>
#include <cmath>
#include <nlohmann/json.hpp>
#include <system_error>

#include "platform/app_folders.h"
#include "platform/file_io.h"

namespace vorlantic {

namespace replay_clip_record {

// Seconds from 1970 to 1 January 2001 UTC, the epoch of stored capture times.
constexpr double referenceEpochSeconds = 978'307'200.0;

double secondsSinceReference(const Date& date) {
  const auto since = std::chrono::duration<double>(date.time_since_epoch()).count();
  return since - referenceEpochSeconds;
}

Date dateFromReference(double seconds) {
  const auto since = std::chrono::duration<double>(seconds + referenceEpochSeconds);
  return Date(std::chrono::duration_cast<Date::duration>(since));
}

std::pair<double, double> playingRange(const ReplayClip& clip) {
  const double start =
      std::min(clip.durationSeconds, std::max(clip.trimStartSeconds.value_or(0), 0.0));
  const double end =
      std::min(clip.durationSeconds, clip.trimEndSeconds.value_or(clip.durationSeconds));
  return {start, end};
}

const nlohmann::json& required(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null())
    throw std::runtime_error(std::string("missing ") + key);
  return *found;
}

double number(const nlohmann::json& object, const char* key) {
  const auto& value = required(object, key);
  if (!value.is_number()) throw std::runtime_error(std::string("not a number: ") + key);
  return value.get<double>();
}

Uuid uuid(const nlohmann::json& object, const char* key) {
  const auto& value = required(object, key);
  if (!value.is_string()) throw std::runtime_error(std::string("not a text: ") + key);
  const auto parsed = Uuid::parse(value.get<std::string>());
  if (!parsed) throw std::runtime_error(std::string("not a UUID: ") + key);
  return *parsed;
}

std::optional<double> optionalNumber(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::nullopt;
  if (!found->is_number()) throw std::runtime_error(std::string("not a number: ") + key);
  return found->get<double>();
}

// A name that stands for a file of the folder and nothing else.
bool isPlainFileName(const std::filesystem::path& name) {
  const std::string text = name.string();
  return !text.empty() && text != "." && text != ".." && text.find('/') == std::string::npos;
}

}  // namespace replay_clip_record

std::string ReplayClip::label() const {
  const auto begins = capturedAt - std::chrono::duration_cast<Date::duration>(
                                       std::chrono::duration<double>(durationSeconds));
  const std::time_t seconds = std::chrono::system_clock::to_time_t(begins);
  struct tm local {};
  if (localtime_r(&seconds, &local) == nullptr) return "00:00:00";
  return fmt::format("{:02}:{:02}:{:02}", local.tm_hour, local.tm_min, local.tm_sec);
}

double ReplayClip::playingDurationSeconds() const {
  const auto [start, end] = replay_clip_record::playingRange(*this);
  return std::max(end, start) - start;
}

// ---- the list

std::string ReplayClipManifest::encoded() const {
  nlohmann::json list = nlohmann::json::array();
  for (const ReplayClip& clip : clips) {
    nlohmann::json object = nlohmann::json::object();
    object["id"] = clip.id.string();
    object["bucketID"] = clip.bucketID.string();
    object["url"] = ReplayClipStore::fileURL(clip.url);
    object["capturedAt"] = replay_clip_record::secondsSinceReference(clip.capturedAt);
    object["durationSeconds"] = clip.durationSeconds;
    object["byteCount"] = clip.byteCount;
    object["shortfallSeconds"] = clip.shortfallSeconds;
    if (clip.trimStartSeconds) object["trimStartSeconds"] = *clip.trimStartSeconds;
    if (clip.trimEndSeconds) object["trimEndSeconds"] = *clip.trimEndSeconds;
    list.push_back(std::move(object));
  }
  nlohmann::json document = nlohmann::json::object();
  document["clips"] = std::move(list);
  return document.dump();
}

std::vector<ReplayClip> ReplayClipManifest::decoded(const std::string& text) {
  using namespace replay_clip_record;
  const nlohmann::json document = nlohmann::json::parse(text);
  const auto& list = required(document, "clips");
  if (!list.is_array()) throw std::runtime_error("clips is not a list");
  std::vector<ReplayClip> clips;
  for (const auto& object : list) {
    if (!object.is_object()) throw std::runtime_error("a clip is not an object");
    ReplayClip clip;
    clip.id = uuid(object, "id");
    clip.bucketID = uuid(object, "bucketID");
    const auto& url = required(object, "url");
    if (!url.is_string()) throw std::runtime_error("url is not a text");
    const auto path = ReplayClipStore::path(url.get<std::string>());
    if (!path) throw std::runtime_error("url is not a file URL");
    clip.url = *path;
    clip.capturedAt = dateFromReference(number(object, "capturedAt"));
    clip.durationSeconds = number(object, "durationSeconds");
    const auto& bytes = required(object, "byteCount");
    if (!bytes.is_number_integer()) throw std::runtime_error("byteCount is not a whole number");
    clip.byteCount = bytes.get<std::int64_t>();
    clip.shortfallSeconds = number(object, "shortfallSeconds");
    clip.trimStartSeconds = optionalNumber(object, "trimStartSeconds");
    clip.trimEndSeconds = optionalNumber(object, "trimEndSeconds");
    clips.push_back(std::move(clip));
  }
  return clips;
}

void ReplayClipManifest::write(const std::filesystem::path& to) const {
  std::string text;
  try {
    text = encoded();
  } catch (...) {
    return;
  }
  std::error_code ignored;
  std::filesystem::create_directories(to, ignored);
  try {
    writeFileAtomically(to / "clips.json", text, "ReplayClipManifest", "replay clip list");
  } catch (...) {
  }
}

std::vector<ReplayClip> ReplayClipManifest::load(const std::filesystem::path& from) {
  std::vector<ReplayClip> stored;
  try {
    const auto text = readWholeFile(from / "clips.json", "ReplayClipManifest", "replay clip list");
    if (!text) return {};
    stored = decoded(*text);
  } catch (...) {
    return {};
  }
  std::vector<ReplayClip> kept;
  for (ReplayClip& clip : stored) {
    // The library deletes what a clip names: only a plain file of this folder will do,
    // never the folder itself or one above it.
    const std::filesystem::path name = clip.url.filename();
    if (!replay_clip_record::isPlainFileName(name)) continue;
    clip.url = from / name;
    std::error_code error;
    if (!std::filesystem::is_regular_file(clip.url, error)) continue;
    if (::access(clip.url.c_str(), R_OK) != 0) continue;
    kept.push_back(std::move(clip));
  }
  return kept;
}

// ---- the folder and file URLs

std::filesystem::path ReplayClipStore::root() {
  const std::filesystem::path data = AppFolders::data();
  if (!data.empty()) return data / "Replay";
  std::error_code error;
  std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
  if (error) temporary = "/tmp";
  return temporary / "Vorlantic" / "Replay";
}

std::filesystem::path ReplayClipStore::clipFolder(
    const std::optional<std::string>& folderPath,
    const std::optional<std::filesystem::path>& showFolder, const Uuid& showID) {
  std::filesystem::path base;
  if (folderPath)
    base = *folderPath;
  else if (showFolder)
    base = *showFolder / "Replays";
  else
    base = root();
  return base / showID.string();
}

std::string ReplayClipStore::fileURL(const std::filesystem::path& path) {
  boost::urls::url url;
  url.set_scheme("file");
  url.set_encoded_host("");
  url.set_path(path.string());
  return std::string(url.buffer());
}

std::optional<std::filesystem::path> ReplayClipStore::path(const std::string& fileURL) {
  const auto parsed = boost::urls::parse_uri(fileURL);
  if (!parsed || parsed->scheme_id() != boost::urls::scheme::file) return std::nullopt;
  if (parsed->has_authority() && !parsed->host().empty() && parsed->host() != "localhost")
    return std::nullopt;
  const std::string decoded = parsed->path();
  if (decoded.empty() || decoded.front() != '/') return std::nullopt;
  return std::filesystem::path(decoded);
}

ReplayClipLibraryError::ReplayClipLibraryError(Case errorCase)
    : Error("The replay buffer has not recorded anything yet."), case_(errorCase) {}

// ---- trims

ReplayClip ReplayTrimEdit::applied(const ReplayClip& to) const {
  ReplayClip clip = to;
  const auto [start, end] = replay_clip_record::playingRange(to);
  if (const auto* in = std::get_if<SetIn>(&value)) {
    const double point =
        std::min(std::max(0.0, std::max(end, start) - 0.1), std::max(in->seconds, 0.0));
    clip.trimStartSeconds = point > 0 ? std::optional<double>(point) : std::nullopt;
  } else if (const auto* out = std::get_if<SetOut>(&value)) {
    const double point = std::max(std::min(to.durationSeconds, start + 0.1),
                                  std::min(out->seconds, to.durationSeconds));
    clip.trimEndSeconds = point < to.durationSeconds ? std::optional<double>(point) : std::nullopt;
  } else {
    clip.trimStartSeconds.reset();
    clip.trimEndSeconds.reset();
  }
  return clip;
}

std::string ReplayTrimJournal::time(double seconds) {
  const auto tenths = std::max<long long>(0, std::llround(seconds * 10));
  return fmt::format("{}:{:02}.{}", tenths / 600, (tenths / 10) % 60, tenths % 10);
}

std::string ReplayTrimJournal::line(const ReplayClip& clip) {
  if (!clip.trimStartSeconds && !clip.trimEndSeconds)
    return "Replay clip " + clip.label() + " trim cleared";
  const auto [start, end] = replay_clip_record::playingRange(clip);
  return "Replay clip " + clip.label() + " trimmed to " + time(start) + " \u2013 " +
         time(std::max(start, end));
}

}  // namespace vorlantic
