#pragma once

#include <string>

namespace vorlantic {

struct Show;

// The text with every password, stream key, passphrase and secret that the show holds
// replaced by "•••", so that a fault quoting show text cannot reveal one.
std::string scrubbingSecrets(std::string text, const Show& show);

// The show with each of those secrets that is set replaced by "•••", for printing it.
Show maskingSecrets(Show show);

}  // namespace vorlantic
