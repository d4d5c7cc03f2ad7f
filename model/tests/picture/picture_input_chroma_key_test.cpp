#include "model/picture/input_chroma_key.h"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "model/tests/coding_support.h"

namespace vorlantic {
namespace picture_input_chroma_key_test {
namespace {

using Json = nlohmann::json;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

const Json kStudioGreenKey = Json::parse(R"({
  "keyColour":{"red":0,"green":0.6941176470588235,"blue":0.25098039215686274},
  "tolerance":0.3,"softness":0.1,"spill":0.5})");

InputChromaKey studioGreen() {
  return InputChromaKey{true, {0, 177.0 / 255, 64.0 / 255}, 0.3, 0.1, 0.5};
}

TEST(PictureInputChromaKey, EnabledUnlessStoredOffAndEveryKeyWritten) {
  const auto key = decodeJson<InputChromaKey>(kStudioGreenKey);
  EXPECT_EQ(key, studioGreen());

  Json off = kStudioGreenKey;
  off["isEnabled"] = false;
  const auto disabled = decodeJson<InputChromaKey>(off);
  EXPECT_FALSE(disabled.isEnabled);
  EXPECT_TRUE(disabled.isValid());  // the switch is not judged
  EXPECT_EQ(testsupport::encoded(disabled), off);
  EXPECT_EQ(testsupport::roundTripped(disabled), disabled);

  Json null = kStudioGreenKey;
  null["isEnabled"] = nullptr;
  EXPECT_TRUE(decodeJson<InputChromaKey>(null).isEnabled);
}

TEST(PictureInputChromaKey, EveryValueIsRequired) {
  for (const char* missing : {"keyColour", "tolerance", "softness", "spill"}) {
    Json json = kStudioGreenKey;
    json.erase(missing);
    const auto failure = testsupport::decodingFailure<InputChromaKey>(json);
    ASSERT_TRUE(failure) << missing;
    EXPECT_EQ(failure->kind(), DecodingError::Kind::keyNotFound) << missing;
    EXPECT_EQ(failure->key(), missing);
  }
  for (const char* missing : {"red", "green", "blue"}) {
    Json json = kStudioGreenKey;
    json["keyColour"].erase(missing);
    const auto failure = testsupport::decodingFailure<InputChromaKey>(json);
    ASSERT_TRUE(failure) << missing;
    EXPECT_EQ(failure->key(), missing);
    EXPECT_EQ(codingPathText(failure->codingPath()), "keyColour");
  }
}

TEST(PictureInputChromaKey, KeyColourMustBeInRangeAndColouredEnough) {
  struct Case {
    InputKeyColour colour;
    bool valid;
  };
  const Case cases[] = {
      {{0, 177.0 / 255, 64.0 / 255}, true},
      {{1, 0, 0}, true},
      {{0, 0, 1}, true},
      {{0.5, 0.5, 0.5}, false},
      {{1, 1, 1}, false},
      {{0, 0, 0}, false},
      {{0, 1.0000001, 0}, false},
      {{-0.01, 1, 0}, false},
      {{-0.0, 1, 0}, true},
      {{kNaN, 1, 0}, false},
      // Dark colours are judged against the luma floor: a faint blue on black is not
      // enough, a clear one is.
      {{0, 0, 0.01}, false},
      {{0, 0, 0.2}, true},
  };
  for (const Case& c : cases) {
    InputChromaKey key = studioGreen();
    key.keyColour = c.colour;
    EXPECT_EQ(key.isValid(), c.valid)
        << c.colour.red << ", " << c.colour.green << ", " << c.colour.blue;
  }
}

TEST(PictureInputChromaKey, AmountsAreZeroToOne) {
  for (double InputChromaKey::*field :
       {&InputChromaKey::tolerance, &InputChromaKey::softness, &InputChromaKey::spill}) {
    for (const auto& [value, valid] : {std::pair{0.0, true},
                                       {1.0, true},
                                       {-0.0, true},
                                       {1.0001, false},
                                       {-0.0001, false},
                                       {kNaN, false}}) {
      InputChromaKey key = studioGreen();
      key.*field = value;
      EXPECT_EQ(key.isValid(), valid) << value;
    }
  }
}

}  // namespace
}  // namespace picture_input_chroma_key_test
}  // namespace vorlantic
