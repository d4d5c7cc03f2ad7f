#include "sources/media/media_item_preview.h"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>
#include <thread>

#include "platform/main_queue.h"
#include "sources/image/image_first_picture.h"
#include "sources/tests/media_fixtures.h"

namespace vorlantic::media_item_preview_test {
namespace {

namespace fs = std::filesystem;
using Kind = MediaItemPreviewReader::Kind;
using C = MediaItemPreviewContent;
using mediatesting::freshFolder;
using mediatesting::makeMedia;
using mediatesting::makeTone;
using picturetesting::pixel;

// The background worker held in the test's hand: a read starts only when the test runs it.
class HeldWorker final : public TaskQueue {
 public:
  void async(Task task) override { tasks_.push_back(std::move(task)); }
  bool isCurrent() const override { return false; }
  std::size_t waiting() const { return tasks_.size(); }
  void runOne() {
    Task task = std::move(tasks_.front());
    tasks_.pop_front();
    task();
  }

 private:
  TimerHandle schedule(std::chrono::nanoseconds, std::chrono::nanoseconds, Task) override {
    throw std::logic_error("no timers on a held worker");
  }
  std::deque<Task> tasks_;
};

// Runs the main queue and the worker until neither has anything left.
void settle(HeldWorker& worker) {
  MainQueue::shared().runUntilIdle();
  while (worker.waiting() > 0) {
    worker.runOne();
    MainQueue::shared().runUntilIdle();
  }
}

// Counts reads per file and answers a sound-only preview whose duration is the count.
struct CountingRead {
  std::shared_ptr<std::map<std::string, int>> reads =
      std::make_shared<std::map<std::string, int>>();
  C operator()(const fs::path& file, Kind kind) const {
    const int count = ++(*reads)[toString(kind) + ":" + file.filename().string()];
    return C{C::SoundOnly{static_cast<double>(count)}};
  }
};

TEST(MediaItemPreviewCache, TheSameObjectTwiceIsReadOnce) {
  HeldWorker worker;
  CountingRead read;
  MediaItemPreviewCache cache(read, &worker);
  const fs::path file = fs::temp_directory_path() / "clip.mov";
  const auto first = cache.preview(file, Kind::media);
  EXPECT_EQ(first->content().caseName(), "loading");
  // Spelled another way, the same file is the same entry; as an image it is another.
  EXPECT_EQ(cache.preview(file.parent_path() / "." / "clip.mov", Kind::media), first);
  const auto asImage = cache.preview(file, Kind::image);
  EXPECT_NE(asImage, first);
  settle(worker);
  EXPECT_EQ(cache.preview(file, Kind::media), first);
  settle(worker);
  EXPECT_EQ(*read.reads,
            (std::map<std::string, int>{{"image:clip.mov", 1}, {"media:clip.mov", 1}}));
  EXPECT_EQ(first->content(), (C{C::SoundOnly{1.0}}));
  EXPECT_FALSE(cache.isReading());
}

TEST(MediaItemPreviewCache, TheFourHundredAndFirstEntryEvictsTheLeastRecentlyUsed) {
  HeldWorker worker;
  CountingRead read;
  MediaItemPreviewCache cache(read, &worker);
  const fs::path folder = fs::temp_directory_path();
  auto name = [&](std::size_t i) { return folder / ("item" + std::to_string(i) + ".mov"); };
  std::vector<std::shared_ptr<MediaItemPreview>> previews;
  for (std::size_t i = 0; i < MediaItemPreviewCache::capacity; ++i)
    previews.push_back(cache.preview(name(i), Kind::media));
  settle(worker);
  // Item 0 used again, so item 1 is now the least recently used.
  EXPECT_EQ(cache.preview(name(0), Kind::media), previews[0]);
  cache.preview(name(MediaItemPreviewCache::capacity), Kind::media);
  settle(worker);
  EXPECT_EQ(cache.preview(name(0), Kind::media), previews[0]);
  EXPECT_EQ(cache.preview(name(2), Kind::media), previews[2]);
  EXPECT_EQ(cache.preview(name(MediaItemPreviewCache::capacity - 1), Kind::media), previews.back());
  const auto again = cache.preview(name(1), Kind::media);
  EXPECT_NE(again, previews[1]);
  settle(worker);
  EXPECT_EQ((*read.reads)["media:item1.mov"], 2);
  EXPECT_EQ((*read.reads)["media:item0.mov"], 1);
  EXPECT_EQ(again->content(), (C{C::SoundOnly{2.0}}));
  // The evicted object a row still holds keeps its final content.
  EXPECT_EQ(previews[1]->content(), (C{C::SoundOnly{1.0}}));
}

TEST(MediaItemPreviewCache, ReadsOneFileAtATimeInTheOrderAsked) {
  HeldWorker worker;
  std::vector<std::string> order;
  MediaItemPreviewCache cache(
      [&](const fs::path& file, Kind) {
        order.push_back(file.filename().string());
        return C{C::Unavailable{}};
      },
      &worker);
  const fs::path folder = fs::temp_directory_path();
  const auto a = cache.preview(folder / "a.mov", Kind::media);
  const auto b = cache.preview(folder / "b.mov", Kind::media);
  const auto c = cache.preview(folder / "c.mov", Kind::media);
  EXPECT_TRUE(cache.isReading());
  for (const auto& [done, next] : {std::pair{a, b}, std::pair{b, c}}) {
    MainQueue::shared().runUntilIdle();
    ASSERT_EQ(worker.waiting(), 1u);
    worker.runOne();
    // The next read waits for this one's result to reach the main queue.
    EXPECT_EQ(worker.waiting(), 0u);
    EXPECT_EQ(done->content().caseName(), "loading");
    MainQueue::shared().runUntilIdle();
    EXPECT_EQ(done->content().caseName(), "unavailable");
    EXPECT_EQ(next->content().caseName(), "loading");
    EXPECT_EQ(worker.waiting(), 1u);
  }
  settle(worker);
  EXPECT_EQ(order, (std::vector<std::string>{"a.mov", "b.mov", "c.mov"}));
  EXPECT_FALSE(cache.isReading());
  // A later request starts reading again.
  cache.preview(folder / "d.mov", Kind::media);
  EXPECT_TRUE(cache.isReading());
  settle(worker);
  EXPECT_EQ(order.back(), "d.mov");
}

TEST(MediaItemPreviewCache, AReadInFlightOutlivesTheCache) {
  HeldWorker worker;
  std::shared_ptr<MediaItemPreview> first;
  int reads = 0;
  {
    MediaItemPreviewCache cache(
        [&](const fs::path&, Kind) {
          ++reads;
          return C{C::Unavailable{}};
        },
        &worker);
    first = cache.preview(fs::temp_directory_path() / "a.mov", Kind::media);
    cache.preview(fs::temp_directory_path() / "b.mov", Kind::media);
    MainQueue::shared().runUntilIdle();
    ASSERT_EQ(worker.waiting(), 1u);
  }
  settle(worker);
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(first->content().caseName(), "unavailable");
}

// The frame number a grey picture shows, made with luma 16 + 7 × its time in seconds.
int frameShown(const PixelBuffer& picture) {
  const auto centre = pixel(picture, picture.width() / 2, picture.height() / 2);
  return static_cast<int>(std::lround(centre.g * 219.0 / 255.0 / 7.0));
}

// One frame a second, each frame's grey telling its time; setpts reshapes the times.
bool makeCountingMovie(const fs::path& file, const std::string& size, int frames, int gop,
                       const std::string& times = "N/TB") {
  return makeMedia(
      file, {"-f", "lavfi", "-i",
             "color=black:size=" + size + ":rate=1:duration=" + std::to_string(frames) +
                 ",geq=lum='16+7*N':cb=128:cr=128,setpts='" + times + "'",
             "-fps_mode", "passthrough", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
             "yuv420p", "-g", std::to_string(gop), "-bf", "0", "-video_track_timescale", "1000"});
}

TEST(MediaItemPreviewReader, TakesTheFirstFrameWithinASecondOfATenthOfTheDuration) {
  EXPECT_EQ(MediaItemPreviewReader::frameTime(std::nullopt), 0);
  EXPECT_DOUBLE_EQ(MediaItemPreviewReader::frameTime(30), 3);
  EXPECT_DOUBLE_EQ(MediaItemPreviewReader::frameTime(80), 5);

  const fs::path folder = freshFolder("preview-frames");
  // Few frames a long time apart: the rule needs durations past ten seconds.
  ASSERT_TRUE(makeCountingMovie(folder / "thirty.mp4", "320x240", 30, 10));
  ASSERT_TRUE(makeCountingMovie(folder / "eighty.mp4", "32x18", 80, 3));
  // Frames at 0 s and from 11 s: none within 2.1 ± 1 s.
  ASSERT_TRUE(makeCountingMovie(folder / "gap.mp4", "32x18", 11, 5, "(N+10*gt(N,0))/TB"));
  ASSERT_TRUE(makeTone(folder / "tone.wav", 48000, 0.3));
  std::mt19937 random(3);
  std::string noise(4096, '\0');
  for (char& byte : noise) byte = static_cast<char>(random());
  std::ofstream(folder / "noise.mov", std::ios::binary) << noise;

  struct Case {
    std::string file;
    std::string caseName;
    std::optional<double> duration;
    int width = 0, height = 0, frame = -1;
  };
  for (const Case& c : std::vector<Case>{
           {"thirty.mp4", "picture", 30, 192, 144, 2},  // t 3: from 2 s; fitted within 256 × 144
           {"eighty.mp4", "picture", 80, 32, 18, 4},    // t 5 at most; never enlarged
           {"gap.mp4", "noPicture", 21},
           {"tone.wav", "soundOnly", 0.3},
           {"noise.mov", "unavailable", std::nullopt},
       }) {
    SCOPED_TRACE(c.file);
    const C content = MediaItemPreviewReader::read(folder / c.file, Kind::media);
    EXPECT_EQ(content.caseName(), c.caseName);
    ASSERT_EQ(content.duration().has_value(), c.duration.has_value());
    if (c.duration) {
      EXPECT_NEAR(*content.duration(), *c.duration, 0.05);
    }
    if (const auto* picture = std::get_if<C::Picture>(&content.value)) {
      EXPECT_EQ(picture->image.width(), c.width);
      EXPECT_EQ(picture->image.height(), c.height);
      EXPECT_EQ(frameShown(picture->image), c.frame);
    }
  }
  fs::remove_all(folder);
}

// A JPEG by ffmpeg with an EXIF block carrying only the orientation, placed after JFIF's.
std::string withOrientation(const std::string& jpeg, int orientation) {
  const std::string tiff = std::string("MM\0\x2a\0\0\0\x08", 8) + std::string("\0\x01", 2) +
                           std::string("\x01\x12\0\x03\0\0\0\x01\0", 9) +
                           static_cast<char>(orientation) + std::string("\0\0\0\0\0\0", 6);
  const std::string body = std::string("Exif\0\0", 6) + tiff;
  const std::size_t length = body.size() + 2;
  const std::string segment = std::string("\xff\xe1", 2) + static_cast<char>(length >> 8) +
                              static_cast<char>(length & 0xff) + body;
  std::size_t at = 2;  // after SOI
  if (static_cast<unsigned char>(jpeg[3]) == 0xe0)
    at += 2 + ((static_cast<unsigned char>(jpeg[4]) << 8) | static_cast<unsigned char>(jpeg[5]));
  return jpeg.substr(0, at) + segment + jpeg.substr(at);
}

TEST(MediaItemPreviewReader, ImagePreviewsStandUprightByTheirExifOrientation) {
  const fs::path folder = freshFolder("preview-exif");
  // White with a red block in the stored top-left corner.
  ASSERT_TRUE(makeMedia(
      folder / "stored.jpg",
      {"-f", "lavfi", "-i", "color=white:size=512x256,drawbox=x=0:y=0:w=128:h=64:color=red:t=fill",
       "-frames:v", "1", "-q:v", "2"}));
  std::ifstream in(folder / "stored.jpg", std::ios::binary);
  const std::string jpeg{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_GT(jpeg.size(), 6u);

  struct Case {
    int orientation;
    int width, height;
    bool redRight, redBottom;
  };
  for (const Case& c : std::vector<Case>{{1, 256, 128, false, false},
                                         {2, 256, 128, true, false},
                                         {3, 256, 128, true, true},
                                         {6, 128, 256, true, false},
                                         {8, 128, 256, false, true}}) {
    SCOPED_TRACE("orientation " + std::to_string(c.orientation));
    const fs::path file = folder / ("o" + std::to_string(c.orientation) + ".jpg");
    std::ofstream(file, std::ios::binary) << withOrientation(jpeg, c.orientation);
    const C content = MediaItemPreviewReader::read(file, Kind::image);
    ASSERT_EQ(content.caseName(), "picture");
    const PixelBuffer& image = std::get<C::Picture>(content.value).image;
    EXPECT_EQ(image.width(), c.width);
    EXPECT_EQ(image.height(), c.height);
    const int x = c.redRight ? image.width() - 6 : 5;
    const int y = c.redBottom ? image.height() - 6 : 5;
    const auto red = pixel(image, x, y);
    const auto opposite = pixel(image, image.width() - 1 - x, image.height() - 1 - y);
    EXPECT_GT(red.r, 200);
    EXPECT_LT(red.g, 60);
    EXPECT_GT(opposite.g, 200);
  }
  fs::remove_all(folder);
}

}  // namespace
}  // namespace vorlantic::media_item_preview_test
