#pragma once

// The engine captures into the show model's own records, which a save stores.
#include "model/audio/live_audio_vst3_state_capture.h"
