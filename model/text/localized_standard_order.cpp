#include "model/text/localized_standard_order.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace vorlantic {

struct LocalizedStandardOrder::Impl {
  std::unique_ptr<icu::Collator> collator;
};

namespace {

std::unique_ptr<icu::Collator> makeCollator() {
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale = icu::Locale::getDefault();
  const char* name = locale.getName();
  if (name == nullptr || std::strcmp(name, "en_US_POSIX") == 0 || std::strcmp(name, "c") == 0 ||
      std::strcmp(name, "") == 0) {
    locale = icu::Locale::getRoot();
  }
  std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
  if (U_FAILURE(status) || !collator) {
    status = U_ZERO_ERROR;
    collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return nullptr;
  }
  collator->setStrength(icu::Collator::SECONDARY);
  collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
  return collator;
}

}  // namespace

LocalizedStandardOrder::LocalizedStandardOrder() : impl_(new Impl{makeCollator()}) {}

LocalizedStandardOrder::~LocalizedStandardOrder() { delete impl_; }

int LocalizedStandardOrder::compare(std::string_view a, std::string_view b) const {
  if (impl_->collator) {
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result = impl_->collator->compareUTF8(
        icu::StringPiece(a.data(), static_cast<std::int32_t>(a.size())),
        icu::StringPiece(b.data(), static_cast<std::int32_t>(b.size())), status);
    if (U_SUCCESS(status)) return static_cast<int>(result);
  }
  return a < b ? -1 : (b < a ? 1 : 0);
}

void LocalizedStandardOrder::sort(std::vector<std::string>& names) const {
  std::stable_sort(names.begin(), names.end(),
                   [this](const std::string& a, const std::string& b) { return less(a, b); });
}

}  // namespace vorlantic
