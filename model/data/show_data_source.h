#pragma once

// The show's data sources: tables of rows from which overlay parameters draw their
// values. These are the stored records only; reading, parsing, watching and polling
// belong to the data source runtime, which takes a ShowDataSource as its whole
// configuration.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "model/coding/coding.h"
#include "platform/uuid.h"

namespace vorlantic {

// Where the bytes come from.
struct DataSourceOrigin {
  // A file on disk; the path is one of the show's file references.
  struct LocalFile {
    std::string path;
    bool operator==(const LocalFile&) const = default;
  };
  // An http or https address, stored as typed.
  struct Remote {
    std::string urlAddress;
    bool operator==(const Remote&) const = default;
  };

  std::variant<LocalFile, Remote> value;

  static DataSourceOrigin localFile(std::string path) { return {LocalFile{std::move(path)}}; }
  static DataSourceOrigin remote(std::string urlAddress) { return {Remote{std::move(urlAddress)}}; }

  // A local path that is not blank, or an address (untrimmed) that parses as an http or
  // https URL with a host. The loader reads no remote origin that fails this.
  bool isValid() const;

  bool operator==(const DataSourceOrigin&) const = default;
};

struct CSVDataFormat {
  enum class Delimiter { comma, semicolon, tab };
  static constexpr std::array<Delimiter, 3> allDelimiters = {Delimiter::comma, Delimiter::semicolon,
                                                             Delimiter::tab};

  Delimiter delimiter = Delimiter::comma;
  // False: every record is a row and the fields are named by position.
  bool hasHeaderRow = true;

  bool operator==(const CSVDataFormat&) const = default;
};

template <>
struct EnumStrings<CSVDataFormat::Delimiter> {
  static constexpr std::pair<CSVDataFormat::Delimiter, std::string_view> values[] = {
      {CSVDataFormat::Delimiter::comma, "comma"},
      {CSVDataFormat::Delimiter::semicolon, "semicolon"},
      {CSVDataFormat::Delimiter::tab, "tab"},
  };
};

struct JSONDataFormat {
  // Dotted names with bracketed indexes ("groups[0].players"); empty when the document
  // itself is the list of rows.
  std::string rowsPath;

  bool operator==(const JSONDataFormat&) const = default;
};

// How the bytes are read into rows.
struct DataSourceFormat {
  std::variant<CSVDataFormat, JSONDataFormat> value;

  bool operator==(const DataSourceFormat&) const = default;
};

// When the rows are read again.
struct DataSourceRefreshPolicy {
  // When the operator or an action asks.
  struct Manual {
    bool operator==(const Manual&) const = default;
  };
  // Whenever the local file changes.
  struct WatchFile {
    bool operator==(const WatchFile&) const = default;
  };
  // Every that many seconds; the show accepts 1 to 3600.
  struct Poll {
    std::int64_t seconds = 0;
    bool operator==(const Poll&) const = default;
  };

  std::variant<Manual, WatchFile, Poll> value;

  static DataSourceRefreshPolicy manual() { return {Manual{}}; }
  static DataSourceRefreshPolicy watchFile() { return {WatchFile{}}; }
  static DataSourceRefreshPolicy poll(std::int64_t seconds) { return {Poll{seconds}}; }

  bool operator==(const DataSourceRefreshPolicy&) const = default;
};

// One data source of the show. Nothing beyond the show's own rules is checked: an empty
// name, path or key field is storable and simply reads nothing.
struct ShowDataSource {
  Uuid id;  // bindings name the source by it
  std::string name;
  DataSourceOrigin origin;
  DataSourceFormat format;
  DataSourceRefreshPolicy refresh;
  // The field whose value identifies a row, so that a chosen row stays chosen when a new
  // read reorders the rows.
  std::optional<std::string> keyField;

  bool operator==(const ShowDataSource&) const = default;
};

VORLANTIC_CODABLE(DataSourceOrigin);
VORLANTIC_CODABLE(CSVDataFormat);
VORLANTIC_CODABLE(JSONDataFormat);
VORLANTIC_CODABLE(DataSourceFormat);
VORLANTIC_CODABLE(DataSourceRefreshPolicy);
VORLANTIC_CODABLE(ShowDataSource);

}  // namespace vorlantic
