#include "model/coding/coding.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "model/coding/json_document.h"
#include "model/coding/json_nesting.h"

namespace vorlantic {

using Json = nlohmann::json;
using Kind = DecodingError::Kind;

std::string codingPathText(const CodingPath& path) {
  if (path.empty()) return "the top level";
  std::string text;
  for (const CodingKey& key : path) {
    if (!text.empty()) text += '.';
    if (const auto* index = std::get_if<std::int64_t>(&key))
      text += "[" + std::to_string(*index) + "]";
    else
      text += std::get<std::string>(key);
  }
  return text;
}

namespace {
std::string decodingSentence(Kind kind, const CodingPath& path, const std::string& key) {
  const std::string where = codingPathText(path);
  switch (kind) {
    case Kind::typeMismatch:
      return where + " holds the wrong kind of value.";
    case Kind::valueNotFound:
      return "a value is missing at " + where + ".";
    case Kind::keyNotFound:
      return key + " is missing at " + where + ".";
    case Kind::dataCorrupted:
      return path.empty() ? "it is not readable JSON." : where + " could not be read.";
  }
  return where;
}

const char* jsonTypeName(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::object:
      return "a dictionary";
    case Json::value_t::array:
      return "an array";
    case Json::value_t::string:
      return "a string";
    case Json::value_t::boolean:
      return "bool";
    case Json::value_t::binary:
      return "data";
    case Json::value_t::discarded:
      return "nothing";
    default:
      return "number";
  }
}
}  // namespace

DecodingError::DecodingError(Kind kind, CodingPath path, std::string debugDescription,
                             std::string key)
    : Error(decodingSentence(kind, path, key)),
      kind_(kind),
      path_(std::move(path)),
      debugDescription_(std::move(debugDescription)),
      key_(std::move(key)) {}

EncodingError::EncodingError(CodingPath path, std::string debugDescription)
    : Error(std::move(debugDescription)), path_(std::move(path)) {}

CodingPath detail::pathOf(const PathLink* link) {
  CodingPath path;
  for (; link != nullptr; link = link->parent) {
    if (link->index >= 0)
      path.emplace_back(link->index);
    else if (link->parent != nullptr || !link->key.empty())
      path.emplace_back(std::string(link->key));
  }
  // The top level carries no key of its own.
  if (!path.empty() && std::holds_alternative<std::string>(path.back()) &&
      std::get<std::string>(path.back()).empty())
    path.pop_back();
  return {path.rbegin(), path.rend()};
}

// ---- Decoder ----

Decoder::Decoder(const Json& value, const detail::PathLink* parent, std::string_view key,
                 std::int64_t index)
    : value_(&value), link_{parent, key, index} {}

Decoder::Decoder(const Json& value) : value_(&value), link_{} {}

bool Decoder::isNull() const { return value_->is_null(); }
bool Decoder::isObject() const { return value_->is_object(); }
bool Decoder::isArray() const { return value_->is_array(); }
bool Decoder::isString() const { return value_->is_string(); }
bool Decoder::isNumber() const { return value_->is_number(); }
bool Decoder::isBool() const { return value_->is_boolean(); }

void Decoder::fail(Kind kind, std::string debugDescription) const {
  throw DecodingError(kind, codingPath(), std::move(debugDescription));
}

void Decoder::typeMismatch(std::string_view expected) const {
  if (value_->is_null())
    fail(Kind::valueNotFound,
         "Expected " + std::string(expected) + " value but found null instead.");
  fail(Kind::typeMismatch, "Expected to decode " + std::string(expected) + " but found " +
                               jsonTypeName(*value_) + " instead.");
}

KeyedDecoder Decoder::keyed() const {
  if (!value_->is_object()) typeMismatch("Dictionary<String, Any>");
  return KeyedDecoder(*this);
}

ArrayDecoder Decoder::array() const {
  if (!value_->is_array()) typeMismatch("Array<Any>");
  return ArrayDecoder(*this);
}

std::pair<std::size_t, KeyedDecoder> Decoder::oneOf(
    std::initializer_list<std::string_view> cases) const {
  if (!value_->is_object()) typeMismatch("Dictionary<String, Any>");
  std::size_t found = cases.size();
  std::size_t count = 0;
  std::size_t i = 0;
  for (std::string_view name : cases) {
    if (value_->contains(name)) {
      found = i;
      ++count;
    }
    ++i;
  }
  if (count != 1) fail(Kind::typeMismatch, "Invalid number of keys found, expected one.");
  const std::string_view name = *(cases.begin() + found);
  const Json& payload = value_->find(name).value();
  Decoder payloadDecoder(payload, &link_, value_->find(name).key());
  // A case's values are a nested object: null there is a wrong kind of value, not a
  // missing one.
  if (!payload.is_object())
    payloadDecoder.fail(Kind::typeMismatch,
                        std::string("Expected to decode Dictionary<String, Any> but found ") +
                            jsonTypeName(payload) + " instead.");
  return {found, payloadDecoder.keyed()};
}

