#include "sources/statistics/statistics_card_renderer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "video/program/program_compositor.h"

namespace vorlantic {
namespace statistics_card_renderer_test {
namespace {

using R = StatisticsCardRenderer;
using S = StatisticsSnapshot;

struct RGB {
  int red, green, blue;
  bool operator==(const RGB&) const = default;
};
std::ostream& operator<<(std::ostream& out, const RGB& c) {
  return out << "(" << c.red << "," << c.green << "," << c.blue << ")";
}
// A card colour as it stands on Program: its sRGB values through the BT.709 table.
RGB onProgram(int r, int g, int b) {
  const auto& table = opaqueSRGBToBT709Table();
  return {table[static_cast<std::size_t>(r)], table[static_cast<std::size_t>(g)],
          table[static_cast<std::size_t>(b)]};
}
const RGB background = onProgram(17, 17, 20);
const RGB panel = onProgram(28, 28, 33);
const RGB track = onProgram(56, 56, 56);
const RGB green = onProgram(30, 228, 151);
const RGB amber = onProgram(253, 203, 55);
const RGB red = onProgram(229, 72, 77);
const RGB grey = onProgram(110, 110, 118);
const RGB meterGreen = onProgram(0x1E, 0xE4, 0x97);

class Card {
 public:
  Card(int width, int height, const StatisticsInputSettings& settings, const S& snapshot,
       const std::vector<R::Meter>& meters = {})
      : width_(width), pixels_(static_cast<std::size_t>(width * height * 4) + 64) {
    EXPECT_TRUE(R::draw(pixels_.data(), width, height, static_cast<std::size_t>(width) * 4,
                        settings, snapshot, meters));
  }
  RGB at(double x, double y) const {
    const std::uint8_t* p =
        pixels_.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                          static_cast<std::size_t>(x)) *
                             4;
    EXPECT_EQ(p[3], 255);
    return {p[2], p[1], p[0]};
  }

