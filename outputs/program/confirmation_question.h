#pragma once

// The question asked before an output is stopped, a stream destination switched off, a
// replay clip deleted or a replay bucket emptied, and the keys of the stop questions on screen now.

#include <cstdint>
#include <set>
#include <string>

#include "model/coding/coding.h"
#include "sources/replay/replay_bucket_clearing.h"

namespace vorlantic {

struct ConfirmationQuestion {
  std::string message;
  std::string detail;
  std::string confirmTitle;
  std::string cancelTitle;

  static ConfirmationQuestion stopStreamDestination(const std::string& named, bool isTheLast);
  static ConfirmationQuestion clearReplayBucket(const ReplayBucketClearing& bucket);
  // Deleting the show's newest clip (isTheLast) or the selected one.
  static ConfirmationQuestion deleteReplayClip(const std::string& named, bool isTheLast);

  bool operator==(const ConfirmationQuestion&) const = default;
};

// All four texts, always written; reading needs all four as strings.
VORLANTIC_CODABLE(ConfirmationQuestion);

namespace OutputStopConfirmation {

// Shared by every open show, main thread only. A key is the show's id, a blank and what
// the question stops, so one thing is never asked about twice at once.
std::set<std::string>& questionsUp();

// The detail of the NDI stop question.
std::string ndiStopWarning(std::int64_t connectionCount);

}  // namespace OutputStopConfirmation
}  // namespace vorlantic
