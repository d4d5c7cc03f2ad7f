#pragma once

// The outputs section of a show: the stored configuration of every output it can drive.

#include <iosfwd>
#include <optional>
#include <string>

#include "model/coding/coding.h"
#include "model/outputs/meeting_output_settings.h"
#include "model/outputs/ndi_output_settings.h"
#include "model/outputs/recording_settings.h"
#include "model/outputs/sdi_output_settings.h"
#include "model/outputs/stream_output_settings.h"

namespace vorlantic {

struct ShowOutputSettings {
  StreamOutputSettings stream;
  RecordingOutputSettings recording;
  NDIOutputSettings ndi;
  SDIOutputSettings sdi;
  InputRecordingSettings inputRecording;
  MeetingOutputSettings meeting;
  // Whether these outputs were on when the show was saved, to start them again.
  bool isExternalOn = false;
  bool isNDIOn = false;

  static const ShowOutputSettings& default_();

  // "Saved on, so started again: " and the outputs that were on; none when neither.
  static std::optional<std::string> savedOnLine(const ShowOutputSettings& settings);

  bool operator==(const ShowOutputSettings&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ShowOutputSettings& settings);

VORLANTIC_CODABLE(ShowOutputSettings);

}  // namespace vorlantic
