// The checks that depend on an input's kind.

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "model/show/show.h"
#include "model/show/show_validation_error.h"
#include "model/tests/show/show_validation_fixtures.h"

namespace vorlantic {
namespace show_validation_sources_test {
namespace {

using namespace validation_fixtures;

TEST(ShowValidation, ChecksBySourceKind) {
  using Layers = CompositeInputSettings;
  using Images = ImageInputSettings;
  using Media = MediaFileInputSettings;
  using Overlay = LocalHTMLOverlaySettings;
  using Value = OverlayParameterValue;
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  const std::string precomposed = "/Shows/Caf\xC3\xA9.png";
  const std::string combining = "/Shows/Cafe\xCC\x81.png";
  // Each input is added after the camera.
  const std::vector<ValueRow<ShowInput>> rows = {
      // Composites
      {"repeated layer id",
       composite(2, {1, 1}, [](Layers& c) { c.layers[1].id = c.layers[0].id; }),
       E::duplicateCompositeLayerID(id(2), layerID(2, 0))},
      {"layer opacity 1.01", composite(2, {1}, [](Layers& c) { c.layers[0].opacity = 1.01; }),
       E::invalidCompositeLayerOpacity(id(2), layerID(2, 0))},
      {"layer transform",
       composite(2, {1}, [](Layers& c) { c.layers[0].transform = badTransform(); }),
       E::invalidInputTransform(id(2), layerID(2, 0))},
      {"layer frame shape",
       composite(2, {1},
                 [](Layers& c) {
                   InputTransform placed = InputTransform::default_();
                   placed.shape = InputFrameShape{2, 0, "#000000"};
                   c.layers[0].transform = placed;
                 }),
       E::invalidInputFrameShape(id(2), layerID(2, 0))},
      // Audio devices
      {"blank device", microphone(2, [](AudioDeviceInputSettings& d) { d.deviceUID = "\t"; }),
       E::missingAudioInputDeviceUID(id(2))},
      {"preferred rate 0",
       microphone(2, [](AudioDeviceInputSettings& d) { d.preferredSampleRate = {0}; }),
       E::invalidAudioInputSampleRate(id(2), 0)},
      {"preferred rate 44100",
       microphone(2, [](AudioDeviceInputSettings& d) { d.preferredSampleRate = {44100}; }),
       std::nullopt},
      // Images
      {"blank folder", images(2, {}, [](Images& i) { i.folderPath = " "; }),
       E::emptyImageFolderPath(id(2))},
      {"no pictures", images(2, {}), E::emptyImageList(id(2))},
      {"a folder and no pictures yet",
       images(2, {}, [](Images& i) { i.folderPath = "/Shows/Slides"; }), std::nullopt},
      {"slide of 0.09 s", images(2, {"/a.png"}, [](Images& i) { i.slideDuration = 0.09; }),
       E::invalidImageSlideDuration(id(2), 0.09)},
      {"transition of 30.5 s",
       images(2, {"/a.png"}, [](Images& i) { i.transitionDuration = 30.5; }),
       E::invalidImageTransitionDuration(id(2), 30.5)},
      {"repeated item id",
       images(2, {"/a.png", "/b.png"}, [](Images& i) { i.items[1].id = i.items[0].id; }),
       E::duplicateImageItemID(id(2), itemID(2, 0))},
      {"blank file", images(2, {"/a.png", " \n"}), E::emptyImageFilePath(id(2), itemID(2, 1))},
      {"one file twice, with a folder",
       images(2, {"/Shows/a.png", "/Shows/./a.png"}, [](Images& i) { i.folderPath = "/Shows"; }),
       E::duplicateImageFilePath(id(2), "/Shows/a.png")},
      {"one file through its parent", images(2, {" /Shows/Gala/../a.png", "/Shows//a.png/"}),
       E::duplicateImageFilePath(id(2), "/Shows/a.png")},
      {"one name in two Unicode forms", images(2, {precomposed, combining}),
       E::duplicateImageFilePath(id(2), precomposed)},
      {"names differing in case", images(2, {"/Shows/a.png", "/Shows/A.png"}), std::nullopt},
      // Media
      {"loudness -8 LUFS with an empty playlist",
       media(2, {}, [](Media& m) { m.loudnessTargetLUFS = -8; }),
       E::invalidLoudnessTarget(id(2), -8)},
      {"loudness -30 LUFS", media(2, {"/a.mov"}, [](Media& m) { m.loudnessTargetLUFS = -30; }),
       std::nullopt},
      {"crossfade of 31 s", media(2, {}, [](Media& m) { m.crossfadeDuration = 31; }),
       E::invalidMediaCrossfadeDuration(id(2), 31)},
      {"blank media folder", media(2, {}, [](Media& m) { m.folderPath = ""; }),
       E::emptyMediaFolderPath(id(2))},
      {"empty playlist", media(2, {}), E::emptyMediaPlaylist(id(2))},
      {"repeated playlist id",
       media(2, {"/a.mov", "/b.mov"}, [](Media& m) { m.items[1].id = m.items[0].id; }),
       E::duplicateMediaPlaylistItemID(id(2), itemID(2, 0))},
      {"blank media file", media(2, {""}), E::emptyMediaFilePath(id(2), itemID(2, 0))},
      {"media file twice", media(2, {"/Shows/a.mov", "/Shows/b.mov", "/Shows/./b.mov"}),
       E::duplicateMediaFilePath(id(2), "/Shows/b.mov")},
      // NDI
      {"no sender", ndi(2, [](NDIInputSettings& n) { n.sourceName = " "; }),
       E::missingNDISourceName(id(2))},
      {"no sender, a blank address",
       ndi(2,
           [](NDIInputSettings& n) {
             n.sourceName = "";
             n.manualAddress = "  ";
           }),
       E::missingNDISourceName(id(2))},
      {"no sender, an address to dial",
       ndi(2,
           [](NDIInputSettings& n) {
             n.sourceName = "";
             n.manualAddress = "10.0.0.5";
           }),
       std::nullopt},
      // Network and replay
      // Overlays
      {"built-in overlay: nothing checked",
       overlay(2,
               [](Overlay& o) {
                 o.factoryOverlayID = "lower-third";
                 o.packageDirectoryPath = "";
                 o.parameterValues = {{"", Value::color("")}};
               }),
       std::nullopt},
      {"no package folder", overlay(2, [](Overlay& o) { o.packageDirectoryPath = " "; }),
       E::missingOverlayPackageDirectory(id(2))},
      {"blank parameter key",
       overlay(2,
               [](Overlay& o) {
                 o.parameterValues = {{"title", Value::text("")}, {" ", Value::text("x")}};
               }),
       E::emptyOverlayParameterID(id(2))},
      {"number not finite",
       overlay(2,
               [](Overlay& o) {
                 o.parameterValues = {{"score", Value::number(nan)}};
               }),
       E::invalidOverlayParameterValue(id(2), "score")},
      {"of two bad values the one with the lower key",
       overlay(2,
               [](Overlay& o) {
                 o.parameterValues = {{"zeta", Value::number(nan)}, {"alpha", Value::color(" ")}};
               }),
       E::invalidOverlayParameterValue(id(2), "alpha")},
      // Statistics
      {"one statistics card", statistics(2), std::nullopt},
      // Cameras
      {"blank camera", camera(2, [](UVCInputSettings& c) { c.deviceUniqueID = ""; }),
       E::missingUVCDeviceUniqueID(id(2))},
      {"format of width 0",
       camera(2,
              [](UVCInputSettings& c) {
                c.formatPreference =
                    VideoCaptureFormatPreference{0, 1080, InputVideoScanMode::progressive, {30, 1}};
              }),
       E::invalidInputVideoFormat(id(2))},
      {"format at 30/0",
       camera(2,
              [](UVCInputSettings& c) {
                c.formatPreference = VideoCaptureFormatPreference{
                    1920, 1080, InputVideoScanMode::progressive, {30, 0}};
              }),
       E::invalidInputVideoFormat(id(2))},
      {"format 1920 x 1080 at 30",
       camera(2,
              [](UVCInputSettings& c) {
                c.formatPreference = VideoCaptureFormatPreference{
                    1920, 1080, InputVideoScanMode::progressive, {30, 1}};
              }),
       std::nullopt},
      // Web pages
      {"address without a scheme",
       web(2, [](WebInputSettings& w) { w.urlString = "example.com/score"; }),
       E::invalidWebURL(id(2), "example.com/score")},
      {"viewport 7680 x 16",
       web(2,
           [](WebInputSettings& w) {
             w.viewportWidth = 7680;
             w.viewportHeight = 16;
           }),
       std::nullopt},
      {"viewport 15 high", web(2, [](WebInputSettings& w) { w.viewportHeight = 15; }),
       E::invalidWebViewport(id(2), 1920, 15)},
      {"61 pictures a second", web(2, [](WebInputSettings& w) { w.frameRate = 61; }),
       E::invalidWebFrameRate(id(2), 61)},
      // Windows
      {"application a line break",
       windowCapture(2, [](WindowCaptureSettings& w) { w.applicationBundleID = "\n"; }),
       std::nullopt},
      {"application of spaces and tabs",
       windowCapture(2, [](WindowCaptureSettings& w) { w.applicationBundleID = " \t "; }),
       E::windowInputWithoutApplication(id(2))},
      // Blackmagic
      {"no connector",
       blackmagic(2, [](BlackmagicInputSettings& b) { b.persistentIdentifier = "\n"; }),
       E::missingBlackmagicConnectorIdentifier(id(2))},
      {"a connector", blackmagic(2), std::nullopt},
  };
  const std::vector<Row> edits = {
      {"slides of 0.1 s and of an hour",
       [](Show& s) {
         s.inputs.push_back(images(2, {"/a.png"}, [](Images& i) { i.slideDuration = 0.1; }));
         s.inputs.push_back(images(3, {"/a.png"}, [](Images& i) { i.slideDuration = 3600; }));
       },
       std::nullopt},
      {"network and replay inputs",
       [](Show& s) {
         s.inputs.push_back(inputOf(2, NetworkInputSettings{}));
         s.inputs.push_back(inputOf(3, ReplayInputSettings{}));
       },
       std::nullopt},
      {"the second of three statistics cards",
       [](Show& s) {
         s.inputs.insert(s.inputs.begin(), statistics(4));
         s.inputs.push_back(statistics(2));
         s.inputs.push_back(statistics(3));
       },
       E::secondStatisticsInput(id(2))},
  };
  Show base = newShow();
  base.inputs = {camera(1)};
  expectValueRows<ShowInput>(rows, base,
                             [](Show& s, const ShowInput& input) { s.inputs.push_back(input); });
  expectRows(edits, base);
}

}  // namespace
}  // namespace show_validation_sources_test
}  // namespace vorlantic
