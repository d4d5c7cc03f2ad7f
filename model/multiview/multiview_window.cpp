#include "model/multiview/multiview_window.h"

namespace vorlantic {

MultiviewWindow Coding<MultiviewWindow>::decode(const Decoder& d) {
  const auto c = d.keyed();
  MultiviewWindow window;
  window.id = c.require<Uuid>("id");
  window.frame = c.require<MultiviewFrame>("frame");
  window.source = c.optional<MultiviewSource>("source");
  return window;
}

void Coding<MultiviewWindow>::encode(Encoder& e, const MultiviewWindow& window) {
  auto c = e.keyed();
  c.put("id", window.id);
  c.put("frame", window.frame);
  c.put("source", window.source);
}

}  // namespace vorlantic
