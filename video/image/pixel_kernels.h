#pragma once

// The vectorised inner loops of the image pipeline, chosen for the processor at run
// time. Spans of float pixels are premultiplied B, G, R, A in 0 to 255 (so that 8-bit
// values stay exact), four floats a pixel; counts are in pixels. Nothing allocates.

#include <cstddef>
#include <cstdint>

namespace vorlantic::PixelKernels {

// 8-bit to float and back; the way back rounds to nearest and clamps to 0…255.
void load(const std::uint8_t* source, float* destination, std::size_t pixels) noexcept;
void store(const float* source, std::uint8_t* destination, std::size_t pixels) noexcept;
void fill(float* destination, const float colour[4], std::size_t pixels) noexcept;

// accumulator = top + accumulator × (1 − top alpha).
void over(float* accumulator, const float* top, std::size_t pixels) noexcept;
// from = from + (to − from) × progress.
void lerp(float* from, const float* to, float progress, std::size_t pixels) noexcept;
void scale(float* values, float factor, std::size_t pixels) noexcept;
// Per channel.
void maximum(float* accumulator, const float* other, std::size_t pixels) noexcept;
// background = input × mask alpha + background × (1 − mask alpha).
void blendWithMask(float* background, const float* input, const float* mask,
                   std::size_t pixels) noexcept;
// input = input × (1 − background alpha).
void sourceOut(float* input, const float* background, std::size_t pixels) noexcept;
// alpha' = dot(vector, unpremultiplied colour), colour kept: the colour matrix's alpha
// row with the identity for the colour rows.
void alphaVector(float* values, const float vector[4], std::size_t pixels) noexcept;

// Scaling rows: destination pixel i = Σ weights[i × stride + k] × source[first[i] + k] for
// k below count[i], on float rows.
void resampleRow(const float* source, float* destination, const std::int32_t* first,
                 const std::int32_t* count, const float* weights, std::size_t stride,
                 std::size_t pixels) noexcept;
// destination = Σ weights[k] × rows[k], floats (not pixels) long.
void weightedSum(const float* const* rows, const float* weights, std::size_t rowCount,
                 float* destination, std::size_t floats) noexcept;

// Straight 8-bit mixes for whole rows: destination = top + bottom × (1 − top alpha).
void overBytes(const std::uint8_t* top, const std::uint8_t* bottom, std::uint8_t* destination,
               std::size_t pixels) noexcept;

// destination = top × factor over bottom, factor in 0…1 (a layer's opacity).
void overScaledBytes(const std::uint8_t* top, float factor, const std::uint8_t* bottom,
                     std::uint8_t* destination, std::size_t pixels) noexcept;

void crossfadeBytes(const std::uint8_t* from, const std::uint8_t* to, std::uint8_t* destination,
                    float progress, std::size_t pixels) noexcept;

}  // namespace vorlantic::PixelKernels
