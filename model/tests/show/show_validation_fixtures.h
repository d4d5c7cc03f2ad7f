#pragma once

// Small valid parts of a show for the whole-show check's tests: every maker gives a
// value that passes on its own, so a test changes only what it is about.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "model/show/show.h"
#include "model/show/show_validation_error.h"

namespace vorlantic {

inline void PrintTo(const ShowValidationError& error, std::ostream* out) {
  *out << error.description();
}

namespace validation_fixtures {

using E = ShowValidationError;
using K = AutomationActionKind;

// Ids 0 to 255 by their last byte.
inline Uuid id(int n) {
  Uuid::Bytes bytes{};
  bytes[6] = 0x40;
  bytes[8] = 0x80;
  bytes[15] = static_cast<std::uint8_t>(n);
  return Uuid(bytes);
}

// Ids for long lists, apart from every id(n).
inline Uuid bigID(int n) {
  Uuid::Bytes bytes{};
  bytes[6] = 0x40;
  bytes[8] = 0x80;
  bytes[12] = 0x01;
  bytes[13] = static_cast<std::uint8_t>(n >> 16);
  bytes[14] = static_cast<std::uint8_t>(n >> 8);
  bytes[15] = static_cast<std::uint8_t>(n);
  return Uuid(bytes);
}

inline Uuid layerID(int composite, int index) { return id(100 + composite * 4 + index); }
inline Uuid itemID(int input, int index) { return id(180 + input * 4 + index); }

inline Show newShow() { return Show::new_(id(255)); }

// A change a test makes to a maker's settings before the input is made; a plain
// function, so that each case's lambda does not instantiate a std::function.
template <class Settings>
using Change = void (*)(Settings&);

template <class Settings>
Settings changed(Settings settings, Change<Settings> change) {
  if (change) change(settings);
  return settings;
}

inline ShowInput inputOf(int n, InputSourceSettings source, std::string name = "Input") {
  ShowInput input;
  input.id = id(n);
  input.name = std::move(name);
  input.source = std::move(source);
  return input;
}

inline ShowInput camera(int n, Change<UVCInputSettings> change = {}) {
  UVCInputSettings settings{"usb-cam-" + std::to_string(n), std::nullopt, std::nullopt};
  return inputOf(n, changed(settings, change), "Camera");
}
inline ShowInput microphone(int n, Change<AudioDeviceInputSettings> change = {}) {
  return inputOf(n, changed(AudioDeviceInputSettings{"alsa:mic", std::nullopt}, change),
                 "Microphone");
}
inline ShowInput overlay(int n, Change<LocalHTMLOverlaySettings> change = {}) {
  LocalHTMLOverlaySettings settings;
  settings.packageDirectoryPath = "/Shows/Overlays/Lower third";
  return inputOf(n, changed(settings, change), "Lower third");
}
inline ShowInput statistics(int n) {
  return inputOf(n, StatisticsInputSettings::default_(), "Statistics");
}
inline ShowInput web(int n, Change<WebInputSettings> change = {}) {
  WebInputSettings settings;
  settings.urlString = "https://example.com/score";
  return inputOf(n, changed(settings, change), "Score");
}
inline ShowInput windowCapture(int n, Change<WindowCaptureSettings> change = {}) {
  WindowCaptureSettings settings{"org.example.slides", "Slides", "", true, true};
  return inputOf(n, changed(settings, change), "Slides");
}
inline ShowInput blackmagic(int n, Change<BlackmagicInputSettings> change = {}) {
  return inputOf(n, changed(BlackmagicInputSettings{"DL-0001", "SDI 1"}, change), "Capture");
}
inline ShowInput ndi(int n, Change<NDIInputSettings> change = {}) {
  NDIInputSettings settings;
  settings.sourceName = "STUDIO (Camera 1)";
  return inputOf(n, changed(settings, change), "NDI");
}

// Layer i shows input layerInputs[i] and has the id layerID(n, i).
inline ShowInput composite(int n, const std::vector<int>& layerInputs,
                           Change<CompositeInputSettings> change = {}) {
  CompositeInputSettings settings;
  for (std::size_t i = 0; i < layerInputs.size(); ++i) {
    CompositeLayer layer;
    layer.id = layerID(n, static_cast<int>(i));
    layer.inputID = id(layerInputs[i]);
    settings.layers.push_back(layer);
  }
  return inputOf(n, changed(settings, change), "Composite");
}

// Item i has the id itemID(n, i).
inline ShowInput images(int n, const std::vector<std::string>& paths,
                        Change<ImageInputSettings> change = {}) {
  ImageInputSettings settings;
  for (std::size_t i = 0; i < paths.size(); ++i)
    settings.items.push_back({itemID(n, static_cast<int>(i)), paths[i]});
  return inputOf(n, changed(settings, change), "Slides");
}
inline ShowInput media(int n, const std::vector<std::string>& paths,
                       Change<MediaFileInputSettings> change = {}) {
  MediaFileInputSettings settings;
  for (std::size_t i = 0; i < paths.size(); ++i)
    settings.items.push_back({itemID(n, static_cast<int>(i)), paths[i]});
  return inputOf(n, changed(settings, change), "Playlist");
}

inline VST3EffectSlot slot(int n) {
  VST3EffectSlot made;
  made.id = id(n);
  made.plugin.moduleIdentifier = "org.example.reverb";
  made.plugin.classIdentifier = "0123456789ABCDEF0123456789ABCDEF";
  made.plugin.name = "Reverb";
  return made;
}

// An enabled split with the given strip ids.
inline InputAudioSplit split(int strip, int firstStrip, double decibels = 0) {
  InputAudioSplit made;
  made.isEnabled = true;
  made.stripID = id(strip);
  made.firstStripID = id(firstStrip);
  made.gain.decibels = decibels;
  return made;
}

inline VST3EffectChain& chainOf(Show& show, AudioMix mix) {
  for (AudioMixEffectChain& chain : show.audio.mixEffectChains)
    if (chain.mix == mix) return chain.effectChain;
  throw std::logic_error("no chain for the mix");
}

// Too narrow to be placed.
inline InputTransform badTransform() {
  InputTransform placed = InputTransform::default_();
  placed.width = 0;
  return placed;
}

inline InputChromaKey greenKey() {
  InputChromaKey key;
  key.keyColour = {0, 1, 0};
  key.tolerance = 0.3;
  key.softness = 0.1;
  key.spill = 0.5;
  return key;
}

inline InputVideoEffects denoised() {
  InputVideoEffects effects;
  effects.noiseReduction.isOn = true;
  return effects;
}

inline InputOverlayPlacement placement(std::int64_t priority) {
  InputOverlayPlacement made;
  made.priority.value = priority;
  return made;
}

inline AutomationAction action(int n, AutomationActionKind kind) {
  AutomationAction made;
  made.id = id(n);
  made.kind = std::move(kind);
  return made;
}

inline SourceAutomation rule(int n, std::vector<AutomationAction> actions,
                             std::int64_t delayMilliseconds = 0) {
  SourceAutomation made;
  made.id = id(n);
  made.name = "Rule";
  made.delayMilliseconds = delayMilliseconds;
  made.actions = std::move(actions);
  return made;
}

inline ShowDataSource dataSource(int n, DataSourceRefreshPolicy refresh) {
  ShowDataSource made;
  made.id = id(n);
  made.name = "Scores";
  made.origin = DataSourceOrigin::localFile("/Shows/scores.csv");
  made.format = DataSourceFormat{CSVDataFormat{}};
  made.refresh = refresh;
  return made;
}

// One cut step per delay.
inline ShowControlMapping mapping(int n, const std::vector<std::int64_t>& delays) {
  ShowControlMapping made;
  made.id = id(n);
  for (std::size_t i = 0; i < delays.size(); ++i)
    made.steps.push_back({action(200 + static_cast<int>(i), K::Cut{}), delays[i]});
  return made;
}

inline MultiviewWindow window(int n, MultiviewFrame frame,
                              std::optional<MultiviewSource> source = std::nullopt) {
  return {id(n), frame, std::move(source)};
}

// The fault the check reports, or none.
inline std::optional<E> faultOf(const Show& show) {
  try {
    show.validate();
    return std::nullopt;
  } catch (const E& error) {
    return error;
  }
}

// One edit of a passing show and the fault it must give (none: the show still passes).
struct Row {
  const char* what;
  void (*edit)(Show&);
  std::optional<E> fault;
};

inline void expectRows(const std::vector<Row>& rows, const Show& base) {
  ASSERT_EQ(faultOf(base), std::nullopt);
  for (const Row& row : rows) {
    Show show = base;
    row.edit(show);
    EXPECT_EQ(faultOf(show), row.fault) << row.what;
  }
}

// One value that a table's single edit writes into a passing show, and the fault it must
// give: a table of plain values compiles far faster than a lambda per case.
template <class Value>
struct ValueRow {
  const char* what;
  Value value;
  std::optional<E> fault;
};

template <class Value>
void expectValueRows(const std::vector<ValueRow<Value>>& rows, const Show& base,
                     void (*write)(Show&, const Value&)) {
  ASSERT_EQ(faultOf(base), std::nullopt);
  for (const ValueRow<Value>& row : rows) {
    Show show = base;
    write(show, row.value);
    EXPECT_EQ(faultOf(show), row.fault) << row.what;
  }
}

// Each step's fault must win over those of all the later steps.
inline void expectStepsInOrder(const std::vector<Row>& steps, const Show& base) {
  for (std::size_t first = 0; first < steps.size(); ++first) {
    Show show = base;
    for (std::size_t i = first; i < steps.size(); ++i) steps[i].edit(show);
    EXPECT_EQ(faultOf(show), steps[first].fault) << steps[first].what;
  }
}

}  // namespace validation_fixtures
}  // namespace vorlantic
