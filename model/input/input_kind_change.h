#pragma once

// Changing an existing input's kind ("Change Source Type…"). The input keeps its id,
// name and place, so every reference to it stays valid; it keeps what the new kind can
// carry and loses the rest, and the operator is told what goes before confirming.

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "model/input/show_input.h"
#include "model/sources/input_source_settings.h"
#include "platform/uuid.h"

namespace vorlantic {

struct Show;

namespace ShowInputTypeChange {

// One thing the input loses, in this declaration order.
struct Dropped {
  struct PairedSound {
    std::string from;  // the paired input's name
    bool operator==(const PairedSound&) const = default;
  };
  struct Framing {
    bool operator==(const Framing&) const = default;
  };
  struct Animation {
    bool operator==(const Animation&) const = default;
  };
  struct Colour {
    bool operator==(const Colour&) const = default;
  };
  struct ChromaKey {
    bool operator==(const ChromaKey&) const = default;
  };
  struct VideoEffects {
    bool operator==(const VideoEffects&) const = default;
  };
  struct OverlayPlacement {
    bool operator==(const OverlayPlacement&) const = default;
  };
  struct InputRecording {
    bool operator==(const InputRecording&) const = default;
  };
  struct LeavesPreview {
    bool operator==(const LeavesPreview&) const = default;
  };
  struct LeavesProgram {
    bool operator==(const LeavesProgram&) const = default;
  };
  using Case = std::variant<PairedSound, Framing, Animation, Colour, ChromaKey, VideoEffects,
                            OverlayPlacement, InputRecording, LeavesPreview, LeavesProgram>;

  Case value;

  bool operator==(const Dropped&) const = default;
};

// Why a kind change is not offered.
struct Refusal {
  struct TypeNotChangeable {
    std::string label;  // of the kind that cannot take part
    bool operator==(const TypeNotChangeable&) const = default;
  };
  struct OverlayInComposite {
    std::string compositeName;
    bool operator==(const OverlayInComposite&) const = default;
  };
  struct UnknownInput {
    bool operator==(const UnknownInput&) const = default;
  };
  struct SameType {
    bool operator==(const SameType&) const = default;
  };
  using Case = std::variant<TypeNotChangeable, OverlayInComposite, UnknownInput, SameType>;

  Case value;

  std::string operatorText() const;

  bool operator==(const Refusal&) const = default;
};

// A change ready to be confirmed: the input as it will be, and what it loses.
struct Plan {
  ShowInput input;
  std::vector<Dropped> dropped;

  // "It loses … . It leaves Program." — empty when nothing is lost.
  std::string confirmationText() const;

  bool operator==(const Plan&) const = default;
};

using PlanResult = std::variant<Plan, Refusal>;

// The change of the input `inputID` of `in` to the source `to`, or why it is refused.
// The show is not changed.
PlanResult plan(const Uuid& inputID, const InputSourceSettings& to, const Show& in);

// A name for an input id; absent when no input has it.
using InputNameLookup = std::function<std::optional<std::string>(const Uuid&)>;

// What `to` no longer has of `from`: settings present before and absent after, the
// input-recording arm, and sounds no longer paired. Changed values are not listed.
std::vector<Dropped> droppedSettings(const ShowInput& from, const ShowInput& to,
                                     const InputNameLookup& name);

}  // namespace ShowInputTypeChange

}  // namespace vorlantic
