#pragma once

// What the dispatcher may do to the live show and what it may ask of it. An empty
// closure does nothing, or answers false (or nothing), so a record made empty is inert.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "model/audio/audio_mix.h"
#include "model/automation/camera_nudge_direction.h"
#include "model/picture/input_video_effects.h"
#include "platform/uuid.h"

namespace vorlantic {

// Bool parameters named "ask first" are true when the operator started the action
// without confirming it, so that the show may ask before it stops or deletes something.
struct AutomationActionVerbs {
  std::function<void(const Uuid&)> cut;
  std::function<void()> cutPreview;
  std::function<void(std::optional<std::int64_t>)> fadePreview;
  std::function<void()> dipPreview;
  std::function<void()> fade2Preview;
  std::function<void(const Uuid&, std::optional<std::int64_t>)> fade;
  std::function<bool(const Uuid&)> isOnProgram;
  std::function<void(const Uuid&)> setPreview;
  std::function<void(const Uuid&, bool)> setOverlayOnAir;
  std::function<bool(const Uuid&)> isOverlayOnAir;
  std::function<void(const Uuid&)> play;
  std::function<void(const Uuid&)> pause;
  std::function<void(const Uuid&)> restart;
  std::function<void(const Uuid&, std::int64_t)> goToItem;
  std::function<void(const Uuid&, double, std::optional<std::int64_t>)> setPhoneZoom;
  std::function<void(const Uuid&, std::int64_t)> stepPhoneZoom;
  std::function<void(const Uuid&, double)> selectPhoneLens;
  std::function<void(const Uuid&, std::int64_t, std::optional<double>)> recallCameraPreset;
  std::function<void(const Uuid&, double, std::int64_t)> setCameraZoom;
  std::function<void(const Uuid&, double, double)> moveCameraToPosition;
  std::function<void(const Uuid&)> cameraHome;
  std::function<void(const Uuid&, CameraNudgeDirection, double, std::int64_t)> nudgeCamera;
  std::function<void(const Uuid&, std::optional<Uuid>, const Uuid&, std::int64_t)>
      recallFramingPreset;
  std::function<void(const Uuid&)> nextItem;
  std::function<void(const Uuid&)> previousItem;
  std::function<void(std::optional<Uuid>)> playReplayBucket;
  std::function<void()> playAllReplayBuckets;
  std::function<void()> playReplayClip;
  std::function<void(std::optional<std::int64_t>)> captureReplayClip;
  std::function<void(bool)> deleteLastReplayClip;
  std::function<void(int)> selectAdjacentReplayClip;
  std::function<void(bool)> deleteSelectedReplayClip;
  std::function<void()> stopReplay;
  std::function<void(const Uuid&)> selectReplayBucket;
  std::function<void(int)> selectAdjacentReplayBucket;
  std::function<void(std::optional<Uuid>, bool)> clearReplayBucket;
  std::function<void()> toggleAutoDirector;
  std::function<void()> toggleQuickOverlay;
  std::function<void()> toggleExternalOutput;
  std::function<void(const Uuid&, bool)> toggleStreamDestination;
  std::function<void(const Uuid&, bool)> setMuted;
  std::function<void(const Uuid&, double)> setGain;
  std::function<bool(const Uuid&)> isFollowingProgram;
  std::function<void(const Uuid&, bool)> setFollowsProgram;
  std::function<bool(const Uuid&)> isSoloed;
  std::function<void(const Uuid&, bool)> setSoloed;
  std::function<void()> clearSolo;
  std::function<void(AudioMix, double)> setMixGain;
  std::function<void(AudioMix, bool)> setMixMuted;
  std::function<bool(AudioMix)> isMixMuted;
  std::function<void(const Uuid&)> reloadInput;
  std::function<void(const Uuid&)> reshuffle;
  std::function<void(const Uuid&)> readDataSource;
  std::function<bool(const Uuid&)> isInputTransformAnimationEnabled;
  std::function<bool(const Uuid&)> isMuted;
  std::function<void(const Uuid&, bool)> setInputTransformAnimationEnabled;
  std::function<std::optional<bool>(const Uuid&, InputVideoEffects::Kind)> isVideoEffectOn;
  std::function<void(const Uuid&, InputVideoEffects::Kind, bool)> setVideoEffectOn;
  std::function<std::optional<bool>(const Uuid&, const Uuid&)> isCompositeLayerVisible;
  std::function<void(const Uuid&, const Uuid&, bool)> setCompositeLayerVisible;
  std::function<bool(const Uuid&)> inputExists;
  std::function<std::optional<Uuid>()> currentProgramInputID;
  std::function<std::optional<Uuid>()> replayInputID;
  std::function<void(const Uuid&)> selectNextDataRow;
  std::function<void(const Uuid&)> selectPreviousDataRow;
  std::function<void(const Uuid&, std::int64_t)> goToDataRow;
  std::function<void(const Uuid&, const std::string&)> selectDataRow;
  std::function<bool(const Uuid&)> dataSourceExists;
  std::function<void(bool)> toggleStreaming;
  std::function<void(bool)> toggleRecording;
  std::function<void(bool)> toggleInputRecording;
  std::function<void()> addCutMark;
  std::function<void(bool)> toggleNDIOutput;
  std::function<void()> stopTheShow;
  std::function<bool()> isTransformAnimationsEnabled;
  std::function<void(bool)> setTransformAnimationsEnabled;
  std::function<void()> toggleFadeToBlack;
  std::function<std::optional<Uuid>()> currentPreviewInputID;
};

}  // namespace vorlantic
