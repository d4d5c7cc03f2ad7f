#include "model/automation/automation_action_verb.h"

namespace vorlantic {

std::string_view operatorLabel(AutomationActionVerb verb) {
  switch (verb) {
    case AutomationActionVerb::cut:
      return "Cut to Program";
    case AutomationActionVerb::fade:
      return "Fade to Program";
    case AutomationActionVerb::cutPreview:
      return "Cut Preview to Program";
    case AutomationActionVerb::fadePreview:
      return "Fade Preview to Program";
    case AutomationActionVerb::fade2Preview:
      return "Fade 2 Preview to Program";
    case AutomationActionVerb::dipPreview:
      return "Dip Preview to Program through black";
    case AutomationActionVerb::setPreview:
      return "Put in Preview";
    case AutomationActionVerb::overlayIn:
      return "Show as overlay";
    case AutomationActionVerb::overlayOut:
      return "Hide the overlay";
    case AutomationActionVerb::toggleOverlay:
      return "Show or hide as overlay";
    case AutomationActionVerb::play:
      return "Play";
    case AutomationActionVerb::pause:
      return "Pause";
    case AutomationActionVerb::restart:
      return "Restart the current item";
    case AutomationActionVerb::goToItem:
      return "Go to item";
    case AutomationActionVerb::setPhoneZoom:
      return "Set phone zoom";
    case AutomationActionVerb::stepPhoneZoom:
      return "Step phone zoom";
    case AutomationActionVerb::selectPhoneLens:
      return "Choose phone lens";
    case AutomationActionVerb::recallCameraPreset:
      return "Recall camera preset";
    case AutomationActionVerb::setCameraZoom:
      return "Set camera zoom";
    case AutomationActionVerb::moveCameraToPosition:
      return "Move camera to position";
    case AutomationActionVerb::cameraHome:
      return "Camera home";
    case AutomationActionVerb::nudgeCamera:
      return "Nudge camera";
    case AutomationActionVerb::recallFramingPreset:
      return "Recall framing preset";
    case AutomationActionVerb::nextItem:
      return "Next item";
    case AutomationActionVerb::previousItem:
      return "Previous item";
    case AutomationActionVerb::playReplayBucket:
      return "Play a replay bucket";
    case AutomationActionVerb::playAllReplayBuckets:
      return "Play every replay bucket";
    case AutomationActionVerb::playReplayClip:
      return "Play the selected replay clip";
    case AutomationActionVerb::captureReplayClip:
      return "Capture a replay clip";
    case AutomationActionVerb::deleteLastReplayClip:
      return "Delete the last replay clip";
    case AutomationActionVerb::previousReplayClip:
      return "Select the previous replay clip";
    case AutomationActionVerb::nextReplayClip:
      return "Select the next replay clip";
    case AutomationActionVerb::deleteSelectedReplayClip:
      return "Delete the selected replay clip";
    case AutomationActionVerb::stopReplay:
      return "Stop the replay";
    case AutomationActionVerb::selectReplayBucket:
      return "Select a replay bucket";
    case AutomationActionVerb::nextReplayBucket:
      return "Select the next replay bucket";
    case AutomationActionVerb::previousReplayBucket:
      return "Select the previous replay bucket";
    case AutomationActionVerb::clearReplayBucket:
      return "Clear a replay bucket";
    case AutomationActionVerb::toggleAutoDirector:
      return "Start or stop the Auto Director";
    case AutomationActionVerb::toggleQuickOverlay:
      return "Put Preview up as an overlay, or take it down";
    case AutomationActionVerb::toggleExternalOutput:
      return "Start or stop the external output";
    case AutomationActionVerb::toggleStreamDestination:
      return "Turn a stream destination on or off";
    case AutomationActionVerb::mute:
      return "Mute";
    case AutomationActionVerb::unmute:
      return "Unmute";
    case AutomationActionVerb::toggleMute:
      return "Mute or unmute";
    case AutomationActionVerb::setGain:
      return "Set the gain";
    case AutomationActionVerb::toggleFollowProgram:
      return "Turn Follow Program on or off";
    case AutomationActionVerb::toggleSolo:
      return "Solo or unsolo";
    case AutomationActionVerb::clearSolo:
      return "Clear every solo";
    case AutomationActionVerb::setMixGain:
      return "Set a mix's level";
    case AutomationActionVerb::muteMix:
      return "Mute a mix";
    case AutomationActionVerb::unmuteMix:
      return "Unmute a mix";
    case AutomationActionVerb::toggleMixMute:
      return "Mute or unmute a mix";
    case AutomationActionVerb::reloadInput:
      return "Reload the source";
    case AutomationActionVerb::reshuffle:
      return "Reshuffle";
    case AutomationActionVerb::toggleInputTransformAnimation:
      return "Start or stop this source's zoom/position animation";
    case AutomationActionVerb::showCompositeLayer:
      return "Show a Composite layer";
    case AutomationActionVerb::hideCompositeLayer:
      return "Hide a Composite layer";
    case AutomationActionVerb::toggleCompositeLayer:
      return "Show or hide a Composite layer";
    case AutomationActionVerb::enableVideoEffect:
      return "Switch on a Video FX";
    case AutomationActionVerb::disableVideoEffect:
      return "Switch off a Video FX";
    case AutomationActionVerb::toggleVideoEffect:
      return "Switch a Video FX on or off";
    case AutomationActionVerb::nextDataRow:
      return "Next data row";
    case AutomationActionVerb::previousDataRow:
      return "Previous data row";
    case AutomationActionVerb::goToDataRow:
      return "Go to data row";
    case AutomationActionVerb::selectDataRow:
      return "Select the data row";
    case AutomationActionVerb::readDataSource:
      return "Read the data source now";
    case AutomationActionVerb::toggleStreaming:
      return "Start or stop streaming";
    case AutomationActionVerb::toggleRecording:
      return "Start or stop recording";
    case AutomationActionVerb::addCutMark:
      return "Add a cut mark to the recording";
    case AutomationActionVerb::toggleInputRecording:
      return "Start or stop recording inputs";
    case AutomationActionVerb::toggleNDIOutput:
      return "Start or stop NDI output";
    case AutomationActionVerb::stopTheShow:
      return "Stop the show (rec & stream)";
    case AutomationActionVerb::toggleTransformAnimations:
      return "Start or stop every source's zoom/position animation";
    case AutomationActionVerb::toggleFadeToBlack:
      return "Fade Program to black, or back up";
  }
  return {};
}

}  // namespace vorlantic
