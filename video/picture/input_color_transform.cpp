#include "video/picture/input_color_transform.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>

#include "video/picture/input_color_transform_internal.h"

namespace vorlantic::InputColorTransform {

namespace {

constexpr double kAlpha = 1.099296826809443;
constexpr double kEncodeOffset = 0.09929682680944296;
constexpr double kLinearBreak = 0.01805396851080781;
constexpr double kEncodedBreak = 0.08124285829863515;
constexpr double kDecodeExponent = 2.2222222222222223;  // 1 / 0.45
constexpr double kSpacing = 0.05;

// Held to low…high; not-a-number gives low, so that it can never index a table.
double clamped(double x, double low, double high) { return x > low ? (x < high ? x : high) : low; }
double unit(double x) { return clamped(x, 0, 1); }
// Held to 0…1, a non-finite value giving 0.
double finiteUnit(double x) { return std::isfinite(x) ? unit(x) : 0; }

double smoothstep(double t) { return t * t * (3 - 2 * t); }

double rise(double x, double edge, double halfWidth) {
  const double lo = edge - halfWidth;
  const double hi = edge + halfWidth;
  if (lo < hi) return smoothstep(unit((x - lo) / (hi - lo)));
  return x < lo ? 0 : 1;
}

double topRollOff(double x) { return 1 - smoothstep(unit((x - 0.82) / 0.18)); }

struct Point {
  double x;
  double y;
};

// Linear between the points, constant before the first and after the last.
double piecewise(const std::array<Point, 3>& points, double x) {
  if (x <= points[0].x) return points[0].y;
  if (x >= points[2].x) return points[2].y;
  const Point& a = x < points[1].x ? points[0] : points[1];
  const Point& b = x < points[1].x ? points[1] : points[2];
  return a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x);
}

constexpr std::array<Point, 3> kShadowEdgeByBlending{{{0, 0.31}, {0.5, 0.37}, {1, 0.58}}};
constexpr std::array<Point, 3> kShadowHalfWidthByBlending{{{0, 0.15}, {0.5, 0.27}, {1, 0.32}}};
constexpr std::array<Point, 3> kEdgeShiftByBalance{{{-1, 0.32}, {0, 0}, {1, -0.31}}};

double levelledBy(double x, double shadowLevel, double highlightLevel) {
  if (shadowLevel != 0) {
    const LevelCurve& curve =
        shadowLevel > 0 ? LevelCurve::shadowsLifted() : LevelCurve::shadowsPulled();
    x = curve.apply(x, std::abs(shadowLevel));
  }
  if (highlightLevel != 0) {
    const LevelCurve& curve =
        highlightLevel > 0 ? LevelCurve::highlightsPushed() : LevelCurve::highlightsPulled();
    x = curve.apply(x, std::abs(highlightLevel));
  }
  return x;
}

// The hue colour of a band's tint less its luma; a pure function of the hue.
RGB bandDirection(double hueDegrees) {
  // The remainder keeps the dividend's sign and the sector truncates toward zero, so
  // hues below 20° fall into sector 0 with a negative X.
  const double w = std::fmod((hueDegrees - 20) / 60, 6);
  const double x = 1 - std::abs((w - 2 * std::trunc(w / 2)) - 1);
  const double sector = std::trunc(w);
  RGB h;
  if (sector == 0) {
    h = {1, x, 0};
  } else if (sector == 1) {
    h = {x, 1, 0};
  } else if (sector == 2) {
    h = {0, 1, x};
  } else if (sector == 3) {
    h = {0, x, 1};
  } else if (sector == 4) {
    h = {x, 0, 1};
  } else {
    h = {1, 0, x};
  }
  const double y = luma(h);
  return {h.red - y, h.green - y, h.blue - y};
}

void requireCubeRange(int dimension, int firstBlue, int endBlue, std::size_t floats) {
  requireColorCubeDimension(dimension);
  if (firstBlue < 0 || firstBlue > endBlue || endBlue > dimension ||
      floats != colorCubeFloats(dimension)) {
    std::fprintf(stderr,
                 "Blue planes %d to %d do not fit a colour cube of %zu floats and dimension %d.\n",
                 firstBlue, endBlue, floats, dimension);
    std::abort();
  }
}

}  // namespace

// ---- shared definitions ----

double encode(double linear) {
  if (!std::isfinite(linear) || linear <= 0) return 0;
  if (linear > 1) return 1;
  if (linear < kLinearBreak) return 4.5 * linear;
  return kAlpha * std::pow(linear, 0.45) - kEncodeOffset;
}

