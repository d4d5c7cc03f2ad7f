#pragma once

// The cloud switcher model. Not in this build: no session is ever watched.

namespace vorlantic {

class TessarineModel {};

}  // namespace vorlantic
