#include <gtest/gtest.h>

#include "model/sources/blackmagic_input_settings.h"
#include "model/tests/coding_support.h"

namespace vorlantic {
namespace sources_blackmagic_input_settings_test {
namespace {

using testsupport::decoded;
using testsupport::decodingError;
using testsupport::encoded;
using Json = nlohmann::json;
using Kind = DecodingError::Kind;

TEST(SourcesBlackmagicInputSettings, RememberedNameDefaultsToEmptyAndIsWrittenBack) {
  const auto settings = decoded<BlackmagicInputSettings>(R"({"persistentIdentifier":"1a2b"})");
  EXPECT_EQ(settings, (BlackmagicInputSettings{"1a2b", ""}));
  EXPECT_EQ(encoded(settings),
            Json::parse(R"({"persistentIdentifier":"1a2b","rememberedName":""})"));
  EXPECT_EQ(
      decoded<BlackmagicInputSettings>(R"({"persistentIdentifier":"1a2b","rememberedName":null})"),
      settings);
}

TEST(SourcesBlackmagicInputSettings, PersistentIdentifierIsRequired) {
  const DecodingError missing =
      decodingError<BlackmagicInputSettings>(R"({"rememberedName":"DeckLink Mini"})");
  EXPECT_EQ(missing.kind(), Kind::keyNotFound);
  EXPECT_EQ(missing.key(), "persistentIdentifier");
  EXPECT_EQ(decodingError<BlackmagicInputSettings>(R"({"persistentIdentifier":12})").kind(),
            Kind::typeMismatch);
  EXPECT_EQ(decodingError<BlackmagicInputSettings>(
                R"({"persistentIdentifier":"1a","rememberedName":false})")
                .kind(),
            Kind::typeMismatch);
}

TEST(SourcesBlackmagicInputSettings, EqualityComparesBothFieldsExactly) {
  const BlackmagicInputSettings a{"1a2b", "Mini"};
  EXPECT_EQ(a, (BlackmagicInputSettings{"1a2b", "Mini"}));
  EXPECT_NE(a, (BlackmagicInputSettings{"1A2B", "Mini"}));
  EXPECT_NE(a, (BlackmagicInputSettings{"1a2b", "Mini 2"}));
}

}  // namespace
}  // namespace sources_blackmagic_input_settings_test
}  // namespace vorlantic
