#pragma once

#include <string_view>
#include <vector>

namespace vorlantic::tools {

std::string_view relayCommandsUsage();
int relayCommand(const std::vector<std::string_view>& args);

}  // namespace vorlantic::tools
