#include "model/journal/journal_line.h"

namespace vorlantic {

std::string_view journalLevelTag(JournalLevel level) {
  switch (level) {
    case JournalLevel::info:
      return "INFO";
    case JournalLevel::notice:
      return "NOTICE";
    case JournalLevel::error:
      return "ERROR";
  }
  return "INFO";
}

}  // namespace vorlantic
