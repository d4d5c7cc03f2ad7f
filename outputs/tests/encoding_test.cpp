#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <cmath>
#include <numeric>

#include "outputs/encoding/aac_program_encoder.h"
#include "outputs/encoding/bgra_picture.h"
#include "outputs/encoding/h264_program_encoder.h"
#include "outputs/encoding/video_parameter_sets.h"
#include "outputs/tests/peers.h"
#include "platform/testing/allocation_counter.h"

namespace vorlantic {
namespace {

using testsupport::TestPicture;

// ---- BGRA → 4:2:0 ----

struct ReferenceYUV {
  double y, cb, cr;
};
ReferenceYUV reference(double r, double g, double b) {
  const double kr = 0.2126, kb = 0.0722, kg = 1 - kr - kb;
  const double luma = (kr * r + kg * g + kb * b) / 255.0;
  return {16 + 219 * luma, 128 + 224 * ((b / 255.0 - luma) / (2 * (1 - kb))),
          128 + 224 * ((r / 255.0 - luma) / (2 * (1 - kr)))};
}

TEST(BGRAToYUV420, MatchesTheBT709LimitedRangeFormulaAtEverySizeAndTail) {
  for (const auto& [width, height] :
       std::vector<std::pair<int, int>>{{1, 1}, {37, 5}, {64, 4}, {130, 3}}) {
    SCOPED_TRACE(testing::Message() << width << "x" << height);
    TestPicture picture(width, height);
    picture.noise(static_cast<std::uint32_t>(width * 31 + height));
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    std::vector<std::uint8_t> y(static_cast<std::size_t>(width) * height),
        cb(static_cast<std::size_t>(cw) * ch), cr(static_cast<std::size_t>(cw) * ch);
    convertBGRAToYUV420(picture.view(),
                        YUV420PlanesView{y.data(), width, cb.data(), cw, cr.data(), cw});
    const auto pixel = [&](int x, int yy) {
      return picture.pixels.data() +
             (static_cast<std::size_t>(std::min(yy, height - 1)) * width + std::min(x, width - 1)) *
                 4;
    };
    for (int row = 0; row < height; ++row)
      for (int x = 0; x < width; ++x) {
        const std::uint8_t* p = pixel(x, row);
        EXPECT_NEAR(y[static_cast<std::size_t>(row) * width + x], reference(p[2], p[1], p[0]).y,
                    1.0);
      }
    for (int row = 0; row < ch; ++row)
      for (int x = 0; x < cw; ++x) {
        double r = 0, g = 0, b = 0;
        for (const auto& [dx, dy] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}}) {
          const std::uint8_t* p = pixel(2 * x + dx, 2 * row + dy);
          r += p[2] / 4.0, g += p[1] / 4.0, b += p[0] / 4.0;
        }
        EXPECT_NEAR(cb[static_cast<std::size_t>(row) * cw + x], reference(r, g, b).cb, 1.0);
        EXPECT_NEAR(cr[static_cast<std::size_t>(row) * cw + x], reference(r, g, b).cr, 1.0);
      }
  }
}

TEST(BGRAToYUV420, BlackWhiteAndGreyLandOnTheLimitedRange) {
  for (const auto& [value, luma] :
       std::vector<std::pair<std::uint8_t, std::uint8_t>>{{0, 16}, {255, 235}, {128, 126}}) {
    TestPicture picture(48, 2);
    picture.fill(value, value, value);
    std::vector<std::uint8_t> y(96), cb(24), cr(24);
    convertBGRAToYUV420(picture.view(),
                        YUV420PlanesView{y.data(), 48, cb.data(), 24, cr.data(), 24});
    EXPECT_EQ(y[47], luma);
    EXPECT_EQ(cb[23], 128);
    EXPECT_EQ(cr[23], 128);
  }
}

TEST(BGRAToYUV420, ConvertsWithoutAllocating) {
  TestPicture picture(320, 180);
  picture.noise(7);
  std::vector<std::uint8_t> y(320 * 180), cb(160 * 90), cr(160 * 90);
  AllocationCounter counter;
  for (int i = 0; i < 50; ++i)
    convertBGRAToYUV420(picture.view(),
                        YUV420PlanesView{y.data(), 320, cb.data(), 160, cr.data(), 160});
  EXPECT_EQ(counter.allocations(), 0u);
}

// ---- Parameter sets ----

