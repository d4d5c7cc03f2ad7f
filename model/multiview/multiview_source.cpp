#include "model/multiview/multiview_source.h"

namespace vorlantic {

std::optional<Uuid> MultiviewSource::inputID() const {
  if (const auto* input = std::get_if<Input>(&value)) return input->id;
  return std::nullopt;
}

MultiviewSource Coding<MultiviewSource>::decode(const Decoder& d) {
  const auto [index, values] = d.oneOf({"program", "preview", "input"});
  switch (index) {
    case 0:
      return MultiviewSource::program();
    case 1:
      return MultiviewSource::preview();
    default:
      return MultiviewSource::input(values.require<Uuid>("_0"));
  }
}

void Coding<MultiviewSource>::encode(Encoder& e, const MultiviewSource& source) {
  if (std::holds_alternative<MultiviewSource::Program>(source.value))
    e.oneOf("program");
  else if (std::holds_alternative<MultiviewSource::Preview>(source.value))
    e.oneOf("preview");
  else
    e.oneOf("input").put("_0", std::get<MultiviewSource::Input>(source.value).id);
}

}  // namespace vorlantic

std::size_t std::hash<vorlantic::MultiviewSource>::operator()(
    const vorlantic::MultiviewSource& source) const noexcept {
  if (const auto id = source.inputID()) return std::hash<vorlantic::Uuid>{}(*id);
  return source.value.index();
}
