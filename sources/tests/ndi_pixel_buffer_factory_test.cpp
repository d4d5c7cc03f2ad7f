#include "sources/ndi/ndi_pixel_buffer_factory.h"

#include <gtest/gtest.h>

namespace vorlantic::ndi_pixel_buffer_factory_test {
namespace {

NDIVideoSample sample(std::int64_t width, std::int64_t height, std::int64_t stride,
                      std::uint32_t fourCC) {
  NDIVideoSample s;
  s.width = width;
  s.height = height;
  s.lineStrideBytes = stride;
  s.fourCC = fourCC;
  auto bytes = std::make_shared<std::vector<std::uint8_t>>(
      static_cast<std::size_t>(std::max<std::int64_t>(0, height * stride)));
  for (std::size_t i = 0; i < bytes->size(); ++i) (*bytes)[i] = static_cast<std::uint8_t>(i % 251);
  s.data = bytes;
  return s;
}

TEST(NDIPixelBufferFactory, CopiesRowsAndGivesBGRXAnOpaqueAlpha) {
  NDIPixelBufferFactory factory;
  const NDIVideoSample bgra = sample(3, 2, 16, NDIVideoSample::fourCCBGRA);
  const auto a = factory.makePixelBuffer(bgra);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->width(), 3);
  EXPECT_EQ(a->height(), 2);
  EXPECT_EQ(a->row(1)[0], (*bgra.data)[16]);
  EXPECT_EQ(a->row(1)[11], (*bgra.data)[27]);
  const auto x = factory.makePixelBuffer(sample(3, 2, 12, NDIVideoSample::fourCCBGRX));
  ASSERT_TRUE(x);
  EXPECT_EQ(x->row(0)[3], 0xFF);
  EXPECT_EQ(x->row(1)[7], 0xFF);
  EXPECT_TRUE(x->isOpaque());
}

TEST(NDIPixelBufferFactory, RefusesWhatCannotBeCopied) {
  NDIPixelBufferFactory factory;
  NDIVideoSample shortData = sample(4, 4, 16, NDIVideoSample::fourCCBGRA);
  shortData.data = std::make_shared<std::vector<std::uint8_t>>(63);
  for (const NDIVideoSample& s :
       {sample(0, 4, 16, NDIVideoSample::fourCCBGRA), sample(4, -1, 16, NDIVideoSample::fourCCBGRA),
        sample(4, 4, 15, NDIVideoSample::fourCCBGRA), sample(4, 4, 16, 0x59565955 /* UYVY */),
        shortData})
    EXPECT_FALSE(factory.makePixelBuffer(s));
}

TEST(NDIPixelBufferFactory, ThePoolFollowsTheLastSizeAndRunsOutAtItsThreshold) {
  NDIPixelBufferFactory factory;
  std::vector<PixelBuffer> held;
  for (std::size_t i = 0; i < NDIPixelBufferFactory::allocationThreshold; ++i)
    held.push_back(*factory.makePixelBuffer(sample(2, 2, 8, NDIVideoSample::fourCCBGRA)));
  EXPECT_FALSE(factory.makePixelBuffer(sample(2, 2, 8, NDIVideoSample::fourCCBGRA)));
  const auto other = factory.makePixelBuffer(sample(6, 2, 24, NDIVideoSample::fourCCBGRA));
  ASSERT_TRUE(other);
  EXPECT_EQ(other->width(), 6);
}

}  // namespace
}  // namespace vorlantic::ndi_pixel_buffer_factory_test
