#include "sources/overlay/overlay_parameter_wire_value.h"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "platform/file_io.h"
#include "sources/image/image_file_reader.h"

namespace vorlantic {
namespace fs = std::filesystem;

namespace {

struct FileFacts {
  std::int64_t size = 0;
  std::int64_t modifiedNanoseconds = 0;
  std::uint64_t device = 0, inode = 0;
};

std::optional<FileFacts> factsOf(const fs::path& file) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return FileFacts{
      static_cast<std::int64_t>(status.st_size),
      static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec,
      static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

void appendBase64(std::string& out, std::string_view bytes) {
  const std::size_t start = out.size();
  out.resize(start + 4 * ((bytes.size() + 2) / 3));
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + start),
                                      reinterpret_cast<const unsigned char*>(bytes.data()),
                                      static_cast<int>(bytes.size()));
  out.resize(start + static_cast<std::size_t>(std::max(written, 0)));
}

// A JSON string as the platform's encoder writes it: "/" escaped too. Runs that need no
// escape are copied whole: an image's Base64 is most of a message.
void appendString(std::string& out, std::string_view text) {
  const std::size_t needed = out.size() + text.size() + text.size() / 32 + 2;
  if (out.capacity() < needed) out.reserve(std::max(needed, 2 * out.capacity()));
  out += '"';
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    if (c != '"' && c != '\\' && c != '/' && byte >= 0x20) continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '/':
        out += "\\/";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        out += fmt::format("\\u{:04x}", static_cast<unsigned>(byte));
    }
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
}

void appendPayload(std::string& out, const OverlayImagePayload& payload) {
  out += "{\"data\":";
  appendString(out, payload.data);
  out += ",\"name\":";
  appendString(out, payload.name);
  out += '}';
}

}  // namespace

std::string_view OverlayImagePayload::mediaType(const fs::path& file) {
  static constexpr std::pair<std::string_view, std::string_view> types[] = {
      {"png", "image/png"},   {"apng", "image/apng"},   {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"}, {"jpe", "image/jpeg"},    {"gif", "image/gif"},
      {"bmp", "image/bmp"},   {"tif", "image/tiff"},    {"tiff", "image/tiff"},
      {"webp", "image/webp"}, {"svg", "image/svg+xml"}, {"avif", "image/avif"},
      {"heic", "image/heic"}, {"heif", "image/heif"},   {"ico", "image/vnd.microsoft.icon"},
  };
  std::string extension = file.extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [name, type] : types)
    if (name == extension) return type;
  return "application/octet-stream";
}

std::shared_ptr<const OverlayImagePayload> OverlayImagePayload::resolved(
    const std::optional<std::string>& fromPathAt) {
  if (!fromPathAt || fromPathAt->empty()) return nullptr;
  return OverlayImagePayloadCache::shared().resolved(*fromPathAt).payload;
}

std::vector<std::shared_ptr<const OverlayImagePayload>> OverlayImagePayload::resolvedList(
    const std::optional<std::string>& fromFolderAt) {
  if (!fromFolderAt || fromFolderAt->empty()) return {};
  return OverlayImagePayloadCache::shared().resolvedList(*fromFolderAt);
}

OverlayImagePayloadCache::OverlayImagePayloadCache(std::size_t byteLimit) : byteLimit_(byteLimit) {}

OverlayImagePayloadCache& OverlayImagePayloadCache::shared() {
  static OverlayImagePayloadCache cache;
  return cache;
}

std::size_t OverlayImagePayloadCache::heldBytes() const {
  const std::lock_guard lock(mutex_);
  return heldBytes_;
}

std::uint64_t OverlayImagePayloadCache::readCount() const {
  const std::lock_guard lock(mutex_);
  return reads_;
}

void OverlayImagePayloadCache::insert(const std::string& path, Entry entry) {
  if (entry.bytes > byteLimit_) return;
  if (const auto old = entries_.find(path); old != entries_.end()) {
    heldBytes_ -= old->second.bytes;
    recent_.erase(old->second.recent);
    entries_.erase(old);
  }
  while (heldBytes_ + entry.bytes > byteLimit_ && !recent_.empty()) {
    const auto oldest = entries_.find(recent_.back());
    heldBytes_ -= oldest->second.bytes;
    entries_.erase(oldest);
    recent_.pop_back();
  }
  recent_.push_front(path);
  entry.recent = recent_.begin();
  heldBytes_ += entry.bytes;
  entries_.emplace(path, std::move(entry));
}