 private:
  int width_;
  std::vector<std::uint8_t> pixels_;
};

S busySnapshot() {
  S snapshot;
  snapshot.isStreaming = true;
  snapshot.destinations = {{"Main", S::Live{}, 4500, 725},
                           {"Backup", S::Retrying{2}, std::nullopt, std::nullopt},
                           {"Old", S::Failed{}, std::nullopt, std::nullopt}};
  snapshot.cpuPercent = 50;
  snapshot.gpuPercent = std::nullopt;
  snapshot.memoryBytes = 8'000'000'000;
  snapshot.volumes = {{"Low", {"Program recording"}, 19'999'999'999, 20'000'000'000'000},
                      {"Full", {"Replay"}, 20'000'000'000, 400'000'000'000}};
  snapshot.recording = {true, 3725, 0, 1'500'000'000};
  snapshot.inputRecording = {false, 0, 0, 0, 0};
  snapshot.hasSoloOutput = true;
  return snapshot;
}

// 1920 by 1080 with all five panels: m 43.2, g 27, u 32.4, panels 903.3 by 313.2.
TEST(StatisticsCardRendererTest, PanelsAtNamedPoints) {
  audio::InputAudioActivityLevel loud{1.0f, 0.5f, 1.0f, 0.0f};
  const Card card(1920, 1080, StatisticsInputSettings::default_(), busySnapshot(),
                  {{"Master", loud}});
  const double u = 32.4, m = 43.2, g = 27, pw = 903.3, ph = 313.2;
  const double rowsTop = m + 0.7 * u + 1.6 * u;  // the first row of the top panels
  EXPECT_EQ(card.at(5, 5), background) << "the margin";
  EXPECT_EQ(card.at(m + pw + g / 2, 200), background) << "the gap between columns";
  EXPECT_EQ(card.at(m + pw - 5, m + ph - 5), panel) << "a panel's corner";

  // Streams: the live destination's dot, then retrying (amber) and failed (red).
  const double dotX = m + 0.8 * u + 0.275 * u;
  const auto dotY = [&](int row) { return rowsTop + row * 1.5 * u + u - 0.62 * u + 0.275 * u; };
  EXPECT_EQ(card.at(dotX, dotY(0)), green);
  EXPECT_EQ(card.at(dotX, dotY(1)), amber);
  EXPECT_EQ(card.at(dotX, dotY(2)), red);

  // System: CPU at 50 % fills half its bar; the unknown GPU leaves its bar empty.
  const double systemLeft = m + pw + g + 0.8 * u, systemRight = m + 2 * pw + g - 0.8 * u;
  const double cpuBarY = rowsTop + 1.5 * u - 0.35 * u + 0.14 * u;
  EXPECT_EQ(card.at(systemLeft + 0.25 * (systemRight - systemLeft), cpuBarY), green);
  EXPECT_EQ(card.at(systemLeft + 0.75 * (systemRight - systemLeft), cpuBarY), track);
  const double gpuBarY = cpuBarY + 1.75 * u;
  EXPECT_EQ(card.at(systemLeft + 0.1 * (systemRight - systemLeft), gpuBarY), track);

  // Recording: a red dot while the programme records, grey for the idle inputs.
  const double secondRowTop = m + ph + g + 0.7 * u + 1.6 * u;
  EXPECT_EQ(card.at(dotX, secondRowTop + u - 0.62 * u + 0.275 * u), red);
  EXPECT_EQ(card.at(dotX, secondRowTop + 1.5 * u + u - 0.62 * u + 0.275 * u), grey);

  // Disk: under 20 GB free is red however empty; 20 GB free of 400 GB is amber.
  const double diskLeft = systemLeft;
  const double diskBarY = secondRowTop + 1.5 * u - 0.35 * u + 0.14 * u;
  EXPECT_EQ(card.at(diskLeft + 2, diskBarY), red);
  const double secondVolumeBarY = diskBarY + 0.25 * u + 1.05 * u + 1.5 * u;
  EXPECT_EQ(card.at(diskLeft + 2, secondVolumeBarY), amber);

  // Meters: the full-width panel; the left channel full (green at its start, a red hold at
  // its end), the right at -6 dB stops before 0.9 of the bar.
  const double meterTop = m + 2 * (ph + g) + 0.7 * u + 1.6 * u;
  const double x0 = m + 0.8 * u + 4.2 * u, x1 = 1920 - m - 0.8 * u;
  EXPECT_EQ(card.at(x0 + 2, meterTop + 0.25 * u + 0.19 * u), meterGreen);
  EXPECT_EQ(card.at(x1 - 1, meterTop + 0.25 * u + 0.19 * u), red);
  EXPECT_EQ(card.at(x0 + 0.9 * (x1 - x0), meterTop + 0.75 * u + 0.19 * u), track);
  EXPECT_EQ(card.at(x0 + 0.5 * (x1 - x0), meterTop + 0.75 * u + 0.19 * u).blue < track.blue + 200,
            true);
}

TEST(StatisticsCardRendererTest, NothingTurnedOnAndSilence) {
  const Card empty(640, 360, StatisticsInputSettings{}, S::empty());
  EXPECT_EQ(empty.at(5, 5), background);
  EXPECT_EQ(empty.at(320, 300), background);

  // Silence draws only the empty tracks.
  const Card quiet(640, 360, StatisticsInputSettings({StatisticsSection::meters}), S::empty(),
                   {{"Master", audio::InputAudioActivityLevel::zero()}});
  const double u = 0.05 * 360, m = 0.04 * 360;
  const double top = m + 0.7 * u + 1.6 * u;
  EXPECT_EQ(quiet.at(m + 5.5 * u, top + 0.44 * u), track);
  EXPECT_EQ(quiet.at(640 - m - 0.8 * u - 2, top + 0.44 * u), track);
}

TEST(StatisticsCardRendererTest, Texts) {
  const struct {
    std::string got, expected;
  } rows[] = {
      {R::bytes(0), "0 MB"},
      {R::bytes(1'500'000'000), "1.5 GB"},
      {R::bytes(25'000'000'000), "25 GB"},
      {R::bytes(2'500'000'000'000), "2.5 TB"},
      {R::elapsed(3725.9), "01:02:05"},
      {R::elapsed(90000), "25:00:00"},
      {R::elapsed(-4), "00:00:00"},
      {R::grouped(1234567), "1,234,567"},
      {R::grouped(-1234), "-1,234"},
      {R::grouped(999), "999"},
  };
  for (const auto& row : rows) EXPECT_EQ(row.got, row.expected);
}

// A name is text, never markup, and a long one stops before the status.
TEST(StatisticsCardRendererTest, NamesArePlainTextAndShortened) {
  S snapshot;
  snapshot.isStreaming = true;
  snapshot.destinations = {{std::string(400, 'W') + "<b>&", S::Off{}, std::nullopt, std::nullopt}};
  const Card card(1280, 720, StatisticsInputSettings({StatisticsSection::streams}), snapshot);
  const double u = 0.05 * 720, m = 0.04 * 720;
  const double baseline = m + 0.7 * u + 1.6 * u + u;
  // Just left of where "Off" starts, nothing of the name is drawn.
  const double right = 1280 - m - 0.8 * u;
  for (double x = right - 2.5 * u; x < right - 1.8 * u; x += 1)
    EXPECT_EQ(card.at(x, baseline - 0.3 * u), panel) << x;
}

}  // namespace
}  // namespace statistics_card_renderer_test
}  // namespace vorlantic
