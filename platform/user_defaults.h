#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlantic {

// The user's settings: one JSON object in one file, keys sorted, read once and kept
// in memory. Every change rewrites the file atomically (a temporary file in the same
// folder, flushed to disk, renamed over it), so a crash leaves the old file or the
// new one, never half of one. A file that cannot be read is kept aside as
// "<name>.unreadable-<UTC time>" and the store starts empty; if even that fails the
// store keeps its changes in memory only, so the unreadable file is never overwritten.
// Safe from every thread.
class UserDefaults {
 public:
  explicit UserDefaults(std::filesystem::path file);
  ~UserDefaults();
  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;

  // settings.json in AppFolders::config(), opened on first use.
  static UserDefaults& standard();

  const std::filesystem::path& file() const;

  // Absent when the key is missing or holds another type. Integers read as doubles;
  // doubles never read as integers.
  std::optional<bool> boolValue(std::string_view key) const;
  std::optional<std::int64_t> int64Value(std::string_view key) const;
  std::optional<double> doubleValue(std::string_view key) const;
  std::optional<std::string> stringValue(std::string_view key) const;
  std::optional<std::vector<std::string>> stringListValue(std::string_view key) const;
  // The value as compact JSON text.
  std::optional<std::string> jsonText(std::string_view key) const;
  bool contains(std::string_view key) const;

  // Each write stores the value in memory, then writes the file; a failed write throws
  // SystemError and the value stays in memory for the next write to carry.
  void setBool(std::string_view key, bool value);
  void setInt64(std::string_view key, std::int64_t value);
  // Throws Error for NaN and infinities, which JSON cannot hold.
  void setDouble(std::string_view key, double value);
  void setString(std::string_view key, std::string_view value);
  void setStringList(std::string_view key, const std::vector<std::string>& value);
  // Throws Error when text is not JSON.
  void setJsonText(std::string_view key, std::string_view text);
  void remove(std::string_view key);

  // For .cpp files that include nlohmann/json.hpp: null when absent; setting null removes.
  nlohmann::json value(std::string_view key) const;
  void setValue(std::string_view key, const nlohmann::json& value);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorlantic
