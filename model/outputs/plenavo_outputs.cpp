#include "model/outputs/plenavo_outputs.h"

#include <charconv>
#include <ostream>
#include <type_traits>

namespace vorlantic {

using State = PlenavoOutput::State;

State State::fromServerWord(std::string_view word) {
  if (word == "inactive" || word == "failed" || word == "unknown" || word == "deactivating")
    return {Off{}};
  if (word == "connecting" || word == "activating") return {Connecting{}};
  if (word == "active" || word == "active_ok") return {Live{}};
  return {Other{std::string(word)}};
}

bool PlenavoOutput::isSet() const {
  return platform.transport == StreamDestinationProtocol::srt ? !platform.srtURL.empty()
                                                              : !platform.url.empty();
}

std::string PlenavoOutput::host(std::string_view address) {
  if (const std::size_t separator = address.rfind("://"); separator != std::string_view::npos)
    address = address.substr(separator + 3);
  while (!address.empty()) {
    const std::size_t end = address.find_first_of("/?#");
    if (end != 0) return std::string(address.substr(0, end));
    address = address.substr(1);
  }
  return {};
}

std::optional<PlenavoOutput> PlenavoOutputs::output(PlenavoOutputSlot slot) const {
  for (const PlenavoOutput& candidate : outputs)
    if (candidate.slot == slot) return candidate;
  return std::nullopt;
}

std::ostream& operator<<(std::ostream& out, const PlenavoOutput& output) {
  out << "{" << toString(output.slot) << ", " << output.platform << ", ";
  std::visit(
      [&out](const auto& state) {
        using S = std::decay_t<decltype(state)>;
        if constexpr (std::is_same_v<S, State::Off>)
          out << "off";
        else if constexpr (std::is_same_v<S, State::Connecting>)
          out << "connecting";
        else if constexpr (std::is_same_v<S, State::Live>)
          out << "live";
        else
          out << "other \"" << state.word << "\"";
      },
      output.state.value);
  return out << "}";
}

std::ostream& operator<<(std::ostream& out, const PlenavoOutputs& outputs) {
  out << "{isReceiving " << outputs.isReceiving << ", outputs [";
  bool first = true;
  for (const PlenavoOutput& output : outputs.outputs) {
    out << (first ? "" : ", ") << output;
    first = false;
  }
  return out << "], portraitLayout " << toString(outputs.portraitLayout) << ", supportsSRT "
             << outputs.supportsSRT << "}";
}

std::string PlenavoOutputRefusal::operatorText() const {
  struct Text {
    std::string operator()(const Unauthorised&) const {
      return "Plenavo did not accept this computer just now. Try again in a moment.";
    }
    std::string operator()(const NeedsUpdate&) const {
      return "This Plenavo is too old to be set from Vorlantic. Use its page.";
    }
    std::string operator()(const BadValue&) const {
      return "Plenavo refused that setting: an RTMP address starts rtmp:// or rtmps:// and its "
             "key has no spaces; an SRT server is srt://host:port, and its passphrase 10 to 79 "
             "characters or none.";
    }
    std::string operator()(const NoAddress&) const { return "Give the output an address first."; }
    std::string operator()(const Unreachable&) const {
      return "This computer could not reach Plenavo. Check the network.";
    }
    std::string operator()(const Unexpected& unexpected) const {
      char digits[24];
      const auto end = std::to_chars(digits, digits + sizeof digits, unexpected.code).ptr;
      return "Plenavo answered unexpectedly (" + std::string(digits, end) + ").";
    }
  };
  return std::visit(Text{}, value);
}

}  // namespace vorlantic
