#include "model/outputs/plenavo_output_settings.h"

#include <algorithm>
#include <ostream>

#include "model/outputs/plenavo_outputs.h"
#include "model/outputs/secret_text.h"
#include "model/text/text_trimming.h"

namespace vorlantic {

using Platform = PlenavoOutputSettings::Platform;

Platform Platform::trimmed() const {
  const auto trim = [](const std::string& text) {
    return std::string(trimmingWhitespaceAndNewlines(text));
  };
  return Platform{transport,
                  trim(url),
                  trim(key),
                  trim(srtURL),
                  trim(srtStreamID),
                  trim(srtPassphrase),
                  srtLatencyMilliseconds};
}

std::string Platform::hostText() const {
  if (transport == StreamDestinationProtocol::srt) return "SRT " + PlenavoOutput::host(srtURL);
  return PlenavoOutput::host(url);
}

std::optional<std::string> PlenavoOutputSettings::snapshotLine(
    const PlenavoOutputSettings& settings) {
  std::string parts;
  for (PlenavoOutputSlot slot : allPlenavoOutputSlots) {
    const auto held = settings.platform(slot);
    if (!held) continue;
    if (!parts.empty()) parts += ", ";
    parts += std::string(label(slot)) + " (" + held->hostText() + ")";
  }
  if (parts.empty()) return std::nullopt;
  return "Plenavo outputs remembered: " + parts;
}

bool PlenavoOutputSettings::platformsAreEmpty() const {
  for (PlenavoOutputSlot slot : allPlenavoOutputSlots)
    if (platforms.contains(std::string(toString(slot)))) return false;
  return true;
}

PlenavoOutputSettings::PlenavoOutputSettings(const PlenavoOutputs& outputs)
    : portraitLayout(outputs.portraitLayout) {
  for (const PlenavoOutput& output : outputs.outputs) set(output.slot, output.platform);
}

const PlenavoOutputSettings& PlenavoOutputSettings::empty() {
  static const PlenavoOutputSettings value;
  return value;
}

std::optional<Platform> PlenavoOutputSettings::platform(PlenavoOutputSlot slot) const {
  const auto it = platforms.find(std::string(toString(slot)));
  if (it == platforms.end()) return std::nullopt;
  return it->second;
}

void PlenavoOutputSettings::set(PlenavoOutputSlot slot, const std::optional<Platform>& platform) {
  std::string key(toString(slot));
  if (platform && platform->hasAnyAddress())
    platforms.insert_or_assign(std::move(key), *platform);
  else
    platforms.erase(key);
}

Platform Coding<Platform>::decode(const Decoder& d) {
  const auto c = d.keyed();
  Platform platform;
  platform.transport = c.lenient("transport", StreamDestinationProtocol::rtmp);
  platform.url = c.read("url", std::string());
  platform.key = c.read("key", std::string());
  platform.srtURL = c.read("srtURL", std::string());
  platform.srtStreamID = c.read("srtStreamID", std::string());
  platform.srtPassphrase = c.read("srtPassphrase", std::string());
  platform.srtLatencyMilliseconds =
      std::clamp<std::int64_t>(c.lenient<std::int64_t>("srtLatencyMilliseconds", 1000), 20, 10000);
  return platform;
}

void Coding<Platform>::encode(Encoder& e, const Platform& platform) {
  auto c = e.keyed();
  c.putUnless("transport", platform.transport, StreamDestinationProtocol::rtmp);
  c.put("url", platform.url);
  c.put("key", platform.key);
  c.putUnless("srtURL", platform.srtURL, std::string());
  c.putUnless("srtStreamID", platform.srtStreamID, std::string());
  c.putUnless("srtPassphrase", platform.srtPassphrase, std::string());
  c.putUnless<std::int64_t>("srtLatencyMilliseconds", platform.srtLatencyMilliseconds, 1000);
}

PlenavoOutputSettings Coding<PlenavoOutputSettings>::decode(const Decoder& d) {
  const auto c = d.keyed();
  PlenavoOutputSettings settings;
  if (const auto platforms = c.find("platforms")) {
    const KeyedDecoder entries = platforms->keyed();
    for (std::string_view key : entries.keys()) {
      if (!fromString<PlenavoOutputSlot>(key)) continue;
      // One unreadable target falls back to an empty slot on its own: failing the whole
      // value would empty all six slots, and the next save would write that.
      const auto platform = entries.lenientOptional<Platform>(key);
      if (platform && platform->hasAnyAddress()) settings.platforms.emplace(key, *platform);
    }
  }
  settings.portraitLayout = c.lenient("portraitLayout", PlenavoPortraitLayout::rotate);
  return settings;
}

void Coding<PlenavoOutputSettings>::encode(Encoder& e, const PlenavoOutputSettings& settings) {
  auto c = e.keyed();
  c.put("platforms", settings.platforms);
  c.put("portraitLayout", settings.portraitLayout);
}

std::ostream& operator<<(std::ostream& out, const Platform& platform) {
  out << "{" << toString(platform.transport) << ", url " << addressForDiagnostics(platform.url)
      << ", key " << secretPresence(platform.key) << ", srtURL "
      << addressForDiagnostics(platform.srtURL) << ", srtStreamID "
      << secretPresence(platform.srtStreamID) << ", srtPassphrase "
      << secretPresence(platform.srtPassphrase) << ", latency " << platform.srtLatencyMilliseconds
      << " ms}";
  return out;
}

std::ostream& operator<<(std::ostream& out, const PlenavoOutputSettings& settings) {
  out << "{platforms {";
  bool first = true;
  for (const auto& [slot, platform] : settings.platforms) {
    out << (first ? "" : ", ") << slot << ": " << platform;
    first = false;
  }
  return out << "}, portraitLayout " << toString(settings.portraitLayout) << "}";
}

}  // namespace vorlantic
