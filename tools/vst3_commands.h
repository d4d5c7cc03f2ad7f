#pragma once

#include <string_view>
#include <vector>

namespace vorlantic::tools {

std::string_view vst3CommandsUsage();
int vst3Command(const std::vector<std::string_view>& args);

}  // namespace vorlantic::tools
