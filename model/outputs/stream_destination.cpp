#include "model/outputs/stream_destination.h"

#include <ostream>
#include <vector>

#include "model/outputs/secret_text.h"
#include "model/outputs/stream_destination_address.h"
#include "model/text/text_trimming.h"

namespace vorlantic {

namespace {

bool beginsWithLowercased(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<StreamDestinationProtocol> streamDestinationProtocolNamed(std::string_view address) {
  const std::string_view trimmed = trimmingWhitespaceAndNewlines(address);
  if (beginsWithLowercased(trimmed, "rtmp://") || beginsWithLowercased(trimmed, "rtmps://"))
    return StreamDestinationProtocol::rtmp;
  if (beginsWithLowercased(trimmed, "srt://")) return StreamDestinationProtocol::srt;
  return std::nullopt;
}

bool StreamDestination::hasInvalidSRTPassphrase() const {
  if (transport != StreamDestinationProtocol::srt || srtPassphrase.empty()) return false;
  return srtPassphrase.size() < 10 || srtPassphrase.size() > 80;
}

std::optional<std::string> StreamDestination::commitAddress(std::string_view typed) {
  std::string address(trimmingWhitespaceAndNewlines(typed));
  if (transport == StreamDestinationProtocol::srt && !address.empty() &&
      address.find("://") == std::string::npos)
    address = "srt://" + address;

  StreamAddressInspection inspection = StreamAddressSanitizer::inspect(address);
  std::vector<std::string> notices;
  if (const auto named = streamDestinationProtocolNamed(inspection.address);
      named && *named != transport) {
    transport = *named;
    notices.push_back(std::string("Switched to ") +
                      (transport == StreamDestinationProtocol::srt ? "SRT" : "RTMP") +
                      " to match the address.");
  }
  serverURL = std::move(inspection.address);
  if (inspection.warning) notices.push_back(std::move(*inspection.warning));
  if (inspection.extractedKey && !inspection.extractedKey->empty()) {
    if (transport == StreamDestinationProtocol::srt)
      srtStreamID = std::move(*inspection.extractedKey);
    else
      streamKey = std::move(*inspection.extractedKey);
  }
  if (inspection.extractedPassphrase && !inspection.extractedPassphrase->empty())
    srtPassphrase = std::move(*inspection.extractedPassphrase);

  if (notices.empty()) return std::nullopt;
  std::string text;
  for (const std::string& notice : notices) {
    if (!text.empty()) text += ' ';
    text += notice;
  }
  return text;
}

StreamDestinationEncoding Coding<StreamDestinationEncoding>::decode(const Decoder& d) {
  const auto c = d.keyed();
  StreamDestinationEncoding encoding;
  encoding.video = c.require<OutputVideoEncodingSettings>("video");
  encoding.videoCodec = c.read("videoCodec", StreamVideoCodecSetting::h264);
  encoding.audio = c.require<OutputAudioEncodingSettings>("audio");
  // Any unreadable picture, a number included, is the landscape picture.
  encoding.picture = c.lenient("picture", StreamPicture::landscape);
  return encoding;
}

void Coding<StreamDestinationEncoding>::encode(Encoder& e,
                                               const StreamDestinationEncoding& encoding) {
  auto c = e.keyed();
  c.put("video", encoding.video);
  c.put("videoCodec", encoding.videoCodec);
  c.put("audio", encoding.audio);
  c.putUnless("picture", encoding.picture, StreamPicture::landscape);
}

StreamDestination Coding<StreamDestination>::decode(const Decoder& d) {
  const auto c = d.keyed();
  StreamDestination destination;
  destination.tessarineID = c.optional<std::string>("tessarineID");
  destination.id = c.require<Uuid>("id");
  destination.name = c.require<std::string>("name");
  destination.serverURL = c.require<std::string>("serverURL");
  destination.isEnabled = c.read("isEnabled", true);
  destination.streamKey = c.read("streamKey", std::string());
  destination.srtStreamID = c.read("srtStreamID", std::string());
  destination.srtPassphrase = c.read("srtPassphrase", std::string());
  destination.encoding = c.optional<StreamDestinationEncoding>("encoding");
  destination.srtLatencyMilliseconds = c.read<std::int64_t>("srtLatencyMilliseconds", 1000);
  if (const auto transport = c.optional<StreamDestinationProtocol>("transport")) {
    destination.transport = *transport;
  } else {
    // Files from before the transport key: the address tells, and an SRT destination's
    // stream ID was kept as its stream key.
    destination.transport = streamDestinationProtocolNamed(destination.serverURL)
                                .value_or(StreamDestinationProtocol::rtmp);
    if (destination.transport == StreamDestinationProtocol::srt &&
        destination.srtStreamID.empty()) {
      destination.srtStreamID = std::move(destination.streamKey);
      destination.streamKey.clear();
    }
  }
  return destination;
}

void Coding<StreamDestination>::encode(Encoder& e, const StreamDestination& destination) {
  auto c = e.keyed();
  c.put("id", destination.id);
  c.put("name", destination.name);
  const bool transportReadsBack =
      destination.transport == StreamDestinationProtocol::rtmp &&
      streamDestinationProtocolNamed(destination.serverURL) != StreamDestinationProtocol::srt;
  if (!transportReadsBack) c.put("transport", destination.transport);
  c.put("serverURL", StreamAddressSanitizer::redactedForStorage(destination.serverURL));
  c.put("isEnabled", destination.isEnabled);
  if (destination.transport == StreamDestinationProtocol::srt) {
    c.putUnless("srtStreamID", destination.srtStreamID, std::string());
    c.putUnless("srtPassphrase", destination.srtPassphrase, std::string());
    c.putUnless<std::int64_t>("srtLatencyMilliseconds", destination.srtLatencyMilliseconds, 1000);
  } else {
    c.putUnless("streamKey", destination.streamKey, std::string());
  }
  c.put("encoding", destination.encoding);
  c.put("tessarineID", destination.tessarineID);
}

std::ostream& operator<<(std::ostream& out, const StreamDestination& destination) {
  out << "{id " << destination.id.string() << ", name \"" << destination.name << "\", "
      << toString(destination.transport) << ", serverURL "
      << addressForDiagnostics(destination.serverURL) << ", "
      << (destination.isEnabled ? "enabled" : "disabled") << ", streamKey "
      << secretPresence(destination.streamKey) << ", srtStreamID "
      << secretPresence(destination.srtStreamID) << ", srtPassphrase "
      << secretPresence(destination.srtPassphrase) << ", latency "
      << destination.srtLatencyMilliseconds << " ms, encoding "
      << (destination.encoding ? "own" : "shared");
  if (destination.tessarineID) out << ", tessarineID \"" << *destination.tessarineID << "\"";
  return out << "}";
}

}  // namespace vorlantic
