#include "model/document/last_show_store.h"

#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <charconv>
#include <ctime>
#include <nlohmann/json.hpp>
#include <system_error>
#include <vector>

#include "model/file/show_file_codec.h"
#include "model/show/show.h"
#include "platform/app_folders.h"
#include "platform/error.h"
#include "platform/file_io.h"

namespace vorlantic {

namespace fs = std::filesystem;

namespace {

const std::string kRole = "LastShow";

bool parseNumber(std::string_view text, int& value) {
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

bool isDigits(std::string_view text) {
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return !text.empty();
}

}  // namespace

std::string iso8601(Date date) {
  const std::time_t seconds =
      std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(date));
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return std::string(text, length);
}

std::optional<Date> parseISO8601(std::string_view text) {
  // yyyy-MM-ddTHH:mm:ss followed by Z or ±hh:mm
  if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':')
    return std::nullopt;
  const std::string_view parts[] = {text.substr(0, 4),  text.substr(5, 2),  text.substr(8, 2),
                                    text.substr(11, 2), text.substr(14, 2), text.substr(17, 2)};
  int values[6];
  for (int i = 0; i < 6; ++i)
    if (!isDigits(parts[i]) || !parseNumber(parts[i], values[i])) return std::nullopt;
  int offsetMinutes = 0;
  const std::string_view zone = text.substr(19);
  if (zone != "Z") {
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':')
      return std::nullopt;
    int hours = 0;
    int minutes = 0;
    if (!isDigits(zone.substr(1, 2)) || !isDigits(zone.substr(4, 2)) ||
        !parseNumber(zone.substr(1, 2), hours) || !parseNumber(zone.substr(4, 2), minutes) ||
        hours > 23 || minutes > 59)
      return std::nullopt;
    offsetMinutes = (zone[0] == '-' ? -1 : 1) * (hours * 60 + minutes);
  }
  using namespace std::chrono;
  const year_month_day date{year(values[0]), month(static_cast<unsigned>(values[1])),
                            std::chrono::day(static_cast<unsigned>(values[2]))};
  if (!date.ok() || values[3] > 23 || values[4] > 59 || values[5] > 60) return std::nullopt;
  return sys_days(date) + hours(values[3]) + minutes(values[4]) + seconds(values[5]) -
         minutes(offsetMinutes);
}

std::string LastShowMetadata::encoded() const {
  nlohmann::json object = nlohmann::json::object();
  object["showName"] = showName;
  if (originPath) object["originPath"] = *originPath;
  object["autosavedAt"] = iso8601(autosavedAt);
  return writeJson(object);
}

LastShowMetadata LastShowMetadata::decoded(std::string_view bytes) {
  const nlohmann::json json = parseJson(bytes);
  const Decoder top(json);
  const KeyedDecoder c = top.keyed();
  LastShowMetadata metadata;
  metadata.showName = c.require<std::string>("showName");
  metadata.originPath = c.optional<std::string>("originPath");
  const std::string date = c.require<std::string>("autosavedAt");
  const std::optional<Date> parsed = parseISO8601(date);
  if (!parsed) c.corrupted("autosavedAt", "Expected date string to be ISO8601-formatted.");
  metadata.autosavedAt = *parsed;
  return metadata;
}

LastShowStore::LastShowStore(fs::path directory)
    : directory_(std::move(directory)), queue_("fi.quolbaxen.Vorlantic.last-show") {}

LastShowStore::~LastShowStore() = default;

std::shared_ptr<LastShowStore> LastShowStore::live() {
  return std::make_shared<LastShowStore>(AppFolders::data() / "LastShow");
}

fs::path LastShowStore::showFileURL() const { return directory_ / showFileName; }
fs::path LastShowStore::metadataFileURL() const { return directory_ / metadataFileName; }

void LastShowStore::save(Show show, std::optional<fs::path> originURL, Date autosavedAt,
                         TaskQueue& completionQueue,
                         std::function<void(std::exception_ptr)> completion) {
  queue_.async([this, show = std::move(show), originURL = std::move(originURL), autosavedAt,
                &completionQueue, completion = std::move(completion)]() mutable {
    std::exception_ptr failure;
    try {
      write(show, originURL, autosavedAt);
    } catch (...) {
      failure = std::current_exception();
    }
    completionQueue.async([completion = std::move(completion), failure] { completion(failure); });
  });
}

void LastShowStore::write(const Show& show, const std::optional<fs::path>& originURL,
                          Date autosavedAt) const {
  const std::string bytes = ShowFileCodec::encode(show, std::nullopt);
  createDirectoryIfNeeded();
  writeFileAtomically(showFileURL(), bytes, kRole, "Last Show file");
  LastShowMetadata metadata{show.name, std::nullopt, autosavedAt};
  if (originURL) metadata.originPath = originURL->string();
  writeFileAtomically(metadataFileURL(), metadata.encoded(), kRole, "Last Show metadata file");
}

void LastShowStore::createDirectoryIfNeeded() const {
  std::vector<fs::path> missing;
  for (fs::path folder = directory_; !folder.empty(); folder = folder.parent_path()) {
    std::error_code error;
    const fs::file_status status = fs::status(folder, error);
    if (fs::exists(status)) {
      if (!fs::is_directory(status))
        throw SystemError(
            kRole, ENOTDIR,
            "Could not create the Last Show folder: " + folder.string() + " is not a folder");
      break;
    }
    missing.push_back(folder);
    if (folder == folder.parent_path()) break;
  }
  for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
    if (::mkdir(folder->c_str(), 0700) != 0) {
      if (errno == EEXIST && fs::is_directory(*folder)) continue;  // made meanwhile
      throw SystemError::fromErrno(kRole, errno, "Could not create the Last Show folder");
    }
    // The umask may have taken bits away; what is made here is the owner's alone.
    if (::chmod(folder->c_str(), 0700) != 0)
      throw SystemError::fromErrno(kRole, errno, "Could not create the Last Show folder");
  }
}

std::optional<LastShowMetadata> LastShowStore::derivedMetadata() const {
  try {
    const std::optional<std::string> bytes = readWholeFile(showFileURL(), kRole, "Last Show file");
    if (!bytes) return std::nullopt;
    const ShowOpenRepair::Result opened = ShowFileCodec::decodeRepairing(*bytes, std::nullopt);
    LastShowMetadata metadata{opened.show.name, std::nullopt, std::chrono::system_clock::now()};
    struct stat info {};
    if (::stat(showFileURL().c_str(), &info) == 0) {
      metadata.autosavedAt = std::chrono::system_clock::time_point(
          std::chrono::duration_cast<std::chrono::system_clock::duration>(
              std::chrono::seconds(info.st_mtim.tv_sec) +
              std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
    }
    return metadata;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<LastShowMetadata> LastShowStore::currentMetadata() const {
  std::error_code error;
  if (!fs::exists(showFileURL(), error)) return std::nullopt;
  try {
    if (const std::optional<std::string> bytes =
            readWholeFile(metadataFileURL(), kRole, "Last Show metadata file"))
      return LastShowMetadata::decoded(*bytes);
  } catch (const std::exception&) {
  }
  return derivedMetadata();
}

}  // namespace vorlantic
