#include "app/services/issue_report/issue_report_system_facts.h"

#include <fmt/format.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

#include "model/text/text_trimming.h"
#include "platform/app_version.h"

namespace vorlantic {

namespace {

namespace fs = std::filesystem;

std::optional<std::string> readSmallFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string trimmed(std::string_view text) {
  return std::string(trimmingWhitespaceAndNewlines(text));
}

// PRETTY_NAME of os-release, its quotes and escapes undone.
std::optional<std::string> prettyName(const fs::path& root) {
  for (const char* name : {"etc/os-release", "usr/lib/os-release"}) {
    const auto text = readSmallFile(root / name);
    if (!text) continue;
    std::istringstream lines(*text);
    std::string line;
    while (std::getline(lines, line)) {
      if (!line.starts_with("PRETTY_NAME=")) continue;
      std::string_view value = std::string_view(line).substr(12);
      std::string result;
      if (!value.empty() && (value.front() == '"' || value.front() == '\'')) {
        const char quote = value.front();
        for (std::size_t i = 1; i < value.size() && value[i] != quote; ++i) {
          if (value[i] == '\\' && i + 1 < value.size()) ++i;
          result += value[i];
        }
      } else {
        result = value;
      }
      result = trimmed(result);
      if (!result.empty()) return result;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

std::string kernelRelease(const fs::path& root) {
  if (root == "/") {
    utsname name{};
    if (::uname(&name) == 0) return name.release;
  }
  return trimmed(readSmallFile(root / "proc/sys/kernel/osrelease").value_or(""));
}

std::string operatingSystemText(const fs::path& root) {
  std::string text = prettyName(root).value_or("Linux");
  const std::string release = kernelRelease(root);
  if (!release.empty()) text += ", Linux " + release;
  return text;
}

std::string computerModelText(const fs::path& root) {
  const std::string vendor =
      trimmed(readSmallFile(root / "sys/class/dmi/id/sys_vendor").value_or(""));
  const std::string product =
      trimmed(readSmallFile(root / "sys/class/dmi/id/product_name").value_or(""));
  if (vendor.empty() && product.empty()) return "Computer";
  if (vendor.empty()) return product;
  if (product.empty()) return vendor;
  return vendor + " " + product;
}

std::string processorText(const fs::path& root) {
  const auto text = readSmallFile(root / "proc/cpuinfo");
  if (text) {
    std::istringstream lines(*text);
    std::string line;
    while (std::getline(lines, line)) {
      if (!line.starts_with("model name")) continue;
      const std::size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string value = trimmed(std::string_view(line).substr(colon + 1));
      if (!value.empty()) return value;
    }
  }
  return "Unknown processor";
}

double uptime(const fs::path& root) {
  const std::string text = readSmallFile(root / "proc/uptime").value_or("");
  double seconds = 0;
  const auto end = text.find(' ');
  const std::string_view first = std::string_view(text).substr(0, end);
  std::from_chars(first.data(), first.data() + first.size(), seconds);
  return seconds;
}

// A zone name from a TZ value or a link target: no leading ":" and no zoneinfo folder.
std::string zoneName(std::string_view text) {
  if (!text.empty() && text.front() == ':') text.remove_prefix(1);
  const std::size_t at = text.find("zoneinfo/");
  if (at != std::string_view::npos) text.remove_prefix(at + 9);
  return std::string(text);
}

std::string timeZoneText(const IssueReportFactSources& sources) {
  if (sources.timeZone) {
    std::string zone = zoneName(*sources.timeZone);
    if (!zone.empty()) return zone;
  }
  std::string zone = trimmed(readSmallFile(sources.root / "etc/timezone").value_or(""));
  if (!zone.empty()) return zone;
  std::error_code error;
  const fs::path target = fs::read_symlink(sources.root / "etc/localtime", error);
  if (!error) {
    zone = zoneName(target.string());
    if (!zone.empty() && zone != target.string()) return zone;
  }
  return "UTC";
}

std::uint64_t physicalMemory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long size = ::sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || size <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size);
}

std::string versionOr(std::string value, const char* fallback) {
  return value.empty() || value == "—" ? std::string(fallback) : value;
}

}  // namespace

std::string IssueReportRequest::json() const {
  nlohmann::ordered_json items = nlohmann::ordered_json::array();
  for (IssueReportItem item : included) items.push_back(toString(item));
  nlohmann::ordered_json body;
  body["email"] = email;
  body["description"] = description;
  body["macos"] = operatingSystem;
  body["included"] = std::move(items);
  body["app_version"] = appVersion;
  body["app_build"] = appBuild;
  body["mac_model"] = computerModel;
  body["screenshot_count"] = screenshotCount;
  body["archive_bytes"] = archiveBytes;
  return body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

IssueReportFactSources IssueReportFactSources::live() {
  IssueReportFactSources sources;
  if (const char* zone = std::getenv("TZ"); zone != nullptr) sources.timeZone = zone;
  return sources;
}

IssueReportSystemFacts IssueReportSystemFacts::live(std::optional<std::string> audioOutput) {
  return read(std::move(audioOutput), IssueReportFactSources::live());
}

IssueReportSystemFacts IssueReportSystemFacts::read(std::optional<std::string> audioOutput,
                                                    const IssueReportFactSources& sources) {
  IssueReportSystemFacts facts;
  facts.appVersion = versionOr(AppVersion::short_(), "0.0.0");
  facts.appBuild = versionOr(AppVersion::build(), "0");
  facts.operatingSystem = operatingSystemText(sources.root);
  facts.computerModel = computerModelText(sources.root);
  facts.processor = processorText(sources.root);
  facts.memoryBytes = physicalMemory();
  facts.audioOutput = std::move(audioOutput);
  facts.uptimeSeconds = uptime(sources.root);
  facts.timeZone = timeZoneText(sources);
  return facts;
}

std::string issueReportUptimeText(double seconds) {
  const auto minutes = static_cast<std::uint64_t>(std::max(0.0, seconds) / 60.0);
  if (minutes < 1440) return fmt::format("{} h {} min", minutes / 60, minutes % 60);
  return fmt::format("{} d {} h", minutes / 1440, (minutes % 1440) / 60);
}

std::string IssueReportSystemFacts::text() const {
  std::string text;
  text += "Vorlantic " + appVersion + " (" + appBuild + ")\n";
  text += fmt::format("{}, {}, {:.0f} GB\n", computerModel, processor,
                      static_cast<double>(memoryBytes) / 1073741824.0);
  text += operatingSystem + "\n";
  text += "Up " + issueReportUptimeText(uptimeSeconds) + "; time zone " + timeZone + "\n";
  text += "Audio output: " + audioOutput.value_or("not running") + "\n";
  return text;
}

std::optional<IssueReportRequest> IssueReportSystemFacts::request(const IssueReportDraft& draft,
                                                                  std::int64_t archiveBytes) const {
  auto email = IssueReportEmail::normalized(draft.email);
  if (!email) return std::nullopt;
  IssueReportRequest request;
  request.email = std::move(*email);
  request.description = trimmed(draft.description);
  request.appVersion = appVersion;
  request.appBuild = appBuild;
  request.operatingSystem = std::string(firstCharacters(operatingSystem, 100));
  request.computerModel = computerModel;
  for (IssueReportItem item : IssueReportItems::allCases)
    if (draft.included.contains(item)) request.included.push_back(item);
  request.screenshotCount = static_cast<std::int64_t>(draft.screenshots.size());
  request.archiveBytes = archiveBytes;
  return request;
}

}  // namespace vorlantic
