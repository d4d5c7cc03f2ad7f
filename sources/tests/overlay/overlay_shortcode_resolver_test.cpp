#include "sources/overlay/overlay_shortcode_resolver.h"

#include <gtest/gtest.h>

#include <chrono>

namespace vorlantic {
namespace overlay_shortcode_resolver_test {
namespace {

using Kind = LocalHTMLOverlayParameterDefinition::Kind;
using V = OverlayParameterValue;

TEST(OverlayShortcodeResolverTest, OnlyDeclaredTextsWithValidShortcodes) {
  const std::map<std::string, V> values = {
      {"clock", V::text("Now [clock]")},         {"choice", V::text("[clock]")},
      {"broken", V::text("[clock size=\"1\"]")}, {"plain", V::text("hello")},
      {"undeclared", V::text("[clock]")},        {"number", V::number(3)},
  };
  const std::map<std::string, Kind> kinds = {{"clock", Kind::text},
                                             {"choice", Kind::choice},
                                             {"broken", Kind::text},
                                             {"plain", Kind::text},
                                             {"number", Kind::text}};
  const auto ids = OverlayShortcodeResolver::shortcodeParameterIDs(values, kinds);
  EXPECT_EQ(ids, (std::set<std::string>{"clock"}));

  using namespace std::chrono;
  const OverlayTextShortcodes::Context context{sys_days{2025y / 3 / 7} + hours{12} + minutes{4},
                                               std::nullopt, ShortcodeCalendar{"UTC"}};
  EXPECT_EQ(OverlayShortcodeResolver::resolvedTexts({"clock", "number", "gone"}, values, context),
            (std::map<std::string, std::string>{{"clock", "Now 12:04"}}));
}

}  // namespace
}  // namespace overlay_shortcode_resolver_test
}  // namespace vorlantic
