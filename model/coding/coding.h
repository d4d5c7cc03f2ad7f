#pragma once

// The coding layer of the show model: every record's JSON codec is written with it,
// so that required keys, defaults, lenient keys, null as missing, enumerations and
// their errors follow one set of rules. Only nlohmann/json_fwd.hpp is included here;
// the JSON work itself happens in coding.cpp.

#include <chrono>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "model/coding/enum_strings.h"
#include "platform/error.h"
#include "platform/uuid.h"

namespace vorlantic {

using Data = std::vector<std::uint8_t>;  // stored as standard base64
using Date = std::chrono::system_clock::time_point;

// One step of a coding path: an object key or an array index.
using CodingKey = std::variant<std::string, std::int64_t>;
using CodingPath = std::vector<CodingKey>;

// "inputs.[3].name"; an empty path is "the top level".
std::string codingPathText(const CodingPath& path);

// The decoding failure, with the four kinds of the platform decoder whose texts reach
// the operator in open reports.
class DecodingError : public Error {
 public:
  enum class Kind { keyNotFound, typeMismatch, valueNotFound, dataCorrupted };

  // For keyNotFound, path is the path of the object that lacks `key`.
  DecodingError(Kind kind, CodingPath path, std::string debugDescription, std::string key = {});

  Kind kind() const { return kind_; }
  const CodingPath& codingPath() const { return path_; }
  const std::string& key() const { return key_; }
  const std::string& debugDescription() const { return debugDescription_; }

 private:
  Kind kind_;
  CodingPath path_;
  std::string debugDescription_;
  std::string key_;
};

class EncodingError : public Error {
 public:
  EncodingError(CodingPath path, std::string debugDescription);
  const CodingPath& codingPath() const { return path_; }

 private:
  CodingPath path_;
};

class Decoder;
class Encoder;

// Specialised once per record (VORLANTIC_CODABLE in the record's header, the two
// functions in its .cpp). Enumerations with EnumStrings need nothing more.
template <class T, class Enable = void>
struct Coding;

#define VORLANTIC_CODABLE(T)                       \
  template <>                                      \
  struct Coding<T> {                               \
    static T decode(const ::vorlantic::Decoder&);  \
    static void encode(::vorlantic::Encoder&, const T&); \
  }

namespace detail {
// A link of the coding path, kept on the stack while decoding; text only when thrown.
struct PathLink {
  const PathLink* parent = nullptr;
  std::string_view key;
  std::int64_t index = -1;  // >= 0 for an array element
};
CodingPath pathOf(const PathLink* link);
}  // namespace detail

class KeyedDecoder;
class ArrayDecoder;

// One JSON value being read, with its coding path.
class Decoder {
 public:
  Decoder(const nlohmann::json& value, const detail::PathLink* parent, std::string_view key,
          std::int64_t index = -1);
  explicit Decoder(const nlohmann::json& value);  // the top level

  template <class T>
  T decode() const {
    return Coding<T>::decode(*this);
  }

  bool isNull() const;
  bool isObject() const;
  bool isArray() const;
  bool isString() const;
  bool isNumber() const;
  bool isBool() const;
  const nlohmann::json& json() const { return *value_; }
  CodingPath codingPath() const { return detail::pathOf(&link_); }

  // A type mismatch unless the value is an object / an array.
  KeyedDecoder keyed() const;
  ArrayDecoder array() const;

  // The case of an enumeration with values: the value must be an object with
  // exactly one of `cases` as key (other keys are not cases and do not count);
  // returns the index of that case and the decoder of its values object.
  std::pair<std::size_t, KeyedDecoder> oneOf(std::initializer_list<std::string_view> cases) const;

  // Primitive reads, each failing with the platform decoder's kind.
  bool boolValue() const;
  std::int64_t int64Value() const;
  double doubleValue() const;
  std::string stringValue() const;

  [[noreturn]] void fail(DecodingError::Kind kind, std::string debugDescription) const;
  [[noreturn]] void typeMismatch(std::string_view expected) const;
  [[noreturn]] void corrupted(std::string debugDescription) const {
    fail(DecodingError::Kind::dataCorrupted, std::move(debugDescription));
  }

 private:
  friend class KeyedDecoder;
  friend class ArrayDecoder;
  const nlohmann::json* value_;
  detail::PathLink link_;
};

// The keys of one object: the vocabulary of every record's decoder.
class KeyedDecoder {
 public:
  explicit KeyedDecoder(const Decoder& object) : object_(object) {}

  // Present and not null.
  bool contains(std::string_view key) const;
  // Present at all, null included.
  bool hasKey(std::string_view key) const;
  std::vector<std::string_view> keys() const;

  // The key must be present: missing is keyNotFound, null is valueNotFound.
  Decoder at(std::string_view key) const;
  // Absent when missing or null.
  std::optional<Decoder> find(std::string_view key) const;

  // A required key.
  template <class T>
  T require(std::string_view key) const {
    return at(key).decode<T>();
  }
  // Read if present; missing or null gives the fallback; malformed fails.
  template <class T>
  T read(std::string_view key, T fallback) const {
    if (auto value = find(key)) return value->decode<T>();
    return fallback;
  }
  // An optional field: missing or null is absent; malformed fails.
  template <class T>
  std::optional<T> optional(std::string_view key) const {
    if (auto value = find(key)) return value->decode<T>();
    return std::nullopt;
  }
  // Read leniently: any decoding failure gives the fallback.
  template <class T>
  T lenient(std::string_view key, T fallback) const {
    try {
      if (auto value = find(key)) return value->decode<T>();
    } catch (const DecodingError&) {
    }
    return fallback;
  }
  template <class T>
  std::optional<T> lenientOptional(std::string_view key) const {
    try {
      return optional<T>(key);
    } catch (const DecodingError&) {
      return std::nullopt;
    }
  }

  const Decoder& decoder() const { return object_; }
  [[noreturn]] void corrupted(std::string_view key, std::string debugDescription) const;

 private:
  Decoder object_;
};

class ArrayDecoder {
 public:
  explicit ArrayDecoder(const Decoder& array) : array_(array) {}
  std::size_t size() const;
  Decoder operator[](std::size_t index) const;

 private:
  Decoder array_;
};

class KeyedEncoder;
class ArrayEncoder;

// One JSON value being written.
class Encoder {
 public:
  Encoder(nlohmann::json& value, const detail::PathLink* parent, std::string_view key,
          std::int64_t index = -1);
  explicit Encoder(nlohmann::json& value);

  template <class T>
  void encode(const T& value) {
    Coding<T>::encode(*this, value);
  }

  KeyedEncoder keyed();
  ArrayEncoder array();
  // An enumeration with values: {"caseName": {...}}; returns the values object.
  KeyedEncoder oneOf(std::string_view caseName);

  void setNull();
  void setBool(bool value);
  void setInt64(std::int64_t value);
  void setDouble(double value);  // non-finite fails with EncodingError
  void setString(std::string_view value);
  nlohmann::json& json() { return *value_; }
  CodingPath codingPath() const { return detail::pathOf(&link_); }

 private:
  friend class KeyedEncoder;
  friend class ArrayEncoder;
  nlohmann::json* value_;
  detail::PathLink link_;
};

class KeyedEncoder {
 public:
  explicit KeyedEncoder(Encoder& object) : object_(object) {}

  Encoder at(std::string_view key);

  template <class T>
  void put(std::string_view key, const T& value) {
    at(key).encode(value);
  }
  // An absent optional is left out, never written as null.
  template <class T>
  void put(std::string_view key, const std::optional<T>& value) {
    if (value) at(key).encode(*value);
  }
  // Left out when it equals what reading a missing key would give.
  template <class T>
  void putUnless(std::string_view key, const T& value, const T& leftOutValue) {
    if (!(value == leftOutValue)) put(key, value);
  }

 private:
  Encoder object_;
};

class ArrayEncoder {
 public:
  explicit ArrayEncoder(Encoder& array) : array_(array) {}
  Encoder append();

