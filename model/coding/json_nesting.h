#pragma once

// The one bound on how deeply a JSON document may nest, shared by the parser and every
// recursive walk over a parsed value, so that a hostile file cannot exhaust the stack.

#include "model/coding/coding.h"

namespace vorlantic {

// The deepest nesting of arrays and objects that a document may have, counted as the
// containers around a value (the top level is at depth 0).
inline constexpr int maximumJsonNesting = 512;

// The failure of a document nested deeper than maximumJsonNesting: dataCorrupted at the
// top level.
DecodingError jsonNestedTooDeep();

}  // namespace vorlantic
