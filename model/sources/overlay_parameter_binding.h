#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "model/coding/coding.h"
#include "model/sources/overlay_parameter_value.h"
#include "platform/uuid.h"

namespace vorlantic {

// Which row of a data source a binding reads.
struct OverlayParameterRowSelection {
  // Always the same row, counted from 0 in the rows last read; outside them, no row.
  struct Row {
    std::int64_t index = 0;
    bool operator==(const Row&) const = default;
  };
  // The row under the data source's cursor.
  struct FollowsCursor {
    bool operator==(const FollowsCursor&) const = default;
  };

  std::variant<Row, FollowsCursor> value;

  bool operator==(const OverlayParameterRowSelection&) const = default;
};

// How a bound value is written when the parameter takes text.
struct DataValueFormat {
  // Kept as stored; writing clamps the count of fraction digits to 0 to 6.
  struct Number {
    std::int64_t decimals = 0;
    bool groupsThousands = false;
    bool operator==(const Number&) const = default;
  };
  // Date patterns; an input pattern that is blank reads internet date and time.
  struct Date {
    std::string inputFormat;
    std::string outputFormat;
    bool operator==(const Date&) const = default;
  };

  std::variant<Number, Date> value;

  bool operator==(const DataValueFormat&) const = default;
};

// A parameter fed from a field of a data source. Nothing here is checked: a missing
// source, field or row only makes the resolver use the fallback.
struct OverlayParameterBinding {
  Uuid dataSourceID;
  std::string field;
  OverlayParameterRowSelection rowSelection{OverlayParameterRowSelection::FollowsCursor{}};
  std::optional<DataValueFormat> format;  // absent: the value's plain display text
  // Absent: the parameter keeps its own value when the data gives none.
  std::optional<OverlayParameterValue> fallback;

  bool operator==(const OverlayParameterBinding&) const = default;
};

VORLANTIC_CODABLE(OverlayParameterRowSelection);
VORLANTIC_CODABLE(DataValueFormat);
VORLANTIC_CODABLE(OverlayParameterBinding);

}  // namespace vorlantic
