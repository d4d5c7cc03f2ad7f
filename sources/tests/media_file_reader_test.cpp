#include "sources/media/media_file_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <random>

#include "sources/tests/media_fixtures.h"

namespace vorlantic::media_file_reader_test {
namespace {

namespace fs = std::filesystem;
using mediatesting::freshFolder;
using mediatesting::makeMedia;
using mediatesting::makeMovie;
using mediatesting::makeTone;

void writeBytes(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

std::string readBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<MediaReaderPicture> allPictures(MediaTrackReader& reader) {
  std::vector<MediaReaderPicture> pictures;
  while (std::optional<MediaReaderSample> sample = reader.next())
    if (auto* picture = std::get_if<MediaReaderPicture>(&*sample)) pictures.push_back(*picture);
  return pictures;
}

std::vector<audio::AudioBlock> allBlocks(MediaTrackReader& reader) {
  std::vector<audio::AudioBlock> blocks;
  while (std::optional<MediaReaderSample> sample = reader.next())
    if (auto* block = std::get_if<audio::AudioBlock>(&*sample)) blocks.push_back(*block);
  return blocks;
}

TEST(MediaFileReader, ListsPlayableFilesInNameOrder) {
  const fs::path folder = freshFolder("listing");
  for (const char* name :
       {"Clip 10.mov", "clip 9.mov", "b.MP3", "a.wav", ".x.mov", "notes.txt", "photo.png"})
    writeBytes(folder / name, "x");
  fs::create_directory(folder / "sub");
  fs::create_directory(folder / "folder.mov");
  ASSERT_EQ(::mkfifo((folder / "pipe.mp4").c_str(), 0600), 0);
  const std::vector<fs::path> files = MediaFileReader::mediaFiles(folder);
  std::vector<std::string> names;
  for (const fs::path& file : files) names.push_back(file.filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"a.wav", "b.MP3", "clip 9.mov", "Clip 10.mov"}));
  EXPECT_TRUE(MediaFileReader::mediaFiles(folder / "missing").empty());
  fs::remove_all(folder);
}

TEST(MediaFileReader, TracksAndDurations) {
  const fs::path folder = freshFolder("tracks");
  ASSERT_TRUE(makeMovie(folder / "movie.mp4", 0.4));
  ASSERT_TRUE(makeTone(folder / "tone.wav", 48000, 0.3));
  ASSERT_TRUE(makeMedia(folder / "cover.png",
                        {"-f", "lavfi", "-i", "color=red:size=16x16", "-frames:v", "1"}));
  ASSERT_TRUE(
      makeMedia(folder / "art.mp3",
                {"-f", "lavfi", "-i", "sine=duration=0.3", "-i", (folder / "cover.png").string(),
                 "-map", "0", "-map", "1", "-c:v", "png", "-disposition:v", "attached_pic"}));
  std::mt19937 random(7);
  std::string noise(4096, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  writeBytes(folder / "noise.mov", noise);
  writeBytes(folder / "empty.mp4", "");
  const std::string whole = readBytes(folder / "movie.mp4");
  writeBytes(folder / "truncated.mp4", whole.substr(0, whole.size() / 3));

  struct Case {
    std::string name;
    MediaFileReader::Tracks tracks;
    double duration;  // approximate; 0 exactly for unreadable files
  };
  const std::vector<Case> cases{
      {"movie.mp4", {true, true}, 0.4},     {"tone.wav", {false, true}, 0.3},
      {"art.mp3", {false, true}, 0.3},      {"missing.mov", {false, false}, 0},
      {"noise.mov", {false, false}, 0},     {"empty.mp4", {false, false}, 0},
      {"truncated.mp4", {false, false}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MediaFileReader::tracks(folder / c.name), c.tracks);
    const double duration = MediaFileReader::duration(folder / c.name);
    if (c.duration == 0) {
      EXPECT_EQ(duration, 0);
    } else {
      EXPECT_NEAR(duration, c.duration, 0.06);
    }
  }
  // Cover art is no picture track: no video reader.
  EXPECT_EQ(MediaFileReader::makeReader(folder / "art.mp3", MediaTrackType::video, 0), nullptr);
  fs::remove_all(folder);
}

TEST(MediaFileReader, OpensNamesWithPercentQuestionMarkAndColon) {
  const fs::path folder = freshFolder("names");
  const fs::path plain = folder / "plain.wav";
  ASSERT_TRUE(makeTone(plain));
  const fs::path odd = folder / "a%d?b:c.wav";
  fs::copy_file(plain, odd);
  EXPECT_EQ(MediaFileReader::tracks(odd), (MediaFileReader::Tracks{false, true}));
  fs::remove_all(folder);
}

TEST(MediaFileReader, ReadsFromAStartTime) {
  const fs::path folder = freshFolder("start");
  ASSERT_TRUE(makeMovie(folder / "movie.mp4", 1.0));
  std::unique_ptr<MediaTrackReader> pictures =
      MediaFileReader::makeReader(folder / "movie.mp4", MediaTrackType::video, 0.5);
  ASSERT_NE(pictures, nullptr);
  const std::vector<MediaReaderPicture> frames = allPictures(*pictures);
  ASSERT_FALSE(frames.empty());
  // The picture showing at 0.5 s comes first, then every later one.
  EXPECT_LE(frames.front().presentationTimeNanoseconds, 500'000'000);
  EXPECT_GT(frames.front().presentationTimeNanoseconds + frames.front().durationNanoseconds,
            500'000'000);
  EXPECT_NEAR(static_cast<double>(frames.size()), 13, 1);

  std::unique_ptr<MediaTrackReader> sound =
      MediaFileReader::makeReader(folder / "movie.mp4", MediaTrackType::audio, 0.5);
  ASSERT_NE(sound, nullptr);
  const std::vector<audio::AudioBlock> blocks = allBlocks(*sound);
  ASSERT_FALSE(blocks.empty());
  EXPECT_NEAR(static_cast<double>(blocks.front().presentationTimeNanoseconds()), 5e8, 1e6);

  std::unique_ptr<MediaTrackReader> whole =
      MediaFileReader::makeReader(folder / "movie.mp4", MediaTrackType::video, -1);
  ASSERT_NE(whole, nullptr);
  const std::vector<MediaReaderPicture> all = allPictures(*whole);
  ASSERT_EQ(all.size(), 25u);
  EXPECT_EQ(all.front().presentationTimeNanoseconds, 0);
  EXPECT_EQ(all.front().buffer.width(), 64);
  EXPECT_TRUE(all.front().buffer.isOpaque());
  fs::remove_all(folder);
}

TEST(MediaFileReader, ReadsSoundAtTheAskedRate) {
  const fs::path folder = freshFolder("rate");
  ASSERT_TRUE(makeTone(folder / "tone.wav", 44100, 0.5));
  struct Case {
    std::optional<int> rate;
    int expected;
  };
  for (const Case& c : {Case{48000, 48000}, Case{std::nullopt, 44100}}) {
    std::optional<MediaFileReader::LoadedTrack> track =
        MediaFileReader::loadTrack(folder / "tone.wav", MediaTrackType::audio);
    ASSERT_TRUE(track);
    std::unique_ptr<MediaTrackReader> reader =
        MediaFileReader::makeOutput(std::move(*track), MediaTrackType::audio, c.rate);
    ASSERT_NE(reader, nullptr);
    const std::vector<audio::AudioBlock> blocks = allBlocks(*reader);
    std::int64_t frames = 0;
    for (const audio::AudioBlock& block : blocks) {
      EXPECT_EQ(block.sampleRate(), c.expected);
      EXPECT_EQ(block.channelCount(), 1u);
      frames += block.frameCount();
    }
    EXPECT_NEAR(static_cast<double>(frames), c.expected * 0.5, c.expected * 0.002);
  }
  fs::remove_all(folder);
}

TEST(MediaFileReader, TurnsARotatedClipUpright) {
  const fs::path folder = freshFolder("rotate");
  // A white marker in the top-left corner of a 64 × 32 picture, tagged to be shown a
  // quarter turn counter-clockwise: upright it is 32 × 64 with the marker at the bottom
  // left.
  ASSERT_TRUE(makeMedia(folder / "plain.mp4",
                        {"-f", "lavfi", "-i",
                         "color=black:size=64x32:duration=0.12,drawbox=x=0:y=0:w=16:h=8:"
                         "color=white:t=fill",
                         "-c:v", "libx264", "-pix_fmt", "yuv444p"}));
  ASSERT_TRUE(makeMedia(folder / "phone.mp4", {"-i", (folder / "plain.mp4").string(), "-c", "copy",
                                               "-metadata:s:v:0", "rotate=90"}));
  std::unique_ptr<MediaTrackReader> reader =
      MediaFileReader::makeReader(folder / "phone.mp4", MediaTrackType::video, 0);
  ASSERT_NE(reader, nullptr);
  const std::vector<MediaReaderPicture> frames = allPictures(*reader);
  ASSERT_FALSE(frames.empty());
  const PixelBuffer& picture = frames.front().buffer;
  // What the ffmpeg program shows for the same file (it turns by the tag too).
  const fs::path raw = folder / "shown.bgra";
  ASSERT_EQ(picturetesting::runFFmpeg({"-i", (folder / "phone.mp4").string(), "-frames:v", "1",
                                       "-pix_fmt", "bgra", "-f", "rawvideo", raw.string()}),
            0);
  const std::string shown = readBytes(raw);
  ASSERT_EQ(shown.size(), static_cast<std::size_t>(picture.width()) * picture.height() * 4);
  for (auto [x, y] :
       {std::pair{2, 2}, std::pair{picture.width() - 3, 2}, std::pair{2, picture.height() - 3},
        std::pair{picture.width() - 3, picture.height() - 3}}) {
    const bool ours = picturetesting::pixel(picture, x, y).g > 128;
    const bool theirs =
        static_cast<std::uint8_t>(shown[(std::size_t(y) * picture.width() + x) * 4 + 1]) > 128;
    EXPECT_EQ(ours, theirs) << x << "," << y;
  }
  EXPECT_TRUE(picturetesting::pixel(picture, 2, picture.height() - 3).g > 128);
  EXPECT_EQ(picture.width(), 32);
  EXPECT_EQ(picture.height(), 64);
  fs::remove_all(folder);
}

TEST(MediaFileReader, ColoursMatchAnAccurateDecode) {
  const fs::path folder = freshFolder("colours");
  struct Case {
    std::string name;
    std::string size;
    std::vector<std::string> tags;
    std::string matrix;  // what the decode must use
    std::string range;
  };
  const std::vector<Case> cases{
      {"tagged709.mp4", "320x240", {"-colorspace", "bt709"}, "bt709", "tv"},
      {"untaggedHD.mp4", "1280x720", {}, "bt709", "tv"},
      {"untaggedSD.mp4", "320x240", {}, "bt601", "tv"},
      {"full.mp4", "320x240", {"-color_range", "pc"}, "bt601", "pc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments{"-f",        "lavfi",
                                       "-i",        "testsrc2=size=" + c.size,
                                       "-frames:v", "1",
                                       "-c:v",      "libx264",
                                       "-pix_fmt",  c.range == "pc" ? "yuvj420p" : "yuv420p"};
    arguments.insert(arguments.end(), c.tags.begin(), c.tags.end());
    ASSERT_TRUE(makeMedia(folder / c.name, arguments));
    std::unique_ptr<MediaTrackReader> reader =
        MediaFileReader::makeReader(folder / c.name, MediaTrackType::video, 0);
    ASSERT_NE(reader, nullptr);
    const std::vector<MediaReaderPicture> frames = allPictures(*reader);
    ASSERT_EQ(frames.size(), 1u);
    const PixelBuffer& ours = frames.front().buffer;
    const fs::path raw = folder / (c.name + ".bgra");
    ASSERT_EQ(picturetesting::runFFmpeg(
                  {"-i", (folder / c.name).string(), "-vf",
                   "scale=flags=bilinear+accurate_rnd+full_chroma_int:in_color_matrix=" + c.matrix +
                       ":in_range=" + c.range + ":out_range=pc,format=bgra",
                   "-f", "rawvideo", raw.string()}),
              0);
    const std::string reference = readBytes(raw);
    ASSERT_EQ(reference.size(), static_cast<std::size_t>(ours.width()) * ours.height() * 4);
    int worst = 0;
    for (int y = 0; y < ours.height(); ++y)
      for (int x = 0; x < ours.width() * 4; ++x)
        worst = std::max(worst, std::abs(int(ours.row(y)[x]) -
                                         int(static_cast<std::uint8_t>(
                                             reference[(std::size_t(y) * ours.width() * 4) + x]))));
    EXPECT_LE(worst, 2);
  }
  fs::remove_all(folder);
}

TEST(MediaFileReader, KeepsVariableFrameRateStamps) {
  const fs::path folder = freshFolder("vfr");
  ASSERT_TRUE(makeMedia(
      folder / "vfr.mkv",
      {"-f", "lavfi", "-i", "testsrc2=size=32x32:rate=25:duration=0.2", "-vf",
       "settb=1/1000,setpts=N*N*40", "-fps_mode", "passthrough", "-c:v", "libx264", "-bf", "0"}));
  std::unique_ptr<MediaTrackReader> reader =
      MediaFileReader::makeReader(folder / "vfr.mkv", MediaTrackType::video, 0);
  ASSERT_NE(reader, nullptr);
  const std::vector<MediaReaderPicture> frames = allPictures(*reader);
  ASSERT_EQ(frames.size(), 5u);
  for (std::size_t n = 0; n < frames.size(); ++n)
    EXPECT_NEAR(frames[n].presentationTimeNanoseconds / 1e6, n * n * 40.0, 1.0) << n;
  fs::remove_all(folder);
}

TEST(MediaFileReader, PlaysPastGarbageMidFile) {
  const fs::path folder = freshFolder("garbage");
  ASSERT_TRUE(
      makeMedia(folder / "clean.ts", {"-f", "lavfi", "-i", "testsrc2=size=64x36:rate=25:duration=1",
                                      "-c:v", "libx264", "-g", "5"}));
  std::string bytes = readBytes(folder / "clean.ts");
  std::mt19937 random(3);
  // 188-byte packets: a run of them in the middle overwritten with noise.
  for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 188 * 6; ++i)
    bytes[i] = static_cast<char>(random());
  writeBytes(folder / "damaged.ts", bytes);
  std::unique_ptr<MediaTrackReader> reader =
      MediaFileReader::makeReader(folder / "damaged.ts", MediaTrackType::video, 0);
  ASSERT_NE(reader, nullptr);
  const std::vector<MediaReaderPicture> frames = allPictures(*reader);
  ASSERT_GT(frames.size(), 15u);
  EXPECT_GT(frames.back().presentationTimeNanoseconds, 900'000'000);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace vorlantic::media_file_reader_test