double decode(double encoded) {
  if (encoded < kEncodedBreak) return encoded / 4.5;
  return std::pow((encoded + kAlpha - 1) / kAlpha, kDecodeExponent);
}

double decodeClamped(double encoded) {
  if (!std::isfinite(encoded) || encoded <= 0) return 0;
  if (encoded > 1) return 1;
  return decode(encoded);
}

double luma(const RGB& c) { return 0.2126 * c.red + 0.7152 * c.green + 0.0722 * c.blue; }

// ---- measured curves ----

MeasuredCurve::MeasuredCurve(const std::array<double, samples>& values) : output(values) {
  constexpr std::size_t last = samples - 1;
  std::array<double, last> d{};
  for (std::size_t k = 0; k < last; ++k) d[k] = (output[k + 1] - output[k]) / kSpacing;
  std::array<double, samples>& m = tangents;
  m[0] = d[0];
  m[last] = d[last - 1];
  for (std::size_t k = 1; k < last; ++k) m[k] = d[k - 1] * d[k] <= 0 ? 0 : (d[k - 1] + d[k]) / 2;
  for (std::size_t k = 0; k < last; ++k) {
    if (d[k] == 0) {
      m[k] = 0;
      m[k + 1] = 0;
    }
  }
  for (std::size_t k = 0; k < last; ++k) {
    if (d[k] == 0) continue;
    const double alpha = m[k] / d[k];
    const double beta = m[k + 1] / d[k];
    const double sum = alpha * alpha + beta * beta;
    if (sum > 9) {
      const double tau = 3 / std::sqrt(sum);
      m[k] = tau * alpha * d[k];
      m[k + 1] = tau * beta * d[k];
    }
  }
}

double MeasuredCurve::value(double at) const {
  const double t = unit(at) / kSpacing;
  const std::size_t i = std::min<std::size_t>(samples - 2, static_cast<std::size_t>(t));
  const double u = t - static_cast<double>(i);
  const double u2 = u * u;
  const double u3 = u2 * u;
  return (2 * u3 - 3 * u2 + 1) * output[i] + (u3 - 2 * u2 + u) * kSpacing * tangents[i] +
         (3 * u2 - 2 * u3) * output[i + 1] + (u3 - u2) * kSpacing * tangents[i + 1];
}

const LevelCurve& LevelCurve::shadowsLifted() {
  static const LevelCurve curve{
      MeasuredCurve({0,      0.102,  0.1765, 0.2275, 0.2745, 0.3176, 0.3569,
                     0.4,    0.4392, 0.4784, 0.5176, 0.5608, 0.6118, 0.6588,
                     0.7098, 0.7569, 0.8,    0.8549, 0.9,    0.95,   1}),
      MeasuredCurve({0,      0.2078, 0.2902, 0.3294, 0.3608, 0.3961, 0.4235,
                     0.4549, 0.4863, 0.5098, 0.5333, 0.5725, 0.6196, 0.6706,
                     0.7176, 0.7647, 0.8118, 0.8588, 0.9059, 0.95,   1})};
  return curve;
}

const LevelCurve& LevelCurve::shadowsPulled() {
  static const LevelCurve curve{
      MeasuredCurve({0,      0.0196, 0.0549, 0.0941, 0.1412, 0.1922, 0.251,
                     0.3059, 0.3608, 0.4235, 0.4824, 0.5373, 0.5882, 0.6392,
                     0.6902, 0.7412, 0.8,    0.85,   0.9,    0.95,   1}),
      MeasuredCurve({0,      0.0078, 0.0275, 0.0627, 0.098,  0.1451, 0.2039,
                     0.2627, 0.3255, 0.3961, 0.4667, 0.5255, 0.5804, 0.6314,
                     0.6824, 0.7373, 0.7882, 0.8431, 0.8941, 0.95,   1})};
  return curve;
}

const LevelCurve& LevelCurve::highlightsPushed() {
  static const LevelCurve curve{
      MeasuredCurve({0,      0.05,   0.1,    0.15,   0.2,    0.2549, 0.3059,
                     0.3608, 0.4118, 0.4627, 0.5137, 0.5765, 0.6392, 0.702,
                     0.7608, 0.8196, 0.8745, 0.9255, 0.9725, 0.9922, 1}),
      MeasuredCurve({0,      0.05,   0.1,    0.1569, 0.2118, 0.2627, 0.3137,
                     0.3686, 0.4196, 0.4745, 0.5294, 0.6,    0.6784, 0.749,
                     0.8157, 0.8824, 0.9373, 0.9686, 0.9882, 0.9961, 1})};
  return curve;
}

const LevelCurve& LevelCurve::highlightsPulled() {
  static const LevelCurve curve{
      MeasuredCurve({0,      0.05,   0.1,    0.1451, 0.2,    0.2431, 0.2941,
                     0.3412, 0.3882, 0.4392, 0.4863, 0.5255, 0.5608, 0.5961,
                     0.6353, 0.6745, 0.7176, 0.7647, 0.8157, 0.8784, 0.9725}),
      MeasuredCurve({0,      0.05,   0.0941, 0.1451, 0.1922, 0.2392, 0.2863,
                     0.3333, 0.3804, 0.4275, 0.4745, 0.498,  0.5216, 0.5451,
                     0.5686, 0.5961, 0.6275, 0.6627, 0.7137, 0.7882, 0.9333})};
  return curve;
}

double LevelCurve::apply(double x, double amount) const {
  x = unit(x);
  if (!(amount > 0)) return x;
  if (amount <= 0.5) return x + 2 * amount * (half.value(x) - x);
  const double a = half.value(x);
  if (amount <= 1) return a + 2 * (amount - 0.5) * (full.value(x) - a);
  return full.value(x);
}

// ---- grading masks ----

GradingMasks::GradingMasks(double blending, double balance) {
  const double b = unit(blending);
  const double c = piecewise(kShadowEdgeByBlending, b);
  const double d = piecewise(kShadowHalfWidthByBlending, b);
  const double a = clamped(balance, -1, 1);
  const double s1 = piecewise(kEdgeShiftByBalance, a);
  const double s2 = piecewise(kEdgeShiftByBalance, -a);
  shadowsUpperEdge = c + s1;
  shadowsUpperHalfWidth = d;
  midtonesLowerEdge = (c + s1) - 0.37 + 0.3;
  midtonesLowerHalfWidth = (d / 0.27) * 0.26;
  const double h = 0.74 - (c - 0.37) - s2;
  highlightsLowerEdge = h;
  highlightsLowerHalfWidth = (d / 0.27) * 0.76;
  midtonesUpperEdge = h - 0.74 + 0.64;
  midtonesUpperHalfWidth = (d / 0.27) * 0.3;
}

double GradingMasks::shadows(double x) const {
  return topRollOff(x) * (1 - rise(x, shadowsUpperEdge, shadowsUpperHalfWidth)) * 1.55;
}

double GradingMasks::midtones(double x) const {
  return topRollOff(x) * rise(x, midtonesLowerEdge, midtonesLowerHalfWidth) * 1.16 *
         (1 - rise(x, midtonesUpperEdge, midtonesUpperHalfWidth));
}

double GradingMasks::highlights(double x) const {
  return topRollOff(x) * rise(x, highlightsLowerEdge, highlightsLowerHalfWidth);
}

const MeasuredCurve& GradingMasks::shadowLuminance() {
  static const MeasuredCurve curve({0.1137, 0.1114, 0.1012, 0.0918, 0.0831, 0.0706, 0.058,
                                    0.0416, 0.029,  0.022,  0.0196, 0.0196, 0.0157, 0.0125,
                                    0.0102, 0.0078, 0.0055, 0.0039, 0.0008, 0,      0});
  return curve;
}

const MeasuredCurve& GradingMasks::midtoneLuminance() {
  static const MeasuredCurve curve({0,      0,      0.0008, 0.0071, 0.0133, 0.0235, 0.04,
                                    0.0565, 0.0722, 0.0839, 0.0941, 0.0878, 0.0808, 0.0651,
                                    0.0502, 0.0353, 0.0227, 0.011,  0.0047, 0,      0});
  return curve;
}

const MeasuredCurve& GradingMasks::highlightLuminance() {
  static const MeasuredCurve curve({0,      0,      0,      0.0031, 0.0039, 0.0039, 0.0078,
                                    0.0118, 0.0149, 0.0173, 0.0157, 0.022,  0.0329, 0.0455,
                                    0.062,  0.0784, 0.091,  0.1027, 0.109,  0.1137, 0.1137});
  return curve;
}

// ---- the prepared forms ----

