#pragma once

#include <cstddef>
#include <unordered_set>
#include <variant>
#include <vector>

#include "model/switcher/show_auto_director_settings.h"
#include "platform/uuid.h"

namespace vorlantic {

// Which steps of the rotation the director passes over and which it takes next, given
// the inputs that have a picture now. A start outside the list starts at step 0.
struct AutoDirectorSchedule {
  struct Decision {
    // Take this step; the rotation goes on at nextIndex.
    struct Take {
      ShowAutoDirectorStep step;
      std::size_t nextIndex = 0;
      bool operator==(const Take&) const = default;
    };
    // Nothing can be taken now.
    struct Hold {
      bool operator==(const Hold&) const = default;
    };
    using Value = std::variant<Take, Hold>;

    Value value = Hold{};

    const Take* take() const { return std::get_if<Take>(&value); }
    bool operator==(const Decision&) const = default;
  };

  std::vector<ShowAutoDirectorStep> steps;

  // The steps walked, from the start and wrapping around, before the first whose input
  // has a picture; all of them when none has.
  std::vector<ShowAutoDirectorStep> skipped(
      std::ptrdiff_t startingAt, const std::unordered_set<Uuid>& sourcesWithPicture) const;
  Decision decision(std::ptrdiff_t startingAt,
                    const std::unordered_set<Uuid>& sourcesWithPicture) const;

  bool operator==(const AutoDirectorSchedule&) const = default;
};

}  // namespace vorlantic
