#pragma once

// What every old show file from schema 1 on shares: the top-level object holds the
// schema version and the show record of that schema; the show record says how it
// becomes a current show.

#include <cstdint>
#include <string>

#include "model/coding/coding.h"
#include "model/show/show.h"
#include "model/show/video_settings.h"
#include "platform/uuid.h"

namespace vorlantic {

// The records of old layouts are only read: a decoder and no encoder.
#define VORLANTIC_LEGACY_DECODABLE(T) \
  template <>                         \
  struct Coding<T> {                  \
    static T decode(const Decoder&);  \
  }

template <class ShowRecord>
struct LegacyShowFile {
  std::int64_t schemaVersion = 0;  // the codec has already chosen the layout by it
  ShowRecord show;

  bool operator==(const LegacyShowFile&) const = default;

  Show migrated() const { return show.migrated(); }
};

template <class ShowRecord>
struct Coding<LegacyShowFile<ShowRecord>> {
  static LegacyShowFile<ShowRecord> decode(const Decoder& d) {
    const auto c = d.keyed();
    LegacyShowFile<ShowRecord> file;
    file.schemaVersion = c.require<std::int64_t>("schemaVersion");
    file.show = c.require<ShowRecord>("show");
    return file;
  }
};

// A new show for the stored id with the stored name and video format: the start of
// every old show, whose other fields keep their new-show values unless its schema
// stores them.
Show legacyShowStartingFrom(const Uuid& id, std::string name, VideoSettings video);

}  // namespace vorlantic
