#pragma once

#include <string>

namespace vorlantic::tool_testing {

// What a run of the built program gave: its exit status (-1 when it did not exit) and
// the text of its two output streams.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

}  // namespace vorlantic::tool_testing
