#pragma once

#include <string>

namespace vorlantic {

struct Show;

// The text with every password, stream key, passphrase and secret that the show holds
// replaced by "•••" wherever it stands as itself (not inside a longer word), so that a
// fault quoting show text cannot reveal one and a short secret leaves other words whole.
std::string scrubbingSecrets(std::string text, const Show& show);

// The show with each of those secrets that is set replaced by "•••", for printing it.
Show maskingSecrets(Show show);

}  // namespace vorlantic
