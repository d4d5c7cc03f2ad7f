#pragma once

// What the encoders deliver in Annex B (start-code separated NAL units), put into the
// form the muxers of files and streams take: NAL units behind 4-byte big-endian
// lengths, and the decoder configuration records "avcC" and "hvcC" (ISO/IEC 14496-15)
// built from the parameter sets.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vorlantic {

// The NAL units of an Annex B stream (3- or 4-byte start codes), without their start
// codes and trailing zero bytes. Bytes before the first start code are ignored.
std::vector<std::span<const std::uint8_t>> annexBNALUnits(std::span<const std::uint8_t> stream);

// Every NAL unit of an Annex B stream behind its 4-byte length.
std::vector<std::uint8_t> lengthPrefixedFromAnnexB(std::span<const std::uint8_t> stream);

// The AVCDecoderConfigurationRecord of an Annex B header (SPS and PPS, 4-byte lengths,
// with the chroma and bit-depth extension for the High profiles); none without an SPS
// or a PPS. A header that is already a record (first byte 1) is returned as it is.
std::optional<std::vector<std::uint8_t>> avcDecoderConfigurationRecord(
    std::span<const std::uint8_t> header);

// The HEVCDecoderConfigurationRecord of an Annex B header: the profile, tier and level
// of the VPS and SPS, the picture format, the parallelism of the PPS, 4-byte lengths,
// and one array per NAL unit type (VPS, SPS, PPS, SEI) in the order they first appear,
// parameter-set arrays marked complete. None without a VPS, an SPS and a PPS, or when a
// parameter set cannot be read.
std::optional<std::vector<std::uint8_t>> hevcDecoderConfigurationRecord(
    std::span<const std::uint8_t> header);

}  // namespace vorlantic
