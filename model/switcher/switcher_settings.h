#pragma once

#include <cstdint>
#include <optional>

#include "model/coding/coding.h"
#include "platform/uuid.h"

namespace vorlantic {

// A transition length in whole milliseconds. Any count is kept as read; the show's
// check and the switcher refuse the ones that are not valid.
struct SwitcherFadeDuration {
  std::int64_t milliseconds = 0;

  // The largest count whose nanoseconds still fit a signed 64-bit integer.
  static constexpr std::int64_t maximumMilliseconds = 9'223'372'036'854;

  constexpr bool isValid() const {
    return milliseconds >= 1 && milliseconds <= maximumMilliseconds;
  }

  bool operator==(const SwitcherFadeDuration&) const = default;
};

// What a show keeps of its switcher: the stored Preview and Program and the Fade 1,
// Fade 2 and Dip lengths.
struct SwitcherSettings {
  std::optional<Uuid> previewInputID;
  std::optional<Uuid> programInputID;
  SwitcherFadeDuration defaultFadeDuration{500};
  SwitcherFadeDuration secondaryFadeDuration{1500};
  SwitcherFadeDuration dipDuration{1000};

  static const SwitcherSettings& default_();

  bool operator==(const SwitcherSettings&) const = default;
};

VORLANTIC_CODABLE(SwitcherFadeDuration);
VORLANTIC_CODABLE(SwitcherSettings);

}  // namespace vorlantic
