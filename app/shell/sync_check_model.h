#pragma once

// The sync check tool. Not in this build: it never listens.

namespace vorlantic {

class SyncCheckModel {};

}  // namespace vorlantic