GradeOffsetter::GradeOffsetter(const InputColorGrading& grading)
    : hasEffect_(!grading.hasNoEffect()), masks_(grading.blending, grading.balance) {
  const InputColorGradeBand* bands[] = {&grading.shadows, &grading.midtones, &grading.highlights};
  const MeasuredCurve* curves[] = {&GradingMasks::shadowLuminance(),
                                   &GradingMasks::midtoneLuminance(),
                                   &GradingMasks::highlightLuminance()};
  for (std::size_t i = 0; i < 3; ++i) {
    bands_[i].strength = bands[i]->strength;
    bands_[i].luminance = bands[i]->luminance;
    bands_[i].tints = bands[i]->strength > 0;
    if (bands_[i].tints) bands_[i].direction = bandDirection(bands[i]->hueDegrees);
    bands_[i].curve = curves[i];
  }
}

RGB GradeOffsetter::operator()(double red, double green, double blue) const {
  if (!hasEffect_) return {0, 0, 0};
  const double average = std::max(0.0, (red + green + blue) / 3);
  const double e0 = encode(average);
  const double weights[] = {masks_.shadows(e0), masks_.midtones(e0), masks_.highlights(e0)};
  RGB offset{0, 0, 0};
  double e = e0;
  for (std::size_t i = 0; i < 3; ++i) {
    const Band& band = bands_[i];
    if (band.tints && weights[i] > 0) {
      const double k = std::min(average, 1.0) * band.strength * weights[i] / 0.72;
      offset.red += k * band.direction.red;
      offset.green += k * band.direction.green;
      offset.blue += k * band.direction.blue;
    }
    if (band.luminance != 0) e += band.luminance * band.curve->value(e0);
  }
  if (e == e0) return offset;
  const double delta = decodeClamped(e) - decode(e0);
  return {offset.red + delta, offset.green + delta, offset.blue + delta};
}

Evaluator::Evaluator(const InputColorAdjustment& a)
    : adjustment_(a),
      passesThrough_(a.whiteBalance == InputWhiteBalance{1, 1, 1} && a.exposureStops == 0 &&
                     a.hueShiftDegrees == 0 && a.saturation == 1 && a.vibrance == 0 &&
                     a.shadowLevel == 0 && a.highlightLevel == 0 && a.brightness == 0 &&
                     a.contrast == 1 && a.grading.hasNoEffect()),
      exposure_(std::exp2(a.exposureStops)),
      levels_(a.shadowLevel != 0 || a.highlightLevel != 0),
      shiftsHue_(std::isfinite(a.hueShiftDegrees) && a.hueShiftDegrees != 0),
      grade_(a.grading) {
  if (shiftsHue_) {
    const double theta = a.hueShiftDegrees * std::numbers::pi / 180;
    cos_ = std::cos(theta);
    sin_ = std::sin(theta);
  }
}

RGB Evaluator::operator()(const RGB& colour) const {
  if (passesThrough_) return colour;
  return fromDecoded(decode(colour.red), decode(colour.green), decode(colour.blue));
}

RGB Evaluator::fromDecoded(double r, double g, double b) const {
  const InputColorAdjustment& a = adjustment_;
  r = r * a.whiteBalance.red * exposure_;
  g = g * a.whiteBalance.green * exposure_;
  b = b * a.whiteBalance.blue * exposure_;

  if (levels_) {
    const double y = luma({r, g, b});
    if (y > 0) {
      const double ratio =
          decode(levelledBy(encode(y), a.shadowLevel, a.highlightLevel)) / std::min(y, 1.0);
      r *= ratio;
      g *= ratio;
      b *= ratio;
    }
  }
  if (a.saturation != 1) {
    const double y = luma({r, g, b});
    r = y + a.saturation * (r - y);
    g = y + a.saturation * (g - y);
    b = y + a.saturation * (b - y);
  }
  if (a.vibrance != 0) {
    const RGB v = vibrance(r, g, b, a.vibrance);
    r = v.red;
    g = v.green;
    b = v.blue;
  }
  if (shiftsHue_) {
    const double y = luma({r, g, b});
    const double cb = (b - y) / 1.8556;
    const double cr = (r - y) / 1.5748;
    b = y + (cos_ * cb - sin_ * cr) * 1.8556;
    r = y + (sin_ * cb + cos_ * cr) * 1.5748;
    g = (y - 0.2126 * r - 0.0722 * b) / 0.7152;
  }
  const RGB offset = grade_(r, g, b);
  RGB out{encode(r + offset.red), encode(g + offset.green), encode(b + offset.blue)};
  if (a.brightness != 0 || a.contrast != 1) {
    const auto bc = [&](double c) {
      return finiteUnit(a.brightness + (c - 0.5) * a.contrast + 0.5);
    };
    out = {bc(out.red), bc(out.green), bc(out.blue)};
  }
  return out;
}

