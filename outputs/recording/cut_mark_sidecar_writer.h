#pragma once

// Writes the cut marks of a program recording into the JSON file beside the movie.

namespace vorlantic {

class CutMarkSidecarWriter {};

}  // namespace vorlantic
