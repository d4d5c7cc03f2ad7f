#pragma once

// Every way a show breaks a rule of the show model, with the facts that point at the
// offending item and one operator sentence as its description.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>

#include "model/audio/audio_mix.h"
#include "model/input/input_synchronization_delay.h"
#include "model/show/video_settings.h"
#include "platform/error.h"
#include "platform/uuid.h"

// The values of a case in model/show/show_validation_cases.inc, a sequence of
// "(type, name)" and "(type, name, default)", spelled as members, comparisons,
// parameters (with and without their defaults) and arguments. Each walk alternates two
// macros over the sequence and stops at the empty "()" appended after it.
#define VORLANTIC_SVE_MEMBER(type, name, ...) type name{};
#define VORLANTIC_SVE_MEMBERS(values) VORLANTIC_SVE_MEMBERS_A values()
#define VORLANTIC_SVE_MEMBERS_A(...) \
  __VA_OPT__(VORLANTIC_SVE_MEMBER(__VA_ARGS__) VORLANTIC_SVE_MEMBERS_B)
#define VORLANTIC_SVE_MEMBERS_B(...) \
  __VA_OPT__(VORLANTIC_SVE_MEMBER(__VA_ARGS__) VORLANTIC_SVE_MEMBERS_A)

#define VORLANTIC_SVE_COMPARISON(type, name, ...) &&sameValue(name, other.name)
#define VORLANTIC_SVE_COMPARISONS(values) VORLANTIC_SVE_COMPARISONS_A values()
#define VORLANTIC_SVE_COMPARISONS_A(...) \
  __VA_OPT__(VORLANTIC_SVE_COMPARISON(__VA_ARGS__) VORLANTIC_SVE_COMPARISONS_B)
#define VORLANTIC_SVE_COMPARISONS_B(...) \
  __VA_OPT__(VORLANTIC_SVE_COMPARISON(__VA_ARGS__) VORLANTIC_SVE_COMPARISONS_A)

#define VORLANTIC_SVE_PARAMETER(type, name, ...) type name __VA_OPT__(= __VA_ARGS__)
#define VORLANTIC_SVE_PARAMETERS(values) VORLANTIC_SVE_PARAMETERS_FIRST values()
#define VORLANTIC_SVE_PARAMETERS_FIRST(...) \
  __VA_OPT__(VORLANTIC_SVE_PARAMETER(__VA_ARGS__) VORLANTIC_SVE_PARAMETERS_A)
#define VORLANTIC_SVE_PARAMETERS_A(...) \
  __VA_OPT__(, VORLANTIC_SVE_PARAMETER(__VA_ARGS__) VORLANTIC_SVE_PARAMETERS_B)
#define VORLANTIC_SVE_PARAMETERS_B(...) \
  __VA_OPT__(, VORLANTIC_SVE_PARAMETER(__VA_ARGS__) VORLANTIC_SVE_PARAMETERS_A)

#define VORLANTIC_SVE_DEFINED_PARAMETER(type, name, ...) type name
#define VORLANTIC_SVE_DEFINED_PARAMETERS(values) VORLANTIC_SVE_DEFINED_PARAMETERS_FIRST values()
#define VORLANTIC_SVE_DEFINED_PARAMETERS_FIRST(...) \
  __VA_OPT__(VORLANTIC_SVE_DEFINED_PARAMETER(__VA_ARGS__) VORLANTIC_SVE_DEFINED_PARAMETERS_A)
#define VORLANTIC_SVE_DEFINED_PARAMETERS_A(...) \
  __VA_OPT__(, VORLANTIC_SVE_DEFINED_PARAMETER(__VA_ARGS__) VORLANTIC_SVE_DEFINED_PARAMETERS_B)
#define VORLANTIC_SVE_DEFINED_PARAMETERS_B(...) \
  __VA_OPT__(, VORLANTIC_SVE_DEFINED_PARAMETER(__VA_ARGS__) VORLANTIC_SVE_DEFINED_PARAMETERS_A)

