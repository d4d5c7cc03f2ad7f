#pragma once

// Data into overlay parameters: every bound parameter takes the value drawn from its data
// source's row, converted to the kind of value it holds and formatted as its binding asks;
// where nothing can be drawn, the binding's fallback or the parameter's own value stands.
// Stateless; the row lookup decides which thread may call it.

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "model/data/data_table.h"
#include "model/sources/overlay_parameter_binding.h"
#include "model/sources/overlay_parameter_value.h"
#include "platform/uuid.h"

namespace vorlantic {

struct OverlayParameterResolver {
  OverlayParameterResolver() = delete;

  using RowLookup =
      std::function<std::optional<DataRow>(const Uuid&, const OverlayParameterRowSelection&)>;

  static std::map<std::string, OverlayParameterValue> applying(
      const std::map<std::string, OverlayParameterBinding>& bindings,
      const std::map<std::string, OverlayParameterValue>& values, const RowLookup& row);

  static std::optional<OverlayParameterValue> coerce(const DataValue& value,
                                                     const std::optional<DataValueFormat>& format,
                                                     const OverlayParameterValue& matching);
  static std::string formattedText(const DataValue& value,
                                   const std::optional<DataValueFormat>& format);
  static std::optional<std::chrono::system_clock::time_point> date(const DataValue& value,
                                                                   std::string_view inputFormat);
  // Finite numbers only: a text reading "inf", "nan" or "1e999" does not parse.
  static std::optional<double> number(const DataValue& value);
  static std::optional<bool> boolean(const DataValue& value);
};

}  // namespace vorlantic
