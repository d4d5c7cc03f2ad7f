#pragma once

// The show the model's benchmarks measure.

#include <string>
#include <vector>

#include "model/coding/coding.h"
#include "model/show/show.h"
#include "model/sources/audio_device_input_settings.h"
#include "model/sources/composite_input_settings.h"
#include "model/sources/image_input_settings.h"
#include "model/sources/local_html_overlay_settings.h"
#include "model/sources/media_file_input_settings.h"
#include "model/sources/ndi_input_settings.h"
#include "model/sources/network_input_settings.h"
#include "model/sources/uvc_input_settings.h"
#include "model/sources/web_input_settings.h"
#include "model/sources/window_capture_settings.h"

namespace vorlantic::benchshow {

// A show of 500 inputs (or as many as asked) of mixed kinds, as a stored file would hold
// it: cameras with their microphones paired, media playlists, image lists, web pages,
// windows, NDI and network listeners, overlays and composites of earlier cameras.
inline Show generatedShow(int inputCount = 500) {
  Show show = Show::new_(Uuid::random());
  std::vector<Uuid> cameras;
  for (int i = 0; i < inputCount; ++i) {
    ShowInput input;
    input.id = Uuid::random();
    input.name = "Input " + std::to_string(i + 1);
    const std::string n = std::to_string(i);
    switch (i % 10) {
      case 0: {
        UVCInputSettings camera;
        camera.deviceUniqueID = "usb-0000:00:14.0-" + n;
        input.source = camera;
        input.transform = InputTransform::default_();
        cameras.push_back(input.id);
        break;
      }
      case 1: {
        AudioDeviceInputSettings microphone;
        microphone.deviceUID = "alsa_input.usb-" + n;
        input.source = microphone;
        // The camera before it takes this microphone's sound.
        show.inputs.back().audio.pairing = InputAudioPairing{false, {input.id}};
        break;
      }
      case 2: {
        MediaFileInputSettings media;
        for (int item = 0; item < 4; ++item)
          media.items.push_back(
              {Uuid::random(), "/Shows/Clips/clip-" + n + "-" + std::to_string(item) + ".mov"});
        input.source = media;
        break;
      }
      case 3: {
        ImageInputSettings images;
        for (int item = 0; item < 3; ++item)
          images.items.push_back(
              {Uuid::random(), "/Shows/Stills/still-" + n + "-" + std::to_string(item) + ".png"});
        input.source = images;
        break;
      }
      case 4: {
        WebInputSettings web;
        web.urlString = "https://example.com/page/" + n;
        input.source = web;
        break;
      }
      case 5:
        input.source = WindowCaptureSettings{"org.example.app", "App", "Main", false, true};
        input.synchronizationDelay.milliseconds = 40;
        break;
      case 6: {
        NDIInputSettings ndi;
        ndi.sourceName = "STUDIO (Camera " + n + ")";
        input.source = ndi;
        break;
      }
      case 7: {
        NetworkInputSettings network = NetworkInputSettings::new_(NetworkInputTransport::srt);
        // 9000 onwards, wrapping within the unprivileged ports without a repeat for
        // over 300,000 inputs.
        network.port = 1024 + (7976 + i) % 64512;
        input.source = network;
        break;
      }
      case 8: {
        LocalHTMLOverlaySettings overlay;
        overlay.packageDirectoryPath = "/Shows/Overlays/lower-third-" + n;
        input.source = overlay;
        input.overlayPlacement = InputOverlayPlacement{OverlayPriority{2}, false, std::nullopt};
        break;
      }
      default: {
        CompositeInputSettings composite;
        for (std::size_t layer = cameras.size() >= 2 ? cameras.size() - 2 : 0;
             layer < cameras.size(); ++layer) {
          CompositeLayer made;
          made.id = Uuid::random();
          made.inputID = cameras[layer];
          composite.layers.push_back(made);
        }
        input.source = composite;
        break;
      }
    }
    show.inputs.push_back(input);
  }
  show.validate();  // what is measured is the path of a show that may be saved
  return show;
}

inline std::string generatedShowText(int inputCount = 500) {
  return encodeJson(generatedShow(inputCount));
}

}  // namespace vorlantic::benchshow
