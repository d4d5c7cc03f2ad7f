#include "model/outputs/ndi_output_settings.h"

#include "model/text/text_trimming.h"

namespace vorlantic {

const NDIOutputSettings& NDIOutputSettings::default_() {
  static const NDIOutputSettings value;
  return value;
}

std::vector<NDIOutputRole> NDIOutputSettings::roles() const {
  std::vector<NDIOutputRole> result;
  if (sendsProgram) result.push_back(NDIOutputRole::program());
  if (sendsMultiview) result.push_back(NDIOutputRole::multiview());
  for (AudioMix mix : allAudioMixes)
    if (audioMixes.contains(mix)) result.push_back(NDIOutputRole::audio(mix));
  return result;
}

std::string NDIOutputSettings::sourceName(std::string_view showName, const NDIOutputRole& role,
                                          const std::map<AudioMix, std::string>& busNames) {
  const std::string_view trimmed = trimmingWhitespaceAndNewlines(showName);
  std::string name = trimmed.empty() ? "Vorlantic" : std::string(trimmed);
  name += ' ';
  if (std::holds_alternative<NDIOutputRole::Program>(role.value)) return name + "Program";
  if (std::holds_alternative<NDIOutputRole::Multiview>(role.value)) return name + "Multiview";
  const AudioMix mix = std::get<NDIOutputRole::Audio>(role.value).mix;
  if (const auto custom = busNames.find(mix); custom != busNames.end())
    return name + custom->second;
  return name + std::string(label(mix));
}

NDIOutputSettings Coding<NDIOutputSettings>::decode(const Decoder& d) {
  const auto c = d.keyed();
  NDIOutputSettings settings;
  settings.sendsProgram = c.read("sendsProgram", true);
  const auto mixes = c.read("audioMixes", std::vector<AudioMix>());
  settings.audioMixes = std::set<AudioMix>(mixes.begin(), mixes.end());
  settings.sendsMultiview = c.read("sendsMultiview", false);
  return settings;
}

void Coding<NDIOutputSettings>::encode(Encoder& e, const NDIOutputSettings& settings) {
  auto c = e.keyed();
  c.put("sendsProgram", settings.sendsProgram);
  // The set's order is the mix order, so equal sets write the same text.
  c.put("audioMixes",
        std::vector<AudioMix>(settings.audioMixes.begin(), settings.audioMixes.end()));
  c.putUnless("sendsMultiview", settings.sendsMultiview, false);
}

}  // namespace vorlantic

std::size_t std::hash<vorlantic::NDIOutputRole>::operator()(
    const vorlantic::NDIOutputRole& role) const noexcept {
  const std::size_t kind = role.value.index();
  if (const auto* audio = std::get_if<vorlantic::NDIOutputRole::Audio>(&role.value))
    return kind * 16 + vorlantic::index(audio->mix);
  return kind * 16;
}
