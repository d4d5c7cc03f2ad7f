#include "control/surfaces/control_protocol.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "model/coding/coding.h"

namespace vorlantic {

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

Json parsed(std::span<const std::uint8_t> message) {
  auto json = Json::parse(message.begin(), message.end(), nullptr, false);
  if (json.is_discarded())
    throw DecodingError(DecodingError::Kind::dataCorrupted, {},
                        "The given data was not valid JSON.");
  return json;
}

std::map<Uuid, ControlFieldValue> decodeFields(const Decoder& d) {
  const auto keyed = d.keyed();
  std::map<Uuid, ControlFieldValue> fields;
  for (const auto name : keyed.keys()) {
    const auto id = Uuid::parse(name);
    if (!id) keyed.corrupted(name, "Invalid UUID string: " + std::string(name));
    const auto value = keyed.at(name);
    if (value.isBool())
      fields[*id] = {value.boolValue()};
    else if (value.isNumber())
      fields[*id] = {value.doubleValue()};
    else if (value.isString())
      fields[*id] = {value.stringValue()};
    else
      value.typeMismatch("Bool, Double or String");
  }
  return fields;
}

CompanionParameters decodeParameters(const Decoder& d) {
  const auto k = d.keyed();
  CompanionParameters p;
  p.milliseconds = k.optional<std::int64_t>("milliseconds");
  p.item = k.optional<std::int64_t>("item");
  p.decibels = k.optional<double>("decibels");
  p.bucketID = k.optional<Uuid>("bucketID");
  p.seconds = k.optional<std::int64_t>("seconds");
  p.dataSourceID = k.optional<Uuid>("dataSourceID");
  p.row = k.optional<std::int64_t>("row");
  p.key = k.optional<std::string>("key");
  p.destinationID = k.optional<Uuid>("destinationID");
  p.mix = k.optional<AudioMix>("mix");
  p.layerID = k.optional<Uuid>("layerID");
  p.effect = k.optional<InputVideoEffects::Kind>("effect");
  p.preset = k.optional<std::int64_t>("preset");
  p.zoom = k.optional<double>("zoom");
  p.percent = k.optional<std::int64_t>("percent");
  p.speed = k.optional<double>("speed");
  p.position = k.optional<double>("position");
  p.pan = k.optional<double>("pan");
  p.tilt = k.optional<double>("tilt");
  p.move = k.optional<CameraNudgeDirection>("move");
  p.presetID = k.optional<Uuid>("presetID");
  p.presetNumber = k.optional<std::int64_t>("presetNumber");
  if (auto fields = k.find("fields")) p.fields = decodeFields(*fields);
  return p;
}

// The code points of valid UTF-8 text (the JSON reader has checked it).
std::vector<char32_t> codePoints(std::string_view text) {
  std::vector<char32_t> points;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    char32_t point = extra == 0 ? c : c & (0x3F >> extra);
    for (std::size_t k = 1; k <= extra && i + k < text.size(); ++k)
      point = (point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    points.push_back(point);
    i += extra + 1;
  }
  return points;
}

void appendUtf8(std::string& out, char32_t p) {
  if (p < 0x80) {
    out += static_cast<char>(p);
  } else if (p < 0x800) {
    out += static_cast<char>(0xC0 | (p >> 6));
    out += static_cast<char>(0x80 | (p & 0x3F));
  } else if (p < 0x10000) {
    out += static_cast<char>(0xE0 | (p >> 12));
    out += static_cast<char>(0x80 | ((p >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (p & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (p >> 18));
    out += static_cast<char>(0x80 | ((p >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((p >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (p & 0x3F));
  }
}

// Control characters as the platform's character set counts them: the C0 and C1 controls
// and the invisible format characters.
bool isControl(char32_t p) {
  return p < 0x20 || (p >= 0x7F && p <= 0x9F) || p == 0xAD || (p >= 0x600 && p <= 0x605) ||
         p == 0x61C || p == 0x6DD || p == 0x70F || p == 0x180E || (p >= 0x200B && p <= 0x200F) ||
         (p >= 0x202A && p <= 0x202E) || (p >= 0x2060 && p <= 0x2064) ||
         (p >= 0x2066 && p <= 0x206F) || p == 0xFEFF || (p >= 0xFFF9 && p <= 0xFFFB);
}

bool isWhiteSpace(char32_t p) {
  return p == ' ' || p == 0xA0 || p == 0x1680 || (p >= 0x2000 && p <= 0x200A) || p == 0x2028 ||
         p == 0x2029 || p == 0x202F || p == 0x205F || p == 0x3000;
}

// Marks that join the character before them, so a name is not cut inside a letter.
bool continuesCharacter(char32_t p) {
  return (p >= 0x300 && p <= 0x36F) || (p >= 0x1AB0 && p <= 0x1AFF) ||
         (p >= 0x1DC0 && p <= 0x1DFF) || (p >= 0x20D0 && p <= 0x20FF) ||
         (p >= 0xFE00 && p <= 0xFE0F) || (p >= 0xFE20 && p <= 0xFE2F) ||
         (p >= 0x1F3FB && p <= 0x1F3FF) || (p >= 0xE0100 && p <= 0xE01EF);
}

}  // namespace

std::vector<PTZCommand> commands(PTZMove move, double s) {
  switch (move) {
    case PTZMove::left:
      return {PTZCommand::panTiltSpeed(s, 0)};
    case PTZMove::right:
      return {PTZCommand::panTiltSpeed(-s, 0)};
    case PTZMove::up:
      return {PTZCommand::panTiltSpeed(0, s)};
    case PTZMove::down:
      return {PTZCommand::panTiltSpeed(0, -s)};
    case PTZMove::upLeft:
      return {PTZCommand::panTiltSpeed(s, s)};
    case PTZMove::upRight:
      return {PTZCommand::panTiltSpeed(-s, s)};
    case PTZMove::downLeft:
      return {PTZCommand::panTiltSpeed(s, -s)};
    case PTZMove::downRight:
      return {PTZCommand::panTiltSpeed(-s, -s)};
    case PTZMove::zoomIn:
      return {PTZCommand::zoomSpeed(s)};
    case PTZMove::zoomOut:
      return {PTZCommand::zoomSpeed(-s)};
    case PTZMove::home:
      return {PTZCommand::panTilt(0, 0)};
    case PTZMove::stop:
      return {PTZCommand::panTiltSpeed(0, 0), PTZCommand::zoomSpeed(0)};
  }
  return {};
}

ControlAPIError ControlAPIError::unknownMessage(const std::string& type) {
  return ControlAPIError("Vorlantic does not understand \"" + type + "\".", type);
}

CompanionRequest CompanionRequest::decode(std::span<const std::uint8_t> message) {
  const auto json = parsed(message);
  const Decoder top(json);
  const auto k = top.keyed();
  const auto type = k.require<std::string>("type");
  if (type == "hello")
    return {Hello{k.read<std::string>("client", ""), k.optional<std::int64_t>("protocol")}};
  if (type == "action") {
    Action action;
    action.verb = k.require<std::string>("verb");
    action.inputID = k.optional<Uuid>("inputID");
    if (auto parameters = k.find("parameters")) action.parameters = decodeParameters(*parameters);
    action.withoutAsking = k.read<bool>("withoutAsking", false);
    return {std::move(action)};
  }
  if (type == "press")
    return {Press{k.require<Uuid>("mappingID"), k.read<bool>("withoutAsking", false)}};
  if (type == "ptz") {
    PTZ ptz;
    ptz.inputID = k.require<Uuid>("inputID");
    ptz.move = k.require<PTZMove>("move");
    const auto speed = k.optional<double>("speed");
    ptz.speed = speed && std::isfinite(*speed) ? std::clamp(*speed, 0.1, 1.0) : 0.5;
    return {ptz};
  }
  if (type == "ping") return {Ping{}};
  throw ControlAPIError::unknownMessage(type);
}

std::string ControlProtocolClient::cleaned(std::string_view name) {
  auto points = codePoints(name);
  std::erase_if(points, isControl);
  auto first = std::find_if_not(points.begin(), points.end(), isWhiteSpace);
  auto last = std::find_if_not(points.rbegin(), std::make_reverse_iterator(first), isWhiteSpace);
  std::string out;
  int characters = 0;
  for (auto it = first; it != last.base(); ++it) {
    if (!continuesCharacter(*it) && ++characters > 40) break;
    appendUtf8(out, *it);
  }
  return out;
}

std::optional<ControlProtocolClient> ControlProtocolClient::make(
    std::string_view client, std::optional<std::int64_t> protocolVersion) {
  auto name = cleaned(client);
  if (!protocolVersion || *protocolVersion < 2) {
    if (name != "companion") return std::nullopt;
    return ControlProtocolClient{std::move(name), 1};
  }
  if (name.empty()) return std::nullopt;
  return ControlProtocolClient{std::move(name), 2};
}

std::optional<ControlProtocolClient> ControlProtocolClient::make(
    std::span<const std::uint8_t> hello) {
  try {
    const auto json = parsed(hello);
    const auto k = Decoder(json).keyed();
    if (k.require<std::string>("type") != "hello") return std::nullopt;
    return make(k.read<std::string>("client", ""), k.optional<std::int64_t>("protocol"));
  } catch (const DecodingError&) {
    return std::nullopt;
  }
}

std::optional<std::string> ControlRequestTag::requestID(std::span<const std::uint8_t> message) {
  try {
    const auto json = parsed(message);
    auto id = Decoder(json).keyed().optional<std::string>("requestID");
    if (!id) return std::nullopt;
    const auto points = codePoints(*id);
    if (points.size() <= 128) return id;
    std::string cut;
    int characters = 0;
    for (const auto p : points) {
      if (!continuesCharacter(p) && ++characters > 128) break;
      appendUtf8(cut, p);
    }
    return cut;
  } catch (const DecodingError&) {
    return std::nullopt;
  }
}

std::string ControlDone::encoded() const {
  OrderedJson json;
  json["type"] = type;
  if (requestID) json["requestID"] = *requestID;
  return json.dump();
}

std::string CompanionRefusal::encoded() const {
  OrderedJson json;
  json["type"] = type;
  json["reason"] = reason;
  if (requestID) json["requestID"] = *requestID;
  if (retryAfter) json["retryAfter"] = *retryAfter;
  if (field) json["field"] = *field;
  return json.dump();
}

std::string CompanionPong::encoded() const {
  OrderedJson json;
  json["type"] = type;
  return json.dump();
}

}  // namespace vorlantic
