#include "video/picture/input_color_preset_store.h"

#include <algorithm>

#include "model/text/text_comparison.h"
#include "model/text/text_trimming.h"
#include "platform/user_defaults.h"

namespace vorlantic {

InputColorPreset Coding<InputColorPreset>::decode(const Decoder& d) {
  const auto c = d.keyed();
  InputColorPreset preset;
  preset.id = c.require<Uuid>("id");
  preset.name = c.require<std::string>("name");
  preset.grading = c.require<InputColorGrading>("grading");
  return preset;
}

void Coding<InputColorPreset>::encode(Encoder& e, const InputColorPreset& preset) {
  auto c = e.keyed();
  c.put("id", preset.id);
  c.put("name", preset.name);
  c.put("grading", preset.grading);
}

namespace {

std::vector<InputColorPreset> sorted(std::vector<InputColorPreset> list) {
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
    return localizedCaseInsensitiveCompare(a.name, b.name) < 0;
  });
  return list;
}

}  // namespace

InputColorPresetStore::InputColorPresetStore(UserDefaults* defaults)
    : defaults_(defaults ? defaults : &UserDefaults::standard()) {
  const std::optional<std::string> stored = defaults_->jsonText(defaultsKey);
  if (!stored) return;
  try {
    presets_.set(sorted(decodeJson<std::vector<InputColorPreset>>(std::string_view(*stored))));
  } catch (const Error&) {
    // Left as it is until the next write replaces it.
  }
}

std::optional<InputColorPreset> InputColorPresetStore::save(std::string_view name,
                                                            const InputColorGrading& grading) {
  const std::string trimmed(trimmingWhitespaceAndNewlines(name));
  if (trimmed.empty() || !grading.isValid()) return std::nullopt;
  std::vector<InputColorPreset> list = presets_.get();
  InputColorPreset saved;
  const auto same = std::find_if(list.begin(), list.end(), [&](const InputColorPreset& p) {
    return caseInsensitiveEquals(p.name, trimmed);
  });
  if (same != list.end()) {
    same->name = trimmed;
    same->grading = grading;
    saved = *same;
  } else {
    saved = InputColorPreset{Uuid::random(), trimmed, grading};
    list.push_back(saved);
  }
  write(std::move(list));
  return saved;
}

void InputColorPresetStore::delete_(const Uuid& id) {
  std::vector<InputColorPreset> list = presets_.get();
  if (std::erase_if(list, [&](const InputColorPreset& p) { return p.id == id; }) == 0) return;
  write(std::move(list));
}

std::optional<InputColorPreset> InputColorPresetStore::preset(std::string_view named) const {
  const std::string_view trimmed = trimmingWhitespaceAndNewlines(named);
  for (const InputColorPreset& p : presets_.get())
    if (caseInsensitiveEquals(p.name, trimmed)) return p;
  return std::nullopt;
}

std::optional<std::string> InputColorPresetStore::name(const InputColorGrading& matching) const {
  for (const InputColorPreset& p : presets_.get())
    if (p.grading == matching) return p.name;
  return std::nullopt;
}

void InputColorPresetStore::write(std::vector<InputColorPreset> list) {
  list = sorted(std::move(list));
  presets_.set(list);
  try {
    defaults_->setJsonText(defaultsKey, encodeJson(list, JsonLayout::compact));
  } catch (const Error&) {
    // The stored value stays as it was.
  }
}

}  // namespace vorlantic
