#include "sources/data/csv_data_parser.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "model/text/text_trimming.h"
#include "platform/cancellation.h"

namespace vorlantic {

namespace {

using Record = std::vector<std::string>;

constexpr std::size_t cancelCheckCharacters = 65'536;
constexpr std::size_t cancelCheckRows = 256;

char delimiterCharacter(CSVDataFormat::Delimiter delimiter) {
  switch (delimiter) {
    case CSVDataFormat::Delimiter::comma:
      return ',';
    case CSVDataFormat::Delimiter::semicolon:
      return ';';
    case CSVDataFormat::Delimiter::tab:
      return '\t';
  }
  return ',';
}

// The syntax is all ASCII, and no byte of a UTF-8 sequence past its first is ASCII, so the
// text is read byte by byte; characters (code points, CR LF as one) are counted only for
// the cancellation checks.
std::vector<Record> records(std::string_view text, char delimiter, const std::stop_token& cancel) {
  std::vector<Record> kept;
  std::string field;
  Record record;
  bool quoted = false;
  std::size_t fieldsEnded = 0;
  std::size_t characters = 0;

  const auto endField = [&] {
    if (++fieldsEnded > static_cast<std::size_t>(DataSourceBudgetError::maximumCells))
      throw DataSourceBudgetError::tooManyCells();
    record.push_back(std::move(field));
    field.clear();
  };
  const auto endRecord = [&] {
    if (record.size() == 1 && record.front().empty()) {
      record.clear();
      return;
    }
    if (kept.size() >= static_cast<std::size_t>(DataSourceBudgetError::maximumRows))
      throw DataSourceBudgetError::tooManyRows();
    kept.push_back(std::move(record));
    record.clear();
  };

  const std::size_t size = text.size();
  std::size_t at = 0;
  while (at < size) {
    const char c = text[at];
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 && ++characters % cancelCheckCharacters == 0)
      throwIfCancelled(cancel);
    // A line break is CR, LF or CR LF; `length` is how many bytes it takes.
    const bool lineBreak = c == '\n' || c == '\r';
    const std::size_t length = (c == '\r' && at + 1 < size && text[at + 1] == '\n') ? 2 : 1;
    if (!quoted) {
      if (c == '"' && field.empty()) {
        quoted = true;
      } else if (c == delimiter) {
        endField();
      } else if (lineBreak) {
        endField();
        endRecord();
      } else {
        field += c;
      }
      at += lineBreak ? length : 1;
      continue;
    }
    if (c == '"') {
      if (at + 1 < size && text[at + 1] == '"') {
        field += '"';
        at += 2;
        continue;
      }
      quoted = false;
      ++at;
      continue;
    }
    if (lineBreak) {
      field += '\n';
      at += length;
      continue;
    }
    // Copy the run of plain characters at once.
    std::size_t end = at + 1;
    while (end < size && text[end] != '"' && text[end] != '\n' && text[end] != '\r') ++end;
    for (std::size_t i = at + 1; i < end; ++i)
      if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 &&
          ++characters % cancelCheckCharacters == 0)
        throwIfCancelled(cancel);
    field.append(text.substr(at, end - at));
    at = end;
  }
  if (!field.empty() || !record.empty()) {
    endField();
    endRecord();
  }
  return kept;
}

std::string columnName(std::size_t position) { return "Column " + std::to_string(position + 1); }

std::vector<std::string> uniqueFieldNames(const Record& header) {
  std::vector<std::string> names;
  std::set<std::string> taken;
  std::map<std::string, std::int64_t> nextNumber;
  for (std::size_t position = 0; position < header.size(); ++position) {
    const std::string_view trimmed = trimmingSpacesAndTabs(header[position]);
    const std::string base = trimmed.empty() ? columnName(position) : std::string(trimmed);
    std::string name = base;
    // Every number tried before for this base is still taken: go on from the last one, so
    // that a header of many equal cells costs no more than one of distinct ones.
    std::int64_t& number = nextNumber.try_emplace(base, 2).first->second;
    while (taken.count(name) != 0) name = base + " " + std::to_string(number++);
    taken.insert(name);
    names.push_back(std::move(name));
  }
  return names;
}

}  // namespace

DataTable CSVDataParser::parse(std::string_view text, const CSVDataFormat& format,
                               const std::stop_token& cancel) {
  throwIfCancelled(cancel);
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<Record> all = records(text, delimiterCharacter(format.delimiter), cancel);
  if (all.empty()) return DataTable::empty();

  DataTable table;
  std::size_t first = 0;
  if (format.hasHeaderRow) {
    table.fields = uniqueFieldNames(all.front());
    first = 1;
  } else {
    std::size_t width = 0;
    for (const Record& record : all) width = std::max(width, record.size());
    for (std::size_t position = 0; position < width; ++position)
      table.fields.push_back(columnName(position));
  }
  const std::size_t named = table.fields.size();
  std::set<std::string> appended;  // names past the header's, added as wider records come

  table.rows.reserve(all.size() - first);
  for (std::size_t index = first; index < all.size(); ++index) {
    if ((index - first) % cancelCheckRows == 0) throwIfCancelled(cancel);
    DataRow row;
    Record& record = all[index];
    for (std::size_t position = 0; position < record.size(); ++position) {
      if (position < named) {
        row.values.insert_or_assign(table.fields[position],
                                    DataValue::text(std::move(record[position])));
        continue;
      }
      std::string name = columnName(position);
      if (appended.count(name) == 0 &&
          std::find(table.fields.begin(), table.fields.begin() + static_cast<std::ptrdiff_t>(named),
                    name) == table.fields.begin() + static_cast<std::ptrdiff_t>(named)) {
        appended.insert(name);
        table.fields.push_back(name);
      }
      row.values.insert_or_assign(std::move(name), DataValue::text(std::move(record[position])));
    }
    table.rows.push_back(std::move(row));
  }
  return table;
}

}  // namespace vorlantic
