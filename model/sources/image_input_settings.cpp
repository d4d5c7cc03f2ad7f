#include "model/sources/image_input_settings.h"

namespace vorlantic {

ImageItem Coding<ImageItem>::decode(const Decoder& d) {
  const auto c = d.keyed();
  ImageItem item;
  item.id = c.require<Uuid>("id");
  item.filePath = c.require<std::string>("filePath");
  return item;
}

void Coding<ImageItem>::encode(Encoder& e, const ImageItem& item) {
  auto c = e.keyed();
  c.put("id", item.id);
  c.put("filePath", item.filePath);
}

ImageInputSettings Coding<ImageInputSettings>::decode(const Decoder& d) {
  const auto c = d.keyed();
  const ImageInputSettings defaults;
  ImageInputSettings s;
  s.items = c.require<std::vector<ImageItem>>("items");
  s.folderPath = c.optional<std::string>("folderPath");
  s.slideDuration = c.read("slideDuration", defaults.slideDuration);
  s.transitionDuration = c.read("transitionDuration", defaults.transitionDuration);
  s.loops = c.read("loops", defaults.loops);
  s.advancesContinuously = c.read("advancesContinuously", defaults.advancesContinuously);
  s.restartsOnProgramIn = c.read("restartsOnProgramIn", defaults.restartsOnProgramIn);
  s.advancesOnProgramIn = c.read("advancesOnProgramIn", defaults.advancesOnProgramIn);
  s.pausesOnProgramOut = c.read("pausesOnProgramOut", defaults.pausesOnProgramOut);
  s.shufflesImages = c.read("shufflesImages", defaults.shufflesImages);
  return s;
}

void Coding<ImageInputSettings>::encode(Encoder& e, const ImageInputSettings& s) {
  auto c = e.keyed();
  c.put("items", s.items);
  c.put("folderPath", s.folderPath);
  c.put("slideDuration", s.slideDuration);
  c.put("transitionDuration", s.transitionDuration);
  c.put("loops", s.loops);
  c.put("advancesContinuously", s.advancesContinuously);
  c.put("restartsOnProgramIn", s.restartsOnProgramIn);
  c.put("advancesOnProgramIn", s.advancesOnProgramIn);
  c.put("pausesOnProgramOut", s.pausesOnProgramOut);
  c.put("shufflesImages", s.shufflesImages);
}

}  // namespace vorlantic
