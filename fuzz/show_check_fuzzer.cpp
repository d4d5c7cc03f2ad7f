// The bytes of a show file as `vorlantic show check` reads them: read as stored and
// checked, the fault's sentence cleared of secrets. Every outcome but a crash is fine.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

#include "model/file/secret_scrubbing.h"
#include "model/file/show_file_codec.h"
#include "model/show/show.h"
#include "model/show/show_validation_error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > vorlantic::ShowFileCodec::maximumFileSize) return -1;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  vorlantic::Show show;
  try {
    show = vorlantic::ShowFileCodec::decodeStored(bytes);
  } catch (const std::exception&) {
    return 0;
  }
  try {
    show.validate();
  } catch (const vorlantic::ShowValidationError& fault) {
    (void)vorlantic::scrubbingSecrets(fault.description(), show);
  }
  return 0;
}
