#pragma once

// One input of a show: its identity and name, its kind with the kind's settings, and
// the settings that sound, picture, switching, overlays, automation and input recording
// read. Edits replace the whole value.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "model/audio/input_audio_settings.h"
#include "model/automation/source_automation.h"
#include "model/coding/coding.h"
#include "model/control/control_color.h"
#include "model/input/input_synchronization_delay.h"
#include "model/input/input_transform.h"
#include "model/media/media_timing.h"
#include "model/overlay/input_overlay_placement.h"
#include "model/picture/framing_preset.h"
#include "model/picture/input_chroma_key.h"
#include "model/picture/input_color_adjustment.h"
#include "model/picture/input_video_effects.h"
#include "model/show/video_settings.h"
#include "model/sources/input_source_settings.h"
#include "platform/uuid.h"

namespace vorlantic {

struct ShowInputLiveSettings;

struct ShowInput {
  Uuid id;  // replaced by the open repair when two inputs share one
  std::string name;
  InputSourceSettings source;
  InputSynchronizationDelay synchronizationDelay;
  // Absent: the show's input conversion applies.
  std::optional<InputVideoConversionDefaults> videoConversionOverride;
  InputAudioSettings audio = InputAudioSettings::default_();
  // Absent: the input has no placement of its own.
  std::optional<InputTransform> transform;
  std::optional<InputTransformAnimation> transformAnimation;
  std::optional<InputColorAdjustment> colorAdjustment;
  std::optional<InputChromaKey> chromaKey;
  std::optional<InputVideoEffects> videoEffects;
  std::optional<bool> isCardCollapsed;  // only true collapses the card
  std::optional<InputOverlayPlacement> overlayPlacement;
  std::vector<SourceAutomation> automations;
  // Written true when the operator stops the source, cleared when it is started again.
  std::optional<bool> isStoppedByOperator;
  std::optional<bool> isArmedForInputRecording;  // only true arms it
  std::optional<ControlColor> labelColor;

  ShowInput() = default;
  // Out of line, with ==: copying, moving, destroying and comparing every record the
  // value holds is too costly to compile in each file that includes this header.
  ShowInput(const ShowInput&);
  ShowInput(ShowInput&&) noexcept;
  ShowInput& operator=(const ShowInput&);
  ShowInput& operator=(ShowInput&&) noexcept;
  ~ShowInput();

  bool operator==(const ShowInput&) const;

  // Whether the input carries sound.
  bool producesAudio() const;
  // Whether the input is expected to deliver a picture.
  bool expectsPicture() const;
  // Whether the kind accepts the noise-reduction video effect; the kind alone decides.
  bool supportsNoiseReduction() const;

  // The mixer strips of the input: [first, second] while its split is active, else [first].
  std::vector<InputAudioSplitChannel> stripSides() const;
  // The input's name; while the split is active, with " · Ch " and the side's channel.
  std::string stripName(InputAudioSplitChannel of) const;
  // Whether the side's strip is heard in Master: unmuted and assigned to it, or to a bus
  // that returns to it.
  bool stripReachesMaster(InputAudioSplitChannel side,
                          const AudioBusMasterReturnSettings& busReturnsToMaster) const;

  // Where the picture stands at `at`: the running animation when the show's animations
  // are on, else the framing glide, else the input's own placement. An animation whose
  // pass is too long to be timed in nanoseconds does not run.
  std::optional<InputTransform> transformAt(MediaTimestamp at, bool showAnimationsEnabled,
                                            const std::optional<FramingGlide>& glide) const;

  // The input with the live part of `settings` written in; the split is only changed
  // where both have one, and keeps its switch and strip id.
  ShowInput replacingLiveSettings(const ShowInputLiveSettings& settings) const;
  // Whether the source must be stopped and started again when `comparedTo` replaces
  // this input (or the other way round: the answer is the same).
  bool requiresCaptureRestart(const ShowInput& comparedTo) const;

  // This input with the framing of `of`, another version of it (normally the one now in
  // the show): its placement and animation and, between two composites, the placement of
  // every layer both have. An audio-device input has no framing and comes back as it is.
  ShowInput keepingFraming(const ShowInput& of) const;

  // New inputs for chosen or dropped files, one item per file in the given order, with
  // the carousel and playlist rules new inputs start with.
  static ShowInput newImage(std::string named, const std::vector<std::filesystem::path>& files,
                            const std::optional<std::filesystem::path>& folder);
  static ShowInput newMedia(std::string named, const std::vector<std::filesystem::path>& files,
                            const std::optional<std::filesystem::path>& folder);
};

// A label colour that cannot be read is dropped; the rest of the input is kept.
VORLANTIC_CODABLE(ShowInput);

}  // namespace vorlantic
