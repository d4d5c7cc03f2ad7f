#include <gtest/gtest.h>

#include "model/sources/web_input_settings.h"
#include "model/tests/coding_support.h"

namespace vorlantic {
namespace sources_web_input_settings_test {
namespace {

using testsupport::decoded;
using testsupport::decodingError;
using testsupport::encoded;
using Json = nlohmann::json;
using Kind = DecodingError::Kind;

TEST(SourcesWebInputSettings, OnlyAddressReadsAsFullHDAtThirtyOpaque) {
  const auto settings = decoded<WebInputSettings>(R"({"urlString":"https://example.com"})");
  EXPECT_EQ(settings, (WebInputSettings{"https://example.com", 1920, 1080, 30, false}));
  EXPECT_EQ(encoded(settings), Json::parse(R"({"urlString":"https://example.com",
      "viewportWidth":1920,"viewportHeight":1080,"frameRate":30,
      "hasTransparentBackground":false})"));
}

TEST(SourcesWebInputSettings, ValuesAreKeptWithoutRangeChecks) {
  const WebInputSettings settings{" page ", -4, 0, 0, true};
  EXPECT_EQ(testsupport::roundTripped(settings), settings);
  EXPECT_EQ(decodingError<WebInputSettings>(R"({"viewportWidth":1280})").kind(), Kind::keyNotFound);
  EXPECT_EQ(decodingError<WebInputSettings>(R"({"urlString":"a:b","frameRate":29.97})").kind(),
            Kind::dataCorrupted);
  EXPECT_EQ(decodingError<WebInputSettings>(R"({"urlString":"a:b","frameRate":"30"})").kind(),
            Kind::typeMismatch);
}

TEST(SourcesWebInputSettings, UrlIsTheTrimmedAddressWhenItHasAScheme) {
  struct Case {
    std::string typed;
    std::optional<std::string> url;
  };
  const Case cases[] = {
      {"https://example.com/scores?team=1#top", "https://example.com/scores?team=1#top"},
      {"  https://example.com\n", "https://example.com"},
      {"\t\r\nfile:///home/show/page.html \xE2\x80\xA8", "file:///home/show/page.html"},
      {"http://192.168.1.20:8080/overlay", "http://192.168.1.20:8080/overlay"},
      {"HTTPS://EXAMPLE.COM", "HTTPS://EXAMPLE.COM"},
      // A host name before a port reads as a scheme, as the platform's parser has it.
      {"localhost:8080", "localhost:8080"},
      {"about:blank", "about:blank"},
      // No scheme: a bare host, a path, a network-path reference.
      {"example.com", std::nullopt},
      {"www.example.com/page", std::nullopt},
      {"/home/show/page.html", std::nullopt},
      {"//example.com/page", std::nullopt},
      {"", std::nullopt},
      {" \n\t ", std::nullopt},
      // No URL at all.
      {"https://exa mple.com", std::nullopt},
      {"http://[::1", std::nullopt},
      {"192.168.1.20:8080", std::nullopt},
      {"https://example.com/%zz", std::nullopt},
  };
  for (const Case& c : cases) {
    WebInputSettings settings;
    settings.urlString = c.typed;
    EXPECT_EQ(settings.url(), c.url) << c.typed;
  }
}

}  // namespace
}  // namespace sources_web_input_settings_test
}  // namespace vorlantic
