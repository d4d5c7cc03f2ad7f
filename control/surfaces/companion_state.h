#pragma once

// The one snapshot of a running show that every control client sees, built anew on each
// change, spoken per protocol version and encoded as one JSON object. Nothing reads it
// back.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "model/audio/audio_mix.h"
#include "platform/uuid.h"

namespace vorlantic {

struct CompanionState {
  struct OverlayField {
    // Written as a bare JSON value.
    struct Value {
      std::variant<std::string, double, bool> value;
      bool operator==(const Value&) const = default;
    };
    std::string id;
    std::string label;
    std::string kind;
    std::optional<Value> value;
    std::optional<std::vector<std::string>> options;
    std::optional<double> minimum;
    std::optional<double> maximum;
    std::optional<bool> bound;
    bool operator==(const OverlayField&) const = default;
  };
  struct Input {
    Uuid id;
    std::string name;
    std::string kind;
    bool picture = false;
    bool sound = false;
    bool overlay = false;
    bool transport = false;
    bool reload = false;
    std::optional<double> gainDecibels;
    std::optional<std::string> color;
    std::optional<std::string> idleColor;
    std::optional<std::vector<std::string>> videoFX;
    std::optional<std::vector<OverlayField>> overlayFields;
    bool operator==(const Input&) const = default;
  };
  struct Outputs {
    bool streaming = false;
    bool recording = false;
    bool inputRecording = false;
    bool ndi = false;
    bool external = false;
    bool operator==(const Outputs&) const = default;
  };
  struct Hotkey {
    Uuid id;
    std::string name;
    std::optional<bool> isActive;
    std::optional<std::string> color;
    std::optional<std::string> idleColor;
    bool operator==(const Hotkey&) const = default;
  };
  struct ReplayBucket {
    Uuid id;
    std::string name;
    bool operator==(const ReplayBucket&) const = default;
  };
  struct StreamDestination {
    Uuid id;
    std::string name;
    bool isEnabled = false;
    bool operator==(const StreamDestination&) const = default;
  };
  struct DataSource {
    Uuid id;
    std::string name;
    std::optional<std::vector<std::string>> columns;
    std::optional<std::int64_t> rowCount;
    std::optional<std::int64_t> currentRow;
    std::optional<std::map<std::string, std::string>> values;
    bool operator==(const DataSource&) const = default;
  };
  // Written as one key per mix that has a level.
  struct Mixes {
    std::map<AudioMix, double> decibels;
    bool operator==(const Mixes&) const = default;
  };
  struct Bus {
    std::string id;
    std::string letter;
    std::string name;
    std::string color;
    bool operator==(const Bus&) const = default;
  };
  struct StreamHealth {
    struct Destination {
      Uuid id;
      std::string name;
      std::string status;
      std::optional<std::int64_t> attempt;
      std::optional<std::string> reason;
      bool operator==(const Destination&) const = default;
    };
    std::int64_t elapsedSeconds = 0;
    std::int64_t bitrateKilobits = 0;
    std::int64_t targetKilobits = 0;
    std::int64_t measuredKilobits = 0;
    std::vector<Destination> destinations;
    bool operator==(const StreamHealth&) const = default;
  };
  struct Strip {
    Uuid id;
    Uuid input;
    std::string name;
    std::int64_t strip = 1;
    std::optional<double> gainDecibels;
    bool operator==(const Strip&) const = default;
  };
  struct Layer {
    Uuid id;
    Uuid input;
    Uuid member;
    std::string name;
    bool visible = true;
    bool operator==(const Layer&) const = default;
  };
  struct FramingPresetEntry {
    Uuid id;
    std::int64_t number = 0;
    std::string name;
    std::vector<Uuid> framed;
    bool operator==(const FramingPresetEntry&) const = default;
  };
  struct ProgramPicture {
    Uuid id;
    std::vector<std::string> videoFX;
    bool operator==(const ProgramPicture&) const = default;
  };
  struct RecordingHealth {
    std::int64_t elapsedSeconds = 0;
    bool operator==(const RecordingHealth&) const = default;
  };

  std::string type = "companionState";
  std::int64_t protocol = 1;
  std::string show;
  std::vector<Input> inputs;
  std::optional<Uuid> program;
  std::optional<Uuid> preview;
  bool isTransitioning = false;
  std::optional<std::string> transition;
  std::vector<Uuid> overlaysOnAir;
  std::vector<Uuid> muted;
  std::vector<Uuid> followingProgram;
  std::vector<Uuid> soloed;
  std::vector<std::string> mutedMixes;
  std::vector<Bus> buses;
  std::vector<Strip> strips;
  std::vector<Layer> layers;
  std::optional<ProgramPicture> programPicture;
  std::vector<FramingPresetEntry> framingPresets;
  Outputs outputs;
  bool autoDirector = false;
  bool quickOverlay = false;
  std::vector<StreamDestination> streamDestinations;
  std::vector<DataSource> dataSources;
  bool replayPlaying = false;
  std::vector<ReplayBucket> replayBuckets;
  std::optional<Uuid> selectedReplayBucket;
  bool fadedToBlack = false;
  bool transformAnimations = false;
  std::vector<Uuid> animatedInputs;
  std::vector<Hotkey> hotkeys;
  std::optional<Mixes> mixes;
  std::optional<StreamHealth> stream;
  std::optional<RecordingHealth> recording;

  // A copy in the form for a client of that protocol version: "state" for 2 and above,
  // "companionState" without what version 1 does not know otherwise.
  CompanionState spoken(std::int64_t to) const;

  // The JSON text of the record; none when any number in it is not finite, so that no
  // partial object or null member is ever sent.
  std::optional<std::string> encoded() const;

  bool operator==(const CompanionState&) const = default;
};

}  // namespace vorlantic
