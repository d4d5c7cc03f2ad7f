#include "outputs/encoding/video_parameter_sets.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>

namespace vorlantic {
namespace {

// The payload of a NAL unit with its emulation-prevention bytes removed.
std::vector<std::uint8_t> rbsp(std::span<const std::uint8_t> nal) {
  std::vector<std::uint8_t> out;
  out.reserve(nal.size());
  int zeros = 0;
  for (const std::uint8_t byte : nal) {
    if (zeros >= 2 && byte == 3) {
      zeros = 0;
      continue;
    }
    zeros = byte == 0 ? zeros + 1 : 0;
    out.push_back(byte);
  }
  return out;
}

// Reads bits most significant first; past the end it reads zeros, and overrun() says so.
class BitReader {
 public:
  explicit BitReader(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}

  std::uint64_t bits(int count) {
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 1) | bit();
    return value;
  }
  std::uint32_t bit() {
    const std::size_t byte = position_ / 8;
    std::uint32_t value = 0;
    if (byte < bytes_.size()) value = (bytes_[byte] >> (7 - position_ % 8)) & 1u;
    ++position_;
    return value;
  }
  void skip(std::size_t count) { position_ += count; }
  std::uint32_t ue() {
    int leading = 0;
    while (bit() == 0) {
      if (++leading > 31 || overrun()) throw std::out_of_range("exp-Golomb code too long");
    }
    return static_cast<std::uint32_t>((std::uint64_t{1} << leading) - 1 + bits(leading));
  }
  std::int32_t se() {
    const std::uint32_t code = ue();
    return (code & 1u) ? static_cast<std::int32_t>((code + 1) / 2)
                       : -static_cast<std::int32_t>(code / 2);
  }
  bool overrun() const { return position_ > bytes_.size() * 8; }
  std::size_t bitsLeft() const { return overrun() ? 0 : bytes_.size() * 8 - position_; }