#define VORLANTIC_SVE_ARGUMENT(type, name, ...) std::move(name)
#define VORLANTIC_SVE_ARGUMENTS(values) VORLANTIC_SVE_ARGUMENTS_FIRST values()
#define VORLANTIC_SVE_ARGUMENTS_FIRST(...) \
  __VA_OPT__(VORLANTIC_SVE_ARGUMENT(__VA_ARGS__) VORLANTIC_SVE_ARGUMENTS_A)
#define VORLANTIC_SVE_ARGUMENTS_A(...) \
  __VA_OPT__(, VORLANTIC_SVE_ARGUMENT(__VA_ARGS__) VORLANTIC_SVE_ARGUMENTS_B)
#define VORLANTIC_SVE_ARGUMENTS_B(...) \
  __VA_OPT__(, VORLANTIC_SVE_ARGUMENT(__VA_ARGS__) VORLANTIC_SVE_ARGUMENTS_A)

namespace vorlantic {

// A case is made by its named constructor, told by case_() and read through get<T>()
// with T the payload struct named after the case. In a payload a single unnamed value
// is `id` (an identifier), `value` (a number), `mix` or `frameRate`; other values keep
// their names. Equality is that of the case and its values: doubles numerically (NaN
// equals nothing, 0.0 equals -0.0), texts by canonical Unicode equivalence.
class ShowValidationError : public Error {
 public:
  enum class Case {
#define VORLANTIC_SHOW_VALIDATION_CASE(name, Payload, values, ...) name,
#include "model/show/show_validation_cases.inc"
#undef VORLANTIC_SHOW_VALIDATION_CASE
  };

 private:
  // How the payloads compare their values.
  template <class T>
  static bool sameValue(const T& a, const T& b) {
    return a == b;
  }
  static bool sameValue(const std::string& a, const std::string& b);

 public:
  // The payload of each case, named after it (InvalidCanvasSize for invalidCanvasSize).
#define VORLANTIC_SHOW_VALIDATION_CASE(name, Payload, values, ...) \
  struct Payload {                                                 \
    static constexpr Case case_ = Case::name;                      \
    VORLANTIC_SVE_MEMBERS(values)                                  \
    bool operator==([[maybe_unused]] const Payload& other) const { \
      return true VORLANTIC_SVE_COMPARISONS(values);               \
    }                                                              \
  };
#include "model/show/show_validation_cases.inc"
#undef VORLANTIC_SHOW_VALIDATION_CASE

  // The named constructor of each case, taking its values in order.
#define VORLANTIC_SHOW_VALIDATION_CASE(name, Payload, values, ...) \
  static ShowValidationError name(VORLANTIC_SVE_PARAMETERS(values));
#include "model/show/show_validation_cases.inc"
#undef VORLANTIC_SHOW_VALIDATION_CASE

  // Copies share the immutable payload. No move operations: a moved-from error stays
  // whole.
  ShowValidationError(const ShowValidationError&) = default;
  ShowValidationError& operator=(const ShowValidationError&) = default;
  ~ShowValidationError() override = default;

  Case case_() const { return which_; }

  // The payload of case T, or null for another case.
  template <class T>
  const T* getIf() const {
    if (which_ != T::case_) return nullptr;
    return &static_cast<const Holder<T>&>(*payload_).value;
  }
  // The payload of case T; throws std::bad_cast for another case.
  template <class T>
  const T& get() const {
    if (const T* payload = getIf<T>()) return *payload;
    throw std::bad_cast();
  }

  // Same case and equal values; the description follows from them.
  bool operator==(const ShowValidationError& other) const;

 private:
  struct Payload {
    virtual ~Payload() = default;
    // `other` is a payload of the same case.
    virtual bool equals(const Payload& other) const = 0;
  };
  template <class T>
  struct Holder final : Payload {
    explicit Holder(T value) : value(std::move(value)) {}
    bool equals(const Payload& other) const override {
      return value == static_cast<const Holder&>(other).value;
    }
    T value;
  };

  template <class T>
  static ShowValidationError make(T payload);

  ShowValidationError(std::string description, Case which, std::shared_ptr<const Payload> payload);

  Case which_;
  std::shared_ptr<const Payload> payload_;
};

}  // namespace vorlantic
