#include "platform/user_defaults.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <ctime>
#include <mutex>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

#include "platform/app_folders.h"
#include "platform/error.h"
#include "platform/file_io.h"
#include "platform/log.h"

namespace vorlantic {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* role = "userDefaults";

std::optional<std::string> readFile(const fs::path& path) {
  return readWholeFile(path, role, "settings file");
}

void writeAtomically(const fs::path& path, std::string_view text) {
  const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  std::error_code error;
  fs::create_directories(folder, error);
  if (error)
    throw SystemError(role, error.value(),
                      "Could not create the settings folder: " + error.message());
  writeFileAtomically(path, text, role, "settings file");
}

std::string utcStamp() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  gmtime_r(&now, &utc);
  return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}Z", utc.tm_year + 1900, utc.tm_mon + 1,
                     utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
}

// Renames the file to a free "<name>.unreadable-<time>[-n]"; false when it cannot.
bool keepAside(const fs::path& path, const std::string& reason) {
  const std::string base = path.string() + ".unreadable-" + utcStamp();
  for (int attempt = 1; attempt < 100; ++attempt) {
    const std::string candidate = attempt == 1 ? base : base + "-" + std::to_string(attempt);
    std::error_code error;
    if (fs::exists(candidate, error) || error) continue;
    if (::rename(path.c_str(), candidate.c_str()) == 0) {
      VorlanticLog::lifecycle().error("The settings file could not be read ({}) and was kept as {}",
                                      VorlanticLog::Private(reason),
                                      VorlanticLog::Private(candidate));
      return true;
    }
  }
  return false;
}

}  // namespace

struct UserDefaults::Impl {
  explicit Impl(fs::path file) : file(std::move(file)) {}

  const fs::path file;
  mutable std::mutex mutex;
  json values = json::object();
  bool writable = true;

  void load() {
    std::string reason = "not a JSON object";
    try {
      const std::optional<std::string> text = readFile(file);
      if (!text) return;
      json parsed = json::parse(*text);
      if (parsed.is_object()) {
        values = std::move(parsed);
        return;
      }
    } catch (const std::exception& error) {
      reason = error.what();
    }
    if (!keepAside(file, reason)) {
      writable = false;
      VorlanticLog::lifecycle().fault(
          "The unreadable settings file could not be kept aside; settings will not be saved");
    }
  }

  const json* find(std::string_view key) const {
    const auto found = values.find(key);
    return found == values.end() ? nullptr : &*found;
  }

  void store(std::string_view key, json value) {
    std::lock_guard lock(mutex);
    if (value.is_null())
      values.erase(std::string(key));
    else
      values[std::string(key)] = std::move(value);
    // Invalid UTF-8 in a text is written replaced rather than failing every later write.
    if (writable)
      writeAtomically(file, values.dump(2, ' ', false, json::error_handler_t::replace) + "\n");
  }
};

UserDefaults::UserDefaults(fs::path file) : impl_(std::make_unique<Impl>(std::move(file))) {
  impl_->load();
}

UserDefaults::~UserDefaults() = default;

UserDefaults& UserDefaults::standard() {
  static UserDefaults* const shared = new UserDefaults(AppFolders::config() / "settings.json");
  return *shared;
}

const fs::path& UserDefaults::file() const { return impl_->file; }

json UserDefaults::value(std::string_view key) const {
  std::lock_guard lock(impl_->mutex);
  const json* found = impl_->find(key);
  return found ? *found : json();
}

void UserDefaults::setValue(std::string_view key, const json& value) {
  if (value.is_number_float() && !std::isfinite(value.get<double>()))
    throw Error("A setting cannot hold a number that is not finite.");
  impl_->store(key, value);
}

std::optional<bool> UserDefaults::boolValue(std::string_view key) const {
  const json found = value(key);
  if (!found.is_boolean()) return std::nullopt;
  return found.get<bool>();
}

std::optional<std::int64_t> UserDefaults::int64Value(std::string_view key) const {
  const json found = value(key);
  if (found.is_number_integer()) {
    if (found.is_number_unsigned() && found.get<std::uint64_t>() > INT64_MAX) return std::nullopt;
    return found.get<std::int64_t>();
  }
  return std::nullopt;
}

std::optional<double> UserDefaults::doubleValue(std::string_view key) const {
  const json found = value(key);
  if (!found.is_number()) return std::nullopt;
  return found.get<double>();
}

std::optional<std::string> UserDefaults::stringValue(std::string_view key) const {
  const json found = value(key);
  if (!found.is_string()) return std::nullopt;
  return found.get<std::string>();
}

std::optional<std::vector<std::string>> UserDefaults::stringListValue(std::string_view key) const {
  const json found = value(key);
  if (!found.is_array()) return std::nullopt;
  std::vector<std::string> list;
  for (const auto& item : found) {
    if (!item.is_string()) return std::nullopt;
    list.push_back(item.get<std::string>());
  }
  return list;
}

std::optional<std::string> UserDefaults::jsonText(std::string_view key) const {
  const json found = value(key);
  if (found.is_null()) return std::nullopt;
  return found.dump();
}

bool UserDefaults::contains(std::string_view key) const { return !value(key).is_null(); }

void UserDefaults::setBool(std::string_view key, bool value) { setValue(key, json(value)); }

void UserDefaults::setInt64(std::string_view key, std::int64_t value) {
  setValue(key, json(value));
}

void UserDefaults::setDouble(std::string_view key, double value) { setValue(key, json(value)); }

void UserDefaults::setString(std::string_view key, std::string_view value) {
  setValue(key, json(std::string(value)));
}

void UserDefaults::setStringList(std::string_view key, const std::vector<std::string>& value) {
  setValue(key, json(value));
}

void UserDefaults::setJsonText(std::string_view key, std::string_view text) {
  json parsed = json::parse(text, nullptr, false);
  if (parsed.is_discarded()) throw Error("The setting's value is not valid JSON.");
  setValue(key, parsed);
}

void UserDefaults::remove(std::string_view key) { impl_->store(key, json()); }

}  // namespace vorlantic
