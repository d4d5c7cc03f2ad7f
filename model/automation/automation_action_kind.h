#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "model/audio/audio_mix.h"
#include "model/automation/automation_action_verb.h"
#include "model/automation/camera_nudge_direction.h"
#include "model/coding/coding.h"
#include "model/picture/input_video_effects.h"
#include "platform/uuid.h"

namespace vorlantic {

// What an action does, with its values: one case per verb, stored as a one-key object
// named after the verb. Values are kept as read; camera values are brought into range
// where they are used and the show's check judges the rest.
class AutomationActionKind {
 public:
  // A case that carries no values.
  template <AutomationActionVerb V>
  struct NoValues {
    static constexpr AutomationActionVerb verb = V;
    bool operator==(const NoValues&) const = default;
  };

  using Cut = NoValues<AutomationActionVerb::cut>;
  // Absent milliseconds: the show's own fade length.
  struct Fade {
    static constexpr AutomationActionVerb verb = AutomationActionVerb::fade;
    std::optional<std::int64_t> milliseconds;
    bool operator==(const Fade&) const = default;
  };
  using CutPreview = NoValues<AutomationActionVerb::cutPreview>;
  struct FadePreview {
    static constexpr AutomationActionVerb verb = AutomationActionVerb::fadePreview;
    std::optional<std::int64_t> milliseconds;
    bool operator==(const FadePreview&) const = default;
  };
  using Fade2Preview = NoValues<AutomationActionVerb::fade2Preview>;
  using DipPreview = NoValues<AutomationActionVerb::dipPreview>;
  using SetPreview = NoValues<AutomationActionVerb::setPreview>;
  using OverlayIn = NoValues<AutomationActionVerb::overlayIn>;
  using OverlayOut = NoValues<AutomationActionVerb::overlayOut>;
  using ToggleOverlay = NoValues<AutomationActionVerb::toggleOverlay>;
  using Play = NoValues<AutomationActionVerb::play>;
  using Pause = NoValues<AutomationActionVerb::pause>;
  using Restart = NoValues<AutomationActionVerb::restart>;
  // Counted from 0.
  struct GoToItem {
    static constexpr AutomationActionVerb verb = AutomationActionVerb::goToItem;
    std::int64_t index = 0;
    bool operator==(const GoToItem&) const = default;
  };
  using NextItem = NoValues<AutomationActionVerb::nextItem>;
  using PreviousItem = NoValues<AutomationActionVerb::previousItem>;
  // Absent bucket: the selected one.
  struct PlayReplayBucket {
    static constexpr AutomationActionVerb verb = AutomationActionVerb::playReplayBucket;
    std::optional<Uuid> bucketID;
    bool operator==(const PlayReplayBucket&) const = default;
  };
  using PlayAllReplayBuckets = NoValues<AutomationActionVerb::playAllReplayBuckets>;
  using PlayReplayClip = NoValues<AutomationActionVerb::playReplayClip>;
  // Absent seconds: the show's capture length.
  struct CaptureReplayClip {
    static constexpr AutomationActionVerb verb = AutomationActionVerb::captureReplayClip;
    std::optional<std::int64_t> seconds;
    bool operator==(const CaptureReplayClip&) const = default;
  };
  using DeleteLastReplayClip = NoValues<AutomationActionVerb::deleteLastReplayClip>;
  using PreviousReplayClip = NoValues<AutomationActionVerb::previousReplayClip>;
  using NextReplayClip = NoValues<AutomationActionVerb::nextReplayClip>;
  using DeleteSelectedReplayClip = NoValues<AutomationActionVerb::deleteSelectedReplayClip>;
  using StopReplay = NoValues<AutomationActionVerb::stopReplay>;
  // Absent bucket: nothing is done.
  struct SelectReplayBucket {
    static constexpr AutomationActionVerb verb = AutomationActionVerb::selectReplayBucket;
    std::optional<Uuid> bucketID;
    bool operator==(const SelectReplayBucket&) const = default;
  };
  using NextReplayBucket = NoValues<AutomationActionVerb::nextReplayBucket>;
  using PreviousReplayBucket = NoValues<AutomationActionVerb::previousReplayBucket>;
  // Absent bucket: the selected one.
  struct ClearReplayBucket {
    static constexpr AutomationActionVerb verb = AutomationActionVerb::clearReplayBucket;
    std::optional<Uuid> bucketID;
    bool operator==(const ClearReplayBucket&) const = default;
  };
  using ToggleAutoDirector = NoValues<AutomationActionVerb::toggleAutoDirector>;
  using ToggleQuickOverlay = NoValues<AutomationActionVerb::toggleQuickOverlay>;
  using ToggleExternalOutput = NoValues<AutomationActionVerb::toggleExternalOutput>;
  // Absent destination: nothing is done.
  struct ToggleStreamDestination {
    static constexpr AutomationActionVerb verb = AutomationActionVerb::toggleStreamDestination;
    std::optional<Uuid> destinationID;
    bool operator==(const ToggleStreamDestination&) const = default;
  };
  using Mute = NoValues<AutomationActionVerb::mute>;
  using Unmute = NoValues<AutomationActionVerb::unmute>;
  using ToggleMute = NoValues<AutomationActionVerb::toggleMute>;
  struct SetGain {
    static constexpr AutomationActionVerb verb = AutomationActionVerb::setGain;
    double decibels = 0;
    bool operator==(const SetGain&) const = default;
  };
  using ToggleFollowProgram = NoValues<AutomationActionVerb::toggleFollowProgram>;
  using ToggleSolo = NoValues<AutomationActionVerb::toggleSolo>;
  using ClearSolo = NoValues<AutomationActionVerb::clearSolo>;
  using ReloadInput = NoValues<AutomationActionVerb::reloadInput>;
  using Reshuffle = NoValues<AutomationActionVerb::reshuffle>;
  struct SetMixGain {
    static constexpr AutomationActionVerb verb = AutomationActionVerb::setMixGain;
    AudioMix mix = AudioMix::master;
    double decibels = 0;
    bool operator==(const SetMixGain&) const = default;
  };
  struct MuteMix {
    static constexpr AutomationActionVerb verb = AutomationActionVerb::muteMix;
    AudioMix mix = AudioMix::master;
    bool operator==(const MuteMix&) const = default;
  };
  struct UnmuteMix {
    static constexpr AutomationActionVerb verb = AutomationActionVerb::unmuteMix;
    AudioMix mix = AudioMix::master;
    bool operator==(const UnmuteMix&) const = default;
  };
  struct ToggleMixMute {
    static constexpr AutomationActionVerb verb = AutomationActionVerb::toggleMixMute;
    AudioMix mix = AudioMix::master;
    bool operator==(const ToggleMixMute&) const = default;
  };
  using ToggleInputTransformAnimation =
      NoValues<AutomationActionVerb::toggleInputTransformAnimation>;
  // A layer of the target Composite; absent: nothing to act on.
  struct ShowCompositeLayer {
    static constexpr AutomationActionVerb verb = AutomationActionVerb::showCompositeLayer;
    std::optional<Uuid> layerID;
    bool operator==(const ShowCompositeLayer&) const = default;
  };
  struct HideCompositeLayer {
    static constexpr AutomationActionVerb verb = AutomationActionVerb::hideCompositeLayer;
    std::optional<Uuid> layerID;
    bool operator==(const HideCompositeLayer&) const = default;
  };
  struct ToggleCompositeLayer {
    static constexpr AutomationActionVerb verb = AutomationActionVerb::toggleCompositeLayer;
    std::optional<Uuid> layerID;
    bool operator==(const ToggleCompositeLayer&) const = default;
  };
  // Absent effect: nothing is switched.
  struct EnableVideoEffect {
    static constexpr AutomationActionVerb verb = AutomationActionVerb::enableVideoEffect;
    std::optional<InputVideoEffects::Kind> effect;
    bool operator==(const EnableVideoEffect&) const = default;
  };
  struct DisableVideoEffect {
    static constexpr AutomationActionVerb verb = AutomationActionVerb::disableVideoEffect;
    std::optional<InputVideoEffects::Kind> effect;
    bool operator==(const DisableVideoEffect&) const = default;
  };
  struct ToggleVideoEffect {
    static constexpr AutomationActionVerb verb = AutomationActionVerb::toggleVideoEffect;
    std::optional<InputVideoEffects::Kind> effect;
    bool operator==(const ToggleVideoEffect&) const = default;
  };
  // A zoom factor; absent glide: the phone's own speed.
  struct SetPhoneZoom {
    static constexpr AutomationActionVerb verb = AutomationActionVerb::setPhoneZoom;
    double zoom = 1;
    std::optional<std::int64_t> milliseconds;
    bool operator==(const SetPhoneZoom&) const = default;
  };
  // Zero or more zooms in, negative zooms out.
  struct StepPhoneZoom {
    static constexpr AutomationActionVerb verb = AutomationActionVerb::stepPhoneZoom;
    std::int64_t percent = 10;
    bool operator==(const StepPhoneZoom&) const = default;
  };
  // A back lens, named by its zoom factor.
  struct SelectPhoneLens {
    static constexpr AutomationActionVerb verb = AutomationActionVerb::selectPhoneLens;
    double zoom = 1;
    bool operator==(const SelectPhoneLens&) const = default;
  };
  // Speed as a fraction of the camera's fastest; absent: the fastest.
  struct RecallCameraPreset {
    static constexpr AutomationActionVerb verb = AutomationActionVerb::recallCameraPreset;
    std::int64_t preset = 1;
    std::optional<double> speed;
    bool operator==(const RecallCameraPreset&) const = default;
  };
  // Position as a fraction of the zoom range, 0 the widest.
  struct SetCameraZoom {
    static constexpr AutomationActionVerb verb = AutomationActionVerb::setCameraZoom;
    double position = 0;
    std::int64_t milliseconds = 0;
    bool operator==(const SetCameraZoom&) const = default;
  };
  // Each from -1 to 1, 0 the centre.
  struct MoveCameraToPosition {
    static constexpr AutomationActionVerb verb = AutomationActionVerb::moveCameraToPosition;
    double pan = 0;
    double tilt = 0;
    bool operator==(const MoveCameraToPosition&) const = default;
  };
  using CameraHome = NoValues<AutomationActionVerb::cameraHome>;
  struct NudgeCamera {
    static constexpr AutomationActionVerb verb = AutomationActionVerb::nudgeCamera;
    CameraNudgeDirection direction = CameraNudgeDirection::left;
    double speed = 0.5;
    std::int64_t milliseconds = 500;
    bool operator==(const NudgeCamera&) const = default;
  };
  // Absent preset: nothing is done; absent layer: the target's own picture.
  struct RecallFramingPreset {
    static constexpr AutomationActionVerb verb = AutomationActionVerb::recallFramingPreset;
    std::optional<Uuid> presetID;
    std::optional<Uuid> layerID;
    std::int64_t milliseconds = 0;
    bool operator==(const RecallFramingPreset&) const = default;
  };
  // For every data case an absent source means nothing is done.
  struct NextDataRow {
    static constexpr AutomationActionVerb verb = AutomationActionVerb::nextDataRow;
    std::optional<Uuid> dataSourceID;
    bool operator==(const NextDataRow&) const = default;
  };
  struct PreviousDataRow {
    static constexpr AutomationActionVerb verb = AutomationActionVerb::previousDataRow;
    std::optional<Uuid> dataSourceID;
    bool operator==(const PreviousDataRow&) const = default;
  };
  // The row counted from 0.
  struct GoToDataRow {
    static constexpr AutomationActionVerb verb = AutomationActionVerb::goToDataRow;
    std::optional<Uuid> dataSourceID;
    std::int64_t index = 0;
    bool operator==(const GoToDataRow&) const = default;
  };
  // The row whose key field holds `key`.
  struct SelectDataRow {
    static constexpr AutomationActionVerb verb = AutomationActionVerb::selectDataRow;
    std::optional<Uuid> dataSourceID;
    std::string key;
    bool operator==(const SelectDataRow&) const = default;
  };
  struct ReadDataSource {
    static constexpr AutomationActionVerb verb = AutomationActionVerb::readDataSource;
    std::optional<Uuid> dataSourceID;
    bool operator==(const ReadDataSource&) const = default;
  };
  using ToggleStreaming = NoValues<AutomationActionVerb::toggleStreaming>;
  using ToggleRecording = NoValues<AutomationActionVerb::toggleRecording>;
  using AddCutMark = NoValues<AutomationActionVerb::addCutMark>;
  using ToggleInputRecording = NoValues<AutomationActionVerb::toggleInputRecording>;
  using ToggleNDIOutput = NoValues<AutomationActionVerb::toggleNDIOutput>;
  using StopTheShow = NoValues<AutomationActionVerb::stopTheShow>;
  using ToggleTransformAnimations = NoValues<AutomationActionVerb::toggleTransformAnimations>;
  using ToggleFadeToBlack = NoValues<AutomationActionVerb::toggleFadeToBlack>;

