#pragma once

// Limits how often the stream and recording health sent to control clients change: a
// sample less than a second old is kept while the same outputs run, so elapsed times and
// rates move at most once a second while a start or stop shows at once.

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

#include "control/surfaces/control_live_facts.h"
#include "model/coding/coding.h"

namespace vorlantic {

class ControlHealthSampler {
 public:
  struct Pair {
    std::optional<CompanionState::StreamHealth> stream;
    std::optional<CompanionState::RecordingHealth> recording;
    bool operator==(const Pair&) const = default;
  };
  struct Sample {
    Date at;
    Pair pair;
  };

  Pair sample(Date now, const std::function<Pair()>& make) {
    Pair fresh = make();
    if (last_ && now >= last_->at && now - last_->at < std::chrono::seconds(1) &&
        last_->pair.stream.has_value() == fresh.stream.has_value() &&
        last_->pair.recording.has_value() == fresh.recording.has_value())
      return last_->pair;
    last_ = Sample{now, fresh};
    return fresh;
  }
  const std::optional<Sample>& last() const { return last_; }

 private:
  std::optional<Sample> last_;
};

}  // namespace vorlantic
