#include "control/surfaces/control_live_facts.h"

#include <algorithm>
#include <set>
#include <variant>

#include "model/input/show_input.h"

namespace vorlantic {

namespace {

constexpr std::size_t longestText = 200;
constexpr std::size_t mostColumns = 64;

// The first `count` characters of UTF-8 text; a cut never splits a character.
std::string firstCharacters(const std::string& text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t seen = 0; at < text.size() && seen < count; ++seen) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return text.substr(0, at);
}

std::string_view kindName(LocalHTMLOverlayParameterDefinition::Kind kind) {
  using Kind = LocalHTMLOverlayParameterDefinition::Kind;
  switch (kind) {
    case Kind::text:
      return "text";
    case Kind::number:
      return "number";
    case Kind::color:
      return "color";
    case Kind::boolean:
      return "boolean";
    case Kind::image:
      return "image";
    case Kind::imageFolder:
      return "imageFolder";
    case Kind::choice:
      return "choice";
  }
  return "text";
}

std::optional<CompanionState::OverlayField::Value> fieldValue(const OverlayParameterValue& value) {
  using Value = CompanionState::OverlayField::Value;
  return std::visit(
      [](const auto& payload) -> std::optional<Value> {
        using Case = std::decay_t<decltype(payload)>;
        if constexpr (std::is_same_v<Case, OverlayParameterValue::Text>)
          return Value{firstCharacters(payload.value, longestText)};
        else if constexpr (std::is_same_v<Case, OverlayParameterValue::Color>)
          return Value{payload.value};
        else if constexpr (std::is_same_v<Case, OverlayParameterValue::Number>)
          return Value{payload.value};
        else if constexpr (std::is_same_v<Case, OverlayParameterValue::Boolean>)
          return Value{payload.value};
        else
          return std::nullopt;
      },
      value.value);
}

std::string_view statusName(const StreamDestinationState& state) {
  return std::visit(
      [](const auto& payload) -> std::string_view {
        using Case = std::decay_t<decltype(payload)>;
        if constexpr (std::is_same_v<Case, StreamDestinationState::Connecting>)
          return "connecting";
        else if constexpr (std::is_same_v<Case, StreamDestinationState::Publishing>)
          return "publishing";
        else if constexpr (std::is_same_v<Case, StreamDestinationState::Reconnecting>)
          return "reconnecting";
        else
          return "stopped";
      },
      state.value());
}

}  // namespace

CompanionState::StreamHealth ControlLiveFacts::streamHealth(
    const StreamOutputStatistics& statistics, const StreamRuntimeSummary& runtime) {
  CompanionState::StreamHealth health;
  health.elapsedSeconds = static_cast<std::int64_t>(runtime.elapsed);
  health.bitrateKilobits = statistics.videoBitrateKilobits;
  health.targetKilobits = statistics.configuredVideoBitrateKilobits;
  health.measuredKilobits = runtime.measuredKilobitsPerSecond;
  for (const auto& destination : statistics.destinations) {
    CompanionState::StreamHealth::Destination entry;
    entry.id = destination.destinationID;
    entry.name = destination.name;
    entry.status = std::string(statusName(destination.state));
    if (const auto* again =
            std::get_if<StreamDestinationState::Reconnecting>(&destination.state.value())) {
      entry.attempt = again->attempt;
      entry.reason = again->reason;
    }
    health.destinations.push_back(std::move(entry));
  }
  return health;
}

std::optional<std::vector<CompanionState::OverlayField>> ControlLiveFacts::overlayFields(
    const ShowInput& of,
    const std::optional<std::vector<LocalHTMLOverlayParameterDefinition>>& definitions) {
  const auto* overlay = of.source.as<LocalHTMLOverlaySettings>();
  if (!overlay || !definitions) return std::nullopt;
  std::vector<CompanionState::OverlayField> fields;
  for (const auto& definition : *definitions) {
    CompanionState::OverlayField field;
    field.id = definition.id;
    field.label = definition.label;
    field.kind = std::string(kindName(definition.kind));
    const auto stored = overlay->parameterValues.find(definition.id);
    field.value = fieldValue(stored != overlay->parameterValues.end() ? stored->second
                                                                      : definition.defaultValue);
    if (definition.options) {
      field.options.emplace();
      for (const auto& option : *definition.options) field.options->push_back(option.value);
    }
    field.minimum = definition.minimum;
    field.maximum = definition.maximum;
    if (overlay->parameterBindings.contains(definition.id)) field.bound = true;
    fields.push_back(std::move(field));
  }
  return fields;
}

CompanionState::DataSource ControlLiveFacts::dataSource(
    CompanionState::DataSource record, const std::optional<DataSnapshot>& snapshot) {
  if (!snapshot) return record;
  const auto& table = snapshot->table;
  std::vector<std::string> columns(
      table.fields.begin(), table.fields.begin() + static_cast<std::ptrdiff_t>(
                                                       std::min(table.fields.size(), mostColumns)));
  const auto rowCount = static_cast<std::int64_t>(table.rows.size());
  record.rowCount = rowCount;
  const auto index = snapshot->selectedRowIndex;
  if (index >= 0 && index < rowCount) {
    record.currentRow = index + 1;
    std::map<std::string, std::string> values;
    const auto& row = table.rows[static_cast<std::size_t>(index)];
    for (const auto& column : columns) {
      const auto found = row.values.find(column);
      if (found == row.values.end() ||
          std::holds_alternative<DataValue::Absent>(found->second.value))
        continue;
      // A repeated column name keeps its first value.
      values.emplace(column, firstCharacters(found->second.displayText(), longestText));
    }
    record.values = std::move(values);
  }
  record.columns = std::move(columns);
  return record;
}

}  // namespace vorlantic
