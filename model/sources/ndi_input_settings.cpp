#include "model/sources/ndi_input_settings.h"

#include "model/sources/trimmed_setting.h"

namespace vorlantic {

namespace {
constexpr std::string_view standardNDIPort = "5961";
}  // namespace

std::optional<std::string> NDIInputSettings::manualDialAddress() const {
  const auto address = trimmedNonEmpty(manualAddress);
  if (!address) return std::nullopt;
  // Any colon counts as a port already given; an IPv6 address is passed on as it is.
  if (address->find(':') != std::string_view::npos) return std::string(*address);
  std::string dial(*address);
  dial += ':';
  dial += standardNDIPort;
  return dial;
}

NDISourceTiming NDIInputSettings::resolvedTiming() const {
  if (timing) return *timing;
  return streamQuality == NDIStreamQuality::audioOnly ? NDISourceTiming::network
                                                      : NDISourceTiming::sender;
}

NDIInputSettings Coding<NDIInputSettings>::decode(const Decoder& d) {
  const auto c = d.keyed();
  NDIInputSettings settings;
  settings.sourceName = c.require<std::string>("sourceName");
  settings.manualAddress = c.optional<std::string>("manualAddress");
  settings.streamQuality = c.optional<NDIStreamQuality>("streamQuality");
  settings.timing = c.optional<NDISourceTiming>("timing");
  return settings;
}

void Coding<NDIInputSettings>::encode(Encoder& e, const NDIInputSettings& settings) {
  auto c = e.keyed();
  c.put("sourceName", settings.sourceName);
  c.put("manualAddress", settings.manualAddress);
  c.put("streamQuality", settings.streamQuality);
  c.put("timing", settings.timing);
}

}  // namespace vorlantic