  // Declaration order of the kinds (which is not the verbs' order).
  using Value = std::variant<
      Cut, Fade, CutPreview, FadePreview, Fade2Preview, DipPreview, SetPreview, OverlayIn,
      OverlayOut, ToggleOverlay, Play, Pause, Restart, GoToItem, NextItem, PreviousItem,
      PlayReplayBucket, PlayAllReplayBuckets, PlayReplayClip, CaptureReplayClip,
      DeleteLastReplayClip, PreviousReplayClip, NextReplayClip, DeleteSelectedReplayClip,
      StopReplay, SelectReplayBucket, NextReplayBucket, PreviousReplayBucket, ClearReplayBucket,
      ToggleAutoDirector, ToggleQuickOverlay, ToggleExternalOutput, ToggleStreamDestination, Mute,
      Unmute, ToggleMute, SetGain, ToggleFollowProgram, ToggleSolo, ClearSolo, ReloadInput,
      Reshuffle, SetMixGain, MuteMix, UnmuteMix, ToggleMixMute, ToggleInputTransformAnimation,
      ShowCompositeLayer, HideCompositeLayer, ToggleCompositeLayer, EnableVideoEffect,
      DisableVideoEffect, ToggleVideoEffect, SetPhoneZoom, StepPhoneZoom, SelectPhoneLens,
      RecallCameraPreset, SetCameraZoom, MoveCameraToPosition, CameraHome, NudgeCamera,
      RecallFramingPreset, NextDataRow, PreviousDataRow, GoToDataRow, SelectDataRow, ReadDataSource,
      ToggleStreaming, ToggleRecording, AddCutMark, ToggleInputRecording, ToggleNDIOutput,
      StopTheShow, ToggleTransformAnimations, ToggleFadeToBlack>;