TEST(VideoParameterSets, SplitsThreeAndFourByteStartCodesAndWritesLengths) {
  const std::vector<std::uint8_t> stream = {0, 0, 0, 1, 0x67, 1, 2,    0, 0, 1, 0x68,
                                            3, 0, 0, 0, 0,    1, 0x65, 4, 5, 6};
  const auto units = annexBNALUnits(stream);
  ASSERT_EQ(units.size(), 3u);
  EXPECT_EQ(units[1].size(), 2u);  // trailing zeros of the next 4-byte code are not its own
  EXPECT_EQ(lengthPrefixedFromAnnexB(stream),
            (std::vector<std::uint8_t>{0,    0, 0, 3, 0x67, 1, 2,    0, 0, 0, 2,
                                       0x68, 3, 0, 0, 0,    4, 0x65, 4, 5, 6}));
  EXPECT_FALSE(
      avcDecoderConfigurationRecord(std::vector<std::uint8_t>{0, 0, 1, 0x68, 1}).has_value());
}

// What FFmpeg's mp4 muxer writes as the record box for this encoder header.
std::vector<std::uint8_t> muxerRecord(AVCodecID codec, const std::vector<std::uint8_t>& header,
                                      int width, int height, const char* box) {
  AVFormatContext* context = nullptr;
  avformat_alloc_output_context2(&context, nullptr, "mp4", nullptr);
  AVStream* stream = avformat_new_stream(context, nullptr);
  stream->time_base = AVRational{1, 90000};
  stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
  stream->codecpar->codec_id = codec;
  if (codec == AV_CODEC_ID_HEVC) stream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
  stream->codecpar->width = width;
  stream->codecpar->height = height;
  stream->codecpar->extradata =
      static_cast<std::uint8_t*>(av_mallocz(header.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  std::copy(header.begin(), header.end(), stream->codecpar->extradata);
  stream->codecpar->extradata_size = static_cast<int>(header.size());
  avio_open_dyn_buf(&context->pb);
  EXPECT_GE(avformat_write_header(context, nullptr), 0);
  AVPacket* packet = av_packet_alloc();
  av_new_packet(packet, 8);
  std::fill(packet->data, packet->data + 8, 0);
  packet->data[3] = 4;
  packet->pts = packet->dts = 0;
  packet->flags = AV_PKT_FLAG_KEY;
  av_write_frame(context, packet);
  av_packet_free(&packet);
  av_write_trailer(context);
  std::uint8_t* bytes = nullptr;
  const int size = avio_close_dyn_buf(context->pb, &bytes);
  context->pb = nullptr;
  avformat_free_context(context);
  const std::string text(reinterpret_cast<char*>(bytes), static_cast<std::size_t>(size));
  av_free(bytes);
  const std::size_t at = text.find(box);
  if (at == std::string::npos || at < 4) return {};
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data()) + at - 4;
  const std::size_t length = static_cast<std::size_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
  return std::vector<std::uint8_t>(p + 8, p + length);
}

// The Annex B header a libavcodec encoder writes with a global header.
std::vector<std::uint8_t> encoderHeader(const char* name, int width, int height) {
  const AVCodec* codec = avcodec_find_encoder_by_name(name);
  AVCodecContext* context = avcodec_alloc_context3(codec);
  context->width = width;
  context->height = height;
  context->time_base = AVRational{1, 25};
  context->pix_fmt = AV_PIX_FMT_YUV420P;
  context->color_primaries = AVCOL_PRI_BT709;
  context->color_trc = AVCOL_TRC_BT709;
  context->colorspace = AVCOL_SPC_BT709;
  context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  av_opt_set(context->priv_data, "preset", "ultrafast", 0);
  if (std::string(name) == "libx265")
    av_opt_set(context->priv_data, "x265-params", "log-level=error", 0);
  EXPECT_GE(avcodec_open2(context, codec, nullptr), 0);
  std::vector<std::uint8_t> header(context->extradata,
                                   context->extradata + context->extradata_size);
  avcodec_free_context(&context);
  return header;
}

TEST(VideoParameterSets, AVCRecordEqualsWhatTheMP4MuxerWrites) {
  const auto header = encoderHeader("libx264", 320, 180);
  const auto ours = avcDecoderConfigurationRecord(header);
  ASSERT_TRUE(ours.has_value());
  EXPECT_EQ(*ours, muxerRecord(AV_CODEC_ID_H264, header, 320, 180, "avcC"));
  EXPECT_EQ((*ours)[4], 0xFF);  // 4-byte lengths
}

TEST(VideoParameterSets, HEVCRecordEqualsWhatTheMP4MuxerWrites) {
  const auto header = encoderHeader("libx265", 320, 180);
  const auto ours = hevcDecoderConfigurationRecord(header);
  ASSERT_TRUE(ours.has_value());
  EXPECT_EQ(*ours, muxerRecord(AV_CODEC_ID_HEVC, header, 320, 180, "hvcC"));
}

// ---- Video encoder ----

ProgramVideoEncoderSettings smallSettings(std::uint32_t codec = fourCharacterCode("avc1"),
                                          bool latency = false) {
  ProgramVideoEncoderSettings settings;
  settings.width = 160;
  settings.height = 96;
  settings.frameRate = FrameRate{25, 1};
  settings.bitrateKilobitsPerSecond = 800;
  settings.keyframeIntervalSeconds = 1.0;
  settings.prioritisesLatency = latency;
  settings.codecType = codec;
  return settings;
}

MediaSampleTiming frameTiming(int index, std::int64_t start = 1'000'000'000) {
  return MediaSampleTiming{MediaTimestamp(start + index * 40'000'000LL), MediaDuration(40'000'000),
                           static_cast<std::uint64_t>(index)};
}

struct Collected {
  std::vector<std::pair<int, H264ProgramEncoder::Result>> results;  // frame index, result
  H264ProgramEncoder::Handler handler(int index) {
    return [this, index](H264ProgramEncoder::Result result) {
      results.emplace_back(index, std::move(result));
    };
  }
  const EncodedVideoPacket& packet(std::size_t i) const {
    return std::get<EncodedVideoPacket>(results.at(i).second);
  }
  std::size_t failures() const {
    return static_cast<std::size_t>(std::count_if(
        results.begin(), results.end(),
        [](const auto& r) { return std::holds_alternative<ProgramVideoEncoderError>(r.second); }));
  }
};

TEST(H264ProgramEncoder, RefusesSizesItCannotEncodeNamingThem) {
  for (const auto& [width, height] : std::vector<std::pair<std::int64_t, std::int64_t>>{
           {0, 720}, {1280, -1}, {std::int64_t{1} << 31, 720}}) {
    auto settings = smallSettings();
    settings.width = width;
    settings.height = height;
    try {
      H264ProgramEncoder encoder(settings);
      ADD_FAILURE() << "created";
    } catch (const ProgramVideoEncoderError& error) {
      EXPECT_EQ(error.errorCase(),
                ProgramVideoEncoderError::Case(
                    ProgramVideoEncoderError::UnsupportedResolution{width, height}));
      EXPECT_EQ(error.description(), "This Show asks for a " + std::to_string(width) + " \u00d7 " +
                                         std::to_string(height) +
                                         " picture, which the encoder cannot produce.");
    }
  }
}

TEST(H264ProgramEncoder, ErrorSentencesNameTheirStatus) {
  EXPECT_EQ(
      ProgramVideoEncoderError(ProgramVideoEncoderError::PropertyRejected{"b", -22}).description(),
      "The video encoder rejected b (status -22).");
  EXPECT_EQ(
      ProgramVideoEncoderError(ProgramVideoEncoderError::SessionUnavailable{-1}).description(),
      "The video encoder could not be created (status -1).");
  EXPECT_EQ(ProgramVideoEncoderError(ProgramVideoEncoderError::EncodeFailed{0}).description(),
            "The video encoder failed to encode a frame (status 0).");
}

TEST(H264ProgramEncoder, LookaheadHoldsFramesWithoutFailingAndTheDrainDeliversEveryOne) {
  H264ProgramEncoder encoder(smallSettings());
  Collected collected;
  TestPicture picture(160, 96);
  picture.fill(40, 80, 120);  // still: motion would add scene cuts
  for (int i = 0; i < 60; ++i) {
    encoder.encode(picture.view(), frameTiming(i), collected.handler(i));
  }
  EXPECT_LT(collected.results.size(), 60u);  // libx264 looks ahead
  EXPECT_EQ(collected.failures(), 0u);
  encoder.completeFrames();
  ASSERT_EQ(collected.results.size(), 60u);
  EXPECT_EQ(collected.failures(), 0u);
  for (std::size_t i = 0; i < 60; ++i) {
    EXPECT_EQ(collected.results[i].first, static_cast<int>(i));  // in order, each to its frame
    const auto& packet = collected.packet(i);
    EXPECT_EQ(packet.presentationTime,
              (MediaTime{frameTiming(static_cast<int>(i)).presentationTime.nanoseconds(),
                         1'000'000'000, MediaTime::valid, 0}));
    EXPECT_EQ(packet.duration.value, 40'000'000);
    EXPECT_EQ(packet.isKeyframe, i == 0 || i == 25 || i == 50) << i;
    EXPECT_EQ(packet.parameterSets.has_value(), packet.isKeyframe) << i;
  }
  // The first packet is a keyframe with an avcC record of High profile, 4-byte lengths.
  const auto& record = *collected.packet(0).parameterSets;
  EXPECT_EQ(record[0], 1);
  EXPECT_EQ(record[1], 100);
  EXPECT_EQ(record[4], 0xFF);
  // The data is length-prefixed NAL units that cover it exactly.
  const auto& data = collected.packet(1).data;
  std::size_t at = 0;
  while (at + 4 <= data.size())
    at += 4 + (std::size_t{data[at]} << 24 | data[at + 1] << 16 | data[at + 2] << 8 | data[at + 3]);
  EXPECT_EQ(at, data.size());
}

// A stream's delay does not grow with the machine: with the frame threads bounded, the
// frames held back are the look-ahead's and the bound's, on any number of cores.
TEST(H264ProgramEncoder, BoundedFrameThreadsHoldBackTheSameFramesOnAnyMachine) {
  auto settings = smallSettings();
  settings.width = 320;
  settings.height = 384;  // tall enough that libx264 would run a thread per 1.5 cores
  settings.maximumFrameThreads = 4;
  H264ProgramEncoder encoder(settings);
  Collected collected;
  TestPicture picture(320, 384);
  picture.fill(40, 80, 120);
  int submittedBeforeFirst = 0;
  for (int i = 0; i < 40 && collected.results.empty(); ++i) {
    encoder.encode(picture.view(), frameTiming(i), collected.handler(i));
    ++submittedBeforeFirst;
  }
  ASSERT_FALSE(collected.results.empty());
  // veryfast looks 10 frames ahead, each of the 4 frame threads holds one, and the
  // look-ahead's hand-over one more: the 16th frame brings the first packet out.
  // Unbounded (12 threads on 8 cores) it took 24.
  EXPECT_LE(submittedBeforeFirst, 10 + 4 + 2);
  encoder.completeFrames();
  EXPECT_EQ(collected.failures(), 0u);
}

TEST(H264ProgramEncoder, AKeyframeRequestRestartsTheGroupOfPicturesOnce) {
  H264ProgramEncoder encoder(smallSettings(fourCharacterCode("avc1"), true));
  Collected collected;
  TestPicture picture(160, 96);
  picture.fill(40, 80, 120);  // a still picture: no scene cuts
  for (int i = 0; i < 45; ++i) {
    if (i == 10) {
      encoder.requestKeyframe();
      encoder.requestKeyframe();
    }
    encoder.encode(picture.view(), frameTiming(i), collected.handler(i));
  }
  encoder.completeFrames();
  ASSERT_EQ(collected.results.size(), 45u);
  std::vector<int> keyframes;
  for (std::size_t i = 0; i < 45; ++i)
    if (collected.packet(i).isKeyframe) keyframes.push_back(static_cast<int>(i));
  EXPECT_EQ(keyframes, (std::vector<int>{0, 10, 35}));
}

std::size_t bytesOf(const Collected& collected, std::size_t from, std::size_t to) {
  std::size_t total = 0;
  for (std::size_t i = from; i < to; ++i) total += collected.packet(i).data.size();
  return total;
}

TEST(H264ProgramEncoder, ALowerBitrateLowersTheOutputInPlaceAndForHEVCAfterAReopen) {
  for (const std::uint32_t codec : {fourCharacterCode("avc1"), fourCharacterCode("hvc1")}) {
    SCOPED_TRACE(H264ProgramEncoder::codecLabel(codec));
    auto settings = smallSettings(codec, true);
    settings.bitrateKilobitsPerSecond = 3000;
    H264ProgramEncoder encoder(settings);
    Collected collected;
    TestPicture picture(160, 96);
    for (int i = 0; i < 80; ++i) {
      if (i == 40) encoder.applyBitrate(150);
      picture.noise(static_cast<std::uint32_t>(i));
      encoder.encode(picture.view(), frameTiming(i), collected.handler(i));
    }
    encoder.completeFrames();
    ASSERT_EQ(collected.results.size(), 80u);
    ASSERT_EQ(collected.failures(), 0u);
    EXPECT_LT(bytesOf(collected, 50, 80) * 3, bytesOf(collected, 10, 40));
    if (codec == fourCharacterCode("hvc1")) {
      EXPECT_TRUE(collected.packet(40).isKeyframe);
      EXPECT_TRUE(collected.packet(40).parameterSets.has_value());
      EXPECT_EQ((*collected.packet(40).parameterSets)[0], 1);
    }
  }
}

TEST(H264ProgramEncoder, OtherCodesEncodeIntraFramesWithoutARecord) {
  H264ProgramEncoder encoder(smallSettings(fourCharacterCode("apcn")));
  EXPECT_EQ(H264ProgramEncoder::codecLabel(fourCharacterCode("apcn")), "ProRes");
  Collected collected;
  TestPicture picture(160, 96);
  picture.movingBar(3);
  for (int i = 0; i < 3; ++i) encoder.encode(picture.view(), frameTiming(i), collected.handler(i));
  encoder.completeFrames();
  ASSERT_EQ(collected.results.size(), 3u);
  EXPECT_TRUE(collected.packet(2).isKeyframe);
  EXPECT_FALSE(collected.packet(0).parameterSets.has_value());
}

TEST(H264ProgramEncoder, AFrameOfTheWrongSizeIsRefusedAtOnce) {
  H264ProgramEncoder encoder(smallSettings());
  TestPicture picture(80, 48);
  EXPECT_THROW(encoder.encode(picture.view(), frameTiming(0), [](H264ProgramEncoder::Result) {}),
               ProgramVideoEncoderError);
}

// ---- AAC ----

std::vector<EncodedAudioPacket> feed(AACProgramEncoder& encoder, std::int64_t start, int blocks,
                                     int frames, std::int64_t gapAfterFirst = 0) {
  std::vector<float> left(static_cast<std::size_t>(frames), 0.1f),
      right(static_cast<std::size_t>(frames), -0.1f);
  std::vector<EncodedAudioPacket> out;
  std::int64_t at = start;
  for (int i = 0; i < blocks; ++i) {
    auto packets = encoder.encode(left, right, at);
    out.insert(out.end(), packets.begin(), packets.end());
    at += frames + (i == 0 ? gapAfterFirst : 0);
  }
  return out;
}

TEST(AACProgramEncoder, PacketsCarryTheFrameOfTheirFirstSampleIncludingThePriming) {
  AACProgramEncoder encoder(ProgramAudioEncoderSettings{48000, 160});
  std::vector<float> left(480, 0.0f), right(480, 0.0f);
  std::vector<EncodedAudioPacket> packets;
  int blocksUntilFirst = 0;
  while (packets.empty() && blocksUntilFirst < 10) {
    packets = encoder.encode(left, right, 48000 + 480 * blocksUntilFirst);
    ++blocksUntilFirst;
  }
  // 480-frame blocks: the first chunk of 1024 is complete with the third block, and
  // the encoder hands its first packet out with the second chunk (the fifth block).
  EXPECT_EQ(blocksUntilFirst, 5);
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].startFrame, 48000 - 1024);
  EXPECT_EQ(packets[0].frameCount, 1024);
  EXPECT_EQ(packets[0].presentationNanoseconds, (48000 - 1024) * 1'000'000'000LL / 48000);
  EXPECT_FALSE(packets[0].data.empty());
  const auto more = feed(encoder, 48000 + 480 * 5, 20, 480);
  ASSERT_FALSE(more.empty());
  EXPECT_EQ(more[0].startFrame, 48000);
  for (std::size_t i = 1; i < more.size(); ++i)
    EXPECT_EQ(more[i].startFrame - more[i - 1].startFrame, 1024);
  EXPECT_EQ(encoder.filledFrameCount(), 0);
}

TEST(AACProgramEncoder, GapsUpToTwoSecondsAreFilledAndLongerOnesRestartTheTimeline) {
  struct Case {
    std::int64_t gap;
    std::int64_t filled;
    bool continues;
  };
  for (const Case c : {Case{480, 480, true}, Case{96000, 96000, true}, Case{96001, 0, false}}) {
    SCOPED_TRACE(c.gap);
    AACProgramEncoder encoder(ProgramAudioEncoderSettings{48000, 128});
    auto packets = feed(encoder, 0, 10, 480);
    ASSERT_FALSE(packets.empty());
    auto later = feed(encoder, 4800 + c.gap, 30, 480);
    packets.insert(packets.end(), later.begin(), later.end());
    EXPECT_EQ(encoder.filledFrameCount(), c.filled);
    ASSERT_GE(packets.size(), 3u);
    bool jumped = false;
    for (std::size_t i = 1; i < packets.size(); ++i)
      jumped |= packets[i].startFrame - packets[i - 1].startFrame != 1024;
    EXPECT_EQ(jumped, !c.continues);
    if (!c.continues) {
      EXPECT_EQ(packets.back().startFrame % 1024, (4800 + c.gap) % 1024);
    }
  }
}

TEST(AACProgramEncoder, UnequalPlanesEncodeTheShorterLength) {
  AACProgramEncoder encoder(ProgramAudioEncoderSettings{48000, 128});
  std::vector<float> left(1024, 0.0f), right(600, 0.0f);
  EXPECT_TRUE(encoder.encode(left, right, 0).empty());
  EXPECT_TRUE(encoder.encode(std::span<const float>(), right, 600).empty());
  const auto packets = feed(encoder, 600, 4, 1024);  // continues from frame 600: no gap
  EXPECT_EQ(encoder.filledFrameCount(), 0);
  ASSERT_FALSE(packets.empty());
  EXPECT_EQ(packets[0].startFrame, -1024);
}

TEST(AACProgramEncoder, ConfigurationIsTheAudioSpecificConfigReadOnce) {
  AACProgramEncoder encoder(
      ProgramAudioEncoderSettings{48000, 0});  // 0 kbit/s is taken as 1000 bit/s
  const auto configuration = encoder.streamConfiguration();
  ASSERT_GE(configuration.size(), 2u);
  EXPECT_EQ(configuration[0], 0x11);  // AAC LC, 48 kHz
  EXPECT_EQ(configuration[1], 0x90);  // stereo
  EXPECT_EQ(encoder.streamConfiguration(), configuration);
  encoder.setBitrate(96);
  EXPECT_EQ(encoder.streamConfiguration(), configuration);
}

TEST(AACProgramEncoder, DescriptorWalkFindsTheDecoderSpecificInfo) {
  using Bytes = std::vector<std::uint8_t>;
  EXPECT_EQ(AACProgramEncoder::audioSpecificConfiguration(Bytes{0x12, 0x10}), (Bytes{0x12, 0x10}));
  EXPECT_FALSE(AACProgramEncoder::audioSpecificConfiguration(Bytes{}).has_value());
  const Bytes es = {0x03, 0x19, 0x00, 0x00, 0x00,  // ES descriptor, no flags
                    0x04, 0x11, 0x40, 0x15, 0,    0, 0, 0,
                    0,    0,    0,    0,    0,    0, 0,  // decoder config (13 bytes)
                    0x05, 0x02, 0x11, 0x90,              // decoder specific info
                    0x06, 0x01, 0x02};
  EXPECT_EQ(AACProgramEncoder::audioSpecificConfiguration(es), (Bytes{0x11, 0x90}));
  const Bytes expandedSize = {0x03, 0x80, 0x80, 0x19, 0x00, 0x00,
                              0x00, 0x05, 0x80, 0x02, 0x11, 0x90};
  EXPECT_EQ(AACProgramEncoder::audioSpecificConfiguration(expandedSize), (Bytes{0x11, 0x90}));
  const Bytes truncated = {0x03, 0x19, 0x00, 0x00, 0x00, 0x05, 0x09, 0x11, 0x90};
  EXPECT_FALSE(AACProgramEncoder::audioSpecificConfiguration(truncated).has_value());
}

TEST(AACProgramEncoder, ErrorSentences) {
  EXPECT_EQ(ProgramAudioEncoderError(ProgramAudioEncoderError::EncodeFailed{-22}).description(),
            "The audio encoder failed to encode a block (status -22).");
  EXPECT_EQ(
      ProgramAudioEncoderError(ProgramAudioEncoderError::MissingConfiguration{}).description(),
      "The audio encoder produced no configuration for the stream.");
}

}  // namespace
}  // namespace vorlantic

// libx265 keeps a few process-wide tables it never frees.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }
