#include "model/file/unfinished_settings.h"

#include <optional>
#include <variant>

#include "model/data/data_field_path.h"
#include "model/text/text_trimming.h"

namespace vorlantic {

namespace {

// Addresses and paths are judged blank without trimming line breaks, which a pasted
// address may carry.
bool isBlankOnTheLine(std::string_view text) { return trimmingSpacesAndTabs(text).empty(); }

const std::string& originText(const DataSourceOrigin& origin) {
  if (const auto* file = std::get_if<DataSourceOrigin::LocalFile>(&origin.value)) return file->path;
  return std::get<DataSourceOrigin::Remote>(origin.value).urlAddress;
}

std::optional<std::string> dataSourceProblem(const ShowDataSource& source) {
  static constexpr std::string_view fallback = "A data source";
  if (trimmingWhitespaceAndNewlines(source.name).empty())
    return std::string(fallback) + " needs a name.";
  const std::string name = UnfinishedSettings::displayName(source.name, fallback);
  if (const auto* remote = std::get_if<DataSourceOrigin::Remote>(&source.origin.value)) {
    if (isBlankOnTheLine(remote->urlAddress)) return name + " needs an address to read.";
    if (!source.origin.isValid()) return name + " needs an http or https address.";
  } else if (isBlankOnTheLine(originText(source.origin))) {
    return name + " needs a file to read.";
  }
  if (const auto* json = std::get_if<JSONDataFormat>(&source.format.value);
      json && !DataFieldPath::parse(json->rowsPath))
    return name + " has a rows path that is not written correctly.";
  return std::nullopt;
}

std::optional<std::string> destinationProblem(
    const StreamDestination& destination,
    const UnfinishedSettings::StoredStreamKeyLookup& keyIsStored) {
  const std::string name = UnfinishedSettings::displayName(destination.name, "A destination");
  if (isBlankOnTheLine(destination.serverURL)) return name + " needs a server address.";
  const bool isSRT = destination.transport == StreamDestinationProtocol::srt;
  if (streamDestinationProtocolNamed(destination.serverURL) != destination.transport)
    return name + (isSRT ? " needs an srt:// server address."
                         : " needs an rtmp:// or rtmps:// server address.");
  if (!isSRT && destination.streamKey.empty() && !(keyIsStored && keyIsStored(destination.id)))
    return name + " needs a stream key.";
  if (destination.hasInvalidSRTPassphrase())
    return name + " has a passphrase SRT will refuse: it must be 10 to 80 characters.";
  return std::nullopt;
}

}  // namespace

std::string UnfinishedSettings::displayName(std::string_view name, std::string_view fallback) {
  const std::string_view trimmed = trimmingWhitespaceAndNewlines(name);
  return std::string(trimmed.empty() ? fallback : trimmed);
}

std::vector<std::string> UnfinishedSettings::dataSources(
    const std::vector<ShowDataSource>& sources) {
  std::vector<std::string> lines;
  for (const ShowDataSource& source : sources)
    if (auto line = dataSourceProblem(source)) lines.push_back(std::move(*line));
  return lines;
}

std::vector<std::string> UnfinishedSettings::streamDestinations(
    const std::vector<StreamDestination>& destinations, const StoredStreamKeyLookup& keyIsStored) {
  std::vector<std::string> lines;
  for (const StreamDestination& destination : destinations)
    if (destination.isEnabled)
      if (auto line = destinationProblem(destination, keyIsStored))
        lines.push_back(std::move(*line));
  return lines;
}

std::vector<std::string> UnfinishedSettings::webRemote(const ShowWebRemoteSettings& settings) {
  if (const auto problem = settings.problem())
    return {"The web remote is on but not listening. " + *problem};
  if (settings.isInternetEnabled && settings.password.empty())
    return {"The web remote is on over the internet but not reachable. Set a password to let "
            "remotes connect."};
  return {};
}

bool hasOperatorContent(const ShowDataSource& source) {
  if (!isBlankOnTheLine(originText(source.origin))) return true;
  if (const auto* json = std::get_if<JSONDataFormat>(&source.format.value);
      json && !json->rowsPath.empty())
    return true;
  if (source.keyField) return true;
  return !std::holds_alternative<DataSourceRefreshPolicy::Manual>(source.refresh.value);
}

}  // namespace vorlantic
