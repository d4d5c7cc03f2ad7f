#include "model/audio/vorlantic_vst3_preset_file.h"

#include <array>
#include <cstring>
#include <limits>

namespace vorlantic {

namespace {

constexpr std::size_t headerSize = 48;
constexpr std::size_t listEntrySize = 20;

std::string describe(VorlanticVST3PresetFileError::Code code) {
  using Code = VorlanticVST3PresetFileError::Code;
  switch (code) {
    case Code::unreadable:
      return "The file is not a VST3 preset Vorlantic can read.";
    case Code::noComponentState:
      return "The preset holds no settings for the plug-in.";
    case Code::invalidClassIdentifier:
      return "The plug-in's class identifier is not valid.";
    case Code::writeFailed:
      return "The preset could not be written.";
  }
  return {};
}

template <class T>
T readLittle(const Data& bytes, std::size_t at) {
  T value = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i)
    value |= static_cast<T>(static_cast<std::uint64_t>(bytes[at + i]) << (8 * i));
  return value;
}

template <class T>
void appendLittle(Data& bytes, T value) {
  const auto raw = static_cast<std::uint64_t>(value);
  for (std::size_t i = 0; i < sizeof(T); ++i)
    bytes.push_back(static_cast<std::uint8_t>(raw >> (8 * i)));
}

template <class T>
void putLittle(Data& bytes, std::size_t at, T value) {
  const auto raw = static_cast<std::uint64_t>(value);
  for (std::size_t i = 0; i < sizeof(T); ++i)
    bytes[at + i] = static_cast<std::uint8_t>(raw >> (8 * i));
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The identifier in upper case, or none when it is not 32 hex digits naming a class.
std::optional<std::string> classIDText(std::string_view text) {
  if (text.size() != 32) return std::nullopt;
  std::string upper(text);
  bool allZero = true;
  for (char& c : upper) {
    const int value = hexValue(c);
    if (value < 0) return std::nullopt;
    if (value != 0) allZero = false;
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
  if (allZero) return std::nullopt;
  return upper;
}

struct ChunkEntry {
  std::array<char, 4> id;
  std::int64_t offset;
  std::int64_t size;
};

// The chunk's bytes when its place lies inside the file.
std::optional<Data> chunk(const Data& bytes, const std::vector<ChunkEntry>& entries,
                          const char (&id)[5]) {
  for (const ChunkEntry& entry : entries) {
    if (std::memcmp(entry.id.data(), id, 4) != 0) continue;
    if (entry.offset < 0 || entry.size < 0) return std::nullopt;
    const auto offset = static_cast<std::uint64_t>(entry.offset);
    const auto size = static_cast<std::uint64_t>(entry.size);
    if (offset > bytes.size() || size > bytes.size() - offset) return std::nullopt;
    return Data(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                bytes.begin() + static_cast<std::ptrdiff_t>(offset + size));
  }
  return std::nullopt;
}

}  // namespace

VorlanticVST3PresetFileError::VorlanticVST3PresetFileError(Code code)
    : Error(describe(code)), code_(code) {}

VorlanticVST3PresetFile::VorlanticVST3PresetFile(std::string classIdentifier, Data componentState,
                                                 std::optional<Data> controllerState)
    : classIdentifier_(std::move(classIdentifier)),
      componentState_(std::move(componentState)),
      controllerState_(std::move(controllerState)) {}

VorlanticVST3PresetFile VorlanticVST3PresetFile::presetFromData(const Data& bytes) {
  using Code = VorlanticVST3PresetFileError::Code;
  if (bytes.size() < headerSize || std::memcmp(bytes.data(), "VST3", 4) != 0)
    throw VorlanticVST3PresetFileError(Code::unreadable);
  const std::optional<std::string> classID =
      classIDText(std::string_view(reinterpret_cast<const char*>(bytes.data()) + 8, 32));
  if (!classID) throw VorlanticVST3PresetFileError(Code::unreadable);
  const auto listOffset = readLittle<std::int64_t>(bytes, 40);
  if (listOffset < 0 || static_cast<std::uint64_t>(listOffset) > bytes.size() - 8)
    throw VorlanticVST3PresetFileError(Code::unreadable);
  const auto list = static_cast<std::size_t>(listOffset);
  if (std::memcmp(bytes.data() + list, "List", 4) != 0)
    throw VorlanticVST3PresetFileError(Code::unreadable);
  const auto count = readLittle<std::int32_t>(bytes, list + 4);
  // The count is bounded by the bytes that follow before anything is made for it.
  const std::size_t left = bytes.size() - list - 8;
  if (count < 0 || static_cast<std::size_t>(count) > left / listEntrySize)
    throw VorlanticVST3PresetFileError(Code::unreadable);
  std::vector<ChunkEntry> entries(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::size_t at = list + 8 + i * listEntrySize;
    std::memcpy(entries[i].id.data(), bytes.data() + at, 4);
    entries[i].offset = readLittle<std::int64_t>(bytes, at + 4);
    entries[i].size = readLittle<std::int64_t>(bytes, at + 12);
  }
  std::optional<Data> component = chunk(bytes, entries, "Comp");
  if (!component) throw VorlanticVST3PresetFileError(Code::noComponentState);
  return VorlanticVST3PresetFile(*classID, std::move(*component), chunk(bytes, entries, "Cont"));
}

Data VorlanticVST3PresetFile::dataForPreset(const std::string& classIdentifier,
                                            const Data& componentState,
                                            const std::optional<Data>& controllerState) {
  using Code = VorlanticVST3PresetFileError::Code;
  const std::optional<std::string> classID = classIDText(classIdentifier);
  if (!classID) throw VorlanticVST3PresetFileError(Code::invalidClassIdentifier);
  const std::size_t total = headerSize + componentState.size() +
                            (controllerState ? controllerState->size() : 0) + 8 +
                            listEntrySize * (controllerState ? 2 : 1);
  if (total > static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max()))
    throw VorlanticVST3PresetFileError(Code::writeFailed);
  Data bytes;
  try {
    bytes.reserve(total);
    bytes.insert(bytes.end(), {'V', 'S', 'T', '3'});
    appendLittle<std::int32_t>(bytes, 1);
    bytes.insert(bytes.end(), classID->begin(), classID->end());
    appendLittle<std::int64_t>(bytes, 0);
    std::vector<ChunkEntry> entries;
    auto write = [&](const char(&id)[5], const Data& data) {
      entries.push_back({{id[0], id[1], id[2], id[3]},
                         static_cast<std::int64_t>(bytes.size()),
                         static_cast<std::int64_t>(data.size())});
      bytes.insert(bytes.end(), data.begin(), data.end());
    };
    write("Comp", componentState);
    if (controllerState) write("Cont", *controllerState);
    putLittle<std::int64_t>(bytes, 40, static_cast<std::int64_t>(bytes.size()));
    bytes.insert(bytes.end(), {'L', 'i', 's', 't'});
    appendLittle<std::int32_t>(bytes, static_cast<std::int32_t>(entries.size()));
    for (const ChunkEntry& entry : entries) {
      bytes.insert(bytes.end(), entry.id.begin(), entry.id.end());
      appendLittle<std::int64_t>(bytes, entry.offset);
      appendLittle<std::int64_t>(bytes, entry.size);
    }
  } catch (const std::bad_alloc&) {
    throw VorlanticVST3PresetFileError(Code::writeFailed);
  }
  return bytes;
}

}  // namespace vorlantic
