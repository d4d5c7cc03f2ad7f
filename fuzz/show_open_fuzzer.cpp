// The bytes of a show file as `vorlantic show open` reads them: read as stored, repaired,
// reported, saved, and read again. Bad bytes may fail with an error; a show that opened
// must save, and what it saved must open again as the same show without repairs.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "model/file/show_file_codec.h"
#include "model/file/show_open_report.h"
#include "model/show/show.h"

namespace {

const std::filesystem::path kFolder = "/fuzz/Shows";
// No built-in overlay packages: the run must not depend on what is installed.
const std::filesystem::path kNoOverlays = "/fuzz/no-overlays";

[[noreturn]] void broken(const char* what) {
  std::fputs(what, stderr);
  std::fputs("\n", stderr);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > vorlantic::ShowFileCodec::maximumFileSize) return -1;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string saved;
  try {
    std::int64_t schemaVersion = 0;
    const vorlantic::Show stored = vorlantic::ShowFileCodec::decodeStored(bytes, &schemaVersion);
    const vorlantic::ShowOpenRepair::Result opened =
        vorlantic::ShowFileCodec::repairingStored(stored, kFolder, kNoOverlays);
    (void)vorlantic::ShowOpenReport::make(opened.changes, opened.show);
    saved = vorlantic::ShowFileCodec::encode(opened.show, kFolder);
  } catch (const std::exception&) {
    return 0;  // refused with an error, as any bad file is
  }
  vorlantic::ShowOpenRepair::Result again;
  try {
    again = vorlantic::ShowFileCodec::decodeRepairing(saved, kFolder, kNoOverlays);
  } catch (const std::exception& error) {
    std::fputs(error.what(), stderr);
    broken("\na show that opened and saved did not open again");
  }
  if (!again.changes.empty()) broken("a saved show needed repairs when opened again");
  if (vorlantic::ShowFileCodec::encode(again.show, kFolder) != saved)
    broken("a saved show saved differently when opened again");
  return 0;
}
