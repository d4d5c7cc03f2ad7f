#include "model/picture/framing_preset.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>

#include "model/text/text_trimming.h"

namespace vorlantic {

namespace {

std::optional<std::size_t> indexOf(const std::vector<FramingPreset>& presets, const Uuid& id) {
  const auto found = std::find_if(presets.begin(), presets.end(),
                                  [&id](const FramingPreset& preset) { return preset.id == id; });
  if (found == presets.end()) return std::nullopt;
  return static_cast<std::size_t>(found - presets.begin());
}

std::string numberText(std::int64_t number) {
  char buffer[24];
  const auto result = std::to_chars(std::begin(buffer), std::end(buffer), number);
  return std::string(buffer, result.ptr);
}

}  // namespace

std::optional<NumberedFramingPreset> numbered(const std::vector<FramingPreset>& presets,
                                              const Uuid& id) {
  const auto index = indexOf(presets, id);
  if (!index) return std::nullopt;
  return NumberedFramingPreset{static_cast<std::int64_t>(*index) + 1, presets[*index]};
}

std::optional<std::string> label(const std::vector<FramingPreset>& presets, const Uuid& id) {
  const auto found = numbered(presets, id);
  if (!found) return std::nullopt;
  return numberText(found->number) + " '" + found->preset.name + "'";
}

std::vector<FramingPreset> moving(const std::vector<FramingPreset>& presets, const Uuid& id,
                                  std::int64_t by) {
  const auto index = indexOf(presets, id);
  if (!index) return presets;
  const auto from = static_cast<std::int64_t>(*index);
  const auto last = static_cast<std::int64_t>(presets.size()) - 1;
  // An offset near the ends of 64 bits must still hold at the first or last place.
  std::int64_t target = 0;
  if (__builtin_add_overflow(from, by, &target)) target = by < 0 ? 0 : last;
  target = std::clamp<std::int64_t>(target, 0, last);
  if (target == from) return presets;
  std::vector<FramingPreset> moved = presets;
  FramingPreset preset = std::move(moved[*index]);
  moved.erase(moved.begin() + from);
  moved.insert(moved.begin() + target, std::move(preset));
  return moved;
}

std::vector<FramingPreset> moving(const std::vector<FramingPreset>& presets, const Uuid& id,
                                  const Uuid& onto) {
  const auto from = indexOf(presets, id);
  const auto to = indexOf(presets, onto);
  if (!from || !to) return presets;
  return moving(presets, id, static_cast<std::int64_t>(*to) - static_cast<std::int64_t>(*from));
}

std::vector<FramingPreset> adding(const std::vector<FramingPreset>& presets, std::string_view name,
                                  const InputTransform& framing) {
  std::string trimmed(trimmingSpacesAndTabs(name));
  if (trimmed.empty())
    trimmed = "Preset " + numberText(static_cast<std::int64_t>(presets.size()) + 1);
  std::vector<FramingPreset> added = presets;
  added.push_back(FramingPreset{Uuid::random(), std::move(trimmed), framing});
  return added;
}

InputTransform FramingGlide::framing(MediaTimestamp at) const {
  // The elapsed time is taken exactly where it fits 64 bits; a start far in the past
  // or future must not wrap around.
  std::int64_t elapsed = 0;
  const double elapsedNanoseconds =
      __builtin_sub_overflow(at.nanoseconds(), startNanoseconds, &elapsed)
          ? static_cast<double>(at.nanoseconds()) - static_cast<double>(startNanoseconds)
          : static_cast<double>(elapsed);
  double p = elapsedNanoseconds / static_cast<double>(durationNanoseconds);
  if (std::isnan(p) || p < 0) p = 0;
  if (p >= 1) p = 1;
  const double eased = p < 0.5 ? 2 * p * p : 1 - (2 - 2 * p) * (2 - 2 * p) / 2;
  return from.interpolated(to, eased);
}

FramingPreset Coding<FramingPreset>::decode(const Decoder& d) {
  const auto c = d.keyed();
  FramingPreset preset;
  preset.id = c.require<Uuid>("id");
  preset.name = c.require<std::string>("name");
  preset.framing = c.require<InputTransform>("framing");
  return preset;
}

void Coding<FramingPreset>::encode(Encoder& e, const FramingPreset& preset) {
  auto c = e.keyed();
  c.put("id", preset.id);
  c.put("name", preset.name);
  c.put("framing", preset.framing);
}

}  // namespace vorlantic

std::size_t std::hash<vorlantic::FramingGlide::Target>::operator()(
    const vorlantic::FramingGlide::Target& target) const noexcept {
  const std::hash<vorlantic::Uuid> uuidHash;
  std::size_t seed = uuidHash(target.inputID);
  const std::size_t layer = target.layerID ? uuidHash(*target.layerID) + 1 : 0;
  return seed ^ (layer + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}
