#pragma once

// The cloud re-streaming outputs model. Not in this build: no output is ever watched.

namespace vorlantic {

class PlenavoOutputsModel {};

}  // namespace vorlantic
