#include "video/picture/color_look_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <vector>

#include "platform/main_queue.h"
#include "video/tests/picture_fixtures.h"

namespace vorlantic::color_look_store_test {
namespace {

void write(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string identity3D(int size, const std::string& title = "Test") {
  std::string text = "TITLE \"" + title + "\"\nLUT_3D_SIZE " + std::to_string(size) + "\n";
  for (int b = 0; b < size; ++b)
    for (int g = 0; g < size; ++g)
      for (int r = 0; r < size; ++r)
        text += std::to_string(double(r) / (size - 1)) + " " +
                std::to_string(double(g) / (size - 1)) + " " +
                std::to_string(double(b) / (size - 1)) + "\n";
  return text;
}

struct ColorLookStoreTest : ::testing::Test {
  testsupport::TemporaryFolder made{"vorlantic-looks"};
  std::filesystem::path folder = made.path();
  std::mutex mutex;
  std::vector<std::string> reports;
  ColorLookStore store{{}, [this](const std::string& line) {
                         std::lock_guard guard(mutex);
                         reports.push_back(line);
                       }};

  std::string path(const std::string& name) { return (folder / name).string(); }
};

TEST_F(ColorLookStoreTest, FirstAskStartsOneLoadAndLaterAsksGetTheCube) {
  write(folder / "warm.cube", identity3D(2));
  int changes = 0;
  auto subscription = store.didChange().subscribe(MainQueue::shared(), [&] { ++changes; });
  EXPECT_EQ(store.cube(path("warm.cube")), nullptr);
  EXPECT_EQ(store.cube(path("warm.cube")), nullptr);
  store.waitUntilIdle();
  MainQueue::shared().runUntilIdle();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(store.changeCount(), 1u);
  const auto cube = store.cube(path("warm.cube"));
  ASSERT_TRUE(cube);
  EXPECT_EQ(cube->dimension, 32);
  EXPECT_EQ(cube->title, "Test");
  ASSERT_EQ(cube->data->size(), colorCubeFloats(32));
  // The identity table bakes the lattice colour itself, alpha 1.
  const std::size_t entry = (5 + 32 * 7 + 32 * 32 * 31) * 4;
  EXPECT_NEAR((*cube->data)[entry], 5.0 / 31, 1e-5);
  EXPECT_NEAR((*cube->data)[entry + 1], 7.0 / 31, 1e-5);
  EXPECT_NEAR((*cube->data)[entry + 2], 1.0, 1e-5);
  EXPECT_EQ((*cube->data)[entry + 3], 1.0f);
  EXPECT_TRUE(reports.empty());
}

TEST_F(ColorLookStoreTest, BakeDimensionFollowsTheTables) {
  struct Case {
    std::string text;
    int dimension;
  };
  const Case cases[] = {
      {identity3D(17), 32},
      {identity3D(33), 33},
      {"LUT_1D_SIZE 2\n0 0 0\n1 1 1\n", 65},
  };
  int index = 0;
  for (const Case& c : cases) {
    const std::string name = "look" + std::to_string(index++) + ".cube";
    write(folder / name, c.text);
    (void)store.cube(path(name));
    store.waitUntilIdle();
    const auto cube = store.cube(path(name));
    ASSERT_TRUE(cube) << name;
    EXPECT_EQ(cube->dimension, c.dimension) << name;
  }
}

TEST_F(ColorLookStoreTest, ReloadGivesANewIdAndOneMoreChange) {
  write(folder / "look.cube", identity3D(2, "One"));
  (void)store.cube(path("look.cube"));
  store.waitUntilIdle();
  const auto first = store.cube(path("look.cube"));
  write(folder / "look.cube", identity3D(2, "Two"));
  store.reload(path("look.cube"));
  store.waitUntilIdle();
  const auto second = store.cube(path("look.cube"));
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->id, second->id);
  EXPECT_EQ(second->title, "Two");
  EXPECT_EQ(store.changeCount(), 2u);
}

TEST_F(ColorLookStoreTest, AMissingFileFailsWithTheSystemTextAndIsReportedOnce) {
  (void)store.cube(path("gone.cube"));
  store.waitUntilIdle();
  const auto state = store.state(path("gone.cube"));
  ASSERT_TRUE(state);
  const auto* failed = std::get_if<ColorLookStore::Failed>(&*state);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->message, "Could not open the .cube file: No such file or directory");
  store.reload(path("gone.cube"));
  store.waitUntilIdle();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "LUT \u201cgone.cube\u201d could not be read: " + failed->message);
  EXPECT_EQ(store.cube(path("gone.cube")), nullptr);
}

TEST_F(ColorLookStoreTest, ABadFileFailsWithItsLine) {
  write(folder / "bad.cube", "LUT_3D_SIZE 2\n0 0 0\n1 x 1\n");
  (void)store.cube(path("bad.cube"));
  store.waitUntilIdle();
  const auto state = store.state(path("bad.cube"));
  ASSERT_TRUE(state && std::holds_alternative<ColorLookStore::Failed>(*state));
  EXPECT_EQ(std::get<ColorLookStore::Failed>(*state).message.rfind("Line 3: ", 0), 0u);
}

TEST_F(ColorLookStoreTest, KeepOnlyForgetsAndALateLoadStoresNothing) {
  std::atomic<bool> release{false};
  ColorLookStore slow(
      [&](const std::filesystem::path& p) {
        while (!release) std::this_thread::yield();
        return CubeLUT::read(p);
      },
      [](const std::string&) {});
  write(folder / "look.cube", identity3D(2));
  int changes = 0;
  auto subscription = slow.didChange().subscribe(MainQueue::shared(), [&] { ++changes; });
  (void)slow.cube(path("look.cube"));
  slow.keepOnly({});
  release = true;
  slow.waitUntilIdle();
  MainQueue::shared().runUntilIdle();
  EXPECT_EQ(slow.state(path("look.cube")), std::nullopt);
  EXPECT_EQ(slow.changeCount(), 0u);
  EXPECT_EQ(changes, 0);
}

TEST_F(ColorLookStoreTest, TwoSpellingsOfOneFileAreTwoEntries) {
  write(folder / "look.cube", identity3D(2));
  (void)store.cube(path("look.cube"));
  (void)store.cube((folder / "." / "look.cube").string());
  store.waitUntilIdle();
  EXPECT_EQ(store.changeCount(), 2u);
  EXPECT_NE(store.cube(path("look.cube"))->id,
            store.cube((folder / "." / "look.cube").string())->id);
}

}  // namespace
}  // namespace vorlantic::color_look_store_test
