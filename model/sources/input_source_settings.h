#pragma once

#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "model/coding/coding.h"
#include "model/sources/audio_device_input_settings.h"
#include "model/sources/blackmagic_input_settings.h"
#include "model/sources/composite_input_settings.h"
#include "model/sources/image_input_settings.h"
#include "model/sources/local_html_overlay_settings.h"
#include "model/sources/media_file_input_settings.h"
#include "model/sources/ndi_input_settings.h"
#include "model/sources/network_input_settings.h"
#include "model/sources/replay_input_settings.h"
#include "model/sources/statistics_input_settings.h"
#include "model/sources/uvc_input_settings.h"
#include "model/sources/web_input_settings.h"
#include "model/sources/window_capture_settings.h"

namespace vorlantic {

// An input's kind and the settings of its source: one case per kind, in the order
// blackmagic, composite, coreAudio, image, media, ndi, network, overlay, replay,
// statistics, uvc, web, window. Stored as a kind string beside a settings object.
class InputSourceSettings {
 public:
  using Value = std::variant<BlackmagicInputSettings, CompositeInputSettings,
                             AudioDeviceInputSettings, ImageInputSettings, MediaFileInputSettings,
                             NDIInputSettings, NetworkInputSettings, LocalHTMLOverlaySettings,
                             ReplayInputSettings, StatisticsInputSettings, UVCInputSettings,
                             WebInputSettings, WindowCaptureSettings>;

  // The case of each record, from the record itself. The class itself is ruled out
  // first: asking whether the variant takes it would ask this constraint again.
  template <class Settings>
  requires(!std::is_same_v<std::decay_t<Settings>, InputSourceSettings> &&
           std::is_constructible_v<Value, std::in_place_type_t<std::decay_t<Settings>>,
                                   Settings&&>)
      InputSourceSettings(Settings&& settings)  // NOLINT: a record is its own case
      : value_(std::in_place_type<std::decay_t<Settings>>, std::forward<Settings>(settings)) {}

  // A Blackmagic source without a connector; only so that a record holding a source can
  // be built field by field.
  InputSourceSettings();
  // Out of line, with ==, so that a file including this header does not instantiate
  // the copying, moving, destroying and comparing of the variant of every kind.
  InputSourceSettings(const InputSourceSettings&);
  InputSourceSettings(InputSourceSettings&&) noexcept;
  InputSourceSettings& operator=(const InputSourceSettings&);
  InputSourceSettings& operator=(InputSourceSettings&&) noexcept;
  ~InputSourceSettings();

  const Value& value() const { return value_; }
  // The record when the source is of that kind.
  template <class Settings>
  const Settings* as() const {
    return std::get_if<Settings>(&value_);
  }

  // The kind's short upper-case label, different for every kind.
  std::string_view operatorTypeLabel() const;

  bool operator==(const InputSourceSettings&) const;

 private:
  Value value_;
};

VORLANTIC_CODABLE(InputSourceSettings);

}  // namespace vorlantic
