#include "model/automation/automation_action_kind.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>

namespace vorlantic {

using Kind = AutomationActionKind;

namespace {

// One stored value of a case: its label and where it lives in the case.
template <class Case, class Member>
struct Field {
  std::string_view label;
  Member Case::*member;
};
template <class Case, class Member>
Field(std::string_view, Member Case::*) -> Field<Case, Member>;

// The values of each case in stored order; cases without values have none.
template <class Case>
constexpr auto fieldsOf = std::tuple<>{};

template <>
constexpr auto fieldsOf<Kind::Fade> = std::tuple{Field{"milliseconds", &Kind::Fade::milliseconds}};
template <>
constexpr auto fieldsOf<Kind::FadePreview> =
    std::tuple{Field{"milliseconds", &Kind::FadePreview::milliseconds}};
template <>
constexpr auto fieldsOf<Kind::GoToItem> = std::tuple{Field{"index", &Kind::GoToItem::index}};
template <>
constexpr auto fieldsOf<Kind::PlayReplayBucket> =
    std::tuple{Field{"bucketID", &Kind::PlayReplayBucket::bucketID}};
template <>
constexpr auto fieldsOf<Kind::CaptureReplayClip> =
    std::tuple{Field{"seconds", &Kind::CaptureReplayClip::seconds}};
template <>
constexpr auto fieldsOf<Kind::SelectReplayBucket> =
    std::tuple{Field{"bucketID", &Kind::SelectReplayBucket::bucketID}};
template <>
constexpr auto fieldsOf<Kind::ClearReplayBucket> =
    std::tuple{Field{"bucketID", &Kind::ClearReplayBucket::bucketID}};
template <>
constexpr auto fieldsOf<Kind::ToggleStreamDestination> =
    std::tuple{Field{"destinationID", &Kind::ToggleStreamDestination::destinationID}};
template <>
constexpr auto fieldsOf<Kind::SetGain> = std::tuple{Field{"decibels", &Kind::SetGain::decibels}};
template <>
constexpr auto fieldsOf<Kind::SetMixGain> = std::tuple{
    Field{"mix", &Kind::SetMixGain::mix}, Field{"decibels", &Kind::SetMixGain::decibels}};
template <>
constexpr auto fieldsOf<Kind::MuteMix> = std::tuple{Field{"mix", &Kind::MuteMix::mix}};
template <>
constexpr auto fieldsOf<Kind::UnmuteMix> = std::tuple{Field{"mix", &Kind::UnmuteMix::mix}};
template <>
constexpr auto fieldsOf<Kind::ToggleMixMute> = std::tuple{Field{"mix", &Kind::ToggleMixMute::mix}};
template <>
constexpr auto fieldsOf<Kind::ShowCompositeLayer> =
    std::tuple{Field{"layerID", &Kind::ShowCompositeLayer::layerID}};
template <>
constexpr auto fieldsOf<Kind::HideCompositeLayer> =
    std::tuple{Field{"layerID", &Kind::HideCompositeLayer::layerID}};
template <>
constexpr auto fieldsOf<Kind::ToggleCompositeLayer> =
    std::tuple{Field{"layerID", &Kind::ToggleCompositeLayer::layerID}};
template <>
constexpr auto fieldsOf<Kind::EnableVideoEffect> =
    std::tuple{Field{"effect", &Kind::EnableVideoEffect::effect}};
template <>
constexpr auto fieldsOf<Kind::DisableVideoEffect> =
    std::tuple{Field{"effect", &Kind::DisableVideoEffect::effect}};
template <>
constexpr auto fieldsOf<Kind::ToggleVideoEffect> =
    std::tuple{Field{"effect", &Kind::ToggleVideoEffect::effect}};
template <>
constexpr auto fieldsOf<Kind::SetPhoneZoom> =
    std::tuple{Field{"zoom", &Kind::SetPhoneZoom::zoom},
               Field{"milliseconds", &Kind::SetPhoneZoom::milliseconds}};
template <>
constexpr auto fieldsOf<Kind::StepPhoneZoom> =
    std::tuple{Field{"percent", &Kind::StepPhoneZoom::percent}};
template <>
constexpr auto fieldsOf<Kind::SelectPhoneLens> =
    std::tuple{Field{"zoom", &Kind::SelectPhoneLens::zoom}};
template <>
constexpr auto fieldsOf<Kind::RecallCameraPreset> =
    std::tuple{Field{"preset", &Kind::RecallCameraPreset::preset},
               Field{"speed", &Kind::RecallCameraPreset::speed}};
template <>
constexpr auto fieldsOf<Kind::SetCameraZoom> =
    std::tuple{Field{"position", &Kind::SetCameraZoom::position},
               Field{"milliseconds", &Kind::SetCameraZoom::milliseconds}};
template <>
constexpr auto fieldsOf<Kind::MoveCameraToPosition> =
    std::tuple{Field{"pan", &Kind::MoveCameraToPosition::pan},
               Field{"tilt", &Kind::MoveCameraToPosition::tilt}};
template <>
constexpr auto fieldsOf<Kind::NudgeCamera> = std::tuple{
    Field{"direction", &Kind::NudgeCamera::direction}, Field{"speed", &Kind::NudgeCamera::speed},
    Field{"milliseconds", &Kind::NudgeCamera::milliseconds}};
template <>
constexpr auto fieldsOf<Kind::RecallFramingPreset> =
    std::tuple{Field{"presetID", &Kind::RecallFramingPreset::presetID},
               Field{"layerID", &Kind::RecallFramingPreset::layerID},
               Field{"milliseconds", &Kind::RecallFramingPreset::milliseconds}};
template <>
constexpr auto fieldsOf<Kind::NextDataRow> =
    std::tuple{Field{"dataSourceID", &Kind::NextDataRow::dataSourceID}};
template <>
constexpr auto fieldsOf<Kind::PreviousDataRow> =
    std::tuple{Field{"dataSourceID", &Kind::PreviousDataRow::dataSourceID}};
template <>
constexpr auto fieldsOf<Kind::GoToDataRow> =
    std::tuple{Field{"dataSourceID", &Kind::GoToDataRow::dataSourceID},
               Field{"index", &Kind::GoToDataRow::index}};
template <>
constexpr auto fieldsOf<Kind::SelectDataRow> =
    std::tuple{Field{"dataSourceID", &Kind::SelectDataRow::dataSourceID},
               Field{"key", &Kind::SelectDataRow::key}};
template <>
constexpr auto fieldsOf<Kind::ReadDataSource> =
    std::tuple{Field{"dataSourceID", &Kind::ReadDataSource::dataSourceID}};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// An optional value may be missing or null; every other one is required and never
// filled by a default.
template <class Case>
Case decodeCase(const KeyedDecoder& values) {
  Case result{};
  std::apply(
      [&](const auto&... field) {
        (
            [&] {
              auto& member = result.*(field.member);
              using Member = std::remove_cvref_t<decltype(member)>;
              if constexpr (IsOptional<Member>::value)
                member = values.template optional<typename Member::value_type>(field.label);
              else
                member = values.template require<Member>(field.label);
            }(),
            ...);
      },
      fieldsOf<Case>);
  return result;
}

template <class Case>
void encodeCase(KeyedEncoder& values, const Case& kind) {
  std::apply([&](const auto&... field) { (values.put(field.label, kind.*(field.member)), ...); },
             fieldsOf<Case>);
}

using DecodeCase = Kind::Value (*)(const KeyedDecoder&);

template <std::size_t... I>
constexpr std::array<DecodeCase, sizeof...(I)> caseDecoders(std::index_sequence<I...>) {
  return {[](const KeyedDecoder& values) -> Kind::Value {
    return decodeCase<std::variant_alternative_t<I, Kind::Value>>(values);
  }...};
}

constexpr std::size_t caseCount = std::variant_size_v<Kind::Value>;

template <std::size_t... I>
std::pair<std::size_t, KeyedDecoder> whichCase(const Decoder& d, std::index_sequence<I...>) {
  return d.oneOf({toString(std::variant_alternative_t<I, Kind::Value>::verb)...});
}

double finiteOr(double value, double standIn) { return std::isfinite(value) ? value : standIn; }

}  // namespace

// The moves are declared noexcept in the header; the variant's own must agree.
static_assert(std::is_nothrow_move_constructible_v<AutomationActionKind::Value> &&
              std::is_nothrow_move_assignable_v<AutomationActionKind::Value>);

AutomationActionKind::AutomationActionKind() = default;
AutomationActionKind::AutomationActionKind(Value value) : value_(std::move(value)) {}
AutomationActionKind::AutomationActionKind(const AutomationActionKind&) = default;
AutomationActionKind::AutomationActionKind(AutomationActionKind&&) noexcept = default;
AutomationActionKind& AutomationActionKind::operator=(const AutomationActionKind&) = default;
AutomationActionKind& AutomationActionKind::operator=(AutomationActionKind&&) noexcept = default;
AutomationActionKind::~AutomationActionKind() = default;
bool AutomationActionKind::operator==(const AutomationActionKind&) const = default;

AutomationActionVerb AutomationActionKind::verb() const {
  return std::visit([](const auto& kind) { return std::decay_t<decltype(kind)>::verb; }, value_);
}

namespace {

template <std::size_t... I>
AutomationActionKind::Value startingCase(AutomationActionVerb verb, std::index_sequence<I...>) {
  AutomationActionKind::Value made;
  (void)((std::variant_alternative_t<I, AutomationActionKind::Value>::verb == verb
              ? (made.emplace<I>(), true)
              : false) ||
         ...);
  return made;
}

}  // namespace

AutomationActionKind AutomationActionKind::starting(AutomationActionVerb from,
                                                    std::int64_t replayCaptureSeconds,
                                                    const std::optional<Uuid>& dataSourceID) {
  auto made = startingCase(from, std::make_index_sequence<std::variant_size_v<Value>>{});
  std::visit(
      [&](auto& kind) {
        using Case = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Case, CaptureReplayClip>)
          kind.seconds = replayCaptureSeconds;
        else if constexpr (requires { kind.dataSourceID; })
          kind.dataSourceID = dataSourceID;
      },
      made);
  return AutomationActionKind(std::move(made));
}

