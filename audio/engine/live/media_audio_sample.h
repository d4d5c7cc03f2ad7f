#pragma once

#include "audio/audio_block.h"
#include "model/media/media_timing.h"

namespace vorlantic {

// A media file's or replay's decoded sample as it reaches the mix: its descriptor and,
// for sound, the decoded planes (a block without data when the sample carries none).
// Pictures go to the live-picture hub, not here.
struct MediaAudioSample {
  TimestampedMediaSampleDescriptor descriptor;
  audio::AudioBlock audio;
};

}  // namespace vorlantic
