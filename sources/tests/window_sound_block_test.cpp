#include "sources/window/window_sound_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/testing/allocation_counter.h"

namespace vorlantic {
namespace {

// Memory of exactly `samples`, so that the sanitizer sees any read past a plane.
struct Memory {
  explicit Memory(std::vector<float> samples)
      : bytes(samples.size() * sizeof(float)), data(new unsigned char[bytes]) {
    std::memcpy(data.get(), samples.data(), bytes);
  }
  std::uint32_t bytes;
  std::unique_ptr<unsigned char[]> data;
};

TEST(WindowSoundPlanarStereo, ReadsOnlyWhatEachChunkHoldsAndSilencesTheRest) {
  struct Case {
    const char* name;
    std::vector<std::vector<float>> memory;
    // Per plane: offset and size of its chunk, in bytes.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> chunks;
    bool interleaved;
    std::uint32_t channels;
    std::size_t room;
    std::vector<float> left, right;
  };
  const std::vector<Case> cases{
      {"interleaved stereo",
       {{1, -1, 2, -2, 3, -3}},
       {{0, 24}},
       true,
       2,
       8,
       {1, 2, 3},
       {-1, -2, -3}},
      {"a chunk larger than its memory",
       {{1, -1, 2, -2}},
       {{0, 4096}},
       true,
       2,
       8,
       {1, 2},
       {-1, -2}},
      {"a chunk from an offset", {{9, 9, 1, -1, 2, -2}}, {{8, 16}}, true, 2, 8, {1, 2}, {-1, -2}},
      {"an offset past the memory", {{1, -1}}, {{64, 8}}, true, 2, 8, {}, {}},
      {"a frame cut short", {{1, -1, 2}}, {{0, 12}}, true, 2, 8, {1}, {-1}},
      {"mono doubled", {{1, 2}}, {{0, 8}}, true, 1, 8, {1, 2}, {1, 2}},
      {"a third channel dropped", {{1, -1, 7, 2, -2, 7}}, {{0, 24}}, true, 3, 8, {1, 2}, {-1, -2}},
      {"more than there is room for",
       {{1, -1, 2, -2, 3, -3}},
       {{0, 24}},
       true,
       2,
       2,
       {1, 2},
       {-1, -2}},
      {"planar with a short left chunk",
       {{1, 2, 3, 4}, {-1, -2, -3, -4}},
       {{0, 8}, {0, 16}},
       false,
       2,
       8,
       {1, 2, 0, 0},
       {-1, -2, -3, -4}},
      {"planar, one plane", {{1, 2}}, {{0, 8}}, false, 1, 8, {1, 2}, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Memory> memory;
    for (const auto& samples : c.memory) memory.emplace_back(samples);
    std::vector<WindowSoundPlane> planes;
    for (std::size_t i = 0; i < memory.size(); ++i)
      planes.push_back({memory[i].data.get(), memory[i].bytes, c.chunks[i].first,
                        c.chunks[i].second, static_cast<std::int32_t>(sizeof(float))});
    std::vector<float> left(c.room, 7), right(c.room, 7);
    std::uint32_t frames = 0;
    EXPECT_NO_ALLOCATION(
        frames = windowSoundPlanarStereo(planes, c.interleaved, c.channels, left, right));
    ASSERT_EQ(frames, c.left.size());
    EXPECT_EQ(std::vector<float>(left.begin(), left.begin() + frames), c.left);
    EXPECT_EQ(std::vector<float>(right.begin(), right.begin() + frames), c.right);
  }
}

}  // namespace
}  // namespace vorlantic
