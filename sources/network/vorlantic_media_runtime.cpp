#include "sources/network/vorlantic_media_runtime.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/hwcontext.h>
}

#include <fmt/format.h>

namespace vorlantic::VorlanticMediaRuntime {
namespace {

bool listsProtocol(std::string_view name, int output) {
  void* opaque = nullptr;
  while (const char* protocol = avio_enum_protocols(&opaque, output))
    if (name == protocol) return true;
  return false;
}

}  // namespace

std::string containerLibraryVersion() {
  const unsigned version = avformat_version();
  return fmt::format("{}.{}.{}", version >> 16, (version >> 8) & 255, version & 255);
}

bool supportsMuxerNamed(std::string_view name) {
  const std::string text(name);
  return av_guess_format(text.c_str(), nullptr, nullptr) != nullptr;
}

bool supportsProtocolNamed(std::string_view name) { return listsProtocol(name, 1); }

bool supportsInputProtocolNamed(std::string_view name) { return listsProtocol(name, 0); }

bool supportsDemuxerNamed(std::string_view name) {
  const std::string text(name);
  return av_find_input_format(text.c_str()) != nullptr;
}

bool supportsDecoderNamed(std::string_view name) {
  const std::string text(name);
  return avcodec_find_decoder_by_name(text.c_str()) != nullptr;
}

bool supportsHardwareDecoding() {
  return av_hwdevice_find_type_by_name("vaapi") != AV_HWDEVICE_TYPE_NONE;
}

}  // namespace vorlantic::VorlanticMediaRuntime
