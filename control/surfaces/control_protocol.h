#pragma once

// The messages of the control protocol: the requests that scripts, Companion and the
// Stream Deck plug-in send as JSON objects, and the replies the server writes back.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "model/audio/audio_mix.h"
#include "model/automation/camera_nudge_direction.h"
#include "model/coding/enum_strings.h"
#include "model/control/ptz_command.h"
#include "model/picture/input_video_effects.h"
#include "platform/error.h"
#include "platform/uuid.h"

namespace vorlantic {

// A value an overlay field is set to: a flag, a number or a text.
struct ControlFieldValue {
  std::variant<bool, double, std::string> value;
  bool operator==(const ControlFieldValue&) const = default;
};

enum class PTZMove {
  left,
  right,
  up,
  down,
  upLeft,
  upRight,
  downLeft,
  downRight,
  zoomIn,
  zoomOut,
  home,
  stop,
};

template <>
struct EnumStrings<PTZMove> {
  static constexpr std::pair<PTZMove, std::string_view> values[] = {
      {PTZMove::left, "left"},
      {PTZMove::right, "right"},
      {PTZMove::up, "up"},
      {PTZMove::down, "down"},
      {PTZMove::upLeft, "upLeft"},
      {PTZMove::upRight, "upRight"},
      {PTZMove::downLeft, "downLeft"},
      {PTZMove::downRight, "downRight"},
      {PTZMove::zoomIn, "zoomIn"},
      {PTZMove::zoomOut, "zoomOut"},
      {PTZMove::home, "home"},
      {PTZMove::stop, "stop"},
  };
};

// The camera commands of a move at `speed`, in the order they are sent.
std::vector<PTZCommand> commands(PTZMove move, double speed);

struct CompanionParameters {
  std::optional<std::int64_t> milliseconds;
  std::optional<std::int64_t> item;
  std::optional<double> decibels;
  std::optional<Uuid> bucketID;
  std::optional<std::int64_t> seconds;
  std::optional<Uuid> dataSourceID;
  std::optional<std::int64_t> row;
  std::optional<std::string> key;
  std::optional<Uuid> destinationID;
  std::optional<AudioMix> mix;
  std::optional<Uuid> layerID;
  std::optional<InputVideoEffects::Kind> effect;
  std::optional<std::int64_t> preset;
  std::optional<double> zoom;
  std::optional<std::int64_t> percent;
  std::optional<double> speed;
  std::optional<double> position;
  std::optional<double> pan;
  std::optional<double> tilt;
  std::optional<CameraNudgeDirection> move;
  std::optional<Uuid> presetID;
  std::optional<std::int64_t> presetNumber;
  std::optional<std::map<Uuid, ControlFieldValue>> fields;

  bool operator==(const CompanionParameters&) const = default;
};

struct CompanionRequest {
  struct Hello {
    std::string client;
    std::optional<std::int64_t> protocolVersion;
    bool operator==(const Hello&) const = default;
  };
  struct Action {
    std::string verb;
    std::optional<Uuid> inputID;
    CompanionParameters parameters;
    bool withoutAsking = false;
    bool operator==(const Action&) const = default;
  };
  struct Press {
    Uuid mappingID;
    bool withoutAsking = false;
    bool operator==(const Press&) const = default;
  };
  struct PTZ {
    Uuid inputID;
    PTZMove move = PTZMove::stop;
    double speed = 0.5;
    bool operator==(const PTZ&) const = default;
  };
  struct Ping {
    bool operator==(const Ping&) const = default;
  };

  std::variant<Hello, Action, Press, PTZ, Ping> value;

  // Throws DecodingError for anything that is not a request, ControlAPIError for an
  // unknown "type".
  static CompanionRequest decode(std::span<const std::uint8_t> message);

  bool operator==(const CompanionRequest&) const = default;
};

class ControlAPIError : public Error {
 public:
  static ControlAPIError unknownMessage(const std::string& type);
  const std::string& messageType() const { return type_; }

 private:
  ControlAPIError(std::string description, std::string type)
      : Error(std::move(description)), type_(std::move(type)) {}
  std::string type_;
};

struct ControlProtocolClient {
  std::string name;
  int version = 2;

  static std::optional<ControlProtocolClient> make(std::span<const std::uint8_t> hello);
  static std::optional<ControlProtocolClient> make(std::string_view client,
                                                   std::optional<std::int64_t> protocolVersion);
  // Control characters removed, white space trimmed, at most 40 characters.
  static std::string cleaned(std::string_view name);

  bool operator==(const ControlProtocolClient&) const = default;
};

namespace ControlRequestTag {
std::optional<std::string> requestID(std::span<const std::uint8_t> message);
}

struct ControlDone {
  std::string type = "done";
  std::optional<std::string> requestID;
  std::string encoded() const;
  bool operator==(const ControlDone&) const = default;
};

struct CompanionRefusal {
  std::string type = "refused";
  std::string reason;
  std::optional<std::string> requestID;
  std::optional<std::int64_t> retryAfter;
  std::optional<std::string> field;
  std::string encoded() const;
  bool operator==(const CompanionRefusal&) const = default;
};

struct CompanionPong {
  std::string type = "pong";
  std::string encoded() const;
  bool operator==(const CompanionPong&) const = default;
};

}  // namespace vorlantic
