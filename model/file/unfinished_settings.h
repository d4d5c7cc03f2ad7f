#pragma once

// Short operator sentences for settings that were begun and not finished: one per data
// source or stream destination that still lacks what it needs, and the web remote that
// cannot be reached. Nothing is changed.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "model/data/show_data_source.h"
#include "model/outputs/stream_destination.h"
#include "model/control/show_web_remote_settings.h"

namespace vorlantic {

struct UnfinishedSettings {
  UnfinishedSettings() = delete;

  // The name trimmed of white space and line breaks, or the fallback when none is left.
  static std::string displayName(std::string_view name, std::string_view fallback);

  // At most one line per source, in list order.
  static std::vector<std::string> dataSources(const std::vector<ShowDataSource>& sources);
  // Whether the keyring holds an RTMP destination's stream key (by its id).
  using StoredStreamKeyLookup = std::function<bool(const Uuid& destinationID)>;

  // At most one line per enabled destination, in list order. An RTMP destination
  // without a key in the show needs none when the keyring holds it, which streaming
  // reads when it starts.
  static std::vector<std::string> streamDestinations(
      const std::vector<StreamDestination>& destinations,
      const StoredStreamKeyLookup& keyIsStored = {});
  // At most one line.
  static std::vector<std::string> webRemote(const ShowWebRemoteSettings& settings);
};

// Whether the data source holds anything the operator entered: an address or path, a
// rows path, a key field (even an empty one) or a refresh other than by hand. The CSV
// options never count.
bool hasOperatorContent(const ShowDataSource& source);

}  // namespace vorlantic
