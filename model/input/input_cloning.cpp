#include "model/input/input_cloning.h"

#include "model/text/unicode_text.h"

#include <fmt/format.h>
#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <variant>

#include "platform/uuid.h"

namespace vorlantic::ShowInputCloner {
namespace {

// The range a network input's port must lie in to be valid.
constexpr std::int64_t kLowestPort = 1024;
constexpr std::int64_t kHighestPort = 65535;

Uuid freshID(const Uuid& other) {
  Uuid id = Uuid::random();
  while (id == other) id = Uuid::random();
  return id;
}

void renewSlotIDs(VST3EffectChain& chain) {
  for (VST3EffectSlot& slot : chain.effects) slot.id = Uuid::random();
}

// The port the clone's RTMP search starts at: the one above the original's. A stored
// port is never range-checked, so the start is held inside the valid port range rather
// than overflowing at the top or starting on a port no input may use.
std::int64_t rtmpSearchStart(const NetworkInputSettings& original) {
  const std::int64_t port = original.port.value_or(defaultPort(NetworkInputTransport::rtmp));
  if (port >= kHighestPort) return kHighestPort;
  return std::max(port + 1, kLowestPort);
}

NetworkInputSettings clonedNetwork(NetworkInputSettings settings,
                                   std::span<const NamedNetworkInput> others) {
  if (settings.direction == NetworkInputDirection::listen) {
    switch (settings.transport) {
      case NetworkInputTransport::srt:
        // SRT listeners share a port and tell callers apart by stream id.
        settings.srtStreamID = NetworkInputSettings::generatedStreamKey();
        break;
      case NetworkInputTransport::rtmp:
        settings.port = nextFreeRTMPPort(rtmpSearchStart(settings), others);
        settings.streamKey = NetworkInputSettings::generatedStreamKey();
        break;
      case NetworkInputTransport::rtsp:
        break;
    }
  }
  // A relay address and a tally key belong to one input; the clone obtains its own.
  if (settings.relay) settings.relay->address = std::nullopt;
  settings.tallyKey = std::nullopt;
  return settings;
}

}  // namespace

std::string uniqueName(std::string_view basedOn, const std::vector<std::string>& existingNames) {
  std::unordered_set<std::string> inUse;
  for (const std::string& name : existingNames) inUse.insert(canonicalEquivalenceKey(name));
  std::string candidate = fmt::format("{} copy", basedOn);
  // At most one more try than there are names, so the loop ends.
  for (std::uint64_t n = 2; inUse.contains(canonicalEquivalenceKey(candidate)); ++n)
    candidate = fmt::format("{} copy {}", basedOn, n);
  return candidate;
}

InputSourceSettings clonedSource(const InputSourceSettings& source,
                                 std::span<const NamedNetworkInput> otherNetworkInputs) {
  return std::visit(
      [&](auto settings) -> InputSourceSettings {
        using Settings = decltype(settings);
        if constexpr (std::is_same_v<Settings, CompositeInputSettings>) {
          // Layer ids name the original's layers; the clone's are its own.
          for (CompositeLayer& layer : settings.layers) layer.id = Uuid::random();
        } else if constexpr (std::is_same_v<Settings, ImageInputSettings>) {
          for (ImageItem& item : settings.items) item.id = Uuid::random();
        } else if constexpr (std::is_same_v<Settings, MediaFileInputSettings>) {
          for (MediaPlaylistItem& item : settings.items) item.id = Uuid::random();
        } else if constexpr (std::is_same_v<Settings, NetworkInputSettings>) {
          return clonedNetwork(std::move(settings), otherNetworkInputs);
        }
        return settings;
      },
      source.value());
}

ShowInput clone(const ShowInput& input, const std::vector<std::string>& existingNames,
                const std::vector<ShowInput>& existingInputs) {
  ShowInput copy = input;
  copy.id = freshID(input.id);
  copy.name = uniqueName(input.name, existingNames);
  copy.source = clonedSource(input.source, NamedNetworkInput::all(existingInputs));

  renewSlotIDs(copy.audio.effectChain);
  if (copy.audio.split) {
    InputAudioSplit& split = *copy.audio.split;
    split.stripID = Uuid::random();
    split.firstStripID = freshID(split.stripID);
    renewSlotIDs(split.effectChain);
  }

  if (copy.overlayPlacement) {
    if (copy.overlayPlacement->isLent == true)
      copy.overlayPlacement = std::nullopt;  // lent to the original, not owned by the clone
    else
      copy.overlayPlacement->isOnAir = false;
  }

  for (SourceAutomation& rule : copy.automations) {
    rule.id = Uuid::random();
    for (AutomationAction& action : rule.actions) {
      action.id = Uuid::random();
      // The original acting on itself becomes the clone acting on itself.
      if (action.targetInputID == input.id) action.targetInputID = copy.id;
    }
  }
  return copy;
}

}  // namespace vorlantic::ShowInputCloner
