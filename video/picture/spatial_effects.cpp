#include "video/picture/spatial_effects.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "platform/worker_pool.h"

namespace vorlantic::SpatialEffects {

namespace {

constexpr int kMaximumTaps = 256;
constexpr std::size_t kColumnsPerJob = 1024;

struct Kernel {
  int radius = 0;
  std::array<float, kMaximumTaps * 2 + 1> weights{};
};

Kernel gaussianKernel(double sigma) {
  Kernel kernel;
  kernel.radius = std::clamp(static_cast<int>(std::ceil(4 * sigma)), 1, kMaximumTaps);
  double sum = 0;
  for (int k = -kernel.radius; k <= kernel.radius; ++k) {
    const double w = std::exp(-0.5 * k * k / (sigma * sigma));
    kernel.weights[std::size_t(k + kernel.radius)] = float(w);
    sum += w;
  }
  for (int k = 0; k <= 2 * kernel.radius; ++k) kernel.weights[std::size_t(k)] /= float(sum);
  return kernel;
}

// Rows: out row = kernel across the row of in.
void convolveRows(const float* in, float* out, int width, int height, const Kernel& kernel,
                  WorkerPool& pool) {
  const std::size_t stride = std::size_t(width) * 4;
  pool.parallelFor(std::size_t(height), [&](std::size_t y) {
    const float* row = in + y * stride;
    float* target = out + y * stride;
    for (int x = 0; x < width; ++x) {
      float sum[4] = {0, 0, 0, 0};
      for (int k = -kernel.radius; k <= kernel.radius; ++k) {
        const float w = kernel.weights[std::size_t(k + kernel.radius)];
        const float* p = row + std::size_t(std::clamp(x + k, 0, width - 1)) * 4;
        for (int c = 0; c < 4; ++c) sum[c] += w * p[c];
      }
      for (int c = 0; c < 4; ++c) target[std::size_t(x) * 4 + std::size_t(c)] = sum[c];
    }
  });
}

// Columns: out row y = kernel down the rows of in around y.
void convolveColumns(const float* in, float* out, int width, int height, const Kernel& kernel,
                     WorkerPool& pool) {
  const std::size_t stride = std::size_t(width) * 4;
  pool.parallelFor(std::size_t(height), [&](std::size_t y) {
    float* target = out + y * stride;
    std::fill(target, target + stride, 0.0f);
    for (int k = -kernel.radius; k <= kernel.radius; ++k) {
      const float w = kernel.weights[std::size_t(k + kernel.radius)];
      const float* row = in + std::size_t(std::clamp(int(y) + k, 0, height - 1)) * stride;
      for (std::size_t i = 0; i < stride; ++i) target[i] += w * row[i];
    }
  });
}

// An extended box: weight 1 within radius of the centre and `edge` (0…1) at the pixels
// just beyond, so that its variance can be any value; by running sums.
struct Box {
  int radius = 0;
  double edge = 0;
};

void boxRows(const float* in, float* out, int width, int height, Box box, WorkerPool& pool) {
  // The four channels of a pixel as one vector.
  typedef float Lanes __attribute__((vector_size(16)));
  const std::size_t stride = std::size_t(width) * 4;
  const int radius = box.radius;
  const auto edge = float(box.edge);
  const auto scale = float(1.0 / (2 * radius + 1 + 2 * box.edge));
  pool.parallelFor(std::size_t(height), [&](std::size_t y) {
    const float* row = in + y * stride;
    float* target = out + y * stride;
    auto pixel = [&](int x) {
      Lanes v;
      std::memcpy(&v, row + std::size_t(std::clamp(x, 0, width - 1)) * 4, sizeof v);
      return v;
    };
    Lanes sum = {0, 0, 0, 0};
    for (int k = -radius; k <= radius; ++k) sum += pixel(k);
    for (int x = 0; x < width; ++x) {
      const Lanes after = pixel(x + radius + 1);
      const Lanes value = (sum + edge * (pixel(x - radius - 1) + after)) * scale;
      std::memcpy(target + std::size_t(x) * 4, &value, sizeof value);
      sum += after - pixel(x - radius);
    }
  });
}

// The same down each column: a strip of columns per job, walked row by row so that
// every read is a run of whole rows; float sums over the strip vectorise.
void boxColumns(const float* in, float* out, int width, int height, Box box, WorkerPool& pool) {
  const std::size_t stride = std::size_t(width) * 4;
  const int radius = box.radius;
  const auto edge = float(box.edge);
  const auto scale = float(1.0 / (2 * radius + 1 + 2 * box.edge));
  const std::size_t strips = (stride + kColumnsPerJob - 1) / kColumnsPerJob;
  pool.parallelFor(strips, [&](std::size_t strip) {
    const std::size_t first = strip * kColumnsPerJob;
    const std::size_t count = std::min(kColumnsPerJob, stride - first);
    auto row = [&](int y) {
      return in + std::size_t(std::clamp(y, 0, height - 1)) * stride + first;
    };
    alignas(64) std::array<float, kColumnsPerJob> sum;
    std::fill(sum.begin(), sum.begin() + std::ptrdiff_t(count), 0.0f);
    for (int k = -radius; k <= radius; ++k) {
      const float* r = row(k);
      for (std::size_t i = 0; i < count; ++i) sum[i] += r[i];
    }
    for (int y = 0; y < height; ++y) {
      float* __restrict target = out + std::size_t(y) * stride + first;
      const float* __restrict entering = row(y + radius + 1);
      const float* __restrict leaving = row(y - radius);
      const float* __restrict above = row(y - radius - 1);
      for (std::size_t i = 0; i < count; ++i) {
        target[i] = (sum[i] + edge * (above[i] + entering[i])) * scale;
        sum[i] += entering[i] - leaving[i];
      }
    }
  });
}

constexpr int kBoxPasses = 4;

// The extended box whose kBoxPasses passes have the Gaussian's variance.
Box boxFor(double sigma) {
  const double variance = sigma * sigma / kBoxPasses;
  Box box;
  while ((box.radius + 1.0) * (box.radius + 2) / 3 <= variance) ++box.radius;
  const double r = box.radius;
  box.edge = (2 * r + 1) * (r * (r + 1) / 3 - variance) / (2 * (variance - (r + 1) * (r + 1)));
  box.edge = std::clamp(box.edge, 0.0, 1.0);
  return box;
}

}  // namespace

void exactGaussianBlur(float* picture, float* scratch, int width, int height, double sigma,
                       WorkerPool& pool) {
  if (!(sigma > 0) || width < 1 || height < 1) return;
  const Kernel kernel = gaussianKernel(sigma);
  convolveRows(picture, scratch, width, height, kernel, pool);
  convolveColumns(scratch, picture, width, height, kernel, pool);
}

void gaussianBlur(float* picture, float* scratch, int width, int height, double sigma,
                  WorkerPool& pool) {
  if (!(sigma > 0) || width < 1 || height < 1) return;
  if (sigma < boxPassesFrom) {
    exactGaussianBlur(picture, scratch, width, height, sigma, pool);
    return;
  }
  // An even number of passes each way ends in the picture itself.
  static_assert(kBoxPasses % 2 == 0);
  const Box box = boxFor(sigma);
  for (int i = 0; i < kBoxPasses; i += 2) {
    boxRows(picture, scratch, width, height, box, pool);
    boxRows(scratch, picture, width, height, box, pool);
  }
  for (int i = 0; i < kBoxPasses; i += 2) {
    boxColumns(picture, scratch, width, height, box, pool);
    boxColumns(scratch, picture, width, height, box, pool);
  }
}

void unsharpMask(float* picture, const float* blurred, int width, int height, double amount,
                 WorkerPool& pool) {
  const std::size_t stride = std::size_t(width) * 4;
  const auto a = float(amount);
  pool.parallelFor(std::size_t(height), [&](std::size_t y) {
    float* row = picture + y * stride;
    const float* soft = blurred + y * stride;
    for (std::size_t i = 0; i < stride; ++i) row[i] += a * (row[i] - soft[i]);
  });
}

void vignette(float* picture, int width, int height, double radius, double strength,
              WorkerPool& pool) {
  const std::size_t stride = std::size_t(width) * 4;
  const double half = radius / 2;
  pool.parallelFor(std::size_t(height), [&](std::size_t y) {
    float* row = picture + y * stride;
    const double dy = double(y) + 0.5 - height / 2.0;
    for (int x = 0; x < width; ++x) {
      double factor = 1 - strength;
      if (radius > 0) {
        const double dx = double(x) + 0.5 - width / 2.0;
        const double t = std::clamp((std::sqrt(dx * dx + dy * dy) - half) / half, 0.0, 1.0);
        factor = 1 - strength * t * t * (3 - 2 * t);
      }
      float* p = row + std::size_t(x) * 4;
      for (int c = 0; c < 3; ++c) p[c] *= float(factor);
    }
  });
}

}  // namespace vorlantic::SpatialEffects
