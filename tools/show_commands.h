#pragma once

#include <string_view>
#include <vector>

namespace vorlantic::tools {

using Arguments = std::vector<std::string_view>;

// `vorlantic show …`; returns the exit status.
int showCommand(const Arguments& arguments);

}  // namespace vorlantic::tools
