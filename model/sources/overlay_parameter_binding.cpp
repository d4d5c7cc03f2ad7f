#include "model/sources/overlay_parameter_binding.h"

namespace vorlantic {

using RowSelection = OverlayParameterRowSelection;

RowSelection Coding<RowSelection>::decode(const Decoder& d) {
  const auto [index, values] = d.oneOf({"row", "followsCursor"});
  if (index == 0) return {RowSelection::Row{values.require<std::int64_t>("index")}};
  return {RowSelection::FollowsCursor{}};
}

void Coding<RowSelection>::encode(Encoder& e, const RowSelection& selection) {
  if (const auto* row = std::get_if<RowSelection::Row>(&selection.value))
    e.oneOf("row").put("index", row->index);
  else
    e.oneOf("followsCursor");
}

DataValueFormat Coding<DataValueFormat>::decode(const Decoder& d) {
  const auto [index, values] = d.oneOf({"number", "date"});
  if (index == 0)
    return {DataValueFormat::Number{values.require<std::int64_t>("decimals"),
                                    values.require<bool>("groupsThousands")}};
  return {DataValueFormat::Date{values.require<std::string>("inputFormat"),
                                values.require<std::string>("outputFormat")}};
}

void Coding<DataValueFormat>::encode(Encoder& e, const DataValueFormat& format) {
  if (const auto* number = std::get_if<DataValueFormat::Number>(&format.value)) {
    auto values = e.oneOf("number");
    values.put("decimals", number->decimals);
    values.put("groupsThousands", number->groupsThousands);
  } else {
    const auto& date = std::get<DataValueFormat::Date>(format.value);
    auto values = e.oneOf("date");
    values.put("inputFormat", date.inputFormat);
    values.put("outputFormat", date.outputFormat);
  }
}

OverlayParameterBinding Coding<OverlayParameterBinding>::decode(const Decoder& d) {
  const auto c = d.keyed();
  OverlayParameterBinding binding;
  binding.dataSourceID = c.require<Uuid>("dataSourceID");
  binding.field = c.require<std::string>("field");
  binding.rowSelection = c.read("rowSelection", RowSelection{RowSelection::FollowsCursor{}});
  binding.format = c.optional<DataValueFormat>("format");
  binding.fallback = c.optional<OverlayParameterValue>("fallback");
  return binding;
}

void Coding<OverlayParameterBinding>::encode(Encoder& e, const OverlayParameterBinding& binding) {
  auto c = e.keyed();
  c.put("dataSourceID", binding.dataSourceID);
  c.put("field", binding.field);
  c.put("rowSelection", binding.rowSelection);
  c.put("format", binding.format);
  c.put("fallback", binding.fallback);
}

}  // namespace vorlantic
