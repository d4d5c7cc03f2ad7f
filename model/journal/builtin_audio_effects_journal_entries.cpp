#include "model/journal/builtin_audio_effects_journal_entries.h"

#include <cmath>
#include <map>

#include "model/audio/audio_bus_settings.h"
#include "model/journal/journal_text.h"
#include "model/show/show.h"

namespace vorlantic::BuiltInAudioEffectsJournalEntries {

namespace {

constexpr std::string_view minus = "\u2212";
constexpr std::string_view prefix = "Built-in FX \u00B7 ";

struct Described {
  std::string name;
  bool isOn = false;
  std::string text;
};

std::string signedMagnitude(double value) {
  return (value < 0 ? std::string(minus) : std::string()) + number(std::fabs(value));
}

std::string frequencyText(double frequency) {
  return frequency >= 1000 ? number(frequency / 1000) + " kHz" : number(frequency) + " Hz";
}

std::string band(const AudioEQBand& band) {
  const std::string frequency = frequencyText(band.frequency);
  switch (band.kind) {
    case AudioEQBand::Kind::bell:
      return "bell " + frequency + " " + decibels(band.gainDecibels, true) + " Q " + number(band.q);
    case AudioEQBand::Kind::lowShelf:
      return "low shelf " + frequency + " " + decibels(band.gainDecibels, true);
    case AudioEQBand::Kind::highShelf:
      return "high shelf " + frequency + " " + decibels(band.gainDecibels, true);
    case AudioEQBand::Kind::highPass:
      return "HP " + frequency + " " + journal_text::decimal(band.slope) + " dB/oct";
    case AudioEQBand::Kind::lowPass:
      return "LP " + frequency + " " + journal_text::decimal(band.slope) + " dB/oct";
  }
  return {};
}

std::string eq(const AudioEQ& eq) {
  std::vector<std::string> bands;
  for (const AudioEQBand& b : eq.bands)
    if (b.isOn) bands.push_back(band(b));
  return bands.empty() ? "no band on" : journal_text::joined(bands, ", ");
}

std::string compressor(const AudioCompressor& c) {
  return signedMagnitude(c.thresholdDecibels) + " dB, " + number(c.ratio) + ":1, attack " +
         number(c.attackMilliseconds) + " ms, release " + number(c.releaseMilliseconds) +
         " ms, make-up " + decibels(c.makeUpDecibels, true);
}

std::string limiter(const AudioLimiter& l) {
  return "gain " + decibels(l.inputGainDecibels, true) + ", ceiling " +
         signedMagnitude(l.ceilingDecibels) + " dBTP, release " + number(l.releaseMilliseconds) +
         " ms";
}

std::vector<Described> described(const AudioBuiltInEffects& effects) {
  return {
      {"EQ", effects.eq.isOn, "EQ (" + eq(effects.eq) + ")"},
      {"compressor", effects.compressor.isOn,
       "compressor (" + compressor(effects.compressor) + ")"},
      {"limiter", effects.limiter.isOn, "limiter (" + limiter(effects.limiter) + ")"},
  };
}

std::string channelLabel(const std::string& name, std::int64_t channel) {
  return name + " \u00B7 Ch " + journal_text::decimal(channel);
}

}  // namespace

std::string number(double value) {
  const std::int64_t tenths = journal_text::rounded(value * 10);
  if (tenths % 10 == 0) return journal_text::decimal(tenths / 10);
  const std::uint64_t magnitude =
      tenths < 0 ? 0 - static_cast<std::uint64_t>(tenths) : static_cast<std::uint64_t>(tenths);
  return (tenths < 0 ? "-" : "") + journal_text::decimal(magnitude / 10) + "." +
         journal_text::decimal(magnitude % 10);
}

std::string decibels(double value, bool signed_) {
  std::string sign;
  if (value < 0) {
    sign = minus;
  } else if (signed_ && value > 0) {
    sign = "+";
  }
  return sign + number(std::fabs(value)) + " dB";
}

std::vector<Strip> strips(const Show& in) {
  std::vector<Strip> result;
  result.reserve(in.inputs.size() + in.audio.mixEffectChains.size());
  for (const ShowInput& input : in.inputs) {
    const InputAudioSettings& audio = input.audio;
    if (audio.hasActiveSplit()) {
      const std::int64_t first = audio.channelSelection.firstChannel;
      result.push_back({VST3EffectChainTarget::source(input.id), channelLabel(input.name, first),
                        audio.builtInEffects});
      result.push_back({VST3EffectChainTarget::source(audio.split->stripID),
                        channelLabel(input.name, first + 1), audio.split->builtInEffects});
    } else {
      result.push_back({VST3EffectChainTarget::source(input.id), input.name, audio.builtInEffects});
    }
  }
  for (const AudioMixEffectChain& chain : AudioMixEffectChain::inMixOrder(in.audio.mixEffectChains))
    result.push_back({VST3EffectChainTarget::mix(chain.mix), name(chain.mix, in.audio.buses),
                      chain.builtInEffects});
  return result;
}

std::vector<std::string> snapshotLines(const Show& show) {
  std::vector<std::string> lines;
  for (const Strip& strip : strips(show)) {
    std::vector<std::string> on;
    for (Described& effect : described(strip.effects))
      if (effect.isOn) on.push_back(std::move(effect.text));
    if (!on.empty())
      lines.push_back(std::string(prefix) + strip.label + ": " + journal_text::joined(on, ", "));
  }
  return lines;
}

std::vector<std::string> changes(const std::vector<Strip>& from, const std::vector<Strip>& to) {
  std::vector<std::string> lines;
  if (from == to) return lines;
  std::map<std::size_t, std::vector<const Strip*>> old;  // by target hash; first of equals wins
  for (const Strip& strip : from)
    old[std::hash<VST3EffectChainTarget>{}(strip.target)].push_back(&strip);
  auto oldEffects = [&](const VST3EffectChainTarget& target) -> const AudioBuiltInEffects& {
    const auto found = old.find(std::hash<VST3EffectChainTarget>{}(target));
    if (found != old.end())
      for (const Strip* strip : found->second)
        if (strip->target == target) return strip->effects;
    return AudioBuiltInEffects::neutral();
  };
  for (const Strip& strip : to) {
    const AudioBuiltInEffects& before = oldEffects(strip.target);
    if (before == strip.effects) continue;
    const auto a = described(before);
    const auto b = described(strip.effects);
    for (std::size_t i = 0; i < a.size(); ++i) {
      const std::string head = std::string(prefix) + strip.label + ": ";
      if (a[i].isOn && !b[i].isOn) {
        lines.push_back(head + b[i].name + " off");
      } else if (!a[i].isOn && b[i].isOn) {
        lines.push_back(head + b[i].text + " on");
      } else if (a[i].isOn && b[i].isOn && a[i].text != b[i].text) {
        lines.push_back(head + b[i].text + " set");
      }
    }
  }
  return lines;
}

}  // namespace vorlantic::BuiltInAudioEffectsJournalEntries
