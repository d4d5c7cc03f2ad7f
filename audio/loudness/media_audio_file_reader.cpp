#include "audio/loudness/media_audio_file_reader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>

namespace vorlantic::audio {

namespace {

struct FormatCloser {
  void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecCloser {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct PacketFreer {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFreer {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct ResamplerFreer {
  void operator()(SwrContext* context) const { swr_free(&context); }
};

using FormatPointer = std::unique_ptr<AVFormatContext, FormatCloser>;

FormatPointer openFormat(const std::filesystem::path& file) {
  AVFormatContext* context = nullptr;
  if (avformat_open_input(&context, file.c_str(), nullptr, nullptr) < 0) return nullptr;
  FormatPointer format(context);
  if (avformat_find_stream_info(context, nullptr) < 0) return nullptr;
  return format;
}

}  // namespace

struct MediaAudioFileReader::Impl {
  FormatPointer format;
  std::unique_ptr<AVCodecContext, CodecCloser> decoder;
  std::unique_ptr<AVPacket, PacketFreer> packet;
  std::unique_ptr<AVFrame, FrameFreer> frame;
  std::unique_ptr<SwrContext, ResamplerFreer> resampler;
  // What the resampler was set up for.
  AVSampleFormat resamplerFormat = AV_SAMPLE_FMT_NONE;
  int resamplerRate = 0;
  AVChannelLayout resamplerLayout{};
  int streamIndex = -1;
  bool draining = false;
  std::vector<std::uint8_t*> outputs;

  ~Impl() { av_channel_layout_uninit(&resamplerLayout); }

  // The next frame from the decoder, feeding it packets as it asks; false at the end.
  bool receiveFrame() {
    for (;;) {
      const int received = avcodec_receive_frame(decoder.get(), frame.get());
      if (received == 0) return true;
      if (received != AVERROR(EAGAIN) || draining) return false;
      for (;;) {
        const int read = av_read_frame(format.get(), packet.get());
        if (read < 0) {
          // The end (or a read failure): flush what the decoder still holds.
          draining = true;
          avcodec_send_packet(decoder.get(), nullptr);
          break;
        }
        const bool ours = packet->stream_index == streamIndex;
        const int sent = ours ? avcodec_send_packet(decoder.get(), packet.get()) : 0;
        av_packet_unref(packet.get());
        // A damaged packet is skipped like the decoder's own concealment would.
        if (ours && (sent == 0 || sent == AVERROR_INVALIDDATA)) break;
        if (ours && sent < 0) return false;
      }
    }
  }

  bool convert(MediaAudioSampleBuffer& buffer) {
    const int channels = frame->ch_layout.nb_channels;
    const int frames = frame->nb_samples;
    if (channels <= 0 || frames <= 0 || frame->sample_rate <= 0) return false;
    buffer.sampleRate = frame->sample_rate;
    buffer.frameCount = static_cast<std::size_t>(frames);
    buffer.channelCount = static_cast<std::size_t>(channels);
    if (buffer.planes.size() < buffer.channelCount) buffer.planes.resize(buffer.channelCount);
    for (std::size_t c = 0; c < buffer.channelCount; ++c) {
      if (buffer.planes[c].size() < buffer.frameCount) buffer.planes[c].resize(buffer.frameCount);
    }
    const auto format = static_cast<AVSampleFormat>(frame->format);
    if (format == AV_SAMPLE_FMT_FLTP) {
      for (int c = 0; c < channels; ++c) {
        std::memcpy(buffer.planes[c].data(), frame->extended_data[c],
                    sizeof(float) * static_cast<std::size_t>(frames));
      }
      return true;
    }
    if (!resampler || format != resamplerFormat || frame->sample_rate != resamplerRate ||
        av_channel_layout_compare(&frame->ch_layout, &resamplerLayout) != 0) {
      SwrContext* context = nullptr;
      if (swr_alloc_set_opts2(&context, &frame->ch_layout, AV_SAMPLE_FMT_FLTP, frame->sample_rate,
                              &frame->ch_layout, format, frame->sample_rate, 0, nullptr) < 0) {
        return false;
      }
      resampler.reset(context);
      if (swr_init(context) < 0) {
        resampler.reset();
        return false;
      }
      resamplerFormat = format;
      resamplerRate = frame->sample_rate;
      av_channel_layout_uninit(&resamplerLayout);
      av_channel_layout_copy(&resamplerLayout, &frame->ch_layout);
    }
    outputs.resize(buffer.channelCount);
    for (std::size_t c = 0; c < buffer.channelCount; ++c) {
      outputs[c] = reinterpret_cast<std::uint8_t*>(buffer.planes[c].data());
    }
    const int converted =
        swr_convert(resampler.get(), outputs.data(), frames,
                    const_cast<const std::uint8_t**>(frame->extended_data), frames);
    if (converted < 0) return false;
    buffer.frameCount = static_cast<std::size_t>(converted);
    return true;
  }
};

MediaAudioFileReader::MediaAudioFileReader() : impl_(std::make_unique<Impl>()) {}
MediaAudioFileReader::~MediaAudioFileReader() = default;

MediaAudioFileReader::Tracks MediaAudioFileReader::tracks(const std::filesystem::path& file) {
  Tracks tracks;
  const FormatPointer format = openFormat(file);
  if (!format) return tracks;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVMediaType type = format->streams[i]->codecpar->codec_type;
    tracks.hasVideo = tracks.hasVideo || type == AVMEDIA_TYPE_VIDEO;
    tracks.hasAudio = tracks.hasAudio || type == AVMEDIA_TYPE_AUDIO;
  }
  return tracks;
}

std::unique_ptr<MediaAudioFileReader> MediaAudioFileReader::makeReader(
    const std::filesystem::path& file) {
  FormatPointer format = openFormat(file);
  if (!format) return nullptr;
  int streamIndex = -1;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
      streamIndex = static_cast<int>(i);
      break;
    }
  }
  if (streamIndex < 0) return nullptr;
  // Only the audio stream's packets are wanted; the demuxer skips the rest cheaply.
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    if (static_cast<int>(i) != streamIndex) format->streams[i]->discard = AVDISCARD_ALL;
  }
  const AVCodecParameters* parameters = format->streams[streamIndex]->codecpar;
  const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
  if (!codec) return nullptr;
  std::unique_ptr<AVCodecContext, CodecCloser> decoder(avcodec_alloc_context3(codec));
  if (!decoder || avcodec_parameters_to_context(decoder.get(), parameters) < 0 ||
      avcodec_open2(decoder.get(), codec, nullptr) < 0) {
    return nullptr;
  }
  std::unique_ptr<MediaAudioFileReader> reader(new MediaAudioFileReader());
  Impl& impl = *reader->impl_;
  impl.format = std::move(format);
  impl.decoder = std::move(decoder);
  impl.packet.reset(av_packet_alloc());
  impl.frame.reset(av_frame_alloc());
  impl.streamIndex = streamIndex;
  if (!impl.packet || !impl.frame) return nullptr;
  return reader;
}

bool MediaAudioFileReader::next(MediaAudioSampleBuffer& buffer) {
  if (!impl_->decoder) return false;
  for (;;) {
    if (!impl_->receiveFrame()) {
      close();
      return false;
    }
    const bool converted = impl_->convert(buffer);
    av_frame_unref(impl_->frame.get());
    if (converted) return true;
    // A frame that cannot be converted carries nothing to measure; the next may.
  }
}

void MediaAudioFileReader::close() {
  impl_->resampler.reset();
  impl_->decoder.reset();
  impl_->format.reset();
  impl_->packet.reset();
  impl_->frame.reset();
}

}  // namespace vorlantic::audio
