#include "video/picture/input_color_grading_stage.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "platform/worker_pool.h"
#include "video/picture/chroma_key.h"
#include "video/picture/input_color_transform.h"
#include "video/picture/spatial_effects.h"

namespace vorlantic {

namespace {

// Equal in everything but the look, the key and the effects, which the correction cube
// does not hold; compared without copying.
bool sameCorrection(const InputColorAdjustment& a, const InputColorAdjustment& b) {
  return a.whiteBalance == b.whiteBalance && a.exposureStops == b.exposureStops &&
         a.hueShiftDegrees == b.hueShiftDegrees && a.saturation == b.saturation &&
         a.vibrance == b.vibrance && a.shadowLevel == b.shadowLevel &&
         a.highlightLevel == b.highlightLevel && a.brightness == b.brightness &&
         a.contrast == b.contrast && a.grading == b.grading;
}

// Moves entry i to the most recent place without allocating.
template <class Entry>
void touch(std::vector<Entry>& cache, std::size_t i) {
  std::rotate(cache.begin() + std::ptrdiff_t(i), cache.begin() + std::ptrdiff_t(i) + 1,
              cache.end());
}

// InputColorAdjustment::isNeutral without listing the effects that are on, which
// allocates: this runs on every frame.
bool isNeutral(const InputColorAdjustment& a) {
  if (!a.isCorrectionNeutral() || a.look || a.chromaKey) return false;
  if (!a.videoEffects) return true;
  const InputVideoEffects& e = *a.videoEffects;
  return !e.blackAndWhite.isOn && !e.noiseReduction.isOn && !e.blur.isOn && !e.sharpen.isOn &&
         !e.vignette.isOn;
}

bool hasSpatialEffect(const InputVideoEffects& e) {
  return (e.blur.isOn && e.blur.radius > 0) || (e.sharpen.isOn && e.sharpen.amount > 0) ||
         (e.vignette.isOn && e.vignette.strength > 0);
}

}  // namespace

InputColorGradingStage::InputColorGradingStage(Asker asker, ColorLookStore* looks, WorkerPool* pool)
    : asker_(asker),
      looks_(looks ? looks : &ColorLookStore::shared()),
      pool_(pool ? pool : &WorkerPool::shared()),
      context_(pool_) {
  cache_.reserve(adjustmentCacheSize);
  lookCache_.reserve(lookCacheSize);
  keyCache_.reserve(keyCacheSize);
}

InputColorGradingStage::~InputColorGradingStage() = default;

const InputColorAdjustment& InputColorGradingStage::blackAndWhite() {
  static const InputColorAdjustment value = [] {
    InputColorAdjustment a = InputColorAdjustment::neutral();
    a.saturation = 0;
    return a;
  }();
  return value;
}

void InputColorGradingStage::retire(Filter filter) {
  retired_[nextRetired_] = std::move(filter);
  nextRetired_ = (nextRetired_ + 1) % retired_.size();
}

InputColorGradingStage::Filter InputColorGradingStage::filter(
    const InputColorAdjustment& adjustment) {
  for (std::size_t i = 0; i < cache_.size(); ++i) {
    if (sameCorrection(cache_[i].adjustment, adjustment)) {
      touch(cache_, i);
      return cache_.back().filter;
    }
  }
  InputColorAdjustment key = adjustment;
  key.look.reset();
  key.chromaKey.reset();
  key.videoEffects.reset();
  auto data = std::make_shared<std::vector<float>>(colorCubeFloats(cubeDimension));
  std::span<float> cube(*data);
  pool_->parallelFor(std::size_t(cubeDimension), [&](std::size_t b) {
    InputColorTransform::fillCubePlanes(key, nullptr, cubeDimension, int(b), int(b) + 1, cube);
  });
  ++bakes_;
  auto made = std::make_shared<ColorCubeGrade>(std::move(data), cubeDimension,
                                               ColorCubeGrade::Mode::colour);
  if (cache_.size() == adjustmentCacheSize) {
    retire(std::move(cache_.front().filter));
    cache_.erase(cache_.begin());
  }
  cache_.push_back({std::move(key), made});
  return made;
}

InputColorGradingStage::Filter InputColorGradingStage::keyFilter(const InputChromaKey& key) {
  for (std::size_t i = 0; i < keyCache_.size(); ++i) {
    if (keyCache_[i].key == key) {
      touch(keyCache_, i);
      return keyCache_.back().filter;
    }
  }
  auto data = std::make_shared<std::vector<float>>(colorCubeFloats(cubeDimension));
  std::span<float> cube(*data);
  const ChromaKey::Parameters parameters = ChromaKey::Parameters::of(key);
  pool_->parallelFor(std::size_t(cubeDimension), [&](std::size_t b) {
    ChromaKey::fillCubePlanes(parameters, cubeDimension, int(b), int(b) + 1, cube);
  });
  ++bakes_;
  auto made =
      std::make_shared<ColorCubeGrade>(std::move(data), cubeDimension, ColorCubeGrade::Mode::key);
  if (keyCache_.size() == keyCacheSize) {
    retire(std::move(keyCache_.front().filter));
    keyCache_.erase(keyCache_.begin());
  }
  keyCache_.push_back({key, made});
  return made;
}

InputColorGradingStage::Filter InputColorGradingStage::lookFilter(
    const ColorLookStore::Cube& cube) {
  for (std::size_t i = 0; i < lookCache_.size(); ++i) {
    if (lookCache_[i].cubeID == cube.id) {
      touch(lookCache_, i);
      return lookCache_.back().filter;
    }
  }
  if (!cube.data || cube.dimension < 2 || cube.data->size() != colorCubeFloats(cube.dimension))
    return nullptr;
  auto made =
      std::make_shared<ColorCubeGrade>(cube.data, cube.dimension, ColorCubeGrade::Mode::colour);
  if (lookCache_.size() == lookCacheSize) {
    retire(std::move(lookCache_.front().filter));
    lookCache_.erase(lookCache_.begin());
  }
  lookCache_.push_back({cube.id, made});
  return made;
}

Image InputColorGradingStage::graded(const Image& image, const InputColorAdjustment* adjustment,
                                     const std::optional<LiveVideoFrameIdentity>& frame,
                                     SharedInputPictures& shared) {
  if (!adjustment || isNeutral(*adjustment) || !adjustment->isValid()) return image;
  if (frame && adjustment->videoEffects) {
    const InputVideoEffects& e = *adjustment->videoEffects;
    if ((e.blur.isOn && e.blur.radius > 0) || (e.sharpen.isOn && e.sharpen.amount > 0)) {
      if (std::optional<Image> picture = shared.picture(image, *frame, *adjustment, asker_))
        return *picture;
    }
  }
  return gradedItself(image, *adjustment);
}

Image InputColorGradingStage::gradedItself(const Image& image,
                                           const InputColorAdjustment& adjustment) {
  const ImageRect extent = image.extent();
  std::array<Step, 4> steps;
  std::size_t count = 0;
  // Held until the picture is made, even when a later miss evicts them.
  std::array<Filter, 4> held;
  auto add = [&](Filter f, float mix) {
    if (!f) return;
    steps[count] = {f.get(), mix};
    held[count++] = std::move(f);
  };
  if (adjustment.chromaKey) add(keyFilter(*adjustment.chromaKey), 1);
  if (!adjustment.isCorrectionNeutral()) add(filter(adjustment), 1);
  if (adjustment.look && adjustment.look->strength > 0) {
    if (const auto cube = looks_->cube(adjustment.look->filePath))
      add(lookFilter(*cube), float(std::min(adjustment.look->strength, 1.0)));
  }
  const InputVideoEffects* effects = nullptr;
  if (adjustment.videoEffects && !extent.isInfinite() && !extent.isEmpty()) {
    const InputVideoEffects& e = *adjustment.videoEffects;
    if (e.blackAndWhite.isOn || hasSpatialEffect(e)) effects = &e;
    if (e.blackAndWhite.isOn) add(filter(blackAndWhite()), 1);
  }
  if (effects && hasSpatialEffect(*effects)) {
    Image made = spatial(image, extent, steps.data(), count, *effects);
    if (!made.isEmpty()) return made;
  }
  if (count == 0) return image;
  Image current = image;
  for (std::size_t i = 0; i < count; ++i) {
    const Image output = current.graded(steps[i].grade);
    current = steps[i].mix >= 1 ? output : Image::crossfade(current, output, steps[i].mix);
  }
  if (extent.isInfinite()) return current;
  return current.cropped(extent);
}

Image InputColorGradingStage::applyingSpatialEffects(const InputVideoEffects& effects,
                                                     const Image& image, const ImageRect& extent) {
  if (extent.isInfinite() || extent.isEmpty() || !hasSpatialEffect(effects)) return image;
  Image made = spatial(image, extent, nullptr, 0, effects);
  return made.isEmpty() ? image : made;
}

bool InputColorGradingStage::preparePictures(int width, int height) {
  if (!sourcePool_ || sourcePool_->width() != width || sourcePool_->height() != height) {
    try {
      sourcePool_ = std::make_unique<PixelBufferPool>(width, height, 2);
      outputPool_ = std::make_unique<PixelBufferPool>(width, height, 4);
    } catch (const std::exception&) {
      sourcePool_.reset();
      outputPool_.reset();
      return false;
    }
    const std::size_t floats = std::size_t(width) * std::size_t(height) * 4;
    picture_.assign(floats, 0);
    scratch_.assign(floats, 0);
    blurred_.clear();
  }
  return true;
}

Image InputColorGradingStage::spatial(const Image& image, const ImageRect& extent,
                                      const Step* steps, std::size_t count,
                                      const InputVideoEffects& effects) {
  const auto width = static_cast<int>(std::lround(extent.width()));
  const auto height = static_cast<int>(std::lround(extent.height()));
  if (width < 1 || height < 1 || !preparePictures(width, height)) return {};
  std::optional<PixelBuffer> source = sourcePool_->makePixelBuffer();
  std::optional<PixelBuffer> output = outputPool_->makePixelBuffer();
  if (!source || !output) return {};
  if (!context_.render(image.translated(-extent.minX, -extent.minY), *source)) return {};

  const std::size_t stride = std::size_t(width) * 4;
  float* picture = picture_.data();
  float* scratch = scratch_.data();
  // In float, each row through the colour steps; a dissolve keeps the row before in the
  // scratch picture.
  pool_->parallelFor(std::size_t(height), [&](std::size_t y) {
    const std::uint8_t* in = source->row(int(y));
    float* row = picture + y * stride;
    for (std::size_t i = 0; i < stride; ++i) row[i] = float(in[i]);
    for (std::size_t s = 0; s < count; ++s) {
      if (steps[s].mix >= 1) {
        steps[s].grade->apply(row, std::size_t(width));
        continue;
      }
      float* before = scratch + y * stride;
      std::copy(row, row + stride, before);
      steps[s].grade->apply(row, std::size_t(width));
      for (std::size_t i = 0; i < stride; ++i)
        row[i] = before[i] + steps[s].mix * (row[i] - before[i]);
    }
  });
  source.reset();

  const double h = extent.height();
  if (effects.blur.isOn && effects.blur.radius > 0)
    SpatialEffects::gaussianBlur(picture, scratch, width, height, h * effects.blur.radius, *pool_);
  if (effects.sharpen.isOn && effects.sharpen.amount > 0) {
    if (blurred_.size() != picture_.size()) blurred_.assign(picture_.size(), 0);
    std::copy(picture_.begin(), picture_.end(), blurred_.begin());
    SpatialEffects::gaussianBlur(blurred_.data(), scratch, width, height,
                                 h * effects.sharpen.radius, *pool_);
    SpatialEffects::unsharpMask(picture, blurred_.data(), width, height, effects.sharpen.amount,
                                *pool_);
  }
  if (effects.vignette.isOn && effects.vignette.strength > 0) {
    const double radius =
        effects.vignette.size * std::sqrt(extent.width() * extent.width() + h * h) * 0.5;
    SpatialEffects::vignette(picture, width, height, radius, effects.vignette.strength, *pool_);
  }

  // Quantised once, kept a valid premultiplied picture.
  pool_->parallelFor(std::size_t(height), [&](std::size_t y) {
    const float* row = picture + y * stride;
    std::uint8_t* out = output->mutableRow(int(y));
    for (std::size_t x = 0; x < std::size_t(width); ++x) {
      const float* p = row + x * 4;
      const float alpha = std::clamp(p[3], 0.0f, 255.0f);
      for (int c = 0; c < 3; ++c)
        out[x * 4 + std::size_t(c)] = std::uint8_t(std::lrint(std::clamp(p[c], 0.0f, alpha)));
      out[x * 4 + 3] = std::uint8_t(std::lrint(alpha));
    }
  });
  output->publish();
  return Image::buffer(*output).translated(extent.minX, extent.minY).cropped(extent);
}

}  // namespace vorlantic