OverlayImagePayloadCache::Resolved OverlayImagePayloadCache::resolved(const fs::path& file) {
  const std::string path = file.string();
  const auto facts = factsOf(file);
  if (!facts) return {};
  const Key key{facts->size, facts->modifiedNanoseconds, facts->device, facts->inode};
  {
    const std::lock_guard lock(mutex_);
    if (const auto found = entries_.find(path); found != entries_.end()) {
      if (found->second.key == key) {
        recent_.splice(recent_.begin(), recent_, found->second.recent);
        return {found->second.payload, facts->size};
      }
    }
  }

  // Read outside the lock: another caller's unchanged files need not wait for this one.
  std::shared_ptr<const OverlayImagePayload> payload;
  if (facts->size <= OverlayImagePayload::maximumFileBytes && ImageFileReader::isUsable(file)) {
    std::optional<std::string> bytes;
    try {
      bytes = readWholeFile(file, "overlay-images", "overlay image",
                            static_cast<std::size_t>(OverlayImagePayload::maximumFileBytes));
    } catch (const Error&) {
    }
    if (bytes) {
      const std::string_view type = OverlayImagePayload::mediaType(file);
      std::string data;
      data.append("data:").append(type).append(";base64,");
      appendBase64(data, *bytes);
      payload = std::make_shared<const OverlayImagePayload>(
          OverlayImagePayload{std::move(data), file.stem().string()});
    }
  }
  const auto after = factsOf(file);
  const std::lock_guard lock(mutex_);
  ++reads_;
  // A file that changed while it was read is sent as read but not kept.
  if (after && after->size == facts->size &&
      after->modifiedNanoseconds == facts->modifiedNanoseconds) {
    const std::size_t bytes =
        path.size() + 128 + (payload ? payload->data.size() + payload->name.size() : 0);
    insert(path, Entry{key, payload, bytes, {}});
  }
  return {payload, facts->size};
}

std::vector<std::shared_ptr<const OverlayImagePayload>> OverlayImagePayloadCache::resolvedList(
    const fs::path& folder) {
  std::vector<std::shared_ptr<const OverlayImagePayload>> kept;
  std::int64_t total = 0;
  for (const fs::path& file : ImageFileReader::images(folder)) {
    const auto facts = factsOf(file);
    if (!facts || facts->size > OverlayImagePayload::maximumFileBytes) continue;
    Resolved one = resolved(file);
    if (!one.payload) continue;
    total += one.fileBytes;
    if (total > OverlayImagePayload::maximumFolderBytes) return {};
    kept.push_back(std::move(one.payload));
  }
  return kept;
}

std::optional<std::string> OverlayParameterWireValue::json() const {
  using W = OverlayParameterWireValue;
  std::string out = "{\"kind\":";
  bool ok = true;
  std::visit(
      [&out, &ok](const auto& wire) {
        using T = std::decay_t<decltype(wire)>;
        if constexpr (std::is_same_v<T, W::Text>) {
          out += "\"text\",\"value\":";
          appendString(out, wire.value);
        } else if constexpr (std::is_same_v<T, W::Number>) {
          if (!std::isfinite(wire.value)) {
            ok = false;
            return;
          }
          out += "\"number\",\"value\":" + fmt::format("{}", wire.value);
        } else if constexpr (std::is_same_v<T, W::Color>) {
          out += "\"color\",\"value\":";
          appendString(out, wire.value);
        } else if constexpr (std::is_same_v<T, W::Boolean>) {
          out += wire.value ? "\"boolean\",\"value\":true" : "\"boolean\",\"value\":false";
        } else if constexpr (std::is_same_v<T, W::Image>) {
          out += "\"image\"";
          if (wire.value) {
            out += ",\"value\":";
            appendPayload(out, *wire.value);
          }
        } else {
          out += "\"imageFolder\",\"value\":[";
          for (std::size_t i = 0; i < wire.value.size(); ++i) {
            if (i > 0) out += ',';
            appendPayload(out, *wire.value[i]);
          }
          out += ']';
        }
      },
      value);
  if (!ok) return std::nullopt;
  out += '}';
  return out;
}

std::optional<std::string> OverlayParameterWireValue::message(
    const std::map<std::string, OverlayParameterWireValue>& values) {
  std::string out = "{";
  bool first = true;
  for (const auto& [id, wire] : values) {
    const auto encoded = wire.json();
    if (!encoded) return std::nullopt;
    if (!first) out += ',';
    first = false;
    appendString(out, id);
    out += ':';
    out += *encoded;
  }
  out += '}';
  return out;
}

OverlayParameterWireValue OverlayParameterWireValue::from(
    const OverlayParameterValue& value, bool isImageFolder,
    const std::optional<std::string>& resolvedText) {
  using V = OverlayParameterValue;
  using W = OverlayParameterWireValue;
  return std::visit(
      [&](const auto& stored) -> W {
        using T = std::decay_t<decltype(stored)>;
        if constexpr (std::is_same_v<T, V::Text>)
          return {W::Text{resolvedText ? *resolvedText : stored.value}};
        else if constexpr (std::is_same_v<T, V::Number>)
          return {W::Number{stored.value}};
        else if constexpr (std::is_same_v<T, V::Color>)
          return {W::Color{stored.value}};
        else if constexpr (std::is_same_v<T, V::Boolean>)
          return {W::Boolean{stored.value}};
        else if (isImageFolder)
          return {W::ImageList{OverlayImagePayload::resolvedList(stored.path)}};
        else
          return {W::Image{OverlayImagePayload::resolved(stored.path)}};
      },
      value.value);
}

std::shared_ptr<const std::string> OverlayParameterMessageBuilder::message(
    const std::map<std::string, OverlayParameterWireValue>& values) {
  if (lastMessage_ && values == lastValues_) return lastMessage_;
  auto made = OverlayParameterWireValue::message(values);
  if (!made) return nullptr;
  lastValues_ = values;
  lastMessage_ = std::make_shared<const std::string>(std::move(*made));
  return lastMessage_;
}

}  // namespace vorlantic
