#pragma once

// Keyframe spacing of a received stream, judged in frames as the encoder counts its
// interval. Frames that a busy machine never gave the encoder are not in the stream, so
// they stretch the time between keyframes but not the frames between them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace vorlantic::testsupport {

// The frames from each keyframe to the next, and from the last keyframe to the end
// (`flags` in decode order; the streams have no B-frames, so that is display order).
inline std::vector<int> framesBetweenKeyframes(const std::vector<bool>& keyframeFlags) {
  std::vector<int> gaps;
  int sinceLast = -1;
  for (const bool isKeyframe : keyframeFlags) {
    if (isKeyframe) {
      if (sinceLast > 0) gaps.push_back(sinceLast);
      sinceLast = 0;
    }
    if (sinceLast >= 0) ++sinceLast;
  }
  if (sinceLast > 0) gaps.push_back(sinceLast);
  return gaps;
}

// A keyframe at least every `intervalFrames` frames, and gaps of exactly that. Each of
// the `connections` destinations on the encoder asks for one more keyframe as it connects,
// and a destination that falls behind asks for one as it catches up, each shortening a gap:
// at most one such keyframe per full interval beyond the connections. No keyframe may go
// missing.
inline void expectKeyframeEvery(const std::vector<bool>& keyframeFlags, int intervalFrames,
                                int connections) {
  ASSERT_FALSE(keyframeFlags.empty());
  EXPECT_TRUE(keyframeFlags.front()) << "starts with a keyframe";
  std::vector<int> gaps = framesBetweenKeyframes(keyframeFlags);
  ASSERT_FALSE(gaps.empty());
  for (std::size_t i = 0; i < gaps.size(); ++i)
    EXPECT_LE(gaps[i], intervalFrames) << "frames after keyframe " << i;
  // The last gap ends with the stream, not at a keyframe: it is judged only above.
  gaps.pop_back();
  const auto full = std::count(gaps.begin(), gaps.end(), intervalFrames);
  const auto shorter = static_cast<long>(gaps.size()) - full;
  EXPECT_GE(full, 1) << "no gap of " << intervalFrames << " frames in " << keyframeFlags.size();
  EXPECT_LE(shorter, connections + full)
      << shorter << " of " << gaps.size() << " keyframe gaps are under " << intervalFrames
      << " frames";
}

}  // namespace vorlantic::testsupport
