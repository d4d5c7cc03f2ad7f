#pragma once

#include <string_view>
#include <vector>

namespace vorlantic::tools {

std::string_view statisticsCommandsUsage();
int statisticsCommand(const std::vector<std::string_view>& args);

}  // namespace vorlantic::tools
