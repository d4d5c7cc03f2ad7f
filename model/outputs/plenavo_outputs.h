#pragma once

// What a session's Plenavo server reports about its six outputs, and why a request to
// it did not succeed.

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "model/outputs/plenavo_output_settings.h"
#include "model/outputs/plenavo_output_slot.h"

namespace vorlantic {

struct PlenavoOutput {
  struct State {
    struct Off {
      bool operator==(const Off&) const = default;
    };
    struct Connecting {
      bool operator==(const Connecting&) const = default;
    };
    struct Live {
      bool operator==(const Live&) const = default;
    };
    // A word the server used that names none of the others, kept unchanged.
    struct Other {
      std::string word;
      bool operator==(const Other&) const = default;
    };

    std::variant<Off, Connecting, Live, Other> value;

    // The server's state word, compared exactly.
    static State fromServerWord(std::string_view word);

    bool operator==(const State&) const = default;
  };

  PlenavoOutputSlot slot = PlenavoOutputSlot::out1;
  PlenavoOutputSettings::Platform platform;
  State state;

  // The address of the output's transport is set.
  bool isSet() const;

  // The host of an address for texts: after the last "://", up to the first "/", "?"
  // or "#" with empty pieces skipped; a port stays. Empty when nothing is left.
  static std::string host(std::string_view address);

  bool operator==(const PlenavoOutput&) const = default;
};

// One complete read of a server's outputs: six, one per slot, in slot order.
struct PlenavoOutputs {
  bool isReceiving = false;
  std::vector<PlenavoOutput> outputs;
  PlenavoPortraitLayout portraitLayout = PlenavoPortraitLayout::rotate;
  bool supportsSRT = false;

  // The first output of the slot.
  std::optional<PlenavoOutput> output(PlenavoOutputSlot slot) const;

  bool operator==(const PlenavoOutputs&) const = default;
};

// Keys and passphrases appear only as set or empty.
std::ostream& operator<<(std::ostream& out, const PlenavoOutput& output);
std::ostream& operator<<(std::ostream& out, const PlenavoOutputs& outputs);

// Why a request to the Plenavo server did not succeed, with the sentence the outputs
// panel shows.
struct PlenavoOutputRefusal {
  struct Unauthorised {
    bool operator==(const Unauthorised&) const = default;
  };
  struct NeedsUpdate {
    bool operator==(const NeedsUpdate&) const = default;
  };
  struct BadValue {
    bool operator==(const BadValue&) const = default;
  };
  struct NoAddress {
    bool operator==(const NoAddress&) const = default;
  };
  struct Unreachable {
    bool operator==(const Unreachable&) const = default;
  };
  struct Unexpected {
    std::int64_t code = 0;
    bool operator==(const Unexpected&) const = default;
  };

  std::variant<Unauthorised, NeedsUpdate, BadValue, NoAddress, Unreachable, Unexpected> value;

  std::string operatorText() const;

  bool operator==(const PlenavoOutputRefusal&) const = default;
};

}  // namespace vorlantic