bool Decoder::boolValue() const {
  if (!value_->is_boolean()) typeMismatch("Bool");
  return value_->get<bool>();
}

std::int64_t Decoder::int64Value() const {
  if (value_->is_number_integer() && !value_->is_number_unsigned())
    return value_->get<std::int64_t>();
  if (value_->is_number_unsigned()) {
    const auto value = value_->get<std::uint64_t>();
    if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return static_cast<std::int64_t>(value);
    corrupted("Parsed JSON number <" + value_->dump() + "> does not fit in Int64.");
  }
  if (value_->is_number_float()) {
    const double value = value_->get<double>();
    // Only whole numbers inside the range; 2^63 itself is out of range.
    if (std::isfinite(value) && std::trunc(value) == value && value >= -9223372036854775808.0 &&
        value < 9223372036854775808.0)
      return static_cast<std::int64_t>(value);
    corrupted("Parsed JSON number <" + value_->dump() + "> does not fit in Int64.");
  }
  typeMismatch("Int64");
}

double Decoder::doubleValue() const {
  if (!value_->is_number()) typeMismatch("Double");
  return value_->get<double>();
}

std::string Decoder::stringValue() const {
  if (!value_->is_string()) typeMismatch("String");
  return value_->get<std::string>();
}

// ---- KeyedDecoder ----

bool KeyedDecoder::contains(std::string_view key) const {
  const auto it = object_.value_->find(key);
  return it != object_.value_->end() && !it->is_null();
}

bool KeyedDecoder::hasKey(std::string_view key) const { return object_.value_->contains(key); }

std::vector<std::string_view> KeyedDecoder::keys() const {
  std::vector<std::string_view> names;
  for (auto it = object_.value_->begin(); it != object_.value_->end(); ++it)
    names.emplace_back(it.key());
  return names;
}

Decoder KeyedDecoder::at(std::string_view key) const {
  const auto it = object_.value_->find(key);
  if (it == object_.value_->end())
    throw DecodingError(Kind::keyNotFound, object_.codingPath(),
                        "No value associated with key \"" + std::string(key) + "\".",
                        std::string(key));
  return Decoder(*it, &object_.link_, it.key());
}

std::optional<Decoder> KeyedDecoder::find(std::string_view key) const {
  const auto it = object_.value_->find(key);
  if (it == object_.value_->end() || it->is_null()) return std::nullopt;
  return Decoder(*it, &object_.link_, it.key());
}

void KeyedDecoder::corrupted(std::string_view key, std::string debugDescription) const {
  detail::PathLink link{&object_.link_, key, -1};
  throw DecodingError(Kind::dataCorrupted, detail::pathOf(&link), std::move(debugDescription));
}

std::size_t ArrayDecoder::size() const { return array_.value_->size(); }

Decoder ArrayDecoder::operator[](std::size_t index) const {
  return Decoder((*array_.value_)[index], &array_.link_, {}, static_cast<std::int64_t>(index));
}

// ---- Encoder ----

Encoder::Encoder(Json& value, const detail::PathLink* parent, std::string_view key,
                 std::int64_t index)
    : value_(&value), link_{parent, key, index} {}

Encoder::Encoder(Json& value) : value_(&value), link_{} {}

KeyedEncoder Encoder::keyed() {
  if (!value_->is_object()) *value_ = Json::object();
  return KeyedEncoder(*this);
}

ArrayEncoder Encoder::array() {
  if (!value_->is_array()) *value_ = Json::array();
  return ArrayEncoder(*this);
}

KeyedEncoder Encoder::oneOf(std::string_view caseName) {
  *value_ = Json::object();
  auto [it, inserted] = value_->emplace(std::string(caseName), Json::object());
  (void)inserted;
  Encoder payload(*it, &link_, it.key());
  return KeyedEncoder(payload);
}

void Encoder::setNull() { *value_ = nullptr; }
void Encoder::setBool(bool value) { *value_ = value; }
void Encoder::setInt64(std::int64_t value) { *value_ = value; }
void Encoder::setString(std::string_view value) { *value_ = std::string(value); }

void Encoder::setDouble(double value) {
  if (!std::isfinite(value))
    throw EncodingError(codingPath(), "Unable to encode Double." +
                                          std::string(std::isnan(value) ? "nan" : "infinity") +
                                          " directly in JSON.");
  *value_ = value;
}

Encoder KeyedEncoder::at(std::string_view key) {
  auto [it, inserted] = object_.value_->emplace(std::string(key), nullptr);
  (void)inserted;
  return Encoder(*it, &object_.link_, it.key());
}

