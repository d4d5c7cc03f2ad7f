#include "model/audio/audio_output_settings.h"

namespace vorlantic {

namespace {

std::vector<MixOutputRoute> routesOfEveryMix(std::optional<StereoChannelPair> masterPair) {
  std::vector<MixOutputRoute> routes;
  for (AudioMix mix : allAudioMixes)
    routes.push_back({mix, mix == AudioMix::master ? masterPair : std::nullopt, std::nullopt});
  return routes;
}

}  // namespace

AudioOutputDeviceSelection AudioOutputSettings::deviceFor(AudioMix mix) const {
  for (const MixOutputRoute& route : routes)
    if (route.mix == mix) return route.device.value_or(device);
  return device;
}

const AudioOutputSettings& AudioOutputSettings::default_() {
  static const AudioOutputSettings value{
      {}, routesOfEveryMix(StereoChannelPair{1}), std::nullopt, std::nullopt};
  return value;
}

const AudioOutputSettings& AudioOutputSettings::firstLaunch() {
  static const AudioOutputSettings value{{},
                                         routesOfEveryMix(std::nullopt),
                                         SoloOutputRoute{std::nullopt, StereoChannelPair{1}},
                                         std::nullopt};
  return value;
}

AudioOutputDeviceSelection Coding<AudioOutputDeviceSelection>::decode(const Decoder& d) {
  const auto c = d.keyed();
  return {c.require<AudioOutputDeviceMode>("mode"), c.optional<std::string>("deviceUID")};
}

void Coding<AudioOutputDeviceSelection>::encode(Encoder& e,
                                                const AudioOutputDeviceSelection& selection) {
  auto c = e.keyed();
  c.put("mode", selection.mode);
  c.put("deviceUID", selection.deviceUID);
}

StereoChannelPair Coding<StereoChannelPair>::decode(const Decoder& d) {
  return {d.keyed().require<std::int64_t>("firstChannel")};
}

void Coding<StereoChannelPair>::encode(Encoder& e, const StereoChannelPair& pair) {
  e.keyed().put("firstChannel", pair.firstChannel);
}

MixOutputRoute Coding<MixOutputRoute>::decode(const Decoder& d) {
  const auto c = d.keyed();
  MixOutputRoute route;
  route.mix = c.require<AudioMix>("mix");
  route.channelPair = c.optional<StereoChannelPair>("channelPair");
  route.device = c.optional<AudioOutputDeviceSelection>("device");
  return route;
}

void Coding<MixOutputRoute>::encode(Encoder& e, const MixOutputRoute& route) {
  auto c = e.keyed();
  c.put("mix", route.mix);
  c.put("channelPair", route.channelPair);
  c.put("device", route.device);
}

SoloOutputRoute Coding<SoloOutputRoute>::decode(const Decoder& d) {
  const auto c = d.keyed();
  SoloOutputRoute route;
  route.device = c.optional<AudioOutputDeviceSelection>("device");
  route.channelPair = c.require<StereoChannelPair>("channelPair");
  return route;
}

void Coding<SoloOutputRoute>::encode(Encoder& e, const SoloOutputRoute& route) {
  auto c = e.keyed();
  c.put("device", route.device);
  c.put("channelPair", route.channelPair);
}

LossyMixOutputRoute Coding<LossyMixOutputRoute>::decode(const Decoder& d) {
  try {
    return {d.decode<MixOutputRoute>()};
  } catch (const DecodingError&) {
    return {};
  }
}

void Coding<LossyMixOutputRoute>::encode(Encoder& e, const LossyMixOutputRoute& lossy) {
  if (lossy.route)
    e.encode(*lossy.route);
  else
    e.setNull();
}

AudioOutputSettings Coding<AudioOutputSettings>::decode(const Decoder& d) {
  const auto c = d.keyed();
  AudioOutputSettings settings;
  settings.device = c.require<AudioOutputDeviceSelection>("device");
  const auto stored = c.require<std::vector<LossyMixOutputRoute>>("routes");
  // One route per mix in mix order: the first readable route of each, else none.
  for (AudioMix mix : allAudioMixes) {
    MixOutputRoute route{mix, std::nullopt, std::nullopt};
    for (const LossyMixOutputRoute& entry : stored) {
      if (entry.route && entry.route->mix == mix) {
        route = *entry.route;
        break;
      }
    }
    settings.routes.push_back(std::move(route));
  }
  settings.solo = c.optional<SoloOutputRoute>("solo");
  settings.soloLevel = c.optional<InputAudioGain>("soloLevel");
  return settings;
}

void Coding<AudioOutputSettings>::encode(Encoder& e, const AudioOutputSettings& settings) {
  auto c = e.keyed();
  c.put("device", settings.device);
  c.put("routes", settings.routes);
  c.put("solo", settings.solo);
  c.put("soloLevel", settings.soloLevel);
}

}  // namespace vorlantic

std::size_t std::hash<vorlantic::AudioOutputDeviceSelection>::operator()(
    const vorlantic::AudioOutputDeviceSelection& selection) const noexcept {
  std::size_t seed = static_cast<std::size_t>(selection.mode);
  const std::size_t uid =
      selection.deviceUID ? std::hash<std::string>{}(*selection.deviceUID) ^ 1 : 0;
  seed ^= uid + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  return seed;
}
