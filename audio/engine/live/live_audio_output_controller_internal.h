#pragma once

// Helpers shared only by the files that implement LiveAudioOutputController.

#include "audio/engine/live/live_audio_output_controller.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <limits>

#include "audio/devices/audio_device_output.h"
#include "audio/devices/audio_system.h"
#include "audio/engine/builtin_effects_conversion.h"
#include "audio/engine/devices/audio_output_profile_store.h"
#include "audio/engine/live/live_audio_output_error.h"
#include "audio/engine/live/live_audio_solo_output.h"
#include "audio/engine/live/live_audio_workload_monitor.h"
#include "audio/engine/live/wide_integer.h"
#include "audio/engine/meters/mix_audio_activity_meter_store.h"
#include "audio/engine/program_audio_tap.h"
#include "audio/meters/input_audio_activity_meter_store.h"
#include "model/journal/show_journal.h"
#include "model/show/show.h"
#include "platform/log.h"
#include "platform/main_queue.h"
#include "platform/user_defaults.h"

namespace vorlantic::live_audio_output_controller {

using Wide = wide::Wide;
constexpr Wide int64Max = std::numeric_limits<std::int64_t>::max();
constexpr Wide int64Min = std::numeric_limits<std::int64_t>::min();

inline std::int64_t saturated(Wide value) {
  return static_cast<std::int64_t>(std::clamp(value, int64Min, int64Max));
}

// Every controller that has started and not stopped, by address and weakly.
struct Registry {
  std::mutex lock;
  std::vector<std::pair<const LiveAudioOutputController*, std::weak_ptr<LiveAudioOutputController>>>
      running;
  std::optional<std::string> runningDeviceDescription;
  std::mutex retainedLock;
  // Filled only while the application quits, never emptied: no plug-in is torn down then.
  std::vector<std::shared_ptr<LiveAudioVST3RuntimeConfiguration>> retainedAtExit;
};

Registry& registry();

// Publishes only a change, so that observers see each value once.
template <class T>
void change(const Observable<T>& observable, const T& value) {
  if (observable.get() != value) const_cast<Observable<T>&>(observable).set(value);
}

inline std::string pairText(std::int64_t c) { return fmt::format("{}–{}", c, c + 1); }

inline std::string errorText(const std::exception& error) {
  if (const auto* own = dynamic_cast<const Error*>(&error)) return own->description();
  return error.what();
}

inline void journal(JournalLevel level, std::string text) {
  ShowJournal::record(level, std::move(text));
}

}  // namespace vorlantic::live_audio_output_controller

namespace vorlantic {

namespace laoc = live_audio_output_controller;
using audio::AudioDevice;
using audio::AudioDeviceOutput;

}  // namespace vorlantic
