#include "model/file/legacy/legacy_show_file.h"

#include <utility>

namespace vorlantic {

Show legacyShowStartingFrom(const Uuid& id, std::string name, VideoSettings video) {
  Show show = Show::new_(id);
  show.name = std::move(name);
  show.video = std::move(video);
  return show;
}

}  // namespace vorlantic
