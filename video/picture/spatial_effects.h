#pragma once

// The spatial effects of the grading stage on float pictures: premultiplied B, G, R, A
// floats in 0…255, rows top-down and packed (4·width floats a row). Edge pixels repeat
// outside the picture. Each runs its rows or columns on the worker pool and allocates
// nothing.

#include <cstddef>

namespace vorlantic {

class WorkerPool;

namespace SpatialEffects {

// From this standard deviation on, four passes of an extended box of the Gaussian's
// variance stand in for the exact kernel, within 1.9/255 of it on a step edge (three
// passes stray by 2.5/255).
inline constexpr double boxPassesFrom = 6.0;

// A Gaussian blur of standard deviation `sigma` pixels, in place; `scratch` holds as many
// floats as the picture. A sigma not above 0 (or not a number) changes nothing.
void gaussianBlur(float* picture, float* scratch, int width, int height, double sigma,
                  WorkerPool& pool);
// The exact separable kernel whatever the sigma (the yardstick of the box passes).
void exactGaussianBlur(float* picture, float* scratch, int width, int height, double sigma,
                       WorkerPool& pool);
// picture + amount·(picture − blurred), in place.
void unsharpMask(float* picture, const float* blurred, int width, int height, double amount,
                 WorkerPool& pool);
// Colour (not alpha) × (1 − strength·S(clamp((d − R/2)/(R/2), 0, 1))), d a pixel
// centre's distance from the middle, S the smooth step; R ≤ 0 darkens everywhere.
void vignette(float* picture, int width, int height, double radius, double strength,
              WorkerPool& pool);

}  // namespace SpatialEffects
}  // namespace vorlantic
