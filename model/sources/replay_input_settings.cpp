#include "model/sources/replay_input_settings.h"

namespace vorlantic {

ReplayInputSettings Coding<ReplayInputSettings>::decode(const Decoder& d) {
  const auto c = d.keyed();
  return ReplayInputSettings{c.optional<std::string>("folderPath")};
}

void Coding<ReplayInputSettings>::encode(Encoder& e, const ReplayInputSettings& settings) {
  auto c = e.keyed();
  c.put("folderPath", settings.folderPath);
}

}  // namespace vorlantic
