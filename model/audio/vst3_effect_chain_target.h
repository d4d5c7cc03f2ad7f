#pragma once

#include <cstddef>
#include <functional>
#include <variant>

#include "model/audio/audio_mix.h"
#include "platform/uuid.h"

namespace vorlantic {

// Where an effect chain sits: the sound strip of an input (its id, or the second strip
// of a split input by the split's own strip id), or one of the nine mixes. Never stored.
class VST3EffectChainTarget {
 public:
  struct Source {
    Uuid id;
    bool operator==(const Source&) const = default;
  };
  struct Mix {
    AudioMix mix = AudioMix::master;
    bool operator==(const Mix&) const = default;
  };
  using Value = std::variant<Source, Mix>;

  VST3EffectChainTarget(Source source) : value_(source) {}
  VST3EffectChainTarget(Mix mix) : value_(mix) {}
  static VST3EffectChainTarget source(const Uuid& id) { return Source{id}; }
  static VST3EffectChainTarget mix(AudioMix mix) { return Mix{mix}; }

  const Value& value() const { return value_; }
  const Source* asSource() const { return std::get_if<Source>(&value_); }
  const Mix* asMix() const { return std::get_if<Mix>(&value_); }

  bool operator==(const VST3EffectChainTarget&) const = default;

 private:
  Value value_;
};

}  // namespace vorlantic

template <>
struct std::hash<vorlantic::VST3EffectChainTarget> {
  std::size_t operator()(const vorlantic::VST3EffectChainTarget& target) const noexcept {
    if (const auto* source = target.asSource())
      return std::hash<vorlantic::Uuid>{}(source->id) * 31u + 1u;
    return static_cast<std::size_t>(vorlantic::index(target.asMix()->mix)) * 31u + 2u;
  }
};
