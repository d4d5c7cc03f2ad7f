#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorlantic {

// The order a file browser shows names in: letters without regard to case, accents
// counted, runs of digits compared by value ("clip 9" before "Clip 10"), in the current
// locale's collation. The C and POSIX locales use the root collation, since ICU's
// en_US_POSIX sorts by code point.
class LocalizedStandardOrder {
 public:
  LocalizedStandardOrder();
  ~LocalizedStandardOrder();
  LocalizedStandardOrder(const LocalizedStandardOrder&) = delete;
  LocalizedStandardOrder& operator=(const LocalizedStandardOrder&) = delete;

  // Negative, zero or positive as a sorts before, with or after b.
  int compare(std::string_view a, std::string_view b) const;
  bool less(std::string_view a, std::string_view b) const { return compare(a, b) < 0; }

  // Sorts ascending; equal names keep their order.
  void sort(std::vector<std::string>& names) const;

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace vorlantic
