#pragma once

// Collects what a network receiver hands on, for tests that wait on its events.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sources/network/vorlantic_network_receiver.h"

namespace vorlantic::network_peers {

struct ReceiverProbe {
  std::mutex lock;
  std::condition_variable changed;
  std::optional<VorlanticNetworkReceiverStreamInfo> info;
  int pictures = 0;
  int pictureWidth = 0;
  int pictureHeight = 0;
  std::vector<std::int64_t> picturePresentations;
  std::int64_t soundFrames = 0;
  int soundBlocks = 0;
  bool rightEqualsLeft = true;
  std::optional<std::int64_t> lastSoundPresentation;
  // Each block's presentation time and frame count, in the order handed on.
  std::vector<std::pair<std::int64_t, std::int64_t>> soundSpans;
  bool ended = false;
  std::optional<int> endCode;
  std::string endText;
  std::chrono::steady_clock::time_point endedAt;

  void attach(VorlanticNetworkReceiver& receiver) {
    receiver.setInfoHandler([this](const VorlanticNetworkReceiverStreamInfo& i) {
      std::lock_guard guard(lock);
      info = i;
      changed.notify_all();
    });
    receiver.setVideoHandler([this](const VorlanticNetworkReceiverVideoFrame& frame) {
      std::lock_guard guard(lock);
      ++pictures;
      pictureWidth = frame.pixelBuffer.width();
      pictureHeight = frame.pixelBuffer.height();
      picturePresentations.push_back(frame.presentationNanoseconds);
      changed.notify_all();
    });
    receiver.setAudioHandler([this](const VorlanticNetworkReceiverAudioBlock& block) {
      std::lock_guard guard(lock);
      ++soundBlocks;
      soundFrames += block.frameCount;
      const auto left = block.left();
      const auto right = block.right();
      if (!std::equal(left.begin(), left.end(), right.begin())) rightEqualsLeft = false;
      lastSoundPresentation = block.presentationNanoseconds;
      soundSpans.emplace_back(block.presentationNanoseconds, block.frameCount);
      changed.notify_all();
    });
    receiver.setEndHandler([this](const SystemError* error) {
      std::lock_guard guard(lock);
      ended = true;
      endedAt = std::chrono::steady_clock::now();
      if (error) {
        endCode = error->code();
        endText = error->description();
      }
      changed.notify_all();
    });
  }

  template <class Ready>
  bool waitFor(Ready ready, std::chrono::milliseconds limit) {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, limit, [&] { return ready(*this); });
  }
  bool waitForPictures(int count, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return waitFor([count](const ReceiverProbe& p) { return p.pictures >= count; }, limit);
  }
  bool waitForEnd(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return waitFor([](const ReceiverProbe& p) { return p.ended; }, limit);
  }
};

}  // namespace vorlantic::network_peers