 private:
  Encoder array_;
};

// ---- Documents ----

// Parses bytes as JSON (nesting is bounded so that hostile files cannot exhaust the
// stack); a failure is dataCorrupted at the top level.
nlohmann::json parseJson(std::string_view bytes);
// Files are pretty-printed; a few small ones are written on one line.
enum class JsonLayout { pretty, compact };

// Keys sorted, "/" unescaped. Pretty: two-space indentation and one final line feed;
// compact: no white space at all.
std::string writeJson(const nlohmann::json& value, JsonLayout layout = JsonLayout::pretty);

template <class T>
T decodeJsonValue(const nlohmann::json& value) {
  return Decoder(value).decode<T>();
}
// Only an exact JSON value picks this form; text always goes to the parsing one below.
template <class T, class J>
requires std::same_as<J, nlohmann::json> T decodeJson(const J& value) {
  return Decoder(value).decode<T>();
}
// The JSON document is parsed and written in coding.cpp; these run a codec on it.
void decodeDocument(std::string_view bytes, const std::function<void(const Decoder&)>& read);
std::string encodeDocument(const std::function<void(Encoder&)>& write,
                           JsonLayout layout = JsonLayout::pretty);

template <class T>
T decodeJson(std::string_view bytes) {
  std::optional<T> result;
  decodeDocument(bytes, [&result](const Decoder& d) { result.emplace(d.decode<T>()); });
  return std::move(*result);
}
template <class T>
std::string encodeJson(const T& value, JsonLayout layout = JsonLayout::pretty) {
  return encodeDocument([&value](Encoder& e) { e.encode(value); }, layout);
}

// ---- Values ----

template <>
struct Coding<bool> {
  static bool decode(const Decoder& d) { return d.boolValue(); }
  static void encode(Encoder& e, bool v) { e.setBool(v); }
};
template <>
struct Coding<std::int64_t> {
  static std::int64_t decode(const Decoder& d) { return d.int64Value(); }
  static void encode(Encoder& e, std::int64_t v) { e.setInt64(v); }
};
// Narrower integers: whole numbers within the type's range.
template <class T>
struct Coding<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> &&
                                  !std::is_same_v<T, std::int64_t>>> {
  static T decode(const Decoder& d);
  static void encode(Encoder& e, T v);
};
template <>
struct Coding<double> {
  static double decode(const Decoder& d) { return d.doubleValue(); }
  static void encode(Encoder& e, double v) { e.setDouble(v); }
};
template <>
struct Coding<float> {
  static float decode(const Decoder& d);
  static void encode(Encoder& e, float v) { e.setDouble(static_cast<double>(v)); }
};
template <>
struct Coding<std::string> {
  static std::string decode(const Decoder& d) { return d.stringValue(); }
  static void encode(Encoder& e, const std::string& v) { e.setString(v); }
};
template <>
struct Coding<Uuid> {
  static Uuid decode(const Decoder& d);
  static void encode(Encoder& e, const Uuid& v) { e.setString(v.string()); }
};
template <>
struct Coding<Data> {
  static Data decode(const Decoder& d);
  static void encode(Encoder& e, const Data& v);
};
// Seconds since 1 January 2001, as the platform's default date coding.
template <>
struct Coding<Date> {
  static Date decode(const Decoder& d);
  static void encode(Encoder& e, const Date& v);
};

template <StringEnum E>
struct Coding<E> {
  static E decode(const Decoder& d) {
    const std::string raw = d.stringValue();
    if (auto value = fromString<E>(raw)) return *value;
    d.corrupted("Cannot initialize from invalid String value " + raw);
  }
  static void encode(Encoder& e, E v) { e.setString(toString(v)); }
};

template <class T>
struct Coding<std::optional<T>> {
  static std::optional<T> decode(const Decoder& d) {
    if (d.isNull()) return std::nullopt;
    return d.decode<T>();
  }
  static void encode(Encoder& e, const std::optional<T>& v) {
    if (v)
      e.encode(*v);
    else
      e.setNull();
  }
};

template <class T>
struct Coding<std::vector<T>, std::enable_if_t<!std::is_same_v<T, std::uint8_t>>> {
  static std::vector<T> decode(const Decoder& d) {
    const ArrayDecoder array = d.array();
    std::vector<T> values;
    values.reserve(array.size());
    for (std::size_t i = 0; i < array.size(); ++i) values.push_back(array[i].template decode<T>());
    return values;
  }
  static void encode(Encoder& e, const std::vector<T>& values) {
    ArrayEncoder array = e.array();
    for (const T& value : values) array.append().encode(value);
  }
};

// A dictionary keyed by text, stored as an object.
template <class T>
struct Coding<std::map<std::string, T>> {
  static std::map<std::string, T> decode(const Decoder& d) {
    const KeyedDecoder object = d.keyed();
    std::map<std::string, T> values;
    for (std::string_view key : object.keys())
      values.emplace(std::string(key), object.at(key).template decode<T>());
    return values;
  }
  static void encode(Encoder& e, const std::map<std::string, T>& values) {
    KeyedEncoder object = e.keyed();
    for (const auto& [key, value] : values) object.put(key, value);
  }
};

}  // namespace vorlantic
