#include "sources/overlay/local_html_overlay_manifest.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vorlantic {
namespace local_html_overlay_manifest_test {
namespace {

using Transition = LocalHTMLOverlayTransition;

// The message a manifest text fails with: "" when it reads and passes every check,
// "read: …" when it does not read at all.
std::string outcome(const std::string& text) {
  LocalHTMLOverlayManifest manifest;
  try {
    manifest = decodeJson<LocalHTMLOverlayManifest>(std::string_view(text));
  } catch (const DecodingError& error) {
    return "read";
  }
  try {
    manifest.validate();
  } catch (const LocalHTMLOverlayPackageError& error) {
    return error.description();
  }
  return "";
}

std::string withParameters(const std::string& parameters) {
  return R"({"schemaVersion":1,"parameters":[)" + parameters + "]}";
}
std::string withScroll(const std::string& scroll, const std::string& parameters = "") {
  return R"({"schemaVersion":1,"scroll":)" + scroll + R"(,"parameters":[)" + parameters + "]}";
}
std::string withTransitions(const std::string& transitions) {
  return R"({"schemaVersion":1,"transitions":)" + transitions + "}";
}

constexpr const char* textParameter =
    R"({"id":"title","label":"Title","type":"text","default":{"kind":"text","value":"Hi"}})";
constexpr const char* numberParameter =
    R"({"id":"speed","label":"Speed","type":"number","default":{"kind":"number","value":2}})";
constexpr const char* booleanParameter =
    R"({"id":"forward","label":"Forward","type":"boolean","default":{"kind":"boolean","value":true}})";

std::string parameter(const std::string& id, const std::string& type,
                      const std::string& defaultValue, const std::string& extra = "") {
  return R"({"id":")" + id + R"(","label":"Label","type":")" + type + R"(","default":)" +
         defaultValue + extra + "}";
}

TEST(LocalHTMLOverlayManifestTest, EveryCheckInItsOrder) {
  const std::string number2 = R"({"kind":"number","value":2})";
  const std::string text = R"({"kind":"text","value":"a"})";
  const struct {
    const char* name;
    std::string manifest;
    std::string outcome;
  } rows[] = {
      {"only the schema version", R"({"schemaVersion":1})", ""},
      {"unknown keys and null optionals", R"({"schemaVersion":1,"x":3,"scroll":null})", ""},
      {"no schema version", R"({"parameters":[]})", "read"},
      {"fractional schema version", R"({"schemaVersion":1.5})", "read"},
      {"schema version 2",
       R"({"schemaVersion":2,"scroll":{"axis":"vertical","speed":0,"mode":"loop"}})",
       "Overlay manifest schema 2 is unsupported."},
      {"not an object", "[]", "read"},
      // Transitions
      {"short form", withTransitions(R"({"showDurationMs":300,"hideDurationMs":200})"), ""},
      {"enter only", withTransitions(R"({"enter":{"type":"fade","durationMs":1}})"), "read"},
      {"enter and short keys",
       withTransitions(
           R"({"enter":{"type":"fade","durationMs":-1},"showDurationMs":1,"hideDurationMs":2})"),
       ""},
      {"malformed enter never falls back",
       withTransitions(
           R"({"enter":{"type":"spin","durationMs":1},"showDurationMs":1,"hideDurationMs":2})"),
       "read"},
      {"page without duration",
       withTransitions(R"({"enter":{"type":"page"},"exit":{"type":"page"}})"), ""},
      {"fade without duration",
       withTransitions(R"({"enter":{"type":"fade"},"exit":{"type":"page"}})"), "read"},
      {"slide without direction",
       withTransitions(R"({"enter":{"type":"slide","durationMs":5},"exit":{"type":"page"}})"),
       "Overlay slide transitions must declare a direction."},
      {"fade with a direction",
       withTransitions(
           R"({"enter":{"type":"fade","durationMs":5,"direction":"left"},"exit":{"type":"page"}})"),
       ""},
      {"negative delay",
       withTransitions(
           R"({"enter":{"type":"page"},"exit":{"type":"fade","durationMs":5,"delayMs":-1}})"),
       "Overlay transition duration and delay must be zero or greater."},
      {"negative short duration", withTransitions(R"({"showDurationMs":-1,"hideDurationMs":2})"),
       "Overlay transition duration and delay must be zero or greater."},
      {"unknown easing",
       withTransitions(R"({"enter":{"type":"page","easing":"bounce"},"exit":{"type":"page"}})"),
       "read"},
      // Scroll
      {"speed 0", withScroll(R"({"axis":"vertical","speed":0,"mode":"loop"})"),
       "Overlay scroll speed must be a positive number of pixels per second."},
      {"blank content", withScroll(R"({"axis":"vertical","speed":5,"mode":"loop","content":"  "})"),
       "Overlay scroll names an empty element selector for its content."},
      {"loop without content", withScroll(R"({"axis":"horizontal","speed":5,"mode":"loop"})"), ""},
      {"continuous without content",
       withScroll(R"({"axis":"horizontal","speed":5,"mode":"continuous"})"),
       "Overlay scroll mode continuous requires a content element selector."},
      {"scroll without mode", withScroll(R"({"axis":"horizontal","speed":5})"), "read"},
      {"speed from a text parameter",
       withScroll(R"({"axis":"vertical","speed":5,"mode":"once","speedParameter":"title"})",
                  textParameter),
       "Overlay scroll reads its speed from title, which is not a number parameter."},
      {"speed from a missing parameter",
       withScroll(R"({"axis":"vertical","speed":5,"mode":"once","speedParameter":"nope"})"),
       "Overlay scroll reads its speed from nope, which is not a number parameter."},
      {"speed and direction parameters found before any parameter is checked",
       withScroll(
           R"({"axis":"vertical","speed":5,"mode":"once","speedParameter":"speed","directionParameter":"forward"})",
           std::string(numberParameter) + "," + booleanParameter),
       ""},
      {"direction from a number parameter",
       withScroll(R"({"axis":"vertical","speed":5,"mode":"once","directionParameter":"speed"})",
                  numberParameter),
       "Overlay scroll reads its direction from speed, which is not a boolean parameter."},
      // Parameters
      {"duplicate id after the first is checked",
       withParameters(std::string(textParameter) + "," + textParameter),
       "Overlay manifest defines parameter title more than once."},
      {"a first duplicate that fails is reported first",
       withParameters(parameter("a", "text", number2) + "," + parameter("a", "text", text)),
       "Overlay parameter a has an invalid default value."},
      {"a leading space makes another id",
       withParameters(parameter(" a", "text", text) + "," + parameter("a", "text", text)), ""},
      {"canonically equivalent ids are one",
       withParameters(parameter("caf\xC3\xA9", "text", text) + "," +
                      parameter("cafe\xCC\x81", "text", text)),
       "Overlay manifest defines parameter cafe\xCC\x81 more than once."},
      {"blank id", withParameters(parameter(" \\n", "text", text)),
       "Overlay manifest contains an empty parameter identifier."},
      {"blank label",
       withParameters(
           R"({"id":"a","label":" ","type":"text","default":{"kind":"text","value":"x"}})"),
       "Overlay parameter a has an empty label."},
      {"multiline false on a number",
       withParameters(parameter("n", "number", number2, R"(,"multiline":false)")),
       "Overlay parameter n asks for a multi-line editor but is not text."},
      {"multiline on text", withParameters(parameter("t", "text", text, R"(,"multiline":true)")),
       ""},
      {"multiline on a colour",
       withParameters(
           parameter("c", "color", R"({"kind":"color","value":"#fff"})", R"(,"multiline":true)")),
       "Overlay parameter c asks for a multi-line editor but is not text."},
      {"empty options on text", withParameters(parameter("t", "text", text, R"(,"options":[])")),
       "Overlay parameter t declares options but is not a choice."},
      {"choice with no options", withParameters(parameter("c", "choice", text, R"(,"options":[])")),
       "Overlay parameter c is a choice with no options."},
      {"choice without options", withParameters(parameter("c", "choice", text)),
       "Overlay parameter c is a choice with no options."},
      {"options differing by a leading space",
       withParameters(
           parameter("c", "choice", text,
                     R"(,"options":[{"value":"a","label":"A"},{"value":" a","label":"A"}])")),
       ""},
      {"duplicate option",
       withParameters(
           parameter("c", "choice", text,
                     R"(,"options":[{"value":"a","label":"A"},{"value":"a","label":"B"}])")),
       "Overlay parameter c declares option a more than once."},
      {"blank option value",
       withParameters(parameter("c", "choice", text, R"(,"options":[{"value":" ","label":"A"}])")),
       "Overlay parameter c has a choice option with an empty value."},
      {"choice default not an option",
       withParameters(parameter("c", "choice", R"({"kind":"text","value":"z"})",
                                R"(,"options":[{"value":"a","label":"A"}])")),
       "Overlay parameter c has an invalid default value."},
      {"choice with a font target",
       withParameters(parameter("c", "choice", text,
                                R"(,"fontTarget":".x","options":[{"value":"a","label":"A"}])")),
       "Overlay parameter c declares a font target but is not text."},
      {"minimum above maximum",
       withParameters(parameter("n", "number", number2, R"(,"minimum":10,"maximum":0)")),
       "Overlay parameter n has minimum greater than maximum."},
      {"default above the maximum",
       withParameters(parameter("n", "number", R"({"kind":"number","value":11})",
                                R"(,"minimum":0,"maximum":10)")),
       "Overlay parameter n has an invalid default value."},
      {"default on the maximum",
       withParameters(parameter("n", "number", R"({"kind":"number","value":10})",
                                R"(,"minimum":0,"maximum":10)")),
       ""},
      {"step 0", withParameters(parameter("n", "number", number2, R"(,"step":0)")),
       "Overlay parameter n has an invalid numeric step."},
      {"step on text", withParameters(parameter("t", "text", text, R"(,"step":1)")),
       "Overlay parameter t uses numeric constraints but is not a number."},
      {"number default on text", withParameters(parameter("t", "text", number2)),
       "Overlay parameter t has an invalid default value."},
      {"blank colour default",
       withParameters(parameter("c", "color", R"({"kind":"color","value":"  "})")),
       "Overlay parameter c has an invalid default value."},
      {"image without a path", withParameters(parameter("i", "image", R"({"kind":"image"})")), ""},
      {"image folder without a path",
       withParameters(parameter("f", "imageFolder", R"({"kind":"image"})")), ""},
      {"unknown type", withParameters(parameter("x", "video", text)), "read"},
      {"font target on a number",
       withParameters(parameter("n", "number", number2, R"(,"fontTarget":".title")")),
       "Overlay parameter n declares a font target but is not text."},
      {"unusable font target",
       withParameters(parameter("t", "text", text, R"(,"fontTarget":"a{")")),
       "Overlay parameter t has a font target that is not a usable CSS selector."},
      {"usable font target",
       withParameters(parameter("t", "text", text, R"(,"fontTarget":".a, h1")")), ""},
  };
  for (const auto& row : rows) EXPECT_EQ(outcome(row.manifest), row.outcome) << row.name;
}

TEST(LocalHTMLOverlayManifestTest, ShortTransitionsAreFades) {
  const auto manifest = decodeJson<LocalHTMLOverlayManifest>(std::string_view(
      withTransitions(R"({"showDurationMs":300,"hideDurationMs":200,"exit":{"type":"page"}})")));
  ASSERT_TRUE(manifest.transitions);
  Transition fadeIn;
  fadeIn.kind = Transition::Kind::fade;
  fadeIn.durationMilliseconds = 300;
  Transition fadeOut = fadeIn;
  fadeOut.durationMilliseconds = 200;
  EXPECT_EQ(manifest.transitions->enter, fadeIn);
  EXPECT_EQ(manifest.transitions->exit, fadeOut);
  EXPECT_EQ(fadeIn.easing, Transition::Easing::easeInOut);
  EXPECT_EQ(fadeIn.delayMilliseconds, 0);
}

TEST(LocalHTMLOverlayManifestTest, WritesTheFullFormAndReadsItBack) {
  const std::string text =
      R"({"schemaVersion":1,"transitions":{"showDurationMs":300,"hideDurationMs":200},)"
      R"("scroll":{"axis":"horizontal","speed":40.5,"mode":"continuous","content":".row"},)"
      R"("parameters":[)" +
      parameter("n", "number", R"({"kind":"number","value":2})", R"(,"minimum":0,"step":0.5)") +
      "]}";
  const auto manifest = decodeJson<LocalHTMLOverlayManifest>(std::string_view(text));
  const std::string written = encodeJson(manifest, JsonLayout::compact);
  EXPECT_NE(
      written.find(R"("enter":{"delayMs":0,"durationMs":300,"easing":"easeInOut","type":"fade"})"),
      std::string::npos)
      << written;
  EXPECT_EQ(written.find("maximum"), std::string::npos) << written;
  EXPECT_EQ(decodeJson<LocalHTMLOverlayManifest>(std::string_view(written)), manifest);
  EXPECT_NE(encodeJson(LocalHTMLOverlayManifest{}, JsonLayout::compact).find(R"("parameters":[])"),
            std::string::npos);
}

TEST(LocalHTMLOverlayManifestTest, AcceptedValues) {
  using V = OverlayParameterValue;
  using K = LocalHTMLOverlayParameterDefinition::Kind;
  const auto definition = [](K kind) {
    LocalHTMLOverlayParameterDefinition parameter;
    parameter.kind = kind;
    return parameter;
  };
  auto bounded = definition(K::number);
  bounded.minimum = 0;
  bounded.maximum = 5;
  auto choice = definition(K::choice);
  choice.options = {{{"caf\xC3\xA9", "Café"}}};
  const struct {
    const char* name;
    LocalHTMLOverlayParameterDefinition parameter;
    std::optional<V> value;
    bool accepted;
  } rows[] = {
      {"no value", definition(K::text), std::nullopt, false},
      {"text", definition(K::text), V::text(""), true},
      {"colour for text", definition(K::text), V::color("#fff"), false},
      {"number on the bound", bounded, V::number(5), true},
      {"number above", bounded, V::number(7), false},
      {"infinite number", definition(K::number), V::number(1.0 / 0.0), false},
      {"blank colour is still a colour", definition(K::color), V::color(" "), true},
      {"boolean", definition(K::boolean), V::boolean(false), true},
      {"image without a path", definition(K::image), V::image(std::nullopt), true},
      {"image for a folder", definition(K::imageFolder), V::image("/x"), true},
      {"choice without options", definition(K::choice), V::text("a"), false},
      {"choice, equivalent spelling", choice, V::text("cafe\xCC\x81"), true},
      {"choice, other text", choice, V::text("Café "), false},
  };
  for (const auto& row : rows)
    EXPECT_EQ(row.parameter.accepts(row.value), row.accepted) << row.name;
}

TEST(LocalHTMLOverlayManifestTest, UsableFontTargets) {
  const struct {
    const char* selector;
    bool usable;
  } rows[] = {
      {".title", true}, {"h1, .name", true}, {"", false},    {" \t", false},    {"a{", false},
      {"a}", false},    {"a;b", false},      {"<b>", false}, {"a/*x*/", false}, {"a / *", true},
  };
  for (const auto& row : rows)
    EXPECT_EQ(LocalHTMLOverlayParameterDefinition::isUsableFontTarget(row.selector), row.usable)
        << row.selector;
}

TEST(LocalHTMLOverlayManifestTest, ErrorsCompareByCaseAndPayload) {
  using E = LocalHTMLOverlayPackageError;
  EXPECT_EQ(E(E::Kind::emptyParameterLabel, "a"), E(E::Kind::emptyParameterLabel, "a"));
  EXPECT_FALSE(E(E::Kind::emptyParameterLabel, "a") == E(E::Kind::emptyParameterLabel, "b"));
  EXPECT_FALSE(E::unsupportedManifestSchema(2) == E::unsupportedManifestSchema(3));
  EXPECT_EQ(E(E::Kind::invalidManifest, "/p/vorlantic-overlay.json", "bad").description(),
            "Overlay manifest is invalid at /p/vorlantic-overlay.json: bad");
  EXPECT_EQ(E(E::Kind::missingDirectory, "/p").description(),
            "Overlay package directory is unavailable: /p");
  EXPECT_EQ(E(E::Kind::missingEntryFile, "/p/index.html").description(),
            "Overlay package is missing required index.html: /p/index.html");
}

}  // namespace
}  // namespace local_html_overlay_manifest_test
}  // namespace vorlantic
