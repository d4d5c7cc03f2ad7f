#include "model/multiview/multiview_layout_preset.h"

namespace vorlantic {

namespace {

// Beyond this, columns × columns no longer fits a signed 64-bit count.
constexpr std::int64_t maximumGridColumns = 3037000499;

MultiviewLayoutPreset builtInPreset(std::string_view id, std::string name,
                                    std::vector<MultiviewFrame> frames) {
  return {*Uuid::parse(id), std::move(name), std::move(frames)};
}

std::vector<MultiviewFrame> previewProgramAndEight() {
  std::vector<MultiviewFrame> frames = {{0, 0, 0.5}, {0.5, 0, 0.5}};
  for (int i = 0; i < 8; ++i) frames.push_back({(i % 4) * 0.25, 0.5 + (i / 4) * 0.25, 0.25});
  return frames;
}

}  // namespace

std::vector<MultiviewFrame> MultiviewLayoutPreset::grid(std::int64_t columns) {
  if (columns <= 0 || columns > maximumGridColumns) return {};
  const std::int64_t count = columns * columns;
  const double step = 1.0 / static_cast<double>(columns);
  std::vector<MultiviewFrame> frames;
  frames.reserve(static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count; ++i)
    frames.push_back(
        {step * static_cast<double>(i % columns), step * static_cast<double>(i / columns), step});
  return frames;
}

const std::vector<MultiviewLayoutPreset>& MultiviewLayoutPreset::builtIn() {
  static const std::vector<MultiviewLayoutPreset> presets = {
      builtInPreset("5E1F0B2A-0D6C-4E3B-9C1A-000000000001", "2 \u00D7 2", grid(2)),
      builtInPreset("5E1F0B2A-0D6C-4E3B-9C1A-000000000002", "3 \u00D7 3", grid(3)),
      builtInPreset("5E1F0B2A-0D6C-4E3B-9C1A-000000000003", "4 \u00D7 4", grid(4)),
      builtInPreset("5E1F0B2A-0D6C-4E3B-9C1A-000000000004", "Preview and Program, 8 sources",
                    previewProgramAndEight()),
  };
  return presets;
}

MultiviewLayoutPreset Coding<MultiviewLayoutPreset>::decode(const Decoder& d) {
  const auto c = d.keyed();
  MultiviewLayoutPreset preset;
  preset.id = c.require<Uuid>("id");
  preset.name = c.require<std::string>("name");
  preset.frames = c.require<std::vector<MultiviewFrame>>("frames");
  return preset;
}

void Coding<MultiviewLayoutPreset>::encode(Encoder& e, const MultiviewLayoutPreset& preset) {
  auto c = e.keyed();
  c.put("id", preset.id);
  c.put("name", preset.name);
  c.put("frames", preset.frames);
}

}  // namespace vorlantic
