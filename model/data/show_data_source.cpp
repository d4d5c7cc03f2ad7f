#include "model/data/show_data_source.h"

#include <boost/url.hpp>
#include <cctype>

#include "model/text/text_trimming.h"

namespace vorlantic {

namespace {

bool isReadableAddress(std::string_view address) {
  namespace urls = boost::urls;
  const auto parsed = urls::parse_uri_reference(urls::string_view(address.data(), address.size()));
  if (!parsed || !parsed->has_scheme()) return false;
  std::string scheme(parsed->scheme());
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != "http" && scheme != "https") return false;
  return parsed->has_authority() && !parsed->encoded_host().empty();
}

}  // namespace

bool DataSourceOrigin::isValid() const {
  if (const auto* file = std::get_if<LocalFile>(&value))
    return !trimmingWhitespaceAndNewlines(file->path).empty();
  return isReadableAddress(std::get<Remote>(value).urlAddress);
}

DataSourceOrigin Coding<DataSourceOrigin>::decode(const Decoder& d) {
  const auto [index, values] = d.oneOf({"localFile", "remote"});
  if (index == 0) return DataSourceOrigin::localFile(values.require<std::string>("path"));
  return DataSourceOrigin::remote(values.require<std::string>("urlAddress"));
}

void Coding<DataSourceOrigin>::encode(Encoder& e, const DataSourceOrigin& origin) {
  if (const auto* file = std::get_if<DataSourceOrigin::LocalFile>(&origin.value))
    e.oneOf("localFile").put("path", file->path);
  else
    e.oneOf("remote").put("urlAddress",
                          std::get<DataSourceOrigin::Remote>(origin.value).urlAddress);
}

CSVDataFormat Coding<CSVDataFormat>::decode(const Decoder& d) {
  const auto c = d.keyed();
  CSVDataFormat format;
  format.delimiter = c.read("delimiter", CSVDataFormat::Delimiter::comma);
  format.hasHeaderRow = c.read("hasHeaderRow", true);
  return format;
}

void Coding<CSVDataFormat>::encode(Encoder& e, const CSVDataFormat& format) {
  auto c = e.keyed();
  c.put("delimiter", format.delimiter);
  c.put("hasHeaderRow", format.hasHeaderRow);
}

JSONDataFormat Coding<JSONDataFormat>::decode(const Decoder& d) {
  return {d.keyed().read<std::string>("rowsPath", "")};
}

void Coding<JSONDataFormat>::encode(Encoder& e, const JSONDataFormat& format) {
  e.keyed().put("rowsPath", format.rowsPath);
}

DataSourceFormat Coding<DataSourceFormat>::decode(const Decoder& d) {
  const auto [index, values] = d.oneOf({"csv", "json"});
  if (index == 0) return {values.require<CSVDataFormat>("_0")};
  return {values.require<JSONDataFormat>("_0")};
}

void Coding<DataSourceFormat>::encode(Encoder& e, const DataSourceFormat& format) {
  if (const auto* csv = std::get_if<CSVDataFormat>(&format.value))
    e.oneOf("csv").put("_0", *csv);
  else
    e.oneOf("json").put("_0", std::get<JSONDataFormat>(format.value));
}

DataSourceRefreshPolicy Coding<DataSourceRefreshPolicy>::decode(const Decoder& d) {
  const auto [index, values] = d.oneOf({"manual", "watchFile", "poll"});
  switch (index) {
    case 0:
      return DataSourceRefreshPolicy::manual();
    case 1:
      return DataSourceRefreshPolicy::watchFile();
    default:
      return DataSourceRefreshPolicy::poll(values.require<std::int64_t>("seconds"));
  }
}

void Coding<DataSourceRefreshPolicy>::encode(Encoder& e, const DataSourceRefreshPolicy& refresh) {
  using Policy = DataSourceRefreshPolicy;
  if (std::holds_alternative<Policy::Manual>(refresh.value))
    e.oneOf("manual");
  else if (std::holds_alternative<Policy::WatchFile>(refresh.value))
    e.oneOf("watchFile");
  else
    e.oneOf("poll").put("seconds", std::get<Policy::Poll>(refresh.value).seconds);
}

ShowDataSource Coding<ShowDataSource>::decode(const Decoder& d) {
  const auto c = d.keyed();
  ShowDataSource source;
  source.id = c.require<Uuid>("id");
  source.name = c.require<std::string>("name");
  source.origin = c.require<DataSourceOrigin>("origin");
  source.format = c.require<DataSourceFormat>("format");
  source.refresh = c.read("refresh", DataSourceRefreshPolicy::manual());
  source.keyField = c.optional<std::string>("keyField");
  return source;
}

void Coding<ShowDataSource>::encode(Encoder& e, const ShowDataSource& source) {
  auto c = e.keyed();
  c.put("id", source.id);
  c.put("name", source.name);
  c.put("origin", source.origin);
  c.put("format", source.format);
  c.put("refresh", source.refresh);
  c.put("keyField", source.keyField);
}

}  // namespace vorlantic
