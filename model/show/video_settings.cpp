#include "model/show/video_settings.h"

namespace vorlantic {

FrameRate Coding<FrameRate>::decode(const Decoder& d) {
  const auto c = d.keyed();
  FrameRate rate;
  rate.numerator = c.require<std::int64_t>("numerator");
  rate.denominator = c.require<std::int64_t>("denominator");
  return rate;
}

void Coding<FrameRate>::encode(Encoder& e, const FrameRate& rate) {
  auto c = e.keyed();
  c.put("numerator", rate.numerator);
  c.put("denominator", rate.denominator);
}

InputVideoConversionDefaults Coding<InputVideoConversionDefaults>::decode(const Decoder& d) {
  const auto c = d.keyed();
  InputVideoConversionDefaults conversion;
  conversion.presentationMode = c.require<VideoPresentationMode>("presentationMode");
  conversion.frameRateMode = c.require<FrameRateConversionMode>("frameRateMode");
  conversion.deinterlaceMode = c.require<DeinterlaceMode>("deinterlaceMode");
  conversion.fieldOrder = c.require<FieldOrderSelection>("fieldOrder");
  return conversion;
}

void Coding<InputVideoConversionDefaults>::encode(Encoder& e,
                                                  const InputVideoConversionDefaults& conversion) {
  auto c = e.keyed();
  c.put("presentationMode", conversion.presentationMode);
  c.put("frameRateMode", conversion.frameRateMode);
  c.put("deinterlaceMode", conversion.deinterlaceMode);
  c.put("fieldOrder", conversion.fieldOrder);
}

VideoSettings Coding<VideoSettings>::decode(const Decoder& d) {
  const auto c = d.keyed();
  VideoSettings video;
  video.width = c.require<std::int64_t>("width");
  video.height = c.require<std::int64_t>("height");
  video.frameRate = c.require<FrameRate>("frameRate");
  video.scanMode = c.require<ScanMode>("scanMode");
  video.colorSpace = c.require<VideoColorSpace>("colorSpace");
  video.inputConversion = c.require<InputVideoConversionDefaults>("inputConversion");
  return video;
}

void Coding<VideoSettings>::encode(Encoder& e, const VideoSettings& video) {
  auto c = e.keyed();
  c.put("width", video.width);
  c.put("height", video.height);
  c.put("frameRate", video.frameRate);
  c.put("scanMode", video.scanMode);
  c.put("colorSpace", video.colorSpace);
  c.put("inputConversion", video.inputConversion);
}

const std::optional<VideoColorSpaceDescriptor>& VideoWorkingColorSpace::rec709() {
  static const std::optional<VideoColorSpaceDescriptor> space = VideoColorSpaceDescriptor{
      .name = "ITU-R BT.709",
      .redX = 0.640,
      .redY = 0.330,
      .greenX = 0.300,
      .greenY = 0.600,
      .blueX = 0.150,
      .blueY = 0.060,
      .whiteX = 0.3127,
      .whiteY = 0.3290,
      .lumaRed = 0.2126,
      .lumaGreen = 0.7152,
      .lumaBlue = 0.0722,
      .colourPrimaries = 1,
      .transferCharacteristics = 1,
      .matrixCoefficients = 1,
  };
  return space;
}

}  // namespace vorlantic
