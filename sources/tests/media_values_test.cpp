#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "audio/vorlantic_audio_resampler.h"
#include "model/sources/image_input_settings.h"
#include "model/text/localized_standard_order.h"
#include "platform/main_queue.h"
#include "platform/testing/virtual_time.h"
#include "sources/media/media_audio_block_reshaping.h"
#include "sources/media/media_crossfade.h"
#include "sources/media/media_playlist_transport.h"
#include "sources/media/media_transport_store.h"
#include "sources/media/playlist_file_item.h"

namespace vorlantic::media_values_test {
namespace {

static_assert(PlaylistFileItem<MediaPlaylistItem>);
static_assert(PlaylistFileItem<ImageItem>);

std::vector<Uuid> ids(int count) {
  std::vector<Uuid> result;
  for (int i = 0; i < count; ++i) result.push_back(Uuid::random());
  return result;
}

MediaRandomSource seeded(std::uint64_t seed) {
  auto state = std::make_shared<std::uint64_t>(seed);
  return [state] {
    *state = *state * 6364136223846793005ull + 1442695040888963407ull;
    return *state;
  };
}

TEST(MediaPlaylistOrder, StepsWithoutLooping) {
  const std::vector<Uuid> a = ids(3);
  const MediaPlaylistOrder order{a};
  EXPECT_EQ(order.next(std::nullopt), a[0]);
  EXPECT_EQ(order.next(a[0]), a[1]);
  EXPECT_EQ(order.next(a[2]), std::nullopt);
  EXPECT_EQ(order.next(Uuid::random()), a[0]);
  EXPECT_EQ(order.previous(Uuid::random()), a[0]);
  EXPECT_EQ(order.previous(a[0]), std::nullopt);
  EXPECT_EQ(order.previous(a[2]), a[1]);
  EXPECT_EQ(MediaPlaylistOrder{}.next(std::nullopt), std::nullopt);
}

TEST(MediaPlaylistTransport, AdvancesAndGoesBack) {
  const std::vector<Uuid> a = ids(3);
  MediaPlaylistTransport transport(a, false, seeded(1));
  EXPECT_EQ(transport.currentItemID, a[0]);
  EXPECT_EQ(transport.goBack(false), a[0]);
  EXPECT_EQ(transport.goBack(true), a[2]);
  EXPECT_EQ(transport.advance(false), std::nullopt);
  EXPECT_EQ(transport.advance(false), a[0]);
  transport.currentItemID = a[2];
  EXPECT_EQ(transport.advance(true), a[0]);
}

TEST(MediaPlaylistTransport, ShufflesWithTheGivenSource) {
  const std::vector<Uuid> a = ids(8);
  const MediaPlaylistTransport first(a, true, seeded(42));
  const MediaPlaylistTransport second(a, true, seeded(42));
  EXPECT_EQ(first, second);
  EXPECT_NE(first.order.itemIDs, a);
  std::vector<Uuid> sorted = first.order.itemIDs;
  std::sort(sorted.begin(), sorted.end());
  std::vector<Uuid> expected = a;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(sorted, expected);
}

TEST(MediaPlaylistTransport, Reconciles) {
  const std::vector<Uuid> a = ids(4);
  struct Case {
    std::string name;
    std::vector<Uuid> newList;
    std::size_t current;  // index into a
    Uuid expectedCurrent;
  };
  // The current item b removed: the next survivor in the old order (d), not what now
  // stands at b's position.
  const std::vector<Case> cases{
      {"removed current", {a[0], a[3], a[2]}, 1, a[2]},
      {"removed last", {a[0], a[1]}, 3, a[0]},
      {"kept", {a[3], a[1]}, 1, a[1]},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MediaPlaylistTransport transport(a, false, seeded(1));
    transport.currentItemID = a[c.current];
    transport.reconcile(c.newList, false, seeded(1));
    EXPECT_EQ(transport.currentItemID, c.expectedCurrent);
    EXPECT_EQ(transport.order.itemIDs, c.newList);
  }
  MediaPlaylistTransport shuffled(a, true, seeded(5));
  const std::vector<Uuid> before = shuffled.order.itemIDs;
  const Uuid added = Uuid::random();
  shuffled.reconcile({a[0], a[1], a[2], a[3], added}, true, seeded(9));
  EXPECT_EQ(std::vector<Uuid>(shuffled.order.itemIDs.begin(), shuffled.order.itemIDs.end() - 1),
            before);
  EXPECT_EQ(shuffled.order.itemIDs.back(), added);
  shuffled.reconcile(a, false, seeded(9));
  EXPECT_EQ(shuffled.order.itemIDs, a);
}

TEST(MediaTransportSnapshot, ProgressAndSeeking) {
  MediaTransportSnapshot snapshot;
  snapshot.playlistTotalDuration = 120;
  snapshot.playlistRemainingDuration = 30;
  EXPECT_EQ(snapshot.playlistProgressFraction(), 0.75);
  snapshot.playlistRemainingDuration = 200;
  EXPECT_EQ(snapshot.playlistProgressFraction(), 0.0);
  snapshot.kind = MediaTransportSnapshot::Kind::imageCarousel;
  EXPECT_EQ(snapshot.playlistProgressFraction(), std::nullopt);
  snapshot.kind = MediaTransportSnapshot::Kind::mediaPlaylist;
  EXPECT_FALSE(snapshot.canSeek());
  snapshot.itemID = Uuid::random();
  snapshot.duration = 3;
  EXPECT_TRUE(snapshot.canSeek());
  snapshot.kind = MediaTransportSnapshot::Kind::replay;
  EXPECT_FALSE(snapshot.canSeek());
}

TEST(MediaTransportStore, ThrottlesAndSkipsEqualSnapshots) {
  VirtualTimeEnvironment time;
  MediaTransportStore store;
  MediaTransportSnapshot snapshot;
  snapshot.inputID = Uuid::random();
  snapshot.filename = "No usable file";
  const std::shared_ptr<MediaTransportInput> input = store.input(snapshot.inputID);
  int told = 0;
  Subscription subscription = input->observableSnapshot().subscribe(
      MainQueue::shared(), [&](const std::optional<MediaTransportSnapshot>&) { ++told; });
  time.runUntilIdle();
  told = 0;  // the value at subscription
  store.publish(snapshot, false);
  time.fastForwardBy(std::chrono::milliseconds(300));
  store.publish(snapshot, false);
  time.runUntilIdle();
  EXPECT_EQ(told, 1);
  EXPECT_EQ(input->publicationCountForMeasurement(), 1);

  snapshot.elapsed = 1;
  time.fastForwardBy(std::chrono::milliseconds(100));
  store.publish(snapshot, false);
  EXPECT_EQ(input->snapshot()->elapsed, 0);
  store.publish(snapshot, true);
  EXPECT_EQ(input->snapshot()->elapsed, 1);

  store.remove(snapshot.inputID);
  EXPECT_EQ(store.input(snapshot.inputID), input);
  EXPECT_FALSE(input->snapshot());
  store.publish(snapshot, false);
  EXPECT_TRUE(input->snapshot());
}

TEST(MediaCrossfade, WindowsAndGains) {
  const MediaCrossfadeWindow window = MediaCrossfadeWindow::starting(1000, 2);
  EXPECT_EQ(window.endUptime, 1000 + 2'000'000'000ull);
  EXPECT_EQ(MediaCrossfadeWindow::starting(5, -1).endUptime, 5u);
  EXPECT_EQ(MediaCrossfadeWindow::starting(5, NAN).endUptime, 5u);
  MediaCrossfadeVoice outgoing(true);
  outgoing.setFadeOut(window);
  const MediaCrossfadeVoice incoming(true, window);
  const std::uint64_t middle = 1000 + 1'000'000'000ull;
  EXPECT_NEAR(outgoing.gain(middle), 0.5, 1e-12);
  EXPECT_NEAR(incoming.gain(middle), 0.5, 1e-12);
  const double s = std::sin(std::numbers::pi / 8);
  const double c = std::cos(std::numbers::pi / 8);
  EXPECT_NEAR(incoming.gain(1000 + 500'000'000ull), s / (s + c), 1e-12);
  EXPECT_EQ(incoming.gain(0), 0.0);
  EXPECT_EQ(outgoing.gain(window.endUptime), 0.0);
  EXPECT_EQ(MediaCrossfadeVoice(true).gain(123), 1.0);
}

TEST(MediaCrossfade, Timing) {
  EXPECT_EQ(MediaCrossfadeTiming::fadeDuration(10, {2, 30, 4}), 2.0);
  EXPECT_EQ(MediaCrossfadeTiming::fadeDuration(0.01, {2}), std::nullopt);
  EXPECT_EQ(MediaCrossfadeTiming::fadeDuration(1, {INFINITY}), std::nullopt);
  EXPECT_EQ(MediaCrossfadeTiming::playingTime({10, 10, 10}, 2), 26.0);
  EXPECT_EQ(MediaCrossfadeTiming::playingTime({10, 10, 10}, 0), 30.0);
  EXPECT_EQ(MediaCrossfadeTiming::playingTime({}, 2), 0.0);
  EXPECT_EQ(MediaCrossfadeCompositor::surfaceCapacity(500, 50), 33);
}

TEST(MediaCrossfade, PictureRule) {
  using Overlap = MediaCrossfadeOverlap;
  const PixelBuffer a = *PixelBuffer::make(4, 4);
  const PixelBuffer b = *PixelBuffer::make(4, 4);
  const MediaCrossfadeWindow window{100, 200};
  {
    auto out = std::make_shared<MediaCrossfadeVoice>(true);
    auto in = std::make_shared<MediaCrossfadeVoice>(true, window);
    out->setFadeOut(window);
    const Overlap overlap{out, in, window};
    // The first incoming picture before any outgoing one is shown alone.
    EXPECT_EQ(overlap.pictureAction(*in, b, 150), Overlap::PictureAction(Overlap::Publish{}));
    EXPECT_EQ(overlap.pictureAction(*out, a, 150), Overlap::PictureAction(Overlap::Drop{}));
    EXPECT_EQ(overlap.pictureAction(*in, b, 150), Overlap::PictureAction(Overlap::Mix{a, b, 0.5}));
    EXPECT_EQ(overlap.pictureAction(*out, a, 200), Overlap::PictureAction(Overlap::Drop{}));
    EXPECT_EQ(overlap.pictureAction(*in, b, 200), Overlap::PictureAction(Overlap::Publish{}));
  }
  {
    // Video to sound-only fades to black; sound-only to video fades from black.
    auto out = std::make_shared<MediaCrossfadeVoice>(true);
    auto in = std::make_shared<MediaCrossfadeVoice>(false, window);
    EXPECT_EQ((Overlap{out, in, window}.pictureAction(*out, a, 125)),
              Overlap::PictureAction(Overlap::Mix{a, std::nullopt, 0.25}));
    auto silentOut = std::make_shared<MediaCrossfadeVoice>(false);
    auto videoIn = std::make_shared<MediaCrossfadeVoice>(true, window);
    EXPECT_EQ((Overlap{silentOut, videoIn, window}.pictureAction(*videoIn, b, 100)),
              Overlap::PictureAction(Overlap::Mix{std::nullopt, b, 0.0}));
  }
  {
    // A window of no length: outgoing pictures drop, incoming ones show.
    const MediaCrossfadeWindow none{100, 100};
    auto out = std::make_shared<MediaCrossfadeVoice>(true);
    auto in = std::make_shared<MediaCrossfadeVoice>(true, none);
    out->setFadeOut(none);
    const Overlap overlap{out, in, none};
    EXPECT_EQ(overlap.pictureAction(*out, a, 100), Overlap::PictureAction(Overlap::Drop{}));
    EXPECT_EQ(overlap.pictureAction(*in, b, 100), Overlap::PictureAction(Overlap::Publish{}));
  }
}

PixelBuffer solid(int w, int h, std::uint8_t value) {
  PixelBuffer buffer = *PixelBuffer::make(w, h);
  for (int y = 0; y < h; ++y) {
    std::uint8_t* row = buffer.mutableRow(y);
    for (int x = 0; x < w; ++x) {
      row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = value;
      row[4 * x + 3] = 255;
    }
  }
  buffer.setOpaque(true);
  return buffer;
}

TEST(MediaCrossfade, MixesIntoPooledBuffers) {
  VideoSettings video;
  video.width = 32;
  video.height = 18;
  video.frameRate = {50, 1};
  MediaCrossfadeCompositor compositor;
  const PixelBuffer white = solid(32, 18, 255);
  const PixelBuffer grey = solid(32, 18, 100);
  struct Case {
    std::optional<PixelBuffer> outgoing;
    std::optional<PixelBuffer> incoming;
    double progress;
    int expected;
  };
  // A picture of the canvas's size is mixed as it lies; a smaller one is placed first.
  const PixelBuffer small = solid(16, 9, 100);
  const std::vector<Case> cases{{white, grey, 0, 255},       {white, grey, 1, 100},
                                {std::nullopt, white, 0, 0}, {std::nullopt, white, 1, 255},
                                {white, small, 1, 100},      {small, white, 0, 100},
                                {white, white, 0.5, 255}};
  for (const Case& c : cases) {
    std::optional<PixelBuffer> mixed = compositor.mix(c.outgoing, c.incoming, c.progress, video,
                                                      VideoPresentationMode::stretch, 2);
    ASSERT_TRUE(mixed);
    for (int y : {0, 9, 17})
      for (int x : {0, 15, 31}) {
        EXPECT_EQ(mixed->row(y)[4 * x + 1], c.expected) << x << "," << y;
        EXPECT_EQ(mixed->row(y)[4 * x + 3], 255);
      }
  }
  // Held buffers exhaust the pool (the Program pool's least capacity is six): the mix is
  // dropped.
  std::vector<PixelBuffer> held;
  for (int i = 0; i < 6; ++i) {
    std::optional<PixelBuffer> mixed =
        compositor.mix(white, grey, 0.5, video, VideoPresentationMode::stretch, 2);
    ASSERT_TRUE(mixed);
    held.push_back(*mixed);
  }
  EXPECT_FALSE(compositor.mix(white, grey, 0.5, video, VideoPresentationMode::stretch, 2));
}

audio::AudioBlock ramp(double rate, std::size_t channels, std::int64_t frames, std::int64_t time) {
  return *audio::AudioBlock::make(rate, channels, frames, time, [&](std::span<float* const> p) {
    for (std::size_t c = 0; c < p.size(); ++c)
      for (std::int64_t i = 0; i < frames; ++i) p[c][i] = static_cast<float>(i + 1000 * c);
  });
}

TEST(MediaAudioBlockSplitter, Splits) {
  struct Case {
    std::int64_t frames;
    std::int64_t maximum;
    std::vector<std::int64_t> sizes;
  };
  const std::vector<Case> cases{{4800, 480, std::vector<std::int64_t>(10, 480)},
                                {1000, 480, {480, 480, 40}},
                                {1000, 0, {1000}},
                                {1000, 1000, {1000}}};
  for (const Case& c : cases) {
    const audio::AudioBlock block = ramp(48000, 2, c.frames, 7'000'000);
    const std::vector<audio::AudioBlock> pieces = MediaAudioBlockSplitter::split(block, c.maximum);
    ASSERT_EQ(pieces.size(), c.sizes.size());
    std::int64_t offset = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      EXPECT_EQ(pieces[i].frameCount(), c.sizes[i]);
      EXPECT_EQ(pieces[i].presentationTimeNanoseconds(),
                7'000'000 + offset * 1'000'000'000 / 48000);
      EXPECT_EQ(pieces[i].plane(1)[0], static_cast<float>(offset + 1000));
      offset += c.sizes[i];
    }
  }
}

TEST(MediaAudioBlockResampler, Resamples) {
  audio::VorlanticAudioResampler resampler(44100, 48000,
                                           audio::VorlanticAudioResamplerQuality::balancedLive);
  const audio::AudioBlock mono = ramp(44100, 1, 4410, 5);
  std::optional<audio::AudioBlock> out = MediaAudioBlockResampler::resample(mono, resampler, 48000);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->channelCount(), 2u);
  EXPECT_EQ(out->sampleRate(), 48000);
  EXPECT_EQ(out->presentationTimeNanoseconds(), 5);
  for (std::int64_t i = 0; i < out->frameCount(); ++i)
    ASSERT_EQ(out->plane(0)[i], out->plane(1)[i]);

  audio::VorlanticAudioResampler same(48000, 48000,
                                      audio::VorlanticAudioResamplerQuality::balancedLive);
  std::int64_t produced = 0;
  for (int i = 0; i < 4 && produced == 0; ++i) {
    std::optional<audio::AudioBlock> stereo =
        MediaAudioBlockResampler::resample(ramp(48000, 2, 480, 0), same, 48000);
    if (stereo) {
      produced = stereo->frameCount();
      EXPECT_NE(stereo->plane(0)[produced - 1], stereo->plane(1)[produced - 1]);
    }
  }
  EXPECT_GT(produced, 0);
  const audio::AudioBlock empty;
  EXPECT_FALSE(MediaAudioBlockResampler::resample(empty, same, 48000)->hasData());
}

TEST(LocalizedStandardOrder, SortsLikeAFileBrowser) {
  std::vector<std::string> names{"Clip 10.mov", "clip 9.mov", "b.mp3", "a.wav", "é.wav", "e.wav"};
  LocalizedStandardOrder().sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{"a.wav", "b.mp3", "clip 9.mov", "Clip 10.mov", "e.wav",
                                             "é.wav"}));
}

}  // namespace
}  // namespace vorlantic::media_values_test
