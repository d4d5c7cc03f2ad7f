#include "control/surfaces/companion_state.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace vorlantic {

namespace {

using StateJson = nlohmann::ordered_json;

// nlohmann writes null for a number that is not finite: every number passes here, and one
// bad number fails the whole encoding.
struct Writer {
  bool failed = false;

  StateJson number(double value) {
    if (!std::isfinite(value)) failed = true;
    return value;
  }

  static StateJson ids(const std::vector<Uuid>& values) {
    StateJson list = StateJson::array();
    for (const auto& id : values) list.push_back(id.string());
    return list;
  }

  static StateJson texts(const std::vector<std::string>& values) {
    StateJson list = StateJson::array();
    for (const auto& text : values) list.push_back(text);
    return list;
  }

  template <class T, class F>
  static StateJson list(const std::vector<T>& values, F&& each) {
    StateJson made = StateJson::array();
    for (const auto& value : values) made.push_back(each(value));
    return made;
  }

  template <class T, class F>
  static void put(StateJson& object, const char* key, const std::optional<T>& value, F&& make) {
    if (value) object[key] = make(*value);
  }

  StateJson field(const CompanionState::OverlayField& field) {
    StateJson object = StateJson::object();
    object["id"] = field.id;
    object["label"] = field.label;
    object["kind"] = field.kind;
    put(object, "value", field.value, [&](const auto& value) {
      return std::visit(
          [&](const auto& payload) -> StateJson {
            if constexpr (std::is_same_v<std::decay_t<decltype(payload)>, double>)
              return number(payload);
            else
              return payload;
          },
          value.value);
    });
    put(object, "options", field.options, texts);
    put(object, "minimum", field.minimum, [&](double value) { return number(value); });
    put(object, "maximum", field.maximum, [&](double value) { return number(value); });
    put(object, "bound", field.bound, [](bool value) { return StateJson(value); });
    return object;
  }

  StateJson input(const CompanionState::Input& input) {
    StateJson object = StateJson::object();
    object["id"] = input.id.string();
    object["name"] = input.name;
    object["kind"] = input.kind;
    object["picture"] = input.picture;
    object["sound"] = input.sound;
    object["overlay"] = input.overlay;
    object["transport"] = input.transport;
    object["reload"] = input.reload;
    put(object, "gainDecibels", input.gainDecibels, [&](double value) { return number(value); });
    put(object, "color", input.color, [](const std::string& value) { return StateJson(value); });
    put(object, "idleColor", input.idleColor,
        [](const std::string& value) { return StateJson(value); });
    put(object, "videoFX", input.videoFX, texts);
    put(object, "overlayFields", input.overlayFields, [&](const auto& fields) {
      return list(fields, [&](const auto& each) { return field(each); });
    });
    return object;
  }

  StateJson state(const CompanionState& s) {
    StateJson o = StateJson::object();
    o["type"] = s.type;
    o["protocol"] = s.protocol;
    o["show"] = s.show;
    o["inputs"] = list(s.inputs, [&](const auto& each) { return input(each); });
    put(o, "program", s.program, [](const Uuid& id) { return StateJson(id.string()); });
    put(o, "preview", s.preview, [](const Uuid& id) { return StateJson(id.string()); });
    o["isTransitioning"] = s.isTransitioning;
    put(o, "transition", s.transition, [](const std::string& value) { return StateJson(value); });
    o["overlaysOnAir"] = ids(s.overlaysOnAir);
    o["muted"] = ids(s.muted);
    o["followingProgram"] = ids(s.followingProgram);
    o["soloed"] = ids(s.soloed);
    o["mutedMixes"] = texts(s.mutedMixes);
    o["buses"] = list(s.buses, [](const auto& bus) {
      return StateJson{
          {"id", bus.id}, {"letter", bus.letter}, {"name", bus.name}, {"color", bus.color}};
    });
    o["strips"] = list(s.strips, [&](const auto& strip) {
      StateJson object{{"id", strip.id.string()},
                       {"input", strip.input.string()},
                       {"name", strip.name},
                       {"strip", strip.strip}};
      put(object, "gainDecibels", strip.gainDecibels, [&](double value) { return number(value); });
      return object;
    });
    o["layers"] = list(s.layers, [](const auto& layer) {
      return StateJson{{"id", layer.id.string()},
                       {"input", layer.input.string()},
                       {"member", layer.member.string()},
                       {"name", layer.name},
                       {"visible", layer.visible}};
    });
    put(o, "programPicture", s.programPicture, [](const auto& picture) {
      return StateJson{{"id", picture.id.string()}, {"videoFX", texts(picture.videoFX)}};
    });
    o["framingPresets"] = list(s.framingPresets, [](const auto& preset) {
      return StateJson{{"id", preset.id.string()},
                       {"number", preset.number},
                       {"name", preset.name},
                       {"framed", ids(preset.framed)}};
    });
    o["outputs"] = StateJson{{"streaming", s.outputs.streaming},
                             {"recording", s.outputs.recording},
                             {"inputRecording", s.outputs.inputRecording},
                             {"ndi", s.outputs.ndi},
                             {"external", s.outputs.external}};
    o["autoDirector"] = s.autoDirector;
    o["quickOverlay"] = s.quickOverlay;
    o["streamDestinations"] = list(s.streamDestinations, [](const auto& destination) {
      return StateJson{{"id", destination.id.string()},
                       {"name", destination.name},
                       {"isEnabled", destination.isEnabled}};
    });
    o["dataSources"] = list(s.dataSources, [](const auto& source) {
      StateJson object{{"id", source.id.string()}, {"name", source.name}};
      put(object, "columns", source.columns, texts);
      put(object, "rowCount", source.rowCount, [](std::int64_t value) { return StateJson(value); });
      put(object, "currentRow", source.currentRow,
          [](std::int64_t value) { return StateJson(value); });
      put(object, "values", source.values, [](const auto& values) {
        StateJson map = StateJson::object();
        for (const auto& [key, value] : values) map[key] = value;
        return map;
      });
      return object;
    });
    o["replayPlaying"] = s.replayPlaying;
    o["replayBuckets"] = list(s.replayBuckets, [](const auto& bucket) {
      return StateJson{{"id", bucket.id.string()}, {"name", bucket.name}};
    });
    put(o, "selectedReplayBucket", s.selectedReplayBucket,
        [](const Uuid& id) { return StateJson(id.string()); });
    o["fadedToBlack"] = s.fadedToBlack;
    o["transformAnimations"] = s.transformAnimations;
    o["animatedInputs"] = ids(s.animatedInputs);
    o["hotkeys"] = list(s.hotkeys, [](const auto& hotkey) {
      StateJson object{{"id", hotkey.id.string()}, {"name", hotkey.name}};
      put(object, "isActive", hotkey.isActive, [](bool value) { return StateJson(value); });
      put(object, "color", hotkey.color, [](const std::string& value) { return StateJson(value); });
      put(object, "idleColor", hotkey.idleColor,
          [](const std::string& value) { return StateJson(value); });
      return object;
    });
    put(o, "mixes", s.mixes, [&](const auto& mixes) {
      StateJson object = StateJson::object();
      for (const auto mix : allAudioMixes)
        if (const auto found = mixes.decibels.find(mix); found != mixes.decibels.end())
          object[std::string(toString(mix))] = number(found->second);
      return object;
    });
    put(o, "stream", s.stream, [](const auto& health) {
      return StateJson{{"elapsedSeconds", health.elapsedSeconds},
                       {"bitrateKilobits", health.bitrateKilobits},
                       {"targetKilobits", health.targetKilobits},
                       {"measuredKilobits", health.measuredKilobits},
                       {"destinations", list(health.destinations, [](const auto& destination) {
                          StateJson object{{"id", destination.id.string()},
                                           {"name", destination.name},
                                           {"status", destination.status}};
                          put(object, "attempt", destination.attempt,
                              [](std::int64_t value) { return StateJson(value); });
                          put(object, "reason", destination.reason,
                              [](const std::string& value) { return StateJson(value); });
                          return object;
                        })}};
    });
    put(o, "recording", s.recording, [](const auto& health) {
      return StateJson{{"elapsedSeconds", health.elapsedSeconds}};
    });
    return o;
  }
};

}  // namespace

CompanionState CompanionState::spoken(std::int64_t to) const {
  CompanionState copy = *this;
  copy.protocol = to;
  if (to > 1) {
    copy.type = "state";
    return copy;
  }
  copy.type = "companionState";
  copy.transition.reset();
  copy.mixes.reset();
  copy.stream.reset();
  copy.recording.reset();
  for (auto& input : copy.inputs) {
    input.gainDecibels.reset();
    input.overlayFields.reset();
  }
  for (auto& strip : copy.strips) strip.gainDecibels.reset();
  for (auto& source : copy.dataSources) {
    source.columns.reset();
    source.rowCount.reset();
    source.currentRow.reset();
    source.values.reset();
  }
  return copy;
}

std::optional<std::string> CompanionState::encoded() const {
  Writer writer;
  const auto json = writer.state(*this);
  if (writer.failed) return std::nullopt;
  // Texts arriving from overlay files or data sources may hold bytes that are not UTF-8;
  // they are replaced rather than failing the whole state.
  return json.dump(-1, ' ', false, StateJson::error_handler_t::replace);
}

}  // namespace vorlantic
