#include <gtest/gtest.h>

#include <string>

#include "model/file/secret_scrubbing.h"
#include "model/show/show.h"
#include "model/tests/numbered_values.h"

namespace vorlantic {
namespace {

Show showWithKey(const std::string& key) {
  Show show = Show::new_(testsupport::id(1));
  StreamDestination destination;
  destination.id = testsupport::id(2);
  destination.name = "Main";
  destination.serverURL = "rtmp://host/live";
  destination.streamKey = key;
  show.outputs.stream.destinations = {destination};
  show.webRemote.password = "hunter2-secret";
  return show;
}

TEST(SecretScrubbing, MasksASecretWhereItStandsAndNotInsideOtherWords) {
  const Show show = showWithKey("e");
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"Streaming stopped", "Streaming stopped"},
      {"key e", "key \u2022\u2022\u2022"},
      {"e", "\u2022\u2022\u2022"},
      {"rtmp://host/live/e refused", "rtmp://host/live/\u2022\u2022\u2022 refused"},
      {"rtmp://user:e@host/live", "rtmp://user:\u2022\u2022\u2022@host/live"},
      {"rtmp://host/live?key=e&x=1", "rtmp://host/live?key=\u2022\u2022\u2022&x=1"},
      {"Cam hunter2-secret: Stopped", "Cam \u2022\u2022\u2022: Stopped"},
      {"(hunter2-secret)", "(\u2022\u2022\u2022)"},
      {"caf\u00e9e", "caf\u00e9e"},  // a letter beyond ASCII is part of the word
  };
  for (const Case& c : cases) EXPECT_EQ(scrubbingSecrets(c.text, show), c.expected) << c.text;
}

}  // namespace
}  // namespace vorlantic
