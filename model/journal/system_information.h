#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "model/coding/enum_strings.h"

namespace vorlantic {

enum class ThermalState { nominal, fair, serious, critical };

template <>
struct EnumStrings<ThermalState> {
  static constexpr std::pair<ThermalState, std::string_view> values[] = {
      {ThermalState::nominal, "nominal"},
      {ThermalState::fair, "fair"},
      {ThermalState::serious, "serious"},
      {ThermalState::critical, "critical"},
  };
};

// What the journal tells about the machine and the process, read from the kernel's
// files each time it is asked. The files are parameters so that tests can stand in.
class SystemInformation {
 public:
  struct Sources {
    std::filesystem::path productName;    // the DMI product name of the machine
    std::filesystem::path kernelRelease;  // as uname -r gives it
    std::filesystem::path processStatus;  // /proc/self/status
    std::filesystem::path thermalZones;   // the folder of thermal_zone* folders

    bool operator==(const Sources&) const = default;
    static const Sources& default_();
  };

  explicit SystemInformation(Sources sources = Sources::default_());

  // The first line of the product name, trimmed; "unknown" when unreadable or empty.
  std::string machineModel() const;
  // "Linux " and the kernel release; "Linux unknown" when unreadable.
  std::string operatingSystemVersion() const;
  // The resident set (VmRSS); absent when unreadable.
  std::optional<std::uint64_t> memoryInUseBytes() const;
  // From the hottest thermal zone: nominal below 70 °C, fair below 85 °C, serious below
  // 95 °C, critical from there; nominal when no zone can be read.
  ThermalState thermalState() const;

  // The state for a temperature in thousandths of a degree Celsius.
  static ThermalState thermalStateForMillidegrees(std::int64_t millidegrees);

 private:
  Sources sources_;
};

}  // namespace vorlantic