 private:
  const std::vector<std::uint8_t>& bytes_;
  std::size_t position_ = 0;
};

void put16(std::vector<std::uint8_t>& out, std::size_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

void putUnit(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> nal) {
  put16(out, nal.size());
  out.insert(out.end(), nal.begin(), nal.end());
}

// ---- H.264 ----

struct AVCFormat {
  std::uint32_t chromaFormat = 1;
  std::uint32_t bitDepthLumaMinus8 = 0;
  std::uint32_t bitDepthChromaMinus8 = 0;
};

bool hasChromaFields(std::uint8_t profile) {
  switch (profile) {
    case 100:
    case 110:
    case 122:
    case 244:
    case 44:
    case 83:
    case 86:
    case 118:
    case 128:
    case 138:
    case 139:
    case 134:
    case 135:
      return true;
    default:
      return false;
  }
}

AVCFormat avcFormat(std::span<const std::uint8_t> sps) {
  const std::vector<std::uint8_t> payload = rbsp(sps.subspan(1));
  BitReader reader(payload);
  AVCFormat format;
  const auto profile = static_cast<std::uint8_t>(reader.bits(8));
  reader.skip(16);  // constraint flags, level
  reader.ue();      // seq_parameter_set_id
  if (hasChromaFields(profile)) {
    format.chromaFormat = reader.ue();
    if (format.chromaFormat == 3) reader.skip(1);
    format.bitDepthLumaMinus8 = reader.ue();
    format.bitDepthChromaMinus8 = reader.ue();
  }
  return format;
}

// ---- HEVC ----

enum HEVCUnit : std::uint8_t { vps = 32, sps = 33, pps = 34, seiPrefix = 39, seiSuffix = 40 };

struct HEVCRecord {
  std::uint8_t profileSpace = 0;
  std::uint8_t tierFlag = 0;
  std::uint8_t profileIDC = 0;
  std::uint32_t compatibilityFlags = 0xFFFFFFFFu;
  std::uint64_t constraintFlags = 0xFFFFFFFFFFFFull;
  std::uint8_t levelIDC = 0;
  std::uint32_t minSpatialSegmentation = 4097;  // unset: above the largest valid value
  std::uint8_t parallelismType = 0;
  std::uint32_t chromaFormat = 0;
  std::uint32_t bitDepthLumaMinus8 = 0;
  std::uint32_t bitDepthChromaMinus8 = 0;
  std::uint32_t temporalLayers = 0;
  std::uint32_t temporalIdNested = 0;

  struct Array {
    std::uint8_t type;
    std::vector<std::span<const std::uint8_t>> units;
  };
  std::vector<Array> arrays;
};

void profileTierLevel(BitReader& reader, HEVCRecord& record, std::uint32_t maxSubLayersMinus1) {
  const auto space = static_cast<std::uint8_t>(reader.bits(2));
  const auto tier = static_cast<std::uint8_t>(reader.bits(1));
  const auto profile = static_cast<std::uint8_t>(reader.bits(5));
  const auto compatibility = static_cast<std::uint32_t>(reader.bits(32));
  const std::uint64_t constraints = reader.bits(48);
  const auto level = static_cast<std::uint8_t>(reader.bits(8));
  // Several parameter sets: the most demanding profile, tier and level, and only the
  // compatibility and constraint flags they all share.
  record.profileSpace = space;
  if (record.tierFlag < tier)
    record.levelIDC = level;
  else
    record.levelIDC = std::max(record.levelIDC, level);
  record.tierFlag = std::max(record.tierFlag, tier);
  record.profileIDC = std::max(record.profileIDC, profile);
  record.compatibilityFlags &= compatibility;
  record.constraintFlags &= constraints;

  bool profilePresent[8] = {};
  bool levelPresent[8] = {};
  for (std::uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
    profilePresent[i] = reader.bit() != 0;
    levelPresent[i] = reader.bit() != 0;
  }
  if (maxSubLayersMinus1 > 0) reader.skip(2 * (8 - maxSubLayersMinus1));
  for (std::uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
    if (profilePresent[i]) reader.skip(88);
    if (levelPresent[i]) reader.skip(8);
  }
}

void skipSubLayerHRD(BitReader& reader, std::uint32_t cpbCountMinus1, bool subPicture) {
  for (std::uint32_t i = 0; i <= cpbCountMinus1; ++i) {
    reader.ue();
    reader.ue();
    if (subPicture) {
      reader.ue();
      reader.ue();
    }
    reader.skip(1);
  }
}

void skipHRD(BitReader& reader, std::uint32_t maxSubLayersMinus1) {
  const bool nal = reader.bit() != 0;
  const bool vcl = reader.bit() != 0;
  bool subPicture = false;
  if (nal || vcl) {
    subPicture = reader.bit() != 0;
    if (subPicture) reader.skip(19);
    reader.skip(8);
    if (subPicture) reader.skip(4);
    reader.skip(15);
  }
  for (std::uint32_t i = 0; i <= maxSubLayersMinus1; ++i) {
    const bool fixedGeneral = reader.bit() != 0;
    bool fixedWithinSequence = true;
    if (!fixedGeneral) fixedWithinSequence = reader.bit() != 0;
    bool lowDelay = false;
    if (fixedWithinSequence)
      reader.ue();
    else
      lowDelay = reader.bit() != 0;
    std::uint32_t cpbCountMinus1 = 0;
    if (!lowDelay) {
      cpbCountMinus1 = reader.ue();
      if (cpbCountMinus1 > 31) throw std::out_of_range("cpb count");
    }
    if (nal) skipSubLayerHRD(reader, cpbCountMinus1, subPicture);
    if (vcl) skipSubLayerHRD(reader, cpbCountMinus1, subPicture);
  }
}

void videoUsability(BitReader& reader, HEVCRecord& record, std::uint32_t maxSubLayersMinus1) {
  if (reader.bit() && reader.bits(8) == 255) reader.skip(32);  // aspect ratio, SAR
  if (reader.bit()) reader.skip(1);                            // overscan
  if (reader.bit()) {                                          // video signal type
    reader.skip(4);
    if (reader.bit()) reader.skip(24);  // colour description
  }
  if (reader.bit()) {  // chroma location
    reader.ue();
    reader.ue();
  }
  reader.skip(3);
  if (reader.bit()) {  // default display window
    for (int i = 0; i < 4; ++i) reader.ue();
  }
  if (reader.bit()) {  // timing
    reader.skip(64);
    if (reader.bit()) reader.ue();
    if (reader.bit()) skipHRD(reader, maxSubLayersMinus1);
  }
  if (reader.bit()) {  // bitstream restriction
    reader.skip(3);
    record.minSpatialSegmentation = std::min(record.minSpatialSegmentation, reader.ue());
    for (int i = 0; i < 4; ++i) reader.ue();
  }
}

void parseVPS(BitReader& reader, HEVCRecord& record) {
  reader.skip(12);
  const auto maxSubLayersMinus1 = static_cast<std::uint32_t>(reader.bits(3));
  record.temporalLayers = std::max(record.temporalLayers, maxSubLayersMinus1 + 1);
  reader.skip(17);
  profileTierLevel(reader, record, maxSubLayersMinus1);
}

void skipScalingListData(BitReader& reader) {
  for (int size = 0; size < 4; ++size) {
    for (int matrix = 0; matrix < (size == 3 ? 2 : 6); ++matrix) {
      if (!reader.bit()) {
        reader.ue();
      } else {
        const int coefficients = std::min(64, 1 << (4 + (size << 1)));
        if (size > 1) reader.se();
        for (int k = 0; k < coefficients; ++k) reader.se();
      }
    }
  }
}

void skipShortTermRefPictureSet(BitReader& reader, std::uint32_t index, std::uint32_t count,
                                std::vector<std::uint32_t>& deltaPocs) {
  if (index > 0 && reader.bit()) {  // predicted from the previous set
    if (index >= count) throw std::out_of_range("reference picture set");
    reader.skip(1);
    reader.ue();
    deltaPocs[index] = 0;
    for (std::uint32_t i = 0; i <= deltaPocs[index - 1]; ++i) {
      const bool used = reader.bit() != 0;
      const bool useDelta = used ? false : reader.bit() != 0;
      if (used || useDelta) ++deltaPocs[index];
    }
  } else {
    const std::uint32_t negative = reader.ue();
    const std::uint32_t positive = reader.ue();
    if ((std::uint64_t{negative} + positive) * 2 > reader.bitsLeft())
      throw std::out_of_range("reference picture set");
    deltaPocs[index] = negative + positive;
    for (std::uint32_t i = 0; i < negative + positive; ++i) {
      reader.ue();
      reader.skip(1);
    }
  }
}

void parseSPS(BitReader& reader, HEVCRecord& record) {
  reader.skip(4);
  const auto maxSubLayersMinus1 = static_cast<std::uint32_t>(reader.bits(3));
  record.temporalLayers = std::max(record.temporalLayers, maxSubLayersMinus1 + 1);
  record.temporalIdNested = reader.bit();
  profileTierLevel(reader, record, maxSubLayersMinus1);
  reader.ue();  // seq_parameter_set_id
  record.chromaFormat = reader.ue();
  if (record.chromaFormat == 3) reader.skip(1);
  reader.ue();  // width
  reader.ue();  // height
  if (reader.bit()) {
    for (int i = 0; i < 4; ++i) reader.ue();  // conformance window
  }
  record.bitDepthLumaMinus8 = reader.ue();
  record.bitDepthChromaMinus8 = reader.ue();
  const std::uint32_t log2MaxPocLsbMinus4 = reader.ue();
  for (std::uint32_t i = reader.bit() ? 0 : maxSubLayersMinus1; i <= maxSubLayersMinus1; ++i) {
    reader.ue();
    reader.ue();
    reader.ue();
  }
  for (int i = 0; i < 6; ++i) reader.ue();  // block sizes and transform depths
  if (reader.bit() && reader.bit()) skipScalingListData(reader);
  reader.skip(2);      // amp, sample adaptive offset
  if (reader.bit()) {  // pcm
    reader.skip(8);
    reader.ue();
    reader.ue();
    reader.skip(1);
  }
  const std::uint32_t sets = reader.ue();
  if (sets > 64) throw std::out_of_range("reference picture sets");
  std::vector<std::uint32_t> deltaPocs(sets + 1, 0);
  for (std::uint32_t i = 0; i < sets; ++i) skipShortTermRefPictureSet(reader, i, sets, deltaPocs);
  if (reader.bit()) {  // long-term reference pictures
    const std::uint32_t count = reader.ue();
    if (count > 31) throw std::out_of_range("long-term reference pictures");
    for (std::uint32_t i = 0; i < count; ++i) {
      reader.skip(std::min<std::uint32_t>(log2MaxPocLsbMinus4 + 4, 16));
      reader.skip(1);
    }
  }
  reader.skip(2);  // temporal motion vectors, strong intra smoothing
  if (reader.bit()) videoUsability(reader, record, maxSubLayersMinus1);
}

void parsePPS(BitReader& reader, HEVCRecord& record) {
  reader.ue();
  reader.ue();
  reader.skip(7);
  reader.ue();
  reader.ue();
  reader.se();
  reader.skip(2);
  if (reader.bit()) reader.ue();
  reader.se();
  reader.se();
  reader.skip(4);
  const bool tiles = reader.bit() != 0;
  const bool wavefronts = reader.bit() != 0;
  if (tiles && wavefronts)
    record.parallelismType = 0;
  else if (wavefronts)
    record.parallelismType = 3;
  else if (tiles)
    record.parallelismType = 2;
  else
    record.parallelismType = 1;
}

}  // namespace

std::vector<std::span<const std::uint8_t>> annexBNALUnits(std::span<const std::uint8_t> stream) {
  std::vector<std::span<const std::uint8_t>> units;
  const std::size_t size = stream.size();
  constexpr std::size_t noUnit = static_cast<std::size_t>(-1);
  std::size_t begin = noUnit;
  std::size_t i = 0;
  const auto finish = [&](std::size_t end) {
    if (begin == noUnit) return;
    while (end > begin && stream[end - 1] == 0) --end;
    if (end > begin) units.push_back(stream.subspan(begin, end - begin));
  };
  while (i + 3 <= size) {
    if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
      finish(i);
      i += 3;
      begin = i;
    } else {
      ++i;
    }
  }
  finish(size);
  return units;
}

