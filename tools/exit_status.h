#pragma once

namespace vorlantic::tools {

// The exit status of every command given words it does not take (sysexits' EX_USAGE).
inline constexpr int kUsageStatus = 64;

}  // namespace vorlantic::tools
