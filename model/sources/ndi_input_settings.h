#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "model/coding/coding.h"

namespace vorlantic {

// Which of an NDI sender's streams is received.
enum class NDIStreamQuality { full, proxy, audioOnly };

// How received media is timed: by the sender's timestamps, or by its arrival.
enum class NDISourceTiming { sender, network };

template <>
struct EnumStrings<NDIStreamQuality> {
  static constexpr std::pair<NDIStreamQuality, std::string_view> values[] = {
      {NDIStreamQuality::full, "full"},
      {NDIStreamQuality::proxy, "proxy"},
      {NDIStreamQuality::audioOnly, "audioOnly"},
  };
};

template <>
struct EnumStrings<NDISourceTiming> {
  static constexpr std::pair<NDISourceTiming, std::string_view> values[] = {
      {NDISourceTiming::sender, "sender"},
      {NDISourceTiming::network, "network"},
  };
};

// An NDI input: the sender by its discovery name, or an address to dial for a sender
// that discovery cannot see.
struct NDIInputSettings {
  std::string sourceName;
  std::optional<std::string> manualAddress;
  std::optional<NDIStreamQuality> streamQuality;  // absent: full
  std::optional<NDISourceTiming> timing;          // absent: automatic

  // The address to dial, with the standard NDI port when none is given.
  std::optional<std::string> manualDialAddress() const;
  // What the automatic timing stands for: arrival for sound only, else the sender's.
  NDISourceTiming resolvedTiming() const;

  bool operator==(const NDIInputSettings&) const = default;
};

VORLANTIC_CODABLE(NDIInputSettings);

}  // namespace vorlantic
