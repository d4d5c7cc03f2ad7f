#include "model/input/input_synchronization_delay.h"

namespace vorlantic {

InputSynchronizationDelay Coding<InputSynchronizationDelay>::decode(const Decoder& d) {
  return InputSynchronizationDelay{d.keyed().require<std::int64_t>("milliseconds")};
}

void Coding<InputSynchronizationDelay>::encode(Encoder& e, const InputSynchronizationDelay& delay) {
  e.keyed().put("milliseconds", delay.milliseconds);
}

}  // namespace vorlantic
