#pragma once

#include <string>
#include <string_view>

namespace vorlantic {

// What the linked FFmpeg build can do.
namespace VorlanticMediaRuntime {
// The demuxing library's version, "major.minor.micro".
std::string containerLibraryVersion();
bool supportsMuxerNamed(std::string_view name);
// Among the output protocols.
bool supportsProtocolNamed(std::string_view name);
bool supportsInputProtocolNamed(std::string_view name);
bool supportsDemuxerNamed(std::string_view name);
bool supportsDecoderNamed(std::string_view name);
// FFmpeg knows VA-API, through which received H.264 and HEVC decode where the machine
// has a device for it.
bool supportsHardwareDecoding();
}  // namespace VorlanticMediaRuntime

}  // namespace vorlantic