std::vector<std::uint8_t> lengthPrefixedFromAnnexB(std::span<const std::uint8_t> stream) {
  const auto units = annexBNALUnits(stream);
  std::size_t total = 0;
  for (const auto& unit : units) total += 4 + unit.size();
  std::vector<std::uint8_t> out;
  out.reserve(total);
  for (const auto& unit : units) {
    const std::size_t n = unit.size();
    out.push_back(static_cast<std::uint8_t>(n >> 24));
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    out.push_back(static_cast<std::uint8_t>(n >> 8));
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), unit.begin(), unit.end());
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> avcDecoderConfigurationRecord(
    std::span<const std::uint8_t> header) {
  if (!header.empty() && header[0] == 1)
    return std::vector<std::uint8_t>(header.begin(), header.end());
  std::vector<std::span<const std::uint8_t>> spsUnits, ppsUnits, extensions;
  for (const auto& unit : annexBNALUnits(header)) {
    switch (unit[0] & 0x1F) {
      case 7:
        if (unit.size() >= 4) spsUnits.push_back(unit);
        break;
      case 8:
        ppsUnits.push_back(unit);
        break;
      case 13:
        extensions.push_back(unit);
        break;
      default:
        break;
    }
  }
  if (spsUnits.empty() || spsUnits.size() > 31 || ppsUnits.empty() || ppsUnits.size() > 255)
    return std::nullopt;
  const auto sps = spsUnits.front();
  std::vector<std::uint8_t> record = {
      1, sps[1], sps[2], sps[3], 0xFF, static_cast<std::uint8_t>(0xE0 | spsUnits.size())};
  for (const auto& unit : spsUnits) putUnit(record, unit);
  record.push_back(static_cast<std::uint8_t>(ppsUnits.size()));
  for (const auto& unit : ppsUnits) putUnit(record, unit);
  if (sps[1] == 100 || sps[1] == 110 || sps[1] == 122 || sps[1] == 144 || sps[1] == 244) {
    AVCFormat format;
    try {
      format = avcFormat(sps);
    } catch (const std::out_of_range&) {
      return std::nullopt;
    }
    record.push_back(static_cast<std::uint8_t>(0xFC | format.chromaFormat));
    record.push_back(static_cast<std::uint8_t>(0xF8 | format.bitDepthLumaMinus8));
    record.push_back(static_cast<std::uint8_t>(0xF8 | format.bitDepthChromaMinus8));
    record.push_back(static_cast<std::uint8_t>(extensions.size()));
    for (const auto& unit : extensions) putUnit(record, unit);
  }
  return record;
}

