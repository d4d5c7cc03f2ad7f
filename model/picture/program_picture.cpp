#include "model/picture/program_picture.h"

namespace vorlantic {

const ShowProgramPicture& ShowProgramPicture::none() {
  static const ShowProgramPicture picture{};
  return picture;
}

bool ShowProgramPicture::isValid() const {
  return (!colorAdjustment || colorAdjustment->isValid()) &&
         (!videoEffects || videoEffects->isValid());
}

std::optional<InputColorAdjustment> ShowProgramPicture::pictureAdjustment() const {
  InputColorAdjustment adjustment =
      colorAdjustment ? *colorAdjustment : InputColorAdjustment::neutral();
  adjustment.chromaKey.reset();
  adjustment.videoEffects.reset();
  if (videoEffects && !videoEffects->onKinds().empty()) adjustment.videoEffects = videoEffects;
  if (adjustment.isNeutral()) return std::nullopt;
  return adjustment;
}

ShowProgramPicture Coding<ShowProgramPicture>::decode(const Decoder& d) {
  const auto c = d.keyed();
  ShowProgramPicture picture;
  picture.colorAdjustment = c.optional<InputColorAdjustment>("colorAdjustment");
  picture.videoEffects = c.optional<InputVideoEffects>("videoEffects");
  return picture;
}

void Coding<ShowProgramPicture>::encode(Encoder& e, const ShowProgramPicture& picture) {
  auto c = e.keyed();
  c.put("colorAdjustment", picture.colorAdjustment);
  c.put("videoEffects", picture.videoEffects);
}

}  // namespace vorlantic
