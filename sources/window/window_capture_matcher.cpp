#include "sources/window/window_capture_matcher.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace vorlantic::WindowCaptureMatcher {

namespace {

// NFC of UTF-8 text; text ICU cannot take (too long, or not UTF-8) stays as it is.
std::string composed(const std::string& text) {
  constexpr auto limit = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
  if (text.size() > limit) return text;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return text;
  const icu::UnicodeString source = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  if (nfc->isNormalized(source, status) && U_SUCCESS(status)) return text;
  status = U_ZERO_ERROR;
  const icu::UnicodeString result = nfc->normalize(source, status);
  if (U_FAILURE(status)) return text;
  std::string out;
  result.toUTF8String(out);
  return out;
}

double area(const WindowCaptureCandidate& window) { return window.size.width * window.size.height; }

// The greatest area; ties go to the one listed first.
std::optional<WindowCaptureCandidate> largest(const std::vector<WindowCaptureCandidate>& pool) {
  std::optional<WindowCaptureCandidate> best;
  for (const auto& window : pool)
    if (!best || area(window) > area(*best)) best = window;
  return best;
}

}  // namespace

bool sameText(const std::string& a, const std::string& b) {
  return a == b || composed(a) == composed(b);
}

Match match(const WindowCaptureSettings& settings,
            const std::vector<WindowCaptureCandidate>& candidates,
            const std::set<std::string>& runningBundleIDs) {
  std::vector<WindowCaptureCandidate> eligible;
  for (const auto& window : candidates) {
    if (!window.isOnScreen || window.layer != 0) continue;
    if (!(window.size.width >= 32) || !(window.size.height >= 32)) continue;
    if (!sameText(window.bundleID, settings.applicationBundleID)) continue;
    eligible.push_back(window);
  }
  if (!settings.windowTitle.empty()) {
    std::vector<WindowCaptureCandidate> titled;
    for (const auto& window : eligible)
      if (sameText(window.title, settings.windowTitle)) titled.push_back(window);
    if (const auto best = largest(titled)) return Saved{*best};
  }
  std::vector<WindowCaptureCandidate> pool;
  for (const auto& window : eligible)
    if (!window.title.empty()) pool.push_back(window);
  if (pool.empty()) pool = eligible;
  if (const auto best = largest(pool)) {
    if (settings.windowTitle.empty()) return Saved{*best};
    return MainWindow{*best};
  }
  for (const auto& running : runningBundleIDs)
    if (sameText(running, settings.applicationBundleID)) return NoWindow{};
  return NotRunning{};
}

PixelSize captureSize(double w, double h, double W, double H) {
  if (!(w > 0) || !(h > 0) || !(W > 0) || !(H > 0)) return {2, 2};
  const double s = std::min({1.0, W / w, H / h});
  const auto even = [](double side) {
    const double value = 2 * std::floor(side / 2);
    // A side beyond 64 bits is no size to capture at; it stays at the smallest.
    if (!(value < 9.0e18)) return std::int64_t{2};
    return std::max<std::int64_t>(2, static_cast<std::int64_t>(value));
  };
  return {even(w * s), even(h * s)};
}

}  // namespace vorlantic::WindowCaptureMatcher
