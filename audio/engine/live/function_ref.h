#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace vorlantic {

// A non-owning reference to a callable, for handlers that real-time paths call: no
// allocation, no copy of the callable. The callable must outlive the reference.
template <class Signature>
class FunctionRef;

template <class Result, class... Arguments>
class FunctionRef<Result(Arguments...)> {
 public:
  template <class Callable,
            class = std::enable_if_t<!std::is_same_v<std::remove_cvref_t<Callable>, FunctionRef>>>
  FunctionRef(Callable&& callable) noexcept  // NOLINT: implicit on purpose
      : context_(const_cast<void*>(static_cast<const void*>(std::addressof(callable)))),
        invoke_([](void* context, Arguments... arguments) -> Result {
          return (*static_cast<std::remove_reference_t<Callable>*>(context))(
              std::forward<Arguments>(arguments)...);
        }) {}

  Result operator()(Arguments... arguments) const {
    return invoke_(context_, std::forward<Arguments>(arguments)...);
  }

 private:
  void* context_;
  Result (*invoke_)(void*, Arguments...);
};

}  // namespace vorlantic
