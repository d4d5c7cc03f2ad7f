// Fixes of the source settings of one kind of input and of an input's automations. The
// settings change only when the first input with the error's id is of the fix's kind.

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "model/audio/input_audio_gain.h"
#include "model/file/show_open_repair.h"
#include "model/file/show_open_repair_fixes.h"
#include "model/switcher/switcher_settings.h"
#include "model/text/text_trimming.h"

namespace vorlantic::open_repair {

namespace {

using E = ShowValidationError;
using C = ShowValidationError::Case;
using R = ShowOpenRepair;
using K = AutomationActionKind;

// Stands in for a device or package identifier that the file lacked: the show then
// validates, and the input reports that it cannot find what it names.
constexpr std::string_view unrecorded = "unrecorded";

// A case of an action kind is immutable: the change runs on a copy that replaces it.
template <class Case, class Change>
void changeCase(AutomationActionKind& kind, Change change) {
  const Case* current = kind.as<Case>();
  if (!current) return;
  Case changed = *current;
  change(changed);
  kind = std::move(changed);
}

double clampedOr(double value, double lowest, double highest, double standIn) {
  return std::isfinite(value) ? std::clamp(value, lowest, highest) : standIn;
}

// The file name the line shows: the last component of the path, a trailing "/" not
// counting.
std::string lastPathComponent(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  if (path == "/") return "/";
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::optional<std::string> mediaFixes(const E& error, Show& show) {
  switch (error.case_()) {
    case C::emptyMediaPlaylist: {
      const Uuid id = error.get<E::EmptyMediaPlaylist>().id;
      const std::string name = R::inputName(id, show);
      R::removeInput(id, show);
      return name + " had no files to play and was removed.";
    }
    case C::duplicateMediaPlaylistItemID: {
      const auto& fault = error.get<E::DuplicateMediaPlaylistItemID>();
      R::mutateMedia(fault.inputID, show, [&](MediaFileInputSettings& media) {
        R::renewSecondOccurrence(fault.itemID, media.items);
      });
      return "Two files in " + R::inputName(fault.inputID, show) +
             " shared an identifier; the second has a new one.";
    }
    case C::emptyMediaFilePath: {
      const auto& fault = error.get<E::EmptyMediaFilePath>();
      R::mutateMedia(fault.inputID, show, [&](MediaFileInputSettings& media) {
        std::erase_if(media.items,
                      [&](const MediaPlaylistItem& item) { return item.id == fault.itemID; });
      });
      return R::inputName(fault.inputID, show) +
             " listed a file with no path; it was removed from the list.";
    }
    case C::duplicateMediaFilePath: {
      const auto& fault = error.get<E::DuplicateMediaFilePath>();
      R::mutateMedia(fault.inputID, show, [&](MediaFileInputSettings& media) {
        R::removeLaterDuplicates(fault.path, media.items, &MediaPlaylistItem::filePath);
      });
      return R::inputName(fault.inputID, show) + " listed " + lastPathComponent(fault.path) +
             " twice; it is listed once.";
    }
    case C::emptyMediaFolderPath: {
      const Uuid id = error.get<E::EmptyMediaFolderPath>().id;
      R::mutateMedia(id, show, [](MediaFileInputSettings& media) { media.folderPath.reset(); });
      return R::inputName(id, show) + " named an empty folder, which was cleared.";
    }
    case C::invalidLoudnessTarget: {
      const auto& fault = error.get<E::InvalidLoudnessTarget>();
      R::mutateMedia(fault.inputID, show, [&](MediaFileInputSettings& media) {
        media.loudnessTargetLUFS =
            clampedOr(fault.target, MediaFileInputSettings::minimumLoudnessTargetLUFS,
                      MediaFileInputSettings::maximumLoudnessTargetLUFS, -23);
      });
      return R::inputName(fault.inputID, show) + "'s loudness target " + R::describe(fault.target) +
             " LUFS was out of range and was brought back into it.";
    }
    case C::invalidMediaCrossfadeDuration: {
      const auto& fault = error.get<E::InvalidMediaCrossfadeDuration>();
      R::mutateMedia(fault.inputID, show, [&](MediaFileInputSettings& media) {
        media.crossfadeDuration =
            clampedOr(fault.seconds, 0, MediaFileInputSettings::maximumCrossfadeDuration, 0);
      });
      return R::inputName(fault.inputID, show) + "'s crossfade time " + R::describe(fault.seconds) +
             " s was out of range and was brought back into it.";
    }
    default:
      return std::nullopt;
  }
}

std::optional<std::string> imageFixes(const E& error, Show& show) {
  switch (error.case_()) {
    case C::emptyImageList: {
      const Uuid id = error.get<E::EmptyImageList>().id;
      const std::string name = R::inputName(id, show);
      R::removeInput(id, show);
      return name + " had no images to show and was removed.";
    }
    case C::duplicateImageItemID: {
      const auto& fault = error.get<E::DuplicateImageItemID>();
      R::mutateImage(fault.inputID, show, [&](ImageInputSettings& image) {
        R::renewSecondOccurrence(fault.itemID, image.items);
      });
      return "Two images in " + R::inputName(fault.inputID, show) +
             " shared an identifier; the second has a new one.";
    }
    case C::emptyImageFilePath: {
      const auto& fault = error.get<E::EmptyImageFilePath>();
      R::mutateImage(fault.inputID, show, [&](ImageInputSettings& image) {
        std::erase_if(image.items, [&](const ImageItem& item) { return item.id == fault.itemID; });
      });
      return R::inputName(fault.inputID, show) +
             " listed an image with no path; it was removed from the list.";
    }
    case C::duplicateImageFilePath: {
      const auto& fault = error.get<E::DuplicateImageFilePath>();
      R::mutateImage(fault.inputID, show, [&](ImageInputSettings& image) {
        R::removeLaterDuplicates(fault.path, image.items, &ImageItem::filePath);
      });
      return R::inputName(fault.inputID, show) + " listed " + lastPathComponent(fault.path) +
             " twice; it is listed once.";
    }
    case C::emptyImageFolderPath: {
      const Uuid id = error.get<E::EmptyImageFolderPath>().id;
      R::mutateImage(id, show, [](ImageInputSettings& image) { image.folderPath.reset(); });
      return R::inputName(id, show) + " named an empty folder, which was cleared.";
    }
    case C::invalidImageSlideDuration: {
      const auto& fault = error.get<E::InvalidImageSlideDuration>();
      R::mutateImage(fault.inputID, show, [&](ImageInputSettings& image) {
        image.slideDuration = clampedOr(fault.seconds, ImageInputSettings::minimumSlideDuration,
                                        ImageInputSettings::maximumSlideDuration, 0.1);
      });
      return R::inputName(fault.inputID, show) + "'s slide time " + R::describe(fault.seconds) +
             " s was out of range and was brought back into it.";
    }
    case C::invalidImageTransitionDuration: {
      const auto& fault = error.get<E::InvalidImageTransitionDuration>();
      R::mutateImage(fault.inputID, show, [&](ImageInputSettings& image) {
        image.transitionDuration =
            clampedOr(fault.seconds, 0, ImageInputSettings::maximumTransitionDuration, 0);
      });
      return R::inputName(fault.inputID, show) + "'s transition time " +
             R::describe(fault.seconds) + " s was out of range and was brought back into it.";
    }
    default:
      return std::nullopt;
  }
}

std::optional<std::string> deviceFixes(const E& error, Show& show) {
  switch (error.case_()) {
    case C::invalidWebURL: {
      const auto& fault = error.get<E::InvalidWebURL>();
      mutateKind<WebInputSettings>(show, fault.inputID,
                                   [](WebInputSettings& web) { web.urlString = "about:blank"; });
      return R::inputName(fault.inputID, show) + "'s address “" + fault.urlString +
             "” could not be used; it shows a blank page until it is corrected.";
    }
    case C::invalidWebViewport: {
      const Uuid id = error.get<E::InvalidWebViewport>().inputID;
      mutateKind<WebInputSettings>(show, id, [](WebInputSettings& web) {
        web.viewportWidth =
            std::clamp<std::int64_t>(web.viewportWidth, WebInputSettings::minimumViewportSize,
                                     WebInputSettings::maximumViewportSize);
        web.viewportHeight =
            std::clamp<std::int64_t>(web.viewportHeight, WebInputSettings::minimumViewportSize,
                                     WebInputSettings::maximumViewportSize);
      });
      return R::inputName(id, show) + "'s page size was out of range and was brought back into it.";
    }
    case C::invalidWebFrameRate: {
      const auto& fault = error.get<E::InvalidWebFrameRate>();
      mutateKind<WebInputSettings>(show, fault.inputID, [](WebInputSettings& web) {
        web.frameRate = std::clamp<std::int64_t>(web.frameRate, WebInputSettings::minimumFrameRate,
                                                 WebInputSettings::maximumFrameRate);
      });
      return R::inputName(fault.inputID, show) + "'s frame rate " +
             std::to_string(fault.frameRate) + " was out of range and was brought back into it.";
    }
    case C::missingAudioInputDeviceUID: {
      const Uuid id = error.get<E::MissingAudioInputDeviceUID>().id;
      mutateKind<AudioDeviceInputSettings>(
          show, id, [](AudioDeviceInputSettings& device) { device.deviceUID = unrecorded; });
      return R::inputName(id, show) +
             " had no audio device recorded; choose it again in its settings.";
    }
    case C::invalidAudioInputSampleRate: {
      const Uuid id = error.get<E::InvalidAudioInputSampleRate>().inputID;
      mutateKind<AudioDeviceInputSettings>(
          show, id, [](AudioDeviceInputSettings& device) { device.preferredSampleRate.reset(); });
      return R::inputName(id, show) +
             "'s preferred sample rate could not be used; it follows the "
             "device.";
    }
    case C::missingBlackmagicConnectorIdentifier: {
      const Uuid id = error.get<E::MissingBlackmagicConnectorIdentifier>().id;
      mutateKind<BlackmagicInputSettings>(show, id, [](BlackmagicInputSettings& capture) {
        capture.persistentIdentifier = unrecorded;
      });
      return R::inputName(id, show) +
             " had no Blackmagic connector recorded; choose it again in its settings.";
    }
    case C::missingNDISourceName: {
      const Uuid id = error.get<E::MissingNDISourceName>().id;
      mutateKind<NDIInputSettings>(show, id,
                                   [](NDIInputSettings& ndi) { ndi.sourceName = unrecorded; });
      return R::inputName(id, show) +
             " had no NDI source recorded; choose it again in its settings.";
    }
    case C::missingUVCDeviceUniqueID: {
      const Uuid id = error.get<E::MissingUVCDeviceUniqueID>().id;
      mutateKind<UVCInputSettings>(
          show, id, [](UVCInputSettings& camera) { camera.deviceUniqueID = unrecorded; });
      return R::inputName(id, show) + " had no camera recorded; choose it again in its settings.";
    }
    case C::invalidInputVideoFormat: {
      const Uuid id = error.get<E::InvalidInputVideoFormat>().inputID;
      mutateKind<UVCInputSettings>(
          show, id, [](UVCInputSettings& camera) { camera.formatPreference.reset(); });
      return R::inputName(id, show) + "'s video format could not be used; it follows the camera.";
    }
    default:
      return std::nullopt;
  }
}

std::optional<std::string> overlayFixes(const E& error, Show& show) {
  switch (error.case_()) {
    case C::missingOverlayPackageDirectory: {
      const Uuid id = error.get<E::MissingOverlayPackageDirectory>().id;
      R::mutateOverlay(id, show, [](LocalHTMLOverlaySettings& overlay) {
        overlay.packageDirectoryPath = "/" + std::string(unrecorded);
      });
      return R::inputName(id, show) +
             " had no overlay package recorded; choose it again in its settings.";
    }
    case C::invalidOverlayPriority: {
      const auto& fault = error.get<E::InvalidOverlayPriority>();
      if (ShowInput* input = firstInput(show, fault.inputID); input && input->overlayPlacement)
        input->overlayPlacement->priority.value = std::clamp<std::int64_t>(fault.value, 1, 4);
      return R::inputName(fault.inputID, show) + " had overlay priority " +
             std::to_string(fault.value) + ", which is out of range and was brought back into it.";
    }
    case C::emptyOverlayParameterID: {
      const Uuid id = error.get<E::EmptyOverlayParameterID>().id;
      R::mutateOverlay(id, show, [](LocalHTMLOverlaySettings& overlay) {
        std::erase_if(overlay.parameterValues, [](const auto& entry) {
          return trimmingWhitespaceAndNewlines(entry.first).empty();
        });
      });
      return R::inputName(id, show) + " had an overlay value with no name; it was removed.";
    }
    case C::invalidOverlayParameterValue: {
      const auto& fault = error.get<E::InvalidOverlayParameterValue>();
      R::mutateOverlay(fault.inputID, show, [&](LocalHTMLOverlaySettings& overlay) {
        overlay.parameterValues.erase(fault.parameterID);
      });
      return R::inputName(fault.inputID, show) + "'s value for “" + fault.parameterID +
             "” could not be used; the overlay's own default applies.";
    }
    default:
      return std::nullopt;
  }
}

std::optional<std::string> ruleFixes(const E& error, Show& show) {
  switch (error.case_()) {
    case C::duplicateAutomationRuleID: {
      const auto& fault = error.get<E::DuplicateAutomationRuleID>();
      if (ShowInput* input = firstInput(show, fault.inputID))
        R::renewSecondOccurrence(fault.ruleID, input->automations);
      return "Two automations on " + R::inputName(fault.inputID, show) +
             " shared an identifier; the second has a new one.";
    }
    case C::duplicateAutomationActionID: {
      const auto& fault = error.get<E::DuplicateAutomationActionID>();
      if (ShowInput* input = firstInput(show, fault.inputID)) {
        bool seen = false;
        for (SourceAutomation& rule : input->automations) {
          for (AutomationAction& action : rule.actions) {
            if (!(action.id == fault.actionID)) continue;
            if (seen) action.id = Uuid::random();
            seen = true;
          }
        }
      }
      return "Two automation actions on " + R::inputName(fault.inputID, show) +
             " shared an identifier; the second has a new one.";
    }
    case C::emptyAutomationRule: {
      const auto& fault = error.get<E::EmptyAutomationRule>();
      if (ShowInput* input = firstInput(show, fault.inputID))
        std::erase_if(input->automations,
                      [&](const SourceAutomation& rule) { return rule.id == fault.ruleID; });
      return "An automation on " + R::inputName(fault.inputID, show) +
             " did nothing and was removed.";
    }
    case C::invalidAutomationDelay: {
      const auto& fault = error.get<E::InvalidAutomationDelay>();
      if (ShowInput* input = firstInput(show, fault.inputID))
        for (SourceAutomation& rule : input->automations)
          rule.delayMilliseconds = std::clamp<std::int64_t>(rule.delayMilliseconds, 0, 30000);
      return "An automation on " + R::inputName(fault.inputID, show) + " waited " +
             std::to_string(fault.milliseconds) +
             " ms, which was out of range and was brought back into it.";
    }
    default:
      return std::nullopt;
  }
}

std::optional<std::string> actionFixes(const E& error, Show& show) {
  switch (error.case_()) {
    case C::invalidAutomationFadeDuration: {
      const auto& fault = error.get<E::InvalidAutomationFadeDuration>();
      R::mutateAutomationActions(fault.inputID, show, [](AutomationActionKind& kind) {
        changeCase<K::Fade>(kind, [](K::Fade& fade) {
          if (fade.milliseconds && !SwitcherFadeDuration{*fade.milliseconds}.isValid())
            fade.milliseconds.reset();
        });
      });
      return "An automation on " + R::inputName(fault.inputID, show) + " faded over " +
             std::to_string(fault.milliseconds) +
             " ms, which could not be used; it uses the "
             "Show's fade.";
    }
    case C::invalidAutomationGain: {
      const auto& fault = error.get<E::InvalidAutomationGain>();
      R::mutateAutomationActions(fault.inputID, show, [](AutomationActionKind& kind) {
        changeCase<K::SetGain>(kind, [](K::SetGain& gain) {
          gain.decibels = clampedOr(gain.decibels, InputAudioGain::minimumDecibels,
                                    InputAudioGain::maximumDecibels, 0);
        });
        changeCase<K::SetMixGain>(kind, [](K::SetMixGain& gain) {
          gain.decibels = clampedOr(gain.decibels, InputAudioGain::minimumDecibels,
                                    InputAudioGain::maximumDecibels, 0);
        });
      });
      return "An automation on " + R::inputName(fault.inputID, show) + " set a level of " +
             R::describe(fault.decibels) + " dB, which was brought back into range.";
    }
    case C::invalidAutomationItemIndex: {
      const auto& fault = error.get<E::InvalidAutomationItemIndex>();
      R::mutateAutomationActions(fault.inputID, show, [](AutomationActionKind& kind) {
        changeCase<K::GoToItem>(kind, [](K::GoToItem& item) {
          if (item.index < 0) item.index = 0;
        });
      });
      return "An automation on " + R::inputName(fault.inputID, show) + " went to item " +
             std::to_string(fault.index) + "; it goes to the first.";
    }
    case C::invalidAutomationCameraPreset: {
      const auto& fault = error.get<E::InvalidAutomationCameraPreset>();
      R::mutateAutomationActions(fault.inputID, show, [](AutomationActionKind& kind) {
        kind = kind.withCameraSettingsInRange();
      });
      return "An automation on " + R::inputName(fault.inputID, show) + " recalled camera preset " +
             std::to_string(fault.preset) + "; it recalls the nearest of 1 to 9.";
    }
    case C::invalidAutomationCameraSettings: {
      const auto& fault = error.get<E::InvalidAutomationCameraSettings>();
      R::mutateAutomationActions(fault.inputID, show, [](AutomationActionKind& kind) {
        kind = kind.withCameraSettingsInRange();
      });
      return "An automation on " + R::inputName(fault.inputID, show) + " had a setting of “" +
             fault.action + "” out of range; it was brought back into range.";
    }
    case C::invalidFramingGlide: {
      const auto& fault = error.get<E::InvalidFramingGlide>();
      R::mutateAutomationActions(fault.inputID, show, [](AutomationActionKind& kind) {
        changeCase<K::RecallFramingPreset>(kind, [](K::RecallFramingPreset& recall) {
          recall.milliseconds = std::clamp<std::int64_t>(recall.milliseconds, 0, 10000);
        });
      });
      return "An automation on " + R::inputName(fault.inputID, show) +
             " glided to a framing preset over " + std::to_string(fault.milliseconds) +
             " ms; it takes the nearest of 0 to 10 seconds.";
    }
    case C::invalidAutomationCaptureDuration: {
      const auto& fault = error.get<E::InvalidAutomationCaptureDuration>();
      R::mutateAutomationActions(fault.inputID, show, [](AutomationActionKind& kind) {
        changeCase<K::CaptureReplayClip>(kind, [](K::CaptureReplayClip& capture) {
          if (capture.seconds && (*capture.seconds < 1 || *capture.seconds > 300))
            capture.seconds.reset();
        });
      });
      return "An automation on " + R::inputName(fault.inputID, show) + " captured " +
             std::to_string(fault.seconds) +
             " s of replay, which could not be used; it uses the replay setting.";
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<std::string> fixSourceOrAutomation(const ShowValidationError& error, Show& show) {
  for (const auto fixes :
       {mediaFixes, imageFixes, deviceFixes, overlayFixes, ruleFixes, actionFixes})
    if (auto line = fixes(error, show)) return line;
  return std::nullopt;
}

}  // namespace vorlantic::open_repair
