#include "sources/overlay/overlay_parameter_wire_value.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>

#include "platform/testing/temporary_folder.h"
#include "sources/tests/image_fixtures.h"

namespace vorlantic {
namespace overlay_parameter_wire_value_test {
namespace {

namespace fs = std::filesystem;
using W = OverlayParameterWireValue;

// A small PNG that FFmpeg writes, padded after its end to `bytes` when given: the padding
// is never read by a decoder, so the file stays an image of any size we ask.
class ImageFolder {
 public:
  ImageFolder() {
    const fs::path source = folder_.path() / ".source.png";
    mediatesting::makeMedia(
        source, {"-f", "lavfi", "-i", "color=c=red:s=8x8:d=1", "-frames:v", "1", source.string()});
    png_ = imagetesting::readBytes(source);
  }
  fs::path image(const std::string& name, std::size_t bytes = 0, const fs::path& in = {}) {
    const fs::path folder = in.empty() ? folder_.path() : in;
    fs::create_directories(folder);
    std::string content = png_;
    if (bytes > content.size()) content.resize(bytes, '\0');
    imagetesting::writeBytes(folder / name, content);
    return folder / name;
  }
  const fs::path& path() const { return folder_.path(); }
  const std::string& png() const { return png_; }

 private:
  testsupport::TemporaryFolder folder_{"vorlantic-overlay-images"};
  std::string png_;
};

TEST(OverlayParameterWireValueTest, ImagePayloads) {
  ImageFolder images;
  ASSERT_FALSE(images.png().empty());
  const fs::path exact = images.image("exact.png", 8'388'608);
  const fs::path over = images.image("over.png", 8'388'609);
  const fs::path bare = images.image("badge");
  const fs::path named = images.image("Lower Third.PNG");
  imagetesting::writeBytes(images.path() / "text.png", "not an image at all");
  OverlayImagePayloadCache cache;
  const struct {
    const char* name;
    fs::path file;
    std::optional<std::string> mediaType;
    std::string payloadName;
  } rows[] = {
      {"exactly 8 MiB", exact, "image/png", "exact"},
      {"one byte more", over, std::nullopt, ""},
      {"no extension", bare, "application/octet-stream", "badge"},
      {"capital extension, spaces kept", named, "image/png", "Lower Third"},
      {"text named .png", images.path() / "text.png", std::nullopt, ""},
      {"missing", images.path() / "missing.png", std::nullopt, ""},
      {"a folder", images.path(), std::nullopt, ""},
  };
  for (const auto& row : rows) {
    const auto payload = cache.resolved(row.file).payload;
    ASSERT_EQ(payload != nullptr, row.mediaType.has_value()) << row.name;
    if (!payload) continue;
    const std::string prefix = "data:" + *row.mediaType + ";base64,";
    EXPECT_TRUE(payload->data.starts_with(prefix)) << row.name;
    EXPECT_EQ(payload->name, row.payloadName);
    EXPECT_EQ(payload->data.size(), prefix.size() + 4 * ((fs::file_size(row.file) + 2) / 3));
  }
  EXPECT_FALSE(OverlayImagePayload::resolved(std::nullopt));
  EXPECT_FALSE(OverlayImagePayload::resolved(""));
}

TEST(OverlayParameterWireValueTest, FolderLimits) {
  ImageFolder images;
  const fs::path six = images.path() / "six";
  for (int i = 1; i <= 6; ++i) images.image(std::to_string(i) + ".png", 8'000'000, six);
  images.image("10.png", 9'000'000, six);  // over the file limit: left out, not counted
  images.image("2b.png", 0, six / "nested");
  imagetesting::writeBytes(six / ".hidden.png", images.png());
  OverlayImagePayloadCache cache(200u << 20);
  std::vector<std::string> names;
  for (const auto& payload : cache.resolvedList(six)) names.push_back(payload->name);
  EXPECT_EQ(names, (std::vector<std::string>{"1", "2", "3", "4", "5", "6"}));

  images.image("7.png", 8'000'000, six);
  EXPECT_TRUE(cache.resolvedList(six).empty());  // 56,000,000 bytes: nothing at all

  const fs::path order = images.path() / "order";
  images.image("10.png", 0, order);
  images.image("2.png", 0, order);
  names.clear();
  for (const auto& payload : cache.resolvedList(order)) names.push_back(payload->name);
  EXPECT_EQ(names, (std::vector<std::string>{"2", "10"}));
  EXPECT_TRUE(cache.resolvedList(images.path() / "missing").empty());
}

TEST(OverlayParameterWireValueTest, CacheKeepsUnchangedFilesAndDropsTheOldest) {
  ImageFolder images;
  const fs::path logo = images.image("logo.png", 4096);
  OverlayImagePayloadCache cache(14'000);
  const auto first = cache.resolved(logo).payload;
  ASSERT_TRUE(first);
  EXPECT_EQ(cache.resolved(logo).payload, first);
  EXPECT_EQ(cache.readCount(), 1u);

  // One nanosecond later on disk is another file.
  fs::last_write_time(logo, fs::last_write_time(logo) + std::chrono::nanoseconds(1));
  const auto second = cache.resolved(logo).payload;
  EXPECT_EQ(cache.readCount(), 2u);
  EXPECT_NE(second, first);
  EXPECT_EQ(*second, *first);

  // Each entry holds about 5.7 kB (Base64 and its path): three do not fit 14 kB, and the
  // least recently used goes.
  const fs::path a = images.image("a.png", 4096);
  const fs::path b = images.image("b.png", 4096);
  cache.resolved(a);
  cache.resolved(logo);  // most recent again
  cache.resolved(b);     // drops a
  EXPECT_LE(cache.heldBytes(), 14'000u);
  const auto reads = cache.readCount();
  cache.resolved(logo);
  cache.resolved(b);
  EXPECT_EQ(cache.readCount(), reads);
  cache.resolved(a);
  EXPECT_EQ(cache.readCount(), reads + 1);

  // A file over the whole limit is sent but never kept.
  OverlayImagePayloadCache tiny(1000);
  EXPECT_TRUE(tiny.resolved(logo).payload);
  EXPECT_EQ(tiny.heldBytes(), 0u);
}

TEST(OverlayParameterWireValueTest, Messages) {
  const auto image = std::make_shared<const OverlayImagePayload>(
      OverlayImagePayload{"data:image/png;base64,AAAA", "logo"});
  const std::map<std::string, W> values = {
      {"title", {W::Text{"a/b \"c\"\n"}}}, {"count", {W::Number{2.5}}},
      {"tint", {W::Color{"#FF0000"}}},     {"on", {W::Boolean{true}}},
      {"missing", {W::Image{nullptr}}},    {"logo", {W::Image{image}}},
      {"empty", {W::ImageList{}}},         {"slides", {W::ImageList{{image, image}}}},
  };
  const auto message = W::message(values);
  ASSERT_TRUE(message);
  EXPECT_NE(message->find(R"("title":{"kind":"text","value":"a\/b \"c\"\n"})"), std::string::npos)
      << *message;
  EXPECT_NE(message->find(R"("missing":{"kind":"image"})"), std::string::npos);
  EXPECT_NE(message->find(R"("empty":{"kind":"imageFolder","value":[]})"), std::string::npos);
  const auto parsed = nlohmann::json::parse(*message);
  EXPECT_EQ(parsed["title"]["value"], "a/b \"c\"\n");
  EXPECT_EQ(parsed["count"]["value"], 2.5);
  EXPECT_EQ(parsed["on"]["value"], true);
  EXPECT_EQ(parsed["logo"]["value"]["data"], "data:image/png;base64,AAAA");
  EXPECT_EQ(parsed["slides"]["value"].size(), 2u);
  EXPECT_EQ(parsed["tint"]["kind"], "color");

  EXPECT_FALSE(W::message({{"n", {W::Number{std::numeric_limits<double>::infinity()}}}}));

  OverlayParameterMessageBuilder builder;
  const auto sent = builder.message(values);
  EXPECT_EQ(builder.message(values), sent);  // nothing new: the same message
  auto changed = values;
  changed["on"] = {W::Boolean{false}};
  EXPECT_NE(builder.message(changed), sent);
}

TEST(OverlayParameterWireValueTest, FromStoredValues) {
  using V = OverlayParameterValue;
  EXPECT_EQ(W::from(V::text("[clock]"), false, "12:00"), (W{W::Text{"12:00"}}));
  EXPECT_EQ(W::from(V::text("plain"), false), (W{W::Text{"plain"}}));
  EXPECT_EQ(W::from(V::color("#fff"), false), (W{W::Color{"#fff"}}));
  EXPECT_EQ(W::from(V::image(std::nullopt), false), (W{W::Image{}}));
  EXPECT_EQ(W::from(V::image(std::nullopt), true), (W{W::ImageList{}}));
}

}  // namespace
}  // namespace overlay_parameter_wire_value_test
}  // namespace vorlantic
