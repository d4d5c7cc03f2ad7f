#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

#include "model/coding/enum_strings.h"

namespace vorlantic {

// The timed stages of a Program frame, in report order.
enum class ProgramRenderStage {
  canvas,
  crossfade,
  layers,
  programPicture,
  copy,
  composite,
  tapCopy,
  encode,
  frame,
};

template <>
struct EnumStrings<ProgramRenderStage> {
  static constexpr std::pair<ProgramRenderStage, std::string_view> values[] = {
      {ProgramRenderStage::canvas, "canvas"},
      {ProgramRenderStage::crossfade, "crossfade"},
      {ProgramRenderStage::layers, "layers"},
      {ProgramRenderStage::programPicture, "programPicture"},
      {ProgramRenderStage::copy, "copy"},
      {ProgramRenderStage::composite, "composite"},
      {ProgramRenderStage::tapCopy, "tapCopy"},
      {ProgramRenderStage::encode, "encode"},
      {ProgramRenderStage::frame, "frame"},
  };
};

inline constexpr std::size_t programRenderStageCount = 9;

inline constexpr std::array<ProgramRenderStage, programRenderStageCount> allProgramRenderStages = {
    ProgramRenderStage::canvas,  ProgramRenderStage::crossfade,
    ProgramRenderStage::layers,  ProgramRenderStage::programPicture,
    ProgramRenderStage::copy,    ProgramRenderStage::composite,
    ProgramRenderStage::tapCopy, ProgramRenderStage::encode,
    ProgramRenderStage::frame,
};

// The stage's name in the log: "Program picture", "tap copy", else its raw value.
std::string_view logLabel(ProgramRenderStage stage);

}  // namespace vorlantic
