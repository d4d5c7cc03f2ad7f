#include "model/multiview/multiview_preset_library.h"

#include "model/coding/coding.h"
#include "model/text/text_trimming.h"
#include "platform/app_folders.h"
#include "platform/error.h"
#include "platform/file_io.h"

namespace vorlantic {

namespace {
constexpr const char* presetRole = "MultiviewPresetLibrary";
constexpr std::string_view presetNoun = "multiview layouts file";
}  // namespace

MultiviewPresetLibrary MultiviewPresetLibrary::default_() {
  return {AppFolders::data() / "MultiviewLayouts.json"};
}

std::vector<MultiviewLayoutPreset> MultiviewPresetLibrary::saved() const {
  std::vector<MultiviewLayoutPreset> decoded;
  try {
    const std::optional<std::string> bytes = readWholeFile(fileURL, presetRole, presetNoun);
    if (!bytes) return {};
    decoded = decodeJson<std::vector<MultiviewLayoutPreset>>(std::string_view(*bytes));
  } catch (const std::exception&) {
    return {};
  }
  std::vector<MultiviewLayoutPreset> kept;
  for (MultiviewLayoutPreset& preset : decoded) {
    bool isBuiltIn = false;
    for (const MultiviewLayoutPreset& builtIn : MultiviewLayoutPreset::builtIn())
      isBuiltIn = isBuiltIn || builtIn.id == preset.id;
    bool onCanvas = !preset.frames.empty();
    for (const MultiviewFrame& frame : preset.frames) onCanvas = onCanvas && frame.isOnCanvas();
    if (!isBuiltIn && onCanvas) kept.push_back(std::move(preset));
  }
  return kept;
}

MultiviewLayoutPreset MultiviewPresetLibrary::save(
    const std::string& name, const std::vector<MultiviewFrame>& frames) const {
  const std::string trimmed(trimmingWhitespaceAndNewlines(name));
  std::vector<MultiviewLayoutPreset> presets = saved();
  MultiviewLayoutPreset stored;
  bool replaced = false;
  for (MultiviewLayoutPreset& preset : presets) {
    if (preset.name != trimmed) continue;
    preset = {preset.id, trimmed, frames};
    stored = preset;
    replaced = true;
    break;
  }
  if (!replaced) {
    stored = {Uuid::random(), trimmed, frames};
    presets.push_back(stored);
  }
  write(presets);
  return stored;
}

void MultiviewPresetLibrary::delete_(const Uuid& id) const {
  std::vector<MultiviewLayoutPreset> presets = saved();
  std::erase_if(presets, [&](const MultiviewLayoutPreset& preset) { return preset.id == id; });
  write(presets);
}

void MultiviewPresetLibrary::write(const std::vector<MultiviewLayoutPreset>& presets) const {
  const std::filesystem::path folder = fileURL.parent_path();
  if (!folder.empty()) createFolderIfNeeded(folder, presetRole);
  writeFileAtomically(fileURL, encodeJson(presets), presetRole, presetNoun);
}

}  // namespace vorlantic
