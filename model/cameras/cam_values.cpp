#include "model/cameras/cam_values.h"

#include <nlohmann/json.hpp>

namespace vorlantic {

CamControl CamControl::merging(const CamControl& newer) const {
  CamControl merged = *this;
  const auto take = [](auto& mine, const auto& theirs) {
    if (theirs) mine = theirs;
  };
  take(merged.lens, newer.lens);
  take(merged.zoom, newer.zoom);
  take(merged.zoomSeconds, newer.zoomSeconds);
  take(merged.rocker, newer.rocker);
  take(merged.autofocus, newer.autofocus);
  take(merged.focusLocked, newer.focusLocked);
  take(merged.focus, newer.focus);
  take(merged.exposureManual, newer.exposureManual);
  take(merged.exposureLocked, newer.exposureLocked);
  take(merged.compensation, newer.compensation);
  take(merged.iso, newer.iso);
  take(merged.shutter, newer.shutter);
  take(merged.whiteBalanceManual, newer.whiteBalanceManual);
  take(merged.whiteBalanceLocked, newer.whiteBalanceLocked);
  take(merged.kelvin, newer.kelvin);
  take(merged.tint, newer.tint);
  return merged;
}

CamControl Coding<CamControl>::decode(const Decoder& d) {
  const KeyedDecoder c = d.keyed();
  CamControl v;
  v.lens = c.optional<double>("lens");
  v.zoom = c.optional<double>("zoom");
  v.zoomSeconds = c.optional<double>("zoomSeconds");
  v.rocker = c.optional<double>("rocker");
  v.autofocus = c.optional<bool>("autofocus");
  v.focusLocked = c.optional<bool>("focusLocked");
  v.focus = c.optional<double>("focus");
  v.exposureManual = c.optional<bool>("exposureManual");
  v.exposureLocked = c.optional<bool>("exposureLocked");
  v.compensation = c.optional<double>("compensation");
  v.iso = c.optional<double>("iso");
  v.shutter = c.optional<std::int64_t>("shutter");
  v.whiteBalanceManual = c.optional<bool>("whiteBalanceManual");
  v.whiteBalanceLocked = c.optional<bool>("whiteBalanceLocked");
  v.kelvin = c.optional<double>("kelvin");
  v.tint = c.optional<double>("tint");
  return v;
}

void Coding<CamControl>::encode(Encoder& e, const CamControl& v) {
  KeyedEncoder c = e.keyed();
  c.put("lens", v.lens);
  c.put("zoom", v.zoom);
  c.put("zoomSeconds", v.zoomSeconds);
  c.put("rocker", v.rocker);
  c.put("autofocus", v.autofocus);
  c.put("focusLocked", v.focusLocked);
  c.put("focus", v.focus);
  c.put("exposureManual", v.exposureManual);
  c.put("exposureLocked", v.exposureLocked);
  c.put("compensation", v.compensation);
  c.put("iso", v.iso);
  c.put("shutter", v.shutter);
  c.put("whiteBalanceManual", v.whiteBalanceManual);
  c.put("whiteBalanceLocked", v.whiteBalanceLocked);
  c.put("kelvin", v.kelvin);
  c.put("tint", v.tint);
}

CamBattery Coding<CamBattery>::decode(const Decoder& d) {
  const KeyedDecoder c = d.keyed();
  return {c.require<std::int64_t>("percent"), c.require<bool>("charging")};
}

void Coding<CamBattery>::encode(Encoder& e, const CamBattery& v) {
  KeyedEncoder c = e.keyed();
  c.put("percent", v.percent);
  c.put("charging", v.charging);
}

CamState Coding<CamState>::decode(const Decoder& d) {
  const KeyedDecoder c = d.keyed();
  CamState v;
  v.allowsControl = c.read("allowsControl", v.allowsControl);
  v.front = c.read("front", v.front);
  v.lenses = c.read("lenses", v.lenses);
  v.lens = c.read("lens", v.lens);
  v.zoom = c.read("zoom", v.zoom);
  v.zoomTarget = c.optional<double>("zoomTarget");
  v.zoomMinimum = c.read("zoomMinimum", v.zoomMinimum);
  v.zoomMaximum = c.read("zoomMaximum", v.zoomMaximum);
  v.autofocus = c.read("autofocus", v.autofocus);
  v.focusLocked = c.read("focusLocked", v.focusLocked);
  v.focus = c.read("focus", v.focus);
  v.focusesByHand = c.read("focusesByHand", v.focusesByHand);
  v.exposureManual = c.read("exposureManual", v.exposureManual);
  v.exposureLocked = c.read("exposureLocked", v.exposureLocked);
  v.compensation = c.read("compensation", v.compensation);
  v.iso = c.read("iso", v.iso);
  v.shutterSeconds = c.read("shutterSeconds", v.shutterSeconds);
  v.isoMinimum = c.read("isoMinimum", v.isoMinimum);
  v.isoMaximum = c.read("isoMaximum", v.isoMaximum);
  v.manualISO = c.read("manualISO", v.manualISO);
  v.manualShutter = c.read("manualShutter", v.manualShutter);
  v.takesManualExposure = c.read("takesManualExposure", v.takesManualExposure);
  v.whiteBalanceManual = c.read("whiteBalanceManual", v.whiteBalanceManual);
  v.whiteBalanceLocked = c.read("whiteBalanceLocked", v.whiteBalanceLocked);
  v.kelvin = c.read("kelvin", v.kelvin);
  v.tint = c.read("tint", v.tint);
  v.currentKelvin = c.read("currentKelvin", v.currentKelvin);
  v.currentTint = c.read("currentTint", v.currentTint);
  // A battery that cannot be read leaves the rest of the state standing.
  v.battery = c.lenientOptional<CamBattery>("battery");
  return v;
}

void Coding<CamState>::encode(Encoder& e, const CamState& v) {
  KeyedEncoder c = e.keyed();
  c.put("allowsControl", v.allowsControl);
  c.put("front", v.front);
  c.put("lenses", v.lenses);
  c.put("lens", v.lens);
  c.put("zoom", v.zoom);
  c.put("zoomTarget", v.zoomTarget);
  c.put("zoomMinimum", v.zoomMinimum);
  c.put("zoomMaximum", v.zoomMaximum);
  c.put("autofocus", v.autofocus);
  c.put("focusLocked", v.focusLocked);
  c.put("focus", v.focus);
  c.put("focusesByHand", v.focusesByHand);
  c.put("exposureManual", v.exposureManual);
  c.put("exposureLocked", v.exposureLocked);
  c.put("compensation", v.compensation);
  c.put("iso", v.iso);
  c.put("shutterSeconds", v.shutterSeconds);
  c.put("isoMinimum", v.isoMinimum);
  c.put("isoMaximum", v.isoMaximum);
  c.put("manualISO", v.manualISO);
  c.put("manualShutter", v.manualShutter);
  c.put("takesManualExposure", v.takesManualExposure);
  c.put("whiteBalanceManual", v.whiteBalanceManual);
  c.put("whiteBalanceLocked", v.whiteBalanceLocked);
  c.put("kelvin", v.kelvin);
  c.put("tint", v.tint);
  c.put("currentKelvin", v.currentKelvin);
  c.put("currentTint", v.currentTint);
  c.put("battery", v.battery);
}

FarWarning Coding<FarWarning>::decode(const Decoder& d) {
  const KeyedDecoder c = d.keyed();
  FarWarning v;
  v.kbps = std::max<std::int64_t>(0, c.require<std::int64_t>("kbps"));
  // An unknown source still leaves the warning.
  v.from = c.lenientOptional<FarWarning::Source>("from");
  return v;
}

void Coding<FarWarning>::encode(Encoder& e, const FarWarning& v) {
  KeyedEncoder c = e.keyed();
  c.put("kbps", v.kbps);
  c.put("from", v.from);
}

namespace CamControlMessage {
namespace {

template <class T>
std::string written(std::string_view key, const T& body) {
  try {
    nlohmann::json value = nlohmann::json::object();
    Encoder top(value);
    top.keyed().put(key, body);
    // Bad UTF-8 in a text is replaced rather than failing the message.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (const std::exception&) {
    return "{}";
  }
}

template <class T>
std::optional<T> readBody(std::string_view text, std::string_view key) {
  try {
    const nlohmann::json value = parseJson(text);
    const Decoder top(value);
    if (!top.isObject()) return std::nullopt;
    const KeyedDecoder envelope = top.keyed();
    if (!envelope.contains(key)) return std::nullopt;
    return envelope.require<T>(key);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::string text(const Control& message) { return written("control", message.control); }
std::string text(const Far& message) { return written("far", message.far); }

std::optional<CamState> state(std::string_view text) { return readBody<CamState>(text, "camera"); }

std::optional<FarWarning> farWarning(std::string_view text) {
  return readBody<FarWarning>(text, "far");
}

}  // namespace CamControlMessage

}  // namespace vorlantic