AutomationActionKind AutomationActionKind::settingCompositeLayerID(
    const std::optional<Uuid>& layerID) const {
  AutomationActionKind result = *this;
  std::visit(
      [&](auto& kind) {
        using Case = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Case, ShowCompositeLayer> ||
                      std::is_same_v<Case, HideCompositeLayer> ||
                      std::is_same_v<Case, ToggleCompositeLayer>)
          kind.layerID = layerID;
      },
      result.value_);
  return result;
}

AutomationActionKind AutomationActionKind::withCameraSettingsInRange() const {
  AutomationActionKind result = *this;
  if (auto* zoom = std::get_if<SetPhoneZoom>(&result.value_)) {
    zoom->zoom = std::clamp(finiteOr(zoom->zoom, 1.0), 0.5, 100.0);
    if (zoom->milliseconds)
      zoom->milliseconds = std::clamp<std::int64_t>(*zoom->milliseconds, 0, 60000);
  } else if (auto* step = std::get_if<StepPhoneZoom>(&result.value_)) {
    step->percent = std::clamp<std::int64_t>(step->percent, -100, 100);
    if (step->percent == 0) step->percent = 1;
  } else if (auto* lens = std::get_if<SelectPhoneLens>(&result.value_)) {
    lens->zoom = std::clamp(finiteOr(lens->zoom, 1.0), 0.5, 100.0);
  } else if (auto* preset = std::get_if<RecallCameraPreset>(&result.value_)) {
    preset->preset = std::clamp<std::int64_t>(preset->preset, 1, 9);
    if (preset->speed) preset->speed = std::clamp(finiteOr(*preset->speed, 1.0), 0.1, 1.0);
  } else if (auto* cameraZoom = std::get_if<SetCameraZoom>(&result.value_)) {
    cameraZoom->position = std::clamp(finiteOr(cameraZoom->position, 0.0), 0.0, 1.0);
    cameraZoom->milliseconds = std::clamp<std::int64_t>(cameraZoom->milliseconds, 0, 60000);
  } else if (auto* move = std::get_if<MoveCameraToPosition>(&result.value_)) {
    move->pan = std::clamp(finiteOr(move->pan, 0.0), -1.0, 1.0);
    move->tilt = std::clamp(finiteOr(move->tilt, 0.0), -1.0, 1.0);
  } else if (auto* nudge = std::get_if<NudgeCamera>(&result.value_)) {
    nudge->speed = std::clamp(finiteOr(nudge->speed, 0.5), 0.1, 1.0);
    nudge->milliseconds = std::clamp<std::int64_t>(nudge->milliseconds, 50, 10000);
  }
  return result;
}

AutomationActionKind Coding<AutomationActionKind>::decode(const Decoder& d) {
  static constexpr auto decoders = caseDecoders(std::make_index_sequence<caseCount>{});
  const auto [index, values] = whichCase(d, std::make_index_sequence<caseCount>{});
  return AutomationActionKind(decoders[index](values));
}

void Coding<AutomationActionKind>::encode(Encoder& e, const AutomationActionKind& kind) {
  std::visit(
      [&e](const auto& value) {
        KeyedEncoder values = e.oneOf(toString(std::decay_t<decltype(value)>::verb));
        encodeCase(values, value);
      },
      kind.value());
}

}  // namespace vorlantic
