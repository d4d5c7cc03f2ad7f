#include "model/sources/input_source_settings.h"

#include <array>

namespace vorlantic {

namespace {

// The kind strings of the file, in the order of the cases; used by the coding only.
enum class Kind {
  blackmagic,
  composite,
  audioDevice,  // stored as "coreAudio"
  image,
  media,
  ndi,
  network,
  overlay,
  replay,
  statistics,
  uvc,
  web,
  window
};

}  // namespace

template <>
struct EnumStrings<Kind> {
  static constexpr std::pair<Kind, std::string_view> values[] = {
      {Kind::blackmagic, "blackmagic"},
      {Kind::composite, "composite"},
      {Kind::audioDevice, "coreAudio"},
      {Kind::image, "image"},
      {Kind::media, "media"},
      {Kind::ndi, "ndi"},
      {Kind::network, "network"},
      {Kind::overlay, "overlay"},
      {Kind::replay, "replay"},
      {Kind::statistics, "statistics"},
      {Kind::uvc, "uvc"},
      {Kind::web, "web"},
      {Kind::window, "window"},
  };
};

namespace {

using Value = InputSourceSettings::Value;

static_assert(std::size(EnumStrings<Kind>::values) == std::variant_size_v<Value>);
static_assert(
    std::is_same_v<std::variant_alternative_t<static_cast<std::size_t>(Kind::network), Value>,
                   NetworkInputSettings>);
static_assert(
    std::is_same_v<std::variant_alternative_t<static_cast<std::size_t>(Kind::window), Value>,
                   WindowCaptureSettings>);

constexpr std::array<std::string_view, std::variant_size_v<Value>> labels = {
    "BM",      "COMPOSITE", "AUDIO",      "IMAGE",  "MEDIA", "NDI",    "NETWORK",
    "OVERLAY", "REPLAY",    "STATISTICS", "CAMERA", "WEB",   "WINDOW",
};

template <std::size_t I>
InputSourceSettings decodeCase(const Decoder& settings) {
  return InputSourceSettings(settings.decode<std::variant_alternative_t<I, Value>>());
}

template <std::size_t... I>
constexpr auto caseDecoders(std::index_sequence<I...>) {
  return std::array<InputSourceSettings (*)(const Decoder&), sizeof...(I)>{&decodeCase<I>...};
}

}  // namespace

// The moves are declared noexcept in the header; the variant's own must agree.
static_assert(std::is_nothrow_move_constructible_v<InputSourceSettings::Value> &&
              std::is_nothrow_move_assignable_v<InputSourceSettings::Value>);

InputSourceSettings::InputSourceSettings() = default;
InputSourceSettings::InputSourceSettings(const InputSourceSettings&) = default;
InputSourceSettings::InputSourceSettings(InputSourceSettings&&) noexcept = default;
InputSourceSettings& InputSourceSettings::operator=(const InputSourceSettings&) = default;
InputSourceSettings& InputSourceSettings::operator=(InputSourceSettings&&) noexcept = default;
InputSourceSettings::~InputSourceSettings() = default;
bool InputSourceSettings::operator==(const InputSourceSettings&) const = default;

std::string_view InputSourceSettings::operatorTypeLabel() const { return labels[value_.index()]; }

InputSourceSettings Coding<InputSourceSettings>::decode(const Decoder& d) {
  static constexpr auto decoders =
      caseDecoders(std::make_index_sequence<std::variant_size_v<Value>>{});
  const auto c = d.keyed();
  const Kind kind = c.require<Kind>("kind");
  return decoders[static_cast<std::size_t>(kind)](c.at("settings"));
}

void Coding<InputSourceSettings>::encode(Encoder& e, const InputSourceSettings& source) {
  auto c = e.keyed();
  c.put("kind", EnumStrings<Kind>::values[source.value().index()].first);
  std::visit([&c](const auto& settings) { c.put("settings", settings); }, source.value());
}

}  // namespace vorlantic
