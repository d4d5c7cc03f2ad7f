#pragma once

// Real peers of the streaming tests (ffmpeg listeners, socat, ffprobe), each started as
// a child process of the test and stopped by its own id, on free loopback ports.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "outputs/encoding/bgra_picture.h"
#include "platform/testing/peer_process.h"
#include "platform/testing/wait_until.h"
#include "platform/tests/test_support.h"


namespace vorlantic::testsupport {

// A BGRA picture of its own, filled by the test.
struct TestPicture {
  TestPicture(int width, int height)
      : width(width), height(height), pixels(static_cast<std::size_t>(width) * height * 4) {}
  BGRAPictureView view() const { return BGRAPictureView{pixels.data(), width * 4, width, height}; }
  void fill(std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
      pixels[i] = b;
      pixels[i + 1] = g;
      pixels[i + 2] = r;
      pixels[i + 3] = 255;
    }
  }
  void noise(std::uint32_t seed) {
    std::minstd_rand random(seed);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
      const std::uint32_t value = static_cast<std::uint32_t>(random());
      pixels[i] = static_cast<std::uint8_t>(value);
      pixels[i + 1] = static_cast<std::uint8_t>(value >> 8);
      pixels[i + 2] = static_cast<std::uint8_t>(value >> 16);
      pixels[i + 3] = 255;
    }
  }
  // A bar that moves with the frame number, on grey.
  void movingBar(int frame) {
    fill(90, 90, 90);
    const int x0 = (frame * 7) % width;
    for (int y = 0; y < height; ++y)
      for (int x = x0; x < std::min(width, x0 + width / 8); ++x) {
        std::uint8_t* p = pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
        p[0] = 30, p[1] = 200, p[2] = 240;
      }
  }

  int width;
  int height;
  std::vector<std::uint8_t> pixels;
};

}  // namespace vorlantic::testsupport
