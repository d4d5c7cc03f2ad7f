#include "sources/data/json_data_parser.h"

#include <nlohmann/json.hpp>

#include <set>

#include "model/data/data_field_path.h"
#include "platform/cancellation.h"
#include "sources/data/data_text_decoding.h"

namespace vorlantic {

using ParseError = JSONDataParser::ParseError;

JSONDataParser::ParseError::ParseError(Kind kind, std::string description, std::string path,
                                       std::int64_t limit)
    : Error(std::move(description)), kind_(kind), path_(std::move(path)), limit_(limit) {}

ParseError ParseError::rowsPathNotFound(std::string path) {
  std::string description = "Nothing was found at " + path + ".";
  return ParseError(Kind::rowsPathNotFound, std::move(description), std::move(path), 0);
}

ParseError ParseError::rowsPathIsNotAnArray(std::string path) {
  std::string description =
      path.empty() ? "The document is not a list of rows. Set a rows path to the list inside it."
                   : path + " is not a list of rows.";
  return ParseError(Kind::rowsPathIsNotAnArray, std::move(description), std::move(path), 0);
}

ParseError ParseError::nestedTooDeeply(std::int64_t limit) {
  return ParseError(Kind::nestedTooDeeply,
                    "The document nests more than " + std::to_string(limit) +
                        " levels deep, so it was not loaded.",
                    {}, limit);
}

ParseError ParseError::notJSON() {
  return ParseError(Kind::notJSON, "The response is not valid JSON.", {}, 0);
}

namespace {

using Json = nlohmann::json;

struct Flattening {
  std::int64_t remainingCells = DataSourceBudgetError::maximumCells;
  std::int64_t remainingNodes = DataSourceBudgetError::maximumStructure;
};

DataValue leaf(const Json& node) {
  if (node.is_string()) return DataValue::text(node.get<std::string>());
  if (node.is_boolean()) return DataValue::boolean(node.get<bool>());
  if (node.is_number()) return DataValue::number(node.get<double>());
  return DataValue::absent();
}

// `prefix` is the text form of the node's path below the row element, kept as one string
// that grows and shrinks as the walk goes down and up.
void flatten(const Json& node, std::string& prefix, DataRow& row, std::int64_t level,
             Flattening& budget) {
  if (budget.remainingNodes == 0) throw DataSourceBudgetError::tooMuchStructure();
  --budget.remainingNodes;
  if (level > JSONDataParser::maximumLevels) throw ParseError::nestedTooDeeply();
  const std::size_t size = prefix.size();
  if (node.is_object()) {
    for (const auto& [key, member] : node.items()) {
      if (!prefix.empty()) prefix += '.';
      prefix += key;
      flatten(member, prefix, row, level + 1, budget);
      prefix.resize(size);
    }
    return;
  }
  if (node.is_array()) {
    std::size_t position = 0;
    for (const Json& element : node) {
      prefix += '[';
      prefix += std::to_string(position++);
      prefix += ']';
      flatten(element, prefix, row, level + 1, budget);
      prefix.resize(size);
    }
    return;
  }
  if (budget.remainingCells == 0) throw DataSourceBudgetError::tooManyCells();
  --budget.remainingCells;
  row.values.insert_or_assign(prefix.empty() ? std::string("value") : prefix, leaf(node));
}

const Json* value(const std::vector<DataFieldPath::Component>& path, const Json& top) {
  const Json* node = &top;
  for (const auto& component : path) {
    if (const auto* name = std::get_if<DataFieldPath::Component::Name>(&component.value)) {
      if (!node->is_object()) return nullptr;
      const auto found = node->find(name->text);
      if (found == node->end()) return nullptr;
      node = &*found;
    } else {
      const std::int64_t index =
          std::get<DataFieldPath::Component::Index>(component.value).position;
      if (!node->is_array() || index < 0 || static_cast<std::uint64_t>(index) >= node->size())
        return nullptr;
      node = &(*node)[static_cast<std::size_t>(index)];
    }
  }
  return node;
}

}  // namespace

DataTable JSONDataParser::parse(std::string_view bytes, const JSONDataFormat& format,
                                const std::stop_token& cancel) {
  throwIfCancelled(cancel);
  // The JSON reader takes UTF-8 only; wide text says what it is by its byte order mark.
  const std::optional<std::string> converted = DataTextDecoding::wideToUTF8(bytes);
  if (converted) bytes = *converted;
  Json document = Json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) throw ParseError::notJSON();

  const auto path = DataFieldPath::parse(format.rowsPath);
  if (!path) throw ParseError::rowsPathNotFound(format.rowsPath);
  const Json* rows = value(*path, document);
  if (rows == nullptr) throw ParseError::rowsPathNotFound(format.rowsPath);
  if (!rows->is_array()) throw ParseError::rowsPathIsNotAnArray(format.rowsPath);
  if (rows->size() > static_cast<std::size_t>(DataSourceBudgetError::maximumRows))
    throw DataSourceBudgetError::tooManyRows();

  Flattening budget;
  std::set<std::string> fields;
  DataTable table;
  table.rows.reserve(rows->size());
  std::string prefix;
  std::size_t position = 0;
  for (const Json& element : *rows) {
    if (position++ % 256 == 0) throwIfCancelled(cancel);
    DataRow row;
    prefix.clear();
    flatten(element, prefix, row, 0, budget);
    for (const auto& entry : row.values) fields.insert(entry.first);
    table.rows.push_back(std::move(row));
  }
  table.fields.assign(fields.begin(), fields.end());
  return table;
}

}  // namespace vorlantic
