#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace vorlantic {

// A failed save (code 1) or open (code 2) of a show, as the operator sees it: the title
// (its description), the sentence that explains it and the error underneath.
class ShowDocumentError : public Error {
 public:
  static constexpr std::string_view domain = "fi.quolbaxen.Vorlantic.ShowDocument";
  enum Code { saveFailed = 1, openFailed = 2 };

  ShowDocumentError(Code code, std::string title, std::string recoverySuggestion,
                    std::exception_ptr underlyingError);

  Code code() const { return code_; }
  const std::string& title() const { return description(); }
  const std::string& recoverySuggestion() const { return recoverySuggestion_; }
  const std::exception_ptr& underlyingError() const { return underlyingError_; }

 private:
  Code code_;
  std::string recoverySuggestion_;
  std::exception_ptr underlyingError_;
};

// The operator stopped what was asked: an alert's safe choice, a declined review, a
// request that came while another was pending. Never shown.
class UserCancelledError : public Error {
 public:
  UserCancelledError() : Error("The operation was cancelled.") {}
};

}  // namespace vorlantic