// ---- operations ----

RGB evaluate(const RGB& colour, const InputColorAdjustment& adjustment) {
  return Evaluator(adjustment)(colour);
}

double levelled(double luminance, const InputColorAdjustment& adjustment) {
  return levelledBy(luminance, adjustment.shadowLevel, adjustment.highlightLevel);
}

RGB vibrance(double red, double green, double blue, double amount) {
  const RGB unchanged{red, green, blue};
  if (amount == 0 || !std::isfinite(amount)) return unchanged;
  const double er = encode(red);
  const double eg = encode(green);
  const double eb = encode(blue);
  const double most = std::max({er, eg, eb});
  const double least = std::min({er, eg, eb});
  if (!(most > 0 && least < most)) return unchanged;
  double weight = 1 - (most - least) / most;
  if (amount > 0) {
    const double chroma = most - least;
    double hue;
    if (most == er) {
      hue = 60 * (eg - eb) / chroma;
    } else if (most == eg) {
      hue = 60 * ((eb - er) / chroma + 2);
    } else {
      hue = 60 * ((er - eg) / chroma + 4);
    }
    if (hue < 0) hue += 360;
    double distance = std::abs(hue - 25);
    if (distance > 180) distance = 360 - distance;
    if (distance < 35) weight *= 1 - 0.5 * (1 - smoothstep(distance / 35));
  }
  const double f = std::max(0.0, 1 + amount * weight);
  const double y = luma(unchanged);
  return {y + (red - y) * f, y + (green - y) * f, y + (blue - y) * f};
}

RGB gradeOffset(const InputColorGrading& grading, double red, double green, double blue) {
  return GradeOffsetter(grading)(red, green, blue);
}

RGB applyingLook(const RGB& colour, const Look& look) {
  if (!std::isfinite(look.strength) || !(look.strength > 0)) return colour;
  RGB l = colour;
  if (look.lut.oneDimensional) l = CubeLUT::sample1D(*look.lut.oneDimensional, l);
  if (look.lut.threeDimensional) l = CubeLUT::sample3D(*look.lut.threeDimensional, l);
  const double s = std::min(look.strength, 1.0);
  return {finiteUnit(colour.red + s * (l.red - colour.red)),
          finiteUnit(colour.green + s * (l.green - colour.green)),
          finiteUnit(colour.blue + s * (l.blue - colour.blue))};
}

void fillCubePlanes(const InputColorAdjustment& adjustment, const Look* look, int dimension,
                    int firstBlue, int endBlue, std::span<float> cube) {
  requireCubeRange(dimension, firstBlue, endBlue, cube.size());
  const auto n = static_cast<std::size_t>(dimension);
  const Evaluator evaluator(adjustment);
  // The lattice values and their decoded forms, the same for every axis.
  std::vector<double> lattice(n);
  std::vector<double> decoded(n);
  for (std::size_t i = 0; i < n; ++i) {
    lattice[i] = static_cast<double>(i) / static_cast<double>(n - 1);
    decoded[i] = decode(lattice[i]);
  }
  const bool looks = look && std::isfinite(look->strength) && look->strength > 0;
  for (auto b = static_cast<std::size_t>(firstBlue); b < static_cast<std::size_t>(endBlue); ++b) {
    float* entry = cube.data() + 4 * n * n * b;
    for (std::size_t g = 0; g < n; ++g) {
      for (std::size_t r = 0; r < n; ++r, entry += 4) {
        RGB colour = evaluator.passesThrough()
                         ? RGB{lattice[r], lattice[g], lattice[b]}
                         : evaluator.fromDecoded(decoded[r], decoded[g], decoded[b]);
        if (looks) colour = applyingLook(colour, *look);
        entry[0] = static_cast<float>(colour.red);
        entry[1] = static_cast<float>(colour.green);
        entry[2] = static_cast<float>(colour.blue);
        entry[3] = 1;
      }
    }
  }
}

ColorCubeData cubeData(const InputColorAdjustment& adjustment, const Look* look, int dimension) {
  requireColorCubeDimension(dimension);
  std::vector<float> cube(colorCubeFloats(dimension));
  fillCubePlanes(adjustment, look, dimension, 0, dimension, cube);
  return std::make_shared<const std::vector<float>>(std::move(cube));
}

}  // namespace vorlantic::InputColorTransform
