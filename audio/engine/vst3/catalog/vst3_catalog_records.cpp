#include "audio/engine/vst3/catalog/vst3_catalog_records.h"

namespace vorlantic {

const VST3CatalogSnapshot& VST3CatalogSnapshot::empty() {
  static const VST3CatalogSnapshot snapshot;
  return snapshot;
}

std::string operatorText(VST3LeftOutReason reason) {
  switch (reason) {
    case VST3LeftOutReason::crashed:
      return "It crashed while being read.";
    case VST3LeftOutReason::hung:
      return "It did not answer within 30 seconds.";
  }
  return {};
}

}  // namespace vorlantic