  // A cut; only so that records holding a kind can be built field by field.
  AutomationActionKind();

  // The class itself is ruled out first: asking whether the variant takes it would ask
  // this constraint again.
  template <class Case>
  requires(!std::is_same_v<std::decay_t<Case>, AutomationActionKind> &&
           std::is_constructible_v<Value, std::in_place_type_t<std::decay_t<Case>>, Case&&>)
      AutomationActionKind(Case&& kind)  // NOLINT: a case is its own kind
      : value_(std::in_place_type<std::decay_t<Case>>, std::forward<Case>(kind)) {}
  explicit AutomationActionKind(Value value);

  // Out of line, with ==, so that a file including this header does not instantiate
  // the copying, moving, destroying and comparing of a 75-case variant.
  AutomationActionKind(const AutomationActionKind&);
  AutomationActionKind(AutomationActionKind&&) noexcept;
  AutomationActionKind& operator=(const AutomationActionKind&);
  AutomationActionKind& operator=(AutomationActionKind&&) noexcept;
  ~AutomationActionKind();

  const Value& value() const { return value_; }
  template <class Case>
  const Case* as() const {
    return std::get_if<Case>(&value_);
  }

  // The case without its values.
  AutomationActionVerb verb() const;

  // The same kind with every camera value pulled into its range (a value that is not
  // finite first takes the case's stand-in); other kinds are returned unchanged.
  AutomationActionKind withCameraSettingsInRange() const;

  // The kind a newly picked verb starts with: its case at its starting values, a clip
  // capture of `replayCaptureSeconds`, and the data verbs naming `dataSourceID`.
  static AutomationActionKind starting(AutomationActionVerb from, std::int64_t replayCaptureSeconds,
                                       const std::optional<Uuid>& dataSourceID);
  // The three composite layer kinds with that layer; other kinds unchanged.
  AutomationActionKind settingCompositeLayerID(const std::optional<Uuid>& layerID) const;

  bool operator==(const AutomationActionKind&) const;

 private:
  Value value_;
};

VORLANTIC_CODABLE(AutomationActionKind);

}  // namespace vorlantic