std::optional<std::vector<std::uint8_t>> hevcDecoderConfigurationRecord(
    std::span<const std::uint8_t> header) {
  if (!header.empty() && header[0] == 1)
    return std::vector<std::uint8_t>(header.begin(), header.end());
  HEVCRecord record;
  int counts[3] = {};
  try {
    for (const auto& unit : annexBNALUnits(header)) {
      if (unit.size() < 2) continue;
      const auto type = static_cast<std::uint8_t>((unit[0] >> 1) & 0x3F);
      if (type != vps && type != sps && type != pps && type != seiPrefix && type != seiSuffix)
        continue;
      auto array = std::find_if(record.arrays.begin(), record.arrays.end(),
                                [&](const HEVCRecord::Array& a) { return a.type == type; });
      if (array == record.arrays.end()) {
        record.arrays.push_back({type, {}});
        array = std::prev(record.arrays.end());
      }
      array->units.push_back(unit);
      if (type > pps) continue;
      ++counts[type - vps];
      const std::vector<std::uint8_t> payload = rbsp(unit.subspan(2));
      BitReader reader(payload);
      if (type == vps)
        parseVPS(reader, record);
      else if (type == sps)
        parseSPS(reader, record);
      else
        parsePPS(reader, record);
    }
  } catch (const std::out_of_range&) {
    return std::nullopt;
  }
  if (counts[0] == 0 || counts[0] > 16 || counts[1] == 0 || counts[1] > 16 || counts[2] == 0 ||
      counts[2] > 64)
    return std::nullopt;

  if (record.minSpatialSegmentation > 4096) record.minSpatialSegmentation = 0;
  if (record.minSpatialSegmentation == 0) record.parallelismType = 0;

  std::vector<std::uint8_t> out;
  out.push_back(1);
  out.push_back(static_cast<std::uint8_t>(record.profileSpace << 6 | record.tierFlag << 5 |
                                          record.profileIDC));
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(record.compatibilityFlags >> shift));
  for (int shift = 40; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(record.constraintFlags >> shift));
  out.push_back(record.levelIDC);
  put16(out, 0xF000 | record.minSpatialSegmentation);
  out.push_back(static_cast<std::uint8_t>(0xFC | record.parallelismType));
  out.push_back(static_cast<std::uint8_t>(0xFC | record.chromaFormat));
  out.push_back(static_cast<std::uint8_t>(0xF8 | record.bitDepthLumaMinus8));
  out.push_back(static_cast<std::uint8_t>(0xF8 | record.bitDepthChromaMinus8));
  put16(out, 0);  // average frame rate: unspecified
  // Constant frame rate unspecified; 4-byte lengths.
  out.push_back(static_cast<std::uint8_t>((record.temporalLayers & 7) << 3 |
                                          (record.temporalIdNested & 1) << 2 | 3));
  out.push_back(static_cast<std::uint8_t>(record.arrays.size()));
  for (const auto& array : record.arrays) {
    const bool complete = array.type <= pps;
    out.push_back(static_cast<std::uint8_t>((complete ? 0x80 : 0) | array.type));
    put16(out, array.units.size());
    for (const auto& unit : array.units) putUnit(out, unit);
  }
  return out;
}

}  // namespace vorlantic
