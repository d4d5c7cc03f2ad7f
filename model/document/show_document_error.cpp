#include "model/document/show_document_error.h"

#include <utility>

namespace vorlantic {

ShowDocumentError::ShowDocumentError(Code code, std::string title, std::string recoverySuggestion,
                                     std::exception_ptr underlyingError)
    : Error(std::move(title)),
      code_(code),
      recoverySuggestion_(std::move(recoverySuggestion)),
      underlyingError_(std::move(underlyingError)) {}

}  // namespace vorlantic
