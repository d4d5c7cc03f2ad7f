#include "model/control/show_web_remote_settings.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <ostream>

namespace vorlantic {

// Failure output names only the fields that are not secret.
void PrintTo(const ShowWebRemoteSettings& value, std::ostream* out) {
  *out << "{isEnabled " << value.isEnabled << ", password "
       << (value.password.empty() ? "empty" : "set") << ", port "
       << (value.port ? std::to_string(*value.port) : "absent") << ", isInternetEnabled "
       << value.isInternetEnabled << ", link " << (value.internetLink ? "set" : "absent")
       << ", secret " << (value.internetHostSecret ? "set" : "absent") << "}";
}

namespace web_remote_settings_test {
namespace {

using Json = nlohmann::json;

ShowWebRemoteSettings enabled(std::string password, std::optional<std::int64_t> port) {
  ShowWebRemoteSettings value;
  value.isEnabled = true;
  value.password = std::move(password);
  value.port = port;
  return value;
}

TEST(ShowWebRemoteSettings, Problem) {
  const std::string range = "The port must be between 1024 and 65535.";
  const std::string password = "Set a password to let remotes connect.";
  const std::string streamDeck = "Port 49721 is the Stream Deck's. Choose another.";
  struct Case {
    ShowWebRemoteSettings settings;
    std::optional<std::string> problem;
  };
  ShowWebRemoteSettings disabled;
  disabled.port = 5;
  ShowWebRemoteSettings internetOnly = enabled("", std::nullopt);
  internetOnly.isEnabled = false;
  internetOnly.isInternetEnabled = true;
  const Case cases[] = {
      {ShowWebRemoteSettings::default_(), std::nullopt},
      {disabled, std::nullopt},
      {internetOnly, std::nullopt},
      {enabled("x", std::nullopt), std::nullopt},
      {enabled(" ", std::nullopt), std::nullopt},
      {enabled("", std::nullopt), password},
      {enabled("", 5), password},
      {enabled("", 49721), password},
      {enabled("x", 1023), range},
      {enabled("x", 65536), range},
      {enabled("x", 0), range},
      {enabled("x", -1), range},
      {enabled("x", INT64_MAX), range},
      {enabled("x", 1024), std::nullopt},
      {enabled("x", 49722), std::nullopt},
      {enabled("x", 65535), std::nullopt},
      {enabled("x", 49721), streamDeck},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.settings.problem(), c.problem)
        << "port " << (c.settings.port ? std::to_string(*c.settings.port) : "absent");
  }
}

TEST(ShowWebRemoteSettings, Decoding) {
  ShowWebRemoteSettings full = enabled("pw", 0);
  full.isInternetEnabled = true;
  full.internetLink = "link";
  full.internetHostSecret = "secret";
  struct Case {
    const char* json;
    ShowWebRemoteSettings settings;
  };
  const Case cases[] = {
      {"{}", ShowWebRemoteSettings::default_()},
      {R"({"isInternetEnabled": false})", ShowWebRemoteSettings::default_()},
      {R"({"isEnabled": null, "password": null, "port": null, "isInternetEnabled": null,
           "internetLink": null, "internetHostSecret": null, "other": [1]})",
       ShowWebRemoteSettings::default_()},
      {R"({"isEnabled": true, "password": "pw", "port": 0, "isInternetEnabled": true,
           "internetLink": "link", "internetHostSecret": "secret"})",
       full},
      {R"({"internetLink": ""})",
       [] {
         ShowWebRemoteSettings v;
         v.internetLink = "";
         return v;
       }()},
  };
  for (const Case& c : cases)
    EXPECT_EQ(decodeJson<ShowWebRemoteSettings>(std::string_view(c.json)), c.settings) << c.json;

  for (const char* bad : {R"({"isEnabled": 1})", R"({"password": 5})", R"({"port": "80"})",
                          R"({"port": 1.5})", R"({"isInternetEnabled": "yes"})",
                          R"({"internetLink": 3})", R"({"internetHostSecret": false})", "[]"}) {
    EXPECT_THROW(decodeJson<ShowWebRemoteSettings>(std::string_view(bad)), DecodingError) << bad;
  }
}

TEST(ShowWebRemoteSettings, Encoding) {
  struct Case {
    ShowWebRemoteSettings settings;
    Json json;
  };
  ShowWebRemoteSettings internet = enabled("pw", 0);
  internet.isInternetEnabled = true;
  ShowWebRemoteSettings keptLink;
  keptLink.internetLink = "abc";
  keptLink.internetHostSecret = "def";
  const Case cases[] = {
      {ShowWebRemoteSettings::default_(), {{"isEnabled", false}, {"password", ""}}},
      {internet,
       {{"isEnabled", true}, {"password", "pw"}, {"port", 0}, {"isInternetEnabled", true}}},
      // Switching internet access off keeps the link and secret.
      {keptLink,
       {{"isEnabled", false},
        {"password", ""},
        {"internetLink", "abc"},
        {"internetHostSecret", "def"}}},
  };
  for (const Case& c : cases) {
    const std::string text = encodeJson(c.settings);
    EXPECT_EQ(parseJson(text), c.json) << text;
    EXPECT_EQ(decodeJson<ShowWebRemoteSettings>(std::string_view(text)), c.settings);
  }
}

bool allIn(const std::string& text, std::string_view alphabet) {
  return text.find_first_not_of(alphabet) == std::string::npos;
}

TEST(ShowWebRemoteSettings, NewLink) {
  const std::string first = ShowWebRemoteSettings::newLink();
  const std::string second = ShowWebRemoteSettings::newLink();
  EXPECT_NE(first, second);
  for (const std::string& link : {first, second}) {
    ASSERT_EQ(link.size(), 26u) << link;
    EXPECT_TRUE(allIn(link, "abcdefghijklmnopqrstuvwxyz234567")) << link;
    // The last group holds 3 bits padded with zeros on the right.
    EXPECT_NE(std::string_view("aeimquy4").find(link.back()), std::string_view::npos) << link;
  }
}

TEST(ShowWebRemoteSettings, NewHostSecret) {
  const std::string first = ShowWebRemoteSettings::newHostSecret();
  EXPECT_NE(first, ShowWebRemoteSettings::newHostSecret());
  ASSERT_EQ(first.size(), 43u) << first;
  EXPECT_TRUE(allIn(first, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"));
  // Standard base64 of the same 32 bytes, read by the coding layer's own decoder, gives
  // the secret back: the URL-safe form only swaps two characters and drops the padding.
  std::string standard = first;
  for (char& ch : standard) {
    if (ch == '-') ch = '+';
    if (ch == '_') ch = '/';
  }
  const Data bytes = decodeJson<Data>(Json(standard + "="));
  ASSERT_EQ(bytes.size(), 32u);
  std::string again = parseJson(encodeJson(bytes)).get<std::string>();
  ASSERT_EQ(again.back(), '=');
  again.pop_back();
  EXPECT_EQ(again, standard);
}

}  // namespace
}  // namespace web_remote_settings_test
}  // namespace vorlantic
