#include "model/journal/system_information.h"

#include <charconv>
#include <iterator>
#include <system_error>

#include "model/text/text_trimming.h"
#include "platform/file_io.h"
#include "platform/file_system.h"

namespace vorlantic {

namespace fs = std::filesystem;

namespace {

// Kernel files are small; a bounded read keeps a stand-in file from growing the header.
std::optional<std::string> readSmallFile(const fs::path& path) { return readFileStart(path, 8192); }

std::string firstLineTrimmed(std::string_view text) {
  text = text.substr(0, text.find('\n'));
  return std::string(trimmingWhitespaceAndNewlines(text));
}

template <class T>
std::optional<T> parseNumber(std::string_view text) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

}  // namespace

const SystemInformation::Sources& SystemInformation::Sources::default_() {
  static const Sources sources{"/sys/devices/virtual/dmi/id/product_name",
                               "/proc/sys/kernel/osrelease", "/proc/self/status",
                               "/sys/class/thermal"};
  return sources;
}

SystemInformation::SystemInformation(Sources sources) : sources_(std::move(sources)) {}

std::string SystemInformation::machineModel() const {
  const std::optional<std::string> text = readSmallFile(sources_.productName);
  std::string model = text ? firstLineTrimmed(*text) : std::string();
  return model.empty() ? "unknown" : model;
}

std::string SystemInformation::operatingSystemVersion() const {
  const std::optional<std::string> text = readSmallFile(sources_.kernelRelease);
  const std::string release = text ? firstLineTrimmed(*text) : std::string();
  return "Linux " + (release.empty() ? std::string("unknown") : release);
}

std::optional<std::uint64_t> SystemInformation::memoryInUseBytes() const {
  const std::optional<std::string> text = readSmallFile(sources_.processStatus);
  if (!text) return std::nullopt;
  // "VmRSS:\t  123456 kB"
  constexpr std::string_view key = "\nVmRSS:";
  const std::string status = "\n" + *text;
  const std::size_t at = status.find(key);
  if (at == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(status).substr(at + key.size());
  rest = rest.substr(0, rest.find('\n'));
  rest = trimmingSpacesAndTabs(rest);
  const std::size_t unit = rest.find(' ');
  if (unit == std::string_view::npos || trimmingSpacesAndTabs(rest.substr(unit)) != "kB")
    return std::nullopt;
  const std::optional<std::uint64_t> kilobytes = parseNumber<std::uint64_t>(rest.substr(0, unit));
  if (!kilobytes || *kilobytes > UINT64_MAX / 1024) return std::nullopt;
  return *kilobytes * 1024;
}

ThermalState SystemInformation::thermalState() const {
  std::optional<std::int64_t> hottest;
  for (const std::string& zone : FileSystem::standard().entryNames(sources_.thermalZones)) {
    if (zone.rfind("thermal_zone", 0) != 0) continue;
    const std::optional<std::string> text = readSmallFile(sources_.thermalZones / zone / "temp");
    if (!text) continue;
    const std::optional<std::int64_t> reading = parseNumber<std::int64_t>(firstLineTrimmed(*text));
    if (reading && (!hottest || *reading > *hottest)) hottest = reading;
  }
  return hottest ? thermalStateForMillidegrees(*hottest) : ThermalState::nominal;
}

ThermalState SystemInformation::thermalStateForMillidegrees(std::int64_t millidegrees) {
  if (millidegrees < 70'000) return ThermalState::nominal;
  if (millidegrees < 85'000) return ThermalState::fair;
  if (millidegrees < 95'000) return ThermalState::serious;
  return ThermalState::critical;
}

}  // namespace vorlantic
