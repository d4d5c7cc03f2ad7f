#include "model/multiview/show_multiview.h"

#include <array>
#include <optional>
#include <string>

#include "model/input/show_input.h"
#include "model/multiview/multiview_layout_preset.h"

namespace vorlantic {

namespace {

constexpr std::size_t standardWindowCount = 10;

const std::array<Uuid, standardWindowCount>& standardWindowIDs() {
  static const std::array<Uuid, standardWindowCount> ids = [] {
    std::array<Uuid, standardWindowCount> made;
    for (std::size_t i = 0; i < standardWindowCount; ++i) {
      std::string text = "5E1F0B2A-0D6C-4E3B-9C1A-1000000000";
      text.push_back(static_cast<char>('0' + i / 10));
      text.push_back(static_cast<char>('0' + i % 10));
      made[i] = *Uuid::parse(text);
    }
    return made;
  }();
  return ids;
}

bool hasPictureOfItsOwn(const ShowInput& input) {
  return !input.source.as<AudioDeviceInputSettings>() &&
         !input.source.as<LocalHTMLOverlaySettings>();
}

}  // namespace

const ShowMultiview& ShowMultiview::empty() {
  static const ShowMultiview multiview;
  return multiview;
}

ShowMultiview ShowMultiview::standard(const std::vector<ShowInput>& inputs) {
  std::vector<MultiviewFrame> frames = MultiviewLayoutPreset::builtIn()[3].frames;
  sortInReadingOrder(frames, [](const MultiviewFrame& frame) { return frame; });

  std::vector<MultiviewSource> sources = {MultiviewSource::preview(), MultiviewSource::program()};
  for (const ShowInput& input : inputs) {
    if (sources.size() == frames.size()) break;
    if (hasPictureOfItsOwn(input)) sources.push_back(MultiviewSource::input(input.id));
  }

  ShowMultiview multiview;
  for (std::size_t i = 0; i < frames.size() && i < standardWindowCount; ++i) {
    MultiviewWindow window{standardWindowIDs()[i], frames[i], std::nullopt};
    if (i < sources.size()) window.source = sources[i];
    multiview.windows.push_back(std::move(window));
  }
  return multiview;
}

ShowMultiview ShowMultiview::applying(std::vector<MultiviewFrame> frames) const {
  std::vector<MultiviewWindow> current = windows;
  sortInReadingOrder(current, [](const MultiviewWindow& window) { return window.frame; });
  sortInReadingOrder(frames, [](const MultiviewFrame& frame) { return frame; });

  ShowMultiview result;
  result.clickAction = clickAction;
  result.windows.reserve(frames.size());
  for (std::size_t k = 0; k < frames.size(); ++k) {
    MultiviewWindow window{Uuid::random(), frames[k], std::nullopt};
    if (k < current.size()) window.source = current[k].source;
    result.windows.push_back(std::move(window));
  }
  return result;
}

void ShowMultiview::forget(const Uuid& inputID) {
  for (MultiviewWindow& window : windows)
    if (window.source && window.source->inputID() == inputID) window.source.reset();
}

std::set<Uuid> ShowMultiview::shownInputIDs() const {
  std::set<Uuid> ids;
  for (const MultiviewWindow& window : windows)
    if (window.source)
      if (const auto id = window.source->inputID()) ids.insert(*id);
  return ids;
}

ShowMultiview Coding<ShowMultiview>::decode(const Decoder& d) {
  const auto c = d.keyed();
  ShowMultiview multiview;
  multiview.windows = c.read<std::vector<MultiviewWindow>>("windows", {});
  multiview.clickAction = c.lenient("clickAction", MultiviewClickAction::none);
  return multiview;
}

void Coding<ShowMultiview>::encode(Encoder& e, const ShowMultiview& multiview) {
  auto c = e.keyed();
  c.put("windows", multiview.windows);
  c.putUnless("clickAction", multiview.clickAction, MultiviewClickAction::none);
}

}  // namespace vorlantic