Encoder ArrayEncoder::append() {
  array_.value_->push_back(nullptr);
  const auto index = static_cast<std::int64_t>(array_.value_->size() - 1);
  return Encoder(array_.value_->back(), &array_.link_, {}, index);
}

// ---- Documents ----

DecodingError jsonNestedTooDeep() {
  return DecodingError(
      Kind::dataCorrupted, {},
      "The given data is nested more than " + std::to_string(maximumJsonNesting) + " levels deep.");
}

void dismantleJson(Json& value) noexcept {
  if (value.is_array()) {
    Json::array_t& elements = value.get_ref<Json::array_t&>();
    for (Json& element : elements) dismantleJson(element);
    elements.clear();  // each element is now a scalar or an empty container
  } else if (value.is_object()) {
    Json::object_t& members = value.get_ref<Json::object_t&>();
    for (auto& member : members) dismantleJson(member.second);
    members.clear();
  }
}

namespace {

// Builds the value as nlohmann's own reader does, but refuses a container nested too
// deeply the moment it opens, and keeps what it built in a JsonDocument, so that a
// failure part-way (out of memory included) takes the partial value apart safely.
class BoundedJsonBuilder final : public nlohmann::json_sax<Json> {
 public:
  explicit BoundedJsonBuilder(Json& root) : root_(root) {}

  bool tooDeep() const { return tooDeep_; }

  bool null() override { return add(nullptr); }
  bool boolean(bool value) override { return add(value); }
  bool number_integer(number_integer_t value) override { return add(value); }
  bool number_unsigned(number_unsigned_t value) override { return add(value); }
  bool number_float(number_float_t value, const string_t&) override { return add(value); }
  bool string(string_t& value) override { return add(std::move(value)); }
  bool binary(binary_t& value) override { return add(Json::binary(std::move(value))); }

  bool start_object(std::size_t) override { return open(Json::value_t::object); }
  bool key(string_t& name) override {
    // A repeated key keeps its last value, as nlohmann's reader does.
    member_ = &open_.back()->get_ref<Json::object_t&>()[name];
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Json::value_t::array); }
  bool end_array() override { return close(); }

  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& error) override {
    // A number beyond the range of a double (1e400) is as unreadable as any other
    // malformed file.
    if (dynamic_cast<const nlohmann::detail::out_of_range*>(&error) != nullptr)
      throw DecodingError(Kind::dataCorrupted, {},
                          "The given data holds a number that is not representable.");
    // Only the position: the parser's own text quotes the bytes it last read, which can
    // be part of a password or stream key.
    throw DecodingError(
        Kind::dataCorrupted, {},
        "The given data was not valid JSON (at byte " + std::to_string(position) + ").");
  }

 private:
  template <class Value>
  Json* place(Value&& value) {
    if (open_.empty()) {
      root_ = Json(std::forward<Value>(value));
      return &root_;
    }
    if (open_.back()->is_array()) {
      Json::array_t& elements = open_.back()->get_ref<Json::array_t&>();
      elements.emplace_back(std::forward<Value>(value));
      return &elements.back();
    }
    *member_ = Json(std::forward<Value>(value));
    return member_;
  }
  template <class Value>
  bool add(Value&& value) {
    place(std::forward<Value>(value));
    return true;
  }
  bool open(Json::value_t type) {
    // The containers around this one are its depth.
    if (open_.size() > static_cast<std::size_t>(maximumJsonNesting)) {
      tooDeep_ = true;
      return false;
    }
    open_.push_back(place(type));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  Json& root_;
  std::vector<Json*> open_;
  Json* member_ = nullptr;
  bool tooDeep_ = false;
};

}  // namespace

Json parseJson(std::string_view bytes) {
  JsonDocument document;
  BoundedJsonBuilder builder(document.value());
  const bool complete = Json::sax_parse(bytes.begin(), bytes.end(), &builder);
  if (builder.tooDeep()) throw jsonNestedTooDeep();
  if (!complete) throw DecodingError(Kind::dataCorrupted, {}, "The given data was not valid JSON.");
  return std::move(document.value());
}

std::string writeJson(const Json& value, JsonLayout layout) {
  // nlohmann::json keeps object keys sorted and never escapes "/".
  std::string text;
  try {
    text = value.dump(layout == JsonLayout::compact ? -1 : 2, ' ', false,
                      Json::error_handler_t::strict);
  } catch (const Json::type_error&) {
    // A text that is not UTF-8 (from the command line, say) cannot be written; the
    // writer's own message would quote its bytes.
    throw EncodingError({}, "Unable to encode a text that is not valid UTF-8.");
  }
  if (layout == JsonLayout::pretty && (text.empty() || text.back() != '\n')) text.push_back('\n');
  return text;
}

