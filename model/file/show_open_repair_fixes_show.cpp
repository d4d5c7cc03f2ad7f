// Fixes of the faults that concern the show as a whole. Values that a fix resets come
// from a new show, so that a repaired setting is exactly what a new document has.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "model/audio/input_audio_gain.h"
#include "model/file/show_open_repair.h"
#include "model/file/show_open_repair_fixes.h"
#include "model/text/text_trimming.h"

namespace vorlantic::open_repair {

namespace {

using E = ShowValidationError;
using C = ShowValidationError::Case;

Show newShow() { return Show::new_(Uuid::random()); }

std::string mixLabel(AudioMix mix) { return std::string(label(mix)); }

bool isBlank(std::string_view text) { return trimmingWhitespaceAndNewlines(text).empty(); }

template <class T>
T* firstWithID(std::vector<T>& list, const Uuid& id) {
  for (T& element : list)
    if (element.id == id) return &element;
  return nullptr;
}

// The slots of every chain with the id; the flag marks that the first has been met.
void renewLaterEffectIDs(Show& show, const Uuid& id) {
  ShowOpenRepair::mutateEffects(show, [&](VST3EffectChain& chain, bool& seen) {
    for (VST3EffectSlot& slot : chain.effects) {
      if (!(slot.id == id)) continue;
      if (seen) slot.id = Uuid::random();
      seen = true;
    }
  });
}

void forEachEffectSlot(Show& show, const Uuid& id,
                       const std::function<void(VST3EffectSlot&)>& change) {
  ShowOpenRepair::mutateEffects(show, [&](VST3EffectChain& chain, bool&) {
    for (VST3EffectSlot& slot : chain.effects)
      if (slot.id == id) change(slot);
  });
}

std::int64_t roundedToHundred(std::int64_t milliseconds) {
  // Within 0 to 60000 here, so the sum cannot overflow.
  return (milliseconds + 50) / 100 * 100;
}

std::optional<std::string> audioFixes(const E& error, Show& show) {
  switch (error.case_()) {
    case C::invalidAudioSampleRate: {
      const auto& fault = error.get<E::InvalidAudioSampleRate>();
      show.audio.sampleRate = newShow().audio.sampleRate;
      return "The audio sample rate " + std::to_string(fault.value) + " Hz could not be used; it is " +
             std::to_string(show.audio.sampleRate.hertz) + " Hz.";
    }
    case C::invalidAudioPlayoutBufferDuration:
      show.audio.playoutBufferDuration = newShow().audio.playoutBufferDuration;
      return "The audio playout buffer could not be used; it is the default.";
    case C::invalidAudioHardwareBufferFrameCount:
      show.audio.hardwareBuffer = newShow().audio.hardwareBuffer;
      return "The audio hardware buffer size could not be used; it is the default.";
    case C::invalidVST3MaximumBlockFrameCount:
    case C::invalidVST3MaximumCompensatedLatencyMilliseconds:
      show.audio.vst3Hosting = newShow().audio.vst3Hosting;
      return "The effect hosting limits could not be used; they are the defaults.";
    case C::missingAudioMixEffectChain: {
      const AudioMix mix = error.get<E::MissingAudioMixEffectChain>().mix;
      for (const AudioMixEffectChain& chain : newShow().audio.mixEffectChains)
        if (chain.mix == mix) show.audio.mixEffectChains.push_back(chain);
      show.audio.mixEffectChains =
          AudioMixEffectChain::inMixOrder(std::move(show.audio.mixEffectChains));
      return mixLabel(mix) + " had no effect chain, so it has an empty one.";
    }
    case C::duplicateAudioMixEffectChain: {
      const AudioMix mix = error.get<E::DuplicateAudioMixEffectChain>().mix;
      bool seen = false;
      std::erase_if(show.audio.mixEffectChains, [&](const AudioMixEffectChain& chain) {
        return chain.mix == mix && std::exchange(seen, true);
      });
      return mixLabel(mix) + " had more than one effect chain; the first is kept.";
    }
    case C::invalidAudioMixGain: {
      const auto& fault = error.get<E::InvalidAudioMixGain>();
      show.audio.mixGains[fault.mix].decibels =
          std::isfinite(fault.decibels)
              ? std::clamp(fault.decibels, InputAudioGain::minimumDecibels,
                           InputAudioGain::maximumDecibels)
              : 0.0;
      return mixLabel(fault.mix) + "'s level " + ShowOpenRepair::describe(fault.decibels) +
             " dB was out of range and was brought back into it.";
    }
    default:
      return std::nullopt;
  }
}

std::optional<std::string> effectFixes(const E& error, Show& show) {
  switch (error.case_()) {
    case C::duplicateVST3EffectID:
      renewLaterEffectIDs(show, error.get<E::DuplicateVST3EffectID>().id);
      return "Two effects shared an identifier; the second has a new one.";
    case C::missingVST3ModuleIdentifier:
    case C::invalidVST3ClassIdentifier: {
      const Uuid id = error.case_() == C::missingVST3ModuleIdentifier
                          ? error.get<E::MissingVST3ModuleIdentifier>().id
                          : error.get<E::InvalidVST3ClassIdentifier>().effectID;
      ShowOpenRepair::mutateEffects(show, [&](VST3EffectChain& chain, bool&) {
        std::erase_if(chain.effects, [&](const VST3EffectSlot& slot) { return slot.id == id; });
      });
      return "An effect did not record which plug-in it is and was removed.";
    }
    case C::missingVST3EffectName:
      forEachEffectSlot(show, error.get<E::MissingVST3EffectName>().id,
                        [](VST3EffectSlot& slot) { slot.plugin.name = "Unnamed effect"; });
      return "An effect had no name, so it is called Unnamed effect.";
    case C::emptyVST3ModulePathHint:
      forEachEffectSlot(show, error.get<E::EmptyVST3ModulePathHint>().id,
                        [](VST3EffectSlot& slot) { slot.plugin.modulePathHint.reset(); });
      return "An effect had an empty location, which was cleared; it is found by its identifier.";
    default:
      return std::nullopt;
  }
}

std::optional<std::string> switcherFixes(const E& error, Show& show) {
  SwitcherSettings& switcher = show.switcher;
  switch (error.case_()) {
    case C::unknownPreviewInputID:
    case C::audioOnlyInputSelectedForPreview:
      switcher.previewInputID.reset();
      return "Preview named a source it cannot show; Preview starts empty.";
    case C::unknownProgramInputID:
    case C::audioOnlyInputSelectedForProgram:
    case C::overlayInputSelectedForProgram:
      switcher.programInputID.reset();
      return "Program named a source it cannot show; Program starts empty.";
    case C::invalidDefaultFadeDuration:
      switcher.defaultFadeDuration = {500};
      return "The default fade of " +
             std::to_string(error.get<E::InvalidDefaultFadeDuration>().value) +
             " ms could not be used; it is 500 ms.";
    case C::invalidSecondaryFadeDuration:
      switcher.secondaryFadeDuration = {1500};
      return "The second fade of " +
             std::to_string(error.get<E::InvalidSecondaryFadeDuration>().value) +
             " ms could not be used; it is 1500 ms.";
    case C::invalidDipDuration:
      switcher.dipDuration = {1000};
      return "The dip of " + std::to_string(error.get<E::InvalidDipDuration>().value) +
             " ms could not be used; it is 1000 ms.";
    case C::invalidAudioMixerWidth:
      show.workspace.audioMixerWidthFraction = newShow().workspace.audioMixerWidthFraction;
      return "The audio mixer's width could not be used; it is the default.";
    case C::invalidProgramPicture:
      show.program = ShowProgramPicture::none();
      return "Program's colour and Video FX could not be used and were removed.";
    case C::programNoiseReductionUnsupported:
      if (show.program.videoEffects) show.program.videoEffects->noiseReduction.isOn = false;
      return "Program's noise reduction was switched off: it is now set on each camera instead.";
    case C::unknownSyncToolInput:
      if (show.syncTool)
        show.syncTool = show.syncTool->forgetting(error.get<E::UnknownSyncToolInput>().id);
      return "Sync Cameras and Audio named a source that is not in the Show, which was taken out "
             "of it.";
    case C::invalidSyncTool:
      if (show.syncTool) show.syncTool = show.syncTool->wellFormed();
      return "Sync Cameras and Audio named a source twice; it was put right.";
    default:
      return std::nullopt;
  }
}

std::optional<std::string> outputFixes(const E& error, Show& show) {
  ShowOutputSettings& outputs = show.outputs;
  switch (error.case_()) {
    case C::duplicateStreamDestinationID:
      ShowOpenRepair::renewSecondOccurrence(error.get<E::DuplicateStreamDestinationID>().id,
                                            outputs.stream.destinations);
      return "Two stream destinations shared an identifier; the second has a new one.";
    case C::invalidStreamDestinationSRTLatency:
      if (StreamDestination* destination =
              firstWithID(outputs.stream.destinations,
                          error.get<E::InvalidStreamDestinationSRTLatency>().id))
        destination->srtLatencyMilliseconds = std::clamp<std::int64_t>(
            destination->srtLatencyMilliseconds, StreamDestination::minimumSRTLatencyMilliseconds,
            StreamDestination::maximumSRTLatencyMilliseconds);
      return "A stream destination's SRT latency was out of range and was brought back into it.";
    case C::invalidStreamDestinationEncoding:
      if (StreamDestination* destination = firstWithID(
              outputs.stream.destinations, error.get<E::InvalidStreamDestinationEncoding>().id))
        destination->encoding.reset();
      return "A stream destination's own encoding was out of range; it uses the stream's "
             "settings.";
    case C::invalidStreamVideoEncoding:
      outputs.stream.video = newShow().outputs.stream.video;
      return "The stream's video settings could not be used; they are the defaults.";
    case C::invalidStreamAudioEncoding:
      outputs.stream.audio = newShow().outputs.stream.audio;
      return "The stream's audio settings could not be used; they are the defaults.";
    case C::emptyRecordingFolderPath:
      outputs.recording.folderPath.reset();
      return "The recording folder was empty; recordings go to the default folder.";
    case C::invalidRecordingVideoEncoding:
      outputs.recording.video = newShow().outputs.recording.video;
      return "The recording's video settings could not be used; they are the defaults.";
    case C::emptyInputRecordingFolderPath:
      outputs.inputRecording.folderPath.reset();
      return "The input recording folder was empty; inputs are recorded to the default folder.";
    case C::invalidInputRecordingEncoding:
      outputs.inputRecording.codec = RecordingVideoCodec::hevc;
      outputs.inputRecording.videoBitrateKilobitsPerSecond = 20000;
      outputs.inputRecording.keyframeIntervalSeconds = 2;
      return "The input recording's video settings could not be used; they are the defaults.";
    case C::emptySDIOutputConnectorIdentifier:
      std::erase_if(outputs.sdi.connectors, [](const SDIOutputConnector& connector) {
        return isBlank(connector.persistentIdentifier);
      });
      return "An SDI output did not record its connector and was removed.";
    case C::duplicateSDIOutputConnector: {
      std::vector<SDIOutputConnector> kept;
      for (SDIOutputConnector& connector : outputs.sdi.connectors) {
        const bool listed = std::any_of(kept.begin(), kept.end(), [&](const auto& each) {
          return each.persistentIdentifier == connector.persistentIdentifier;
        });
        if (!listed) kept.push_back(std::move(connector));
      }
      outputs.sdi.connectors = std::move(kept);
      return "An SDI connector was listed twice; it is listed once.";
    }
    case C::invalidMeetingOutputs:
      outputs.meeting.microphoneDelayMilliseconds = 0;
      return "Vorlantic Audio's delay could not be used and was set to none.";
    default:
      return std::nullopt;
  }
}

std::optional<std::string> replayFixes(const E& error, Show& show) {
  ShowReplaySettings& replay = show.replay;
  switch (error.case_()) {
    case C::invalidReplayRingDuration:
      replay.ringDurationSeconds = std::clamp<std::int64_t>(
          replay.ringDurationSeconds, ShowReplaySettings::minimumRingDurationSeconds,
          ShowReplaySettings::maximumRingDurationSeconds);
      return "The replay buffer length was out of range and was brought back into it.";
    case C::invalidReplayCaptureDuration:
      replay.captureSeconds =
          std::min(std::max<std::int64_t>(replay.captureSeconds, 1), replay.ringDurationSeconds);
      return "The replay capture length did not fit the buffer and was brought back into it.";
    case C::invalidReplayInterClipFade:
      replay.interClipFadeMilliseconds = std::clamp<std::int64_t>(
          replay.interClipFadeMilliseconds, ShowReplaySettings::minimumInterClipFadeMilliseconds,
          ShowReplaySettings::maximumInterClipFadeMilliseconds);
      return "The fade between replay clips was out of range and was brought back into it.";
    case C::invalidReplayPlaybackSpeed:
      replay.playbackSpeed = newShow().replay.playbackSpeed;
      return "The replay playback speed could not be used; it is the default.";
    case C::invalidReplayVideoEncoding:
      replay.video = newShow().replay.video;
      return "The replay's video settings could not be used; they are the defaults.";
    case C::invalidReplayAudioEncoding:
      replay.audio = newShow().replay.audio;
      return "The replay's audio settings could not be used; they are the defaults.";
    case C::duplicateReplayBucketID:
      ShowOpenRepair::renewSecondOccurrence(error.get<E::DuplicateReplayBucketID>().id,
                                            replay.buckets);
      return "Two replay buckets shared an identifier; the second has a new one.";
    case C::emptyReplayBucketName:
      for (std::size_t i = 0; i < replay.buckets.size(); ++i)
        if (isBlank(replay.buckets[i].name)) replay.buckets[i].name = "Bucket " + std::to_string(i + 1);
      return "A replay bucket had no name and was given one.";
    case C::missingReplayBucket:
      replay.buckets = newShow().replay.buckets;
      return "Replay had no buckets, so it has the default ones.";
    case C::duplicateReplayInput: {
      bool seen = false;
      std::erase_if(show.inputs, [&](const ShowInput& input) {
        return input.source.as<ReplayInputSettings>() && std::exchange(seen, true);
      });
      return "The Show had more than one replay source; the first is kept.";
    }
    default:
      return std::nullopt;
  }
}

std::optional<std::string> listFixes(const E& error, Show& show) {
  switch (error.case_()) {
    case C::duplicateDataSourceID:
      ShowOpenRepair::renewSecondOccurrence(error.get<E::DuplicateDataSourceID>().id,
                                            show.dataSources);
      return "Two data sources shared an identifier; the second has a new one.";
    case C::invalidDataSourceRefresh:
      if (ShowDataSource* source =
              firstWithID(show.dataSources, error.get<E::InvalidDataSourceRefresh>().id)) {
        if (auto* poll = std::get_if<DataSourceRefreshPolicy::Poll>(&source->refresh.value))
          poll->seconds = std::clamp<std::int64_t>(poll->seconds, 1, 3600);
      }
      return "A data source's refresh interval was out of range and was brought back into it.";
    case C::unsupportedDataSourceRefresh:
      if (ShowDataSource* source =
              firstWithID(show.dataSources, error.get<E::UnsupportedDataSourceRefresh>().id))
        source->refresh = DataSourceRefreshPolicy::manual();
      return "A data source reading an address was set to watch a file; it reads when asked.";
    case C::duplicateControlMappingID:
      ShowOpenRepair::renewSecondOccurrence(error.get<E::DuplicateControlMappingID>().id,
                                            show.controlMappings);
      return "Two control mappings shared an identifier; the second has a new one.";
    case C::controlMappingWithoutSteps: {
      const Uuid id = error.get<E::ControlMappingWithoutSteps>().id;
      for (ShowControlMapping& mapping : show.controlMappings) {
        if (!(mapping.id == id)) continue;
        AutomationAction placeholder;
        placeholder.id = Uuid::random();
        placeholder.kind = AutomationActionKind::Cut{};
        mapping.steps = {HotkeyStep{placeholder, 0}};
      }
      return "A hotkey had no action; it was given one to choose, and does nothing until it is "
             "set.";
    }
    case C::controlMappingDelayOutOfRange: {
      const Uuid id = error.get<E::ControlMappingDelayOutOfRange>().id;
      for (ShowControlMapping& mapping : show.controlMappings) {
        if (!(mapping.id == id)) continue;
        for (HotkeyStep& step : mapping.steps)
          step.delayMilliseconds =
              roundedToHundred(std::clamp<std::int64_t>(step.delayMilliseconds, 0, 60000));
      }
      return "A hotkey waited longer than 60 seconds before an action; the wait was brought back "
             "into range.";
    }
    case C::duplicateMultiviewWindowID:
      ShowOpenRepair::renewSecondOccurrence(error.get<E::DuplicateMultiviewWindowID>().id,
                                            show.multiview.windows);
      return "Two multiview windows shared an identifier; the second has a new one.";
    case C::invalidMultiviewWindow:
      if (MultiviewWindow* window =
              firstWithID(show.multiview.windows, error.get<E::InvalidMultiviewWindow>().id))
        window->frame = window->frame.pulledOntoCanvas();
      return "A multiview window was off the canvas and was moved back onto it.";
    case C::overlappingMultiviewWindow: {
      const Uuid id = error.get<E::OverlappingMultiviewWindow>().id;
      std::erase_if(show.multiview.windows,
                    [&](const MultiviewWindow& window) { return window.id == id; });
      return "A multiview window covered another and was removed.";
    }
    case C::unknownMultiviewInput:
      if (MultiviewWindow* window = firstWithID(show.multiview.windows,
                                                error.get<E::UnknownMultiviewInput>().windowID))
        window->source.reset();
      return "A multiview window showed an input this Show does not have; it shows nothing now.";
    case C::duplicateFramingPresetID:
      // Every later preset gets its own id at once: renewing only the second would leave
      // a fourth preset with the id to be reported a third time in a row.
      ShowOpenRepair::renewSecondOccurrence(error.get<E::DuplicateFramingPresetID>().id,
                                            show.framingPresets);
      return "Two framing presets shared an identifier; the second was given its own.";
    case C::invalidFramingPreset: {
      std::string name = "A framing preset";
      if (FramingPreset* preset =
              firstWithID(show.framingPresets, error.get<E::InvalidFramingPreset>().id)) {
        name = preset->name;
        preset->framing = InputTransform::default_();
      }
      return "Framing preset '" + name +
             "' had a framing that could not be used; it fills the canvas.";
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<std::string> fixShowWide(const ShowValidationError& error, Show& show) {
  switch (error.case_()) {
    case C::emptyName:
      show.name = "Untitled Show";
      return "The Show had no name, so it is called Untitled Show.";
    case C::invalidCanvasSize: {
      const auto& fault = error.get<E::InvalidCanvasSize>();
      const Show fresh = newShow();
      show.video.width = fresh.video.width;
      show.video.height = fresh.video.height;
      return "The canvas size " + std::to_string(fault.width) + " × " +
             std::to_string(fault.height) + " could not be used; it is " +
             std::to_string(show.video.width) + " × " + std::to_string(show.video.height) + ".";
    }
    case C::invalidFrameRate:
      show.video.frameRate = newShow().video.frameRate;
      return "The frame rate could not be used; it is the default.";
    case C::missingAudioMixRoute:
    case C::duplicateAudioMixRoute:
    case C::invalidFirstAudioChannel:
    case C::unexpectedSystemDefaultAudioDeviceUID:
    case C::missingSpecificAudioDeviceUID:
      return "An audio routing setting could not be used and was left as it is.";
    default:
      break;
  }
  for (const auto fixes : {audioFixes, effectFixes, switcherFixes, outputFixes, replayFixes,
                           listFixes}) {
    if (auto line = fixes(error, show)) return line;
  }
  return std::nullopt;
}

}  // namespace vorlantic::open_repair
