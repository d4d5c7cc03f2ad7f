#pragma once

#include <string>
#include <string_view>

namespace vorlantic {

bool isWellFormedUTF8(std::string_view text);

// A key that is equal for two texts exactly when they are canonically equivalent (a
// precomposed "é" or "e" with a combining accent is one text). Text that is not UTF-8, or
// too long for the normaliser, is its own key; a decomposed key is always well-formed
// UTF-8, so the two kinds of key never meet.
std::string canonicalEquivalenceKey(std::string_view text);

}  // namespace vorlantic