void decodeDocument(std::string_view bytes, const std::function<void(const Decoder&)>& read) {
  const JsonDocument document(parseJson(bytes));
  read(Decoder(document.value()));
}

std::string encodeDocument(const std::function<void(Encoder&)>& write, JsonLayout layout) {
  JsonDocument document;
  Encoder encoder(document.value());
  write(encoder);
  return writeJson(document.value(), layout);
}

// ---- Values ----

template <class T>
T Coding<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> &&
                             !std::is_same_v<T, std::int64_t>>>::decode(const Decoder& d) {
  if (d.isNumber() && d.json().is_number_unsigned() && std::is_unsigned_v<T>) {
    const auto value = d.json().template get<std::uint64_t>();
    if (value <= std::numeric_limits<T>::max()) return static_cast<T>(value);
  } else {
    const std::int64_t value = d.int64Value();
    if (std::in_range<T>(value)) return static_cast<T>(value);
  }
  d.corrupted("Parsed JSON number <" + d.json().dump() + "> does not fit in the integer type.");
}

template <class T>
void Coding<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> &&
                                !std::is_same_v<T, std::int64_t>>>::encode(Encoder& e, T v) {
  if constexpr (std::is_unsigned_v<T> && sizeof(T) == 8)
    e.json() = static_cast<std::uint64_t>(v);
  else
    e.setInt64(static_cast<std::int64_t>(v));
}

template struct Coding<int>;
template struct Coding<unsigned>;
template struct Coding<std::uint16_t>;
template struct Coding<std::uint8_t>;
template struct Coding<std::uint64_t>;

float Coding<float>::decode(const Decoder& d) {
  const double value = d.doubleValue();
  if (std::abs(value) > static_cast<double>(std::numeric_limits<float>::max()))
    d.corrupted("Parsed JSON number <" + d.json().dump() + "> does not fit in Float.");
  return static_cast<float>(value);
}

Uuid Coding<Uuid>::decode(const Decoder& d) {
  const std::string text = d.stringValue();
  if (auto uuid = Uuid::parse(text)) return *uuid;
  d.corrupted("Attempted to decode UUID from invalid UUID string.");
}

namespace {
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}
}  // namespace

Data Coding<Data>::decode(const Decoder& d) {
  const std::string text = d.stringValue();
  if (text.size() % 4 != 0) d.corrupted("Encountered Data is not valid Base64.");
  Data bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    int values[4];
    int padding = 0;
    for (int j = 0; j < 4; ++j) {
      const char c = text[i + static_cast<std::size_t>(j)];
      if (c == '=' && i + 4 == text.size() && j >= 2) {
        values[j] = 0;
        ++padding;
      } else if (padding > 0 || (values[j] = base64Value(c)) < 0) {
        d.corrupted("Encountered Data is not valid Base64.");
      }
    }
    const std::uint32_t group =
        static_cast<std::uint32_t>(values[0] << 18 | values[1] << 12 | values[2] << 6 | values[3]);
    bytes.push_back(static_cast<std::uint8_t>(group >> 16));
    if (padding < 2) bytes.push_back(static_cast<std::uint8_t>(group >> 8));
    if (padding < 1) bytes.push_back(static_cast<std::uint8_t>(group));
  }
  return bytes;
}

void Coding<Data>::encode(Encoder& e, const Data& v) {
  std::string text;
  text.reserve((v.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < v.size(); i += 3) {
    const std::size_t left = v.size() - i;
    std::uint32_t group = static_cast<std::uint32_t>(v[i]) << 16;
    if (left > 1) group |= static_cast<std::uint32_t>(v[i + 1]) << 8;
    if (left > 2) group |= v[i + 2];
    text.push_back(kBase64[group >> 18 & 63]);
    text.push_back(kBase64[group >> 12 & 63]);
    text.push_back(left > 1 ? kBase64[group >> 6 & 63] : '=');
    text.push_back(left > 2 ? kBase64[group & 63] : '=');
  }
  e.setString(text);
}

namespace {
// 1 January 2001 00:00:00 UTC in Unix seconds.
constexpr double kReferenceDate = 978307200.0;
}  // namespace

Date Coding<Date>::decode(const Decoder& d) {
  const double seconds = d.doubleValue() + kReferenceDate;
  // Beyond this the clock's nanosecond count would overflow.
  if (!(std::abs(seconds) < 9.2e9)) d.corrupted("Date out of range.");
  return Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds)));
}

void Coding<Date>::encode(Encoder& e, const Date& v) {
  e.setDouble(std::chrono::duration<double>(v.time_since_epoch()).count() - kReferenceDate);
}

}  // namespace vorlantic
