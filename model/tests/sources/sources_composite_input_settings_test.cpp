#include <gtest/gtest.h>

#include "model/sources/composite_input_settings.h"
#include "model/tests/coding_support.h"

namespace vorlantic {
namespace sources_composite_input_settings_test {
namespace {

using testsupport::decoded;
using testsupport::decodingError;
using testsupport::encoded;
using Json = nlohmann::json;
using Kind = DecodingError::Kind;

const Uuid layerID = *Uuid::parse("11111111-1111-4111-8111-111111111111");
const Uuid otherLayerID = *Uuid::parse("22222222-2222-4222-8222-222222222222");
const Uuid inputID = *Uuid::parse("33333333-3333-4333-8333-333333333333");

Json layerJson() {
  return Json::parse(R"({"id":"11111111-1111-4111-8111-111111111111",
                         "inputID":"33333333-3333-4333-8333-333333333333",
                         "isVisible":true,"opacity":0.5})");
}

TEST(SourcesCompositeInputSettings, EmptyLayersDecodeToEmptyAndEncodeBack) {
  EXPECT_EQ(decoded<CompositeInputSettings>(R"({"layers":[]})"), CompositeInputSettings::empty());
  EXPECT_EQ(encoded(CompositeInputSettings::empty()), Json::parse(R"({"layers":[]})"));
  EXPECT_EQ(decodingError<CompositeInputSettings>("{}").kind(), Kind::keyNotFound);
  EXPECT_EQ(decodingError<CompositeInputSettings>(R"({"layers":null})").kind(),
            Kind::valueNotFound);
}

TEST(SourcesCompositeInputSettings, LayerWithoutOptionalsStaysWithout) {
  const std::string json = Json{{"layers", Json::array({layerJson()})}}.dump();
  const auto settings = decoded<CompositeInputSettings>(json);
  ASSERT_EQ(settings.layers.size(), 1u);
  EXPECT_EQ(settings.layers[0],
            (CompositeLayer{layerID, inputID, true, std::nullopt, 0.5, std::nullopt}));
  EXPECT_EQ(encoded(settings), Json::parse(json));

  Json nulls = layerJson();
  nulls["isAudioEnabled"] = nullptr;
  nulls["transform"] = nullptr;
  EXPECT_EQ(decoded<CompositeLayer>(nulls.dump()), settings.layers[0]);
}

TEST(SourcesCompositeInputSettings, LayerWithEveryFieldRoundTrips) {
  InputTransform placement = InputTransform::default_();
  placement.width = 0.5;
  const CompositeLayer layer{layerID, inputID, false, false, 0, placement};
  EXPECT_EQ(testsupport::roundTripped(layer), layer);
  const Json json = encoded(layer);
  EXPECT_EQ(json["isAudioEnabled"], false);
  EXPECT_TRUE(json.contains("transform"));
}

TEST(SourcesCompositeInputSettings, RequiredLayerKeys) {
  struct Case {
    const char* key;
    Json value;  // null removes the key
    Kind kind;
  };
  const Case cases[] = {
      {"id", nullptr, Kind::keyNotFound},
      {"inputID", nullptr, Kind::keyNotFound},
      {"isVisible", nullptr, Kind::keyNotFound},
      {"opacity", nullptr, Kind::keyNotFound},
      {"id", "11111111111141118111111111111111", Kind::dataCorrupted},
      {"isVisible", 1, Kind::typeMismatch},
      {"opacity", "1", Kind::typeMismatch},
      {"isAudioEnabled", "yes", Kind::typeMismatch},
      {"transform", Json::object(), Kind::keyNotFound},
  };
  for (const Case& c : cases) {
    Json json = layerJson();
    if (c.value.is_null())
      json.erase(c.key);
    else
      json[c.key] = c.value;
    EXPECT_EQ(decodingError<CompositeLayer>(json.dump()).kind(), c.kind) << json.dump();
  }
  // Ranges are the show check's concern, not the decoder's.
  Json outOfRange = layerJson();
  outOfRange["opacity"] = 1.0001;
  EXPECT_EQ(decoded<CompositeLayer>(outOfRange.dump()).opacity, 1.0001);
}

TEST(SourcesCompositeInputSettings, EqualityIsFieldByFieldAndInOrder) {
  const CompositeLayer first{layerID, inputID, true, std::nullopt, 1, std::nullopt};
  const CompositeLayer second{otherLayerID, inputID, true, std::nullopt, 1, std::nullopt};
  EXPECT_NE((CompositeInputSettings{{first, second}}), (CompositeInputSettings{{second, first}}));

  CompositeLayer explicitTrue = first;
  explicitTrue.isAudioEnabled = true;
  EXPECT_NE(explicitTrue, first);
  CompositeLayer explicitDefault = first;
  explicitDefault.transform = InputTransform::default_();
  EXPECT_NE(explicitDefault, first);
}

}  // namespace
}  // namespace sources_composite_input_settings_test
}  // namespace vorlantic
