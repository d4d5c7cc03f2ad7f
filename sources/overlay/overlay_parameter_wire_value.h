#pragma once

// Overlay parameter values as the page receives them: images travel inside the value as
// data addresses, never as paths. Image payloads are kept while their file stays the same,
// so a page that is sent its parameters every second reads and encodes an unchanged logo
// once.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "model/sources/overlay_parameter_value.h"

namespace vorlantic {

struct OverlayImagePayload {
  std::string data;  // "data:" media type ";base64," bytes
  std::string name;  // the file name without its extension

  bool operator==(const OverlayImagePayload&) const = default;

  static constexpr std::int64_t maximumFileBytes = 8'388'608;
  static constexpr std::int64_t maximumFolderBytes = 50'331'648;

  // Through the shared cache; none for no path, an undecodable, oversized or unreadable
  // file.
  static std::shared_ptr<const OverlayImagePayload> resolved(
      const std::optional<std::string>& fromPathAt);
  // The folder's pictures in play order; empty when they add up to more than 48 MiB.
  static std::vector<std::shared_ptr<const OverlayImagePayload>> resolvedList(
      const std::optional<std::string>& fromFolderAt);

  // "image/png" for a .png file; "application/octet-stream" for an extension not in the
  // table.
  static std::string_view mediaType(const std::filesystem::path& file);
};

// Payloads by path, size and nanosecond modification time; any change reads the file
// again. Bounded by the bytes it holds, the least recently used dropped first. Safe from
// any thread.
class OverlayImagePayloadCache {
 public:
  explicit OverlayImagePayloadCache(std::size_t byteLimit = 64u << 20);
  static OverlayImagePayloadCache& shared();

  // With the file's size when it is kept (for the folder total).
  struct Resolved {
    std::shared_ptr<const OverlayImagePayload> payload;
    std::int64_t fileBytes = 0;
  };
  Resolved resolved(const std::filesystem::path& file);
  std::vector<std::shared_ptr<const OverlayImagePayload>> resolvedList(
      const std::filesystem::path& folder);

  std::size_t heldBytes() const;
  // How many times a file was read and encoded: a cache miss.
  std::uint64_t readCount() const;

 private:
  struct Key {
    std::int64_t size = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::uint64_t device = 0, inode = 0;
    bool operator==(const Key&) const = default;
  };
  struct Entry {
    Key key;
    std::shared_ptr<const OverlayImagePayload> payload;  // none: not an image we send
    std::size_t bytes = 0;
    std::list<std::string>::iterator recent;
  };
  void insert(const std::string& path, Entry entry);

  mutable std::mutex mutex_;
  std::size_t byteLimit_;
  std::size_t heldBytes_ = 0;
  std::uint64_t reads_ = 0;
  std::unordered_map<std::string, Entry> entries_;
  std::list<std::string> recent_;  // most recent first
};

struct OverlayParameterWireValue {
  struct Text {
    std::string value;
    bool operator==(const Text&) const = default;
  };
  struct Number {
    double value = 0;
    bool operator==(const Number&) const = default;
  };
  struct Color {
    std::string value;
    bool operator==(const Color&) const = default;
  };
  struct Boolean {
    bool value = false;
    bool operator==(const Boolean&) const = default;
  };
  // Payloads compare by identity: the cache hands out one object per unchanged file.
  struct Image {
    std::shared_ptr<const OverlayImagePayload> value;
    bool operator==(const Image&) const = default;
  };
  struct ImageList {
    std::vector<std::shared_ptr<const OverlayImagePayload>> value;
    bool operator==(const ImageList&) const = default;
  };

  std::variant<Text, Number, Color, Boolean, Image, ImageList> value;

  bool operator==(const OverlayParameterWireValue&) const = default;

  // {"kind":…,"value":…}; none when a number is not finite.
  std::optional<std::string> json() const;
  // The whole message, one member per parameter; none when a value cannot be encoded.
  static std::optional<std::string> message(
      const std::map<std::string, OverlayParameterWireValue>& values);

  // A stored value as the page gets it: a path becomes its payload (or, for a parameter
  // declared as an image folder, the payloads of its pictures); a text with shortcodes
  // becomes `resolvedText` when one is given.
  static OverlayParameterWireValue from(const OverlayParameterValue& value, bool isImageFolder,
                                        const std::optional<std::string>& resolvedText = {});
};

// The last message, made again only when a value changed: an unchanged image is the same
// payload object, so a send with nothing new costs a look at each file and no copy.
class OverlayParameterMessageBuilder {
 public:
  std::shared_ptr<const std::string> message(
      const std::map<std::string, OverlayParameterWireValue>& values);

 private:
  std::map<std::string, OverlayParameterWireValue> lastValues_;
  std::shared_ptr<const std::string> lastMessage_;
};

}  // namespace vorlantic
