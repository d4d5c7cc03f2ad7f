#pragma once

// What a question about clearing a replay bucket is about.

#include <cstdint>
#include <string>

namespace vorlantic {

struct ReplayBucketClearing {
  std::string name;
  std::int64_t clipCount = 0;  // at least 1
  bool operator==(const ReplayBucketClearing&) const = default;
};

}  // namespace vorlantic
