#include "outputs/streaming/plenavo_outputs_model.h"

#include <gtest/gtest.h>

#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/serial_queue.h"
#include "platform/testing/virtual_time.h"

namespace vorlantic {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Slot = PlenavoOutputSlot;
using Platform = PlenavoOutputSettings::Platform;

Platform rtmp(const std::string& url, const std::string& key = "k") {
  return {StreamDestinationProtocol::rtmp, url, key, "", "", "", 1000};
}
Platform srt(const std::string& url) {
  return {StreamDestinationProtocol::srt, "", "", url, "sid", "0123456789", 800};
}

// The session server's outputs, kept as the requests change them.
class FakeServer {
 public:
  std::map<Slot, json> outputs;
  bool supportsSRT = true;
  std::map<std::string, int> statuses;  // "METHOD path" answered with this status instead
  std::vector<std::string> requests;
  std::mutex mutex;

  FakeServer() {
    for (const Slot slot : allPlenavoOutputSlots) clear(slot);
  }
  void clear(Slot slot) {
    outputs[slot] = {{"output", toString(slot)}, {"url", ""}, {"key", ""}, {"state", "inactive"}};
  }
  void put(Slot slot, const Platform& platform, const char* state = "inactive") {
    outputs[slot] = {{"output", toString(slot)},
                     {"url", platform.url},
                     {"key", platform.key},
                     {"state", state},
                     {"srt",
                      {{"url", platform.srtURL},
                       {"passphrase", platform.srtPassphrase},
                       {"stream_id", platform.srtStreamID},
                       {"latency_ms", platform.srtLatencyMilliseconds}}}};
    if (platform.transport == StreamDestinationProtocol::srt) outputs[slot]["protocol"] = "srt";
  }
  PlenavoOutputClient client() {
    return {[this](const PlenavoHTTPRequest& request) {
      std::lock_guard lock(mutex);
      const std::string line = std::string(toString(request.method)) + " " + request.path;
      requests.push_back(line);
      if (const auto found = statuses.find(line); found != statuses.end())
        return StreamRelayHTTPResponse{found->second, ""};
      if (request.method == PlenavoHTTPRequest::Method::get) {
        json list = json::array();
        for (auto [slot, output] : outputs) {
          if (supportsSRT && !output.contains("protocol")) output["protocol"] = "rtmp";
          if (!supportsSRT) output.erase("protocol");
          list.push_back(output);
        }
        return StreamRelayHTTPResponse{200, json{{"input", "up"}, {"outputs", list}}.dump()};
      }
      const std::string name = request.path.substr(std::string("/api/v1/outputs/").size(), 4);
      const Slot slot = *fromString<Slot>(name);
      if (request.path.ends_with("/start")) outputs[slot]["state"] = "connecting";
      if (request.path.ends_with("/stop")) outputs[slot]["state"] = "inactive";
      if (request.method == PlenavoHTTPRequest::Method::put) {
        const json body = json::parse(*request.body);
        outputs[slot]["url"] = body["url"];
        outputs[slot]["key"] = body["key"];
        outputs[slot]["srt"] = body["srt"];
        if (body["protocol"] == "srt") outputs[slot]["protocol"] = "srt";
        if (body.contains("layout")) outputs[slot]["layout"] = body["layout"];
      }
      return StreamRelayHTTPResponse{200, ""};
    }};
  }
  std::size_t count(const std::string& prefix) {
    std::lock_guard lock(mutex);
    std::size_t n = 0;
    for (const auto& line : requests) n += line.starts_with(prefix);
    return n;
  }
};

Tessarine readySession(const std::string& id, std::optional<std::string> token = "tok") {
  Tessarine session;
  session.id = id;
  session.state = Tessarine::State::ready;
  session.host = id + ".tessarine.test";
  session.apiToken = std::move(token);
  return session;
}

class PlenavoOutputsModelTest : public ::testing::Test {
 protected:
  VirtualTimeEnvironment time;
  SerialQueue requests{"fi.quolbaxen.Vorlantic.plenavo-test"};
  FakeServer server;
  PlenavoOutputSettings show;
  std::vector<std::string> journal;
  std::size_t remembers = 0;

  std::unique_ptr<PlenavoOutputsModel> makeModel() {
    PlenavoOutputsModel::Dependencies dependencies;
    dependencies.client = [this](const std::string& host,
                                 const std::string& token) -> std::optional<PlenavoOutputClient> {
      if (token.empty() || host.find('_') != std::string::npos) return std::nullopt;
      return server.client();
    };
    dependencies.journal = [this](const std::string& line) { journal.push_back(line); };
    dependencies.requests = &requests;
    auto model = std::make_unique<PlenavoOutputsModel>(std::move(dependencies));
    model->remembered = [this] { return show; };
    model->remember = [this](const PlenavoOutputSettings& settings) {
      show = settings;
      ++remembers;
    };
    return model;
  }
};

TEST_F(PlenavoOutputsModelTest, ANewEmptySessionIsGivenTheShowsOutputs) {
  show.set(Slot::out1, rtmp("rtmp://live.example.com/app"));
  show.set(Slot::out6, srt("srt://srt.example.com:9000"));
  const PlenavoOutputSettings before = show;
  auto model = makeModel();
  model->switcherDidChange(readySession("sw-1"));
  time.runUntilIdle();
  EXPECT_EQ(server.requests,
            (std::vector<std::string>{"GET /api/v1/outputs", "PUT /api/v1/outputs/out1",
                                      "PUT /api/v1/outputs/out6", "GET /api/v1/outputs"}));
  EXPECT_EQ(journal, std::vector<std::string>{"Plenavo given the Show's outputs: Output 1 "
                                              "(live.example.com), Portrait 2 (SRT "
                                              "srt.example.com:9000)"});
  EXPECT_EQ(show, before);
  EXPECT_EQ(remembers, 0u);
  ASSERT_TRUE(model->outputs().get());
  EXPECT_EQ(model->outputs().get()->output(Slot::out6)->platform.srtURL,
            "srt://srt.example.com:9000");

  // The same session back after another state is not given them again: an emptied server
  // now clears the show, one line per slot.
  Tessarine replacing = readySession("sw-1");
  replacing.state = Tessarine::State::replacing;
  model->switcherDidChange(replacing);
  EXPECT_FALSE(model->isFollowing());
  EXPECT_EQ(model->outputs().get(), std::nullopt);
  server.clear(Slot::out1);
  server.clear(Slot::out6);
  journal.clear();
  model->switcherDidChange(readySession("sw-1"));
  time.runUntilIdle();
  EXPECT_EQ(journal, (std::vector<std::string>{"Plenavo: Output 1 cleared on its page",
                                               "Plenavo: Portrait 2 cleared on its page"}));
  EXPECT_TRUE(show.platformsAreEmpty());
}

TEST_F(PlenavoOutputsModelTest, TheShowFollowsAServerThatHasOutputs) {
  show.set(Slot::out1, rtmp("rtmp://old.example.com/app"));
  server.put(Slot::out1, rtmp("rtmp://new.example.com/app"));
  server.put(Slot::out3, srt("srt://s.example.com:9000"));
  server.outputs[Slot::out5]["layout"] = "fit";
  auto model = makeModel();
  model->switcherDidChange(readySession("sw-2"));
  time.runUntilIdle();
  EXPECT_EQ(journal, (std::vector<std::string>{
                         "Plenavo: Output 1 set on its page to new.example.com",
                         "Plenavo: Output 3 set on its page to SRT s.example.com:9000"}));
  EXPECT_EQ(show.platform(Slot::out1)->url, "rtmp://new.example.com/app");
  EXPECT_EQ(show.portraitLayout, PlenavoPortraitLayout::fit);
  // Only the layout differs: the show changes without a line.
  server.outputs[Slot::out5]["layout"] = "rotate";
  journal.clear();
  model->look(true);
  time.runUntilIdle();
  EXPECT_TRUE(journal.empty());
  EXPECT_EQ(show.portraitLayout, PlenavoPortraitLayout::rotate);
}

TEST_F(PlenavoOutputsModelTest, AnRTMPOnlyServerNeverErasesTheShowsSRT) {
  Platform both = srt("srt://s.example.com:9000");
  both.url = "rtmp://old.example.com/app";
  show.set(Slot::out2, both);
  show.set(Slot::out4, srt("srt://only.example.com:9000"));
  server.supportsSRT = false;
  server.put(Slot::out2, rtmp("rtmp://new.example.com/app", "nk"));
  server.put(Slot::out1, rtmp("rtmp://one.example.com/app"));
  auto model = makeModel();
  model->switcherDidChange(readySession("sw-3"));
  time.runUntilIdle();
  const auto kept = show.platform(Slot::out2);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->transport, StreamDestinationProtocol::srt);
  EXPECT_EQ(kept->srtURL, "srt://s.example.com:9000");
  EXPECT_EQ(kept->url, "rtmp://new.example.com/app");
  EXPECT_EQ(kept->key, "nk");
  EXPECT_EQ(show.platform(Slot::out4)->srtURL, "srt://only.example.com:9000");
  EXPECT_TRUE(show.platform(Slot::out1).has_value());
}

TEST_F(PlenavoOutputsModelTest, ASessionWithoutATokenOrAClientIsNoSession) {
  auto model = makeModel();
  model->switcherDidChange(readySession("sw-4"));
  time.runUntilIdle();
  EXPECT_TRUE(model->outputs().get());
  for (const Tessarine& session :
       {readySession("sw-4", std::nullopt), readySession("sw_4"), readySession("sw-4", "")}) {
    model->switcherDidChange(session);
    EXPECT_FALSE(model->isFollowing());
    EXPECT_FALSE(model->isWatching());
    EXPECT_EQ(model->outputs().get(), std::nullopt);
    model->switcherDidChange(readySession("sw-4"));
    time.runUntilIdle();
  }
  model->switcherDidChange(std::nullopt);
  const auto before = server.requests.size();
  model->switchOn(Slot::out1);
  time.fastForwardBy(1min);
  EXPECT_EQ(server.requests.size(), before);
  EXPECT_TRUE(model->intended().get().empty());
}

TEST_F(PlenavoOutputsModelTest, ReadsEveryThirtySecondsOrTwoWhileWatched) {
  auto model = makeModel();
  model->switcherDidChange(readySession("sw-5"));
  time.runUntilIdle();
  EXPECT_EQ(server.count("GET"), 1u);
  time.fastForwardBy(29s);
  EXPECT_EQ(server.count("GET"), 1u);
  time.fastForwardBy(1s);
  EXPECT_EQ(server.count("GET"), 2u);
  model->isWatched = true;
  time.fastForwardBy(30s);  // the pause begun before still takes 30 s
  EXPECT_EQ(server.count("GET"), 3u);
  time.fastForwardBy(6s);
  EXPECT_EQ(server.count("GET"), 6u);
}

TEST_F(PlenavoOutputsModelTest, SwitchingKeepsItsIntentUntilAReadShowsIt) {
  auto model = makeModel();
  model->switcherDidChange(readySession("sw-6"));
  time.runUntilIdle();
  model->switchOn(Slot::out2);
  EXPECT_EQ(model->intended().get(), (std::map<Slot, bool>{{Slot::out2, true}}));
  EXPECT_EQ(model->busy().get(), std::set<Slot>{Slot::out2});
  model->switchOn(Slot::out2);  // busy: ignored
  time.runUntilIdle();
  EXPECT_EQ(server.count("POST /api/v1/outputs/out2/start"), 1u);
  EXPECT_EQ(journal.back(), "Plenavo: Output 2 on air");
  // The read after it showed it connecting.
  EXPECT_TRUE(model->intended().get().empty());
  EXPECT_TRUE(model->busy().get().empty());

  // A server that never shows it: dropped by the first read past 15 s.
  server.statuses["GET /api/v1/outputs"] = 503;
  model->switchOff(Slot::out2);
  time.runUntilIdle();
  EXPECT_EQ(model->intended().get(), (std::map<Slot, bool>{{Slot::out2, false}}));
  const PlenavoOutput shown{Slot::out2, {}, {PlenavoOutput::State::Live{}}};
  EXPECT_FALSE(model->isShownOn(shown));
  server.statuses.clear();
  server.outputs[Slot::out2]["state"] = "active";
  time.fastForwardBy(10s);
  model->look(false);
  time.runUntilIdle();
  EXPECT_FALSE(model->intended().get().empty());
  time.fastForwardBy(6s);
  model->look(false);
  time.runUntilIdle();
  EXPECT_TRUE(model->intended().get().empty());
  EXPECT_TRUE(model->isShownOn(shown));

  // A refused switch drops its intent at once.
  server.statuses["POST /api/v1/outputs/out3/start"] = 409;
  model->switchOn(Slot::out3);
  time.runUntilIdle();
  EXPECT_TRUE(model->intended().get().empty());
  EXPECT_EQ(model->refusal().get(), PlenavoOutputRefusal{PlenavoOutputRefusal::NoAddress{}});
}

TEST_F(PlenavoOutputsModelTest, SettingAnOutputStoresItOnTheServerThenInTheShow) {
  auto model = makeModel();
  model->switcherDidChange(readySession("sw-7"));
  time.runUntilIdle();
  model->set(Slot::out3, rtmp("  rtmp://live.example.com/app \n", " key "));
  model->set(Slot::out3, rtmp("rtmp://other.example.com/app"));  // busy: ignored
  time.runUntilIdle();
  EXPECT_EQ(server.count("PUT"), 1u);
  EXPECT_EQ(show.platform(Slot::out3), rtmp("rtmp://live.example.com/app", "key"));
  EXPECT_EQ(journal.back(), "Plenavo: Output 3 set to live.example.com");

  model->set(Slot::out3, rtmp("  ", ""));
  time.runUntilIdle();
  EXPECT_FALSE(show.platform(Slot::out3).has_value());
  EXPECT_EQ(journal.back(), "Plenavo: Output 3 cleared");

  server.statuses["PUT /api/v1/outputs/out4"] = 409;
  const PlenavoOutputSettings before = show;
  model->set(Slot::out4, rtmp("rtmp://x.example.com/app"));
  time.runUntilIdle();
  EXPECT_EQ(show, before);
  EXPECT_EQ(model->refusal().get(), PlenavoOutputRefusal{PlenavoOutputRefusal::NoAddress{}});

  model->setPortraitLayout(PlenavoPortraitLayout::fit);
  time.runUntilIdle();
  EXPECT_EQ(show.portraitLayout, PlenavoPortraitLayout::fit);
  EXPECT_EQ(journal.back(), "Plenavo: portrait outputs fitted");
  EXPECT_EQ(model->refusal().get(), std::nullopt);
}

TEST_F(PlenavoOutputsModelTest, AReadThatOverlapsAnEditLeavesTheShowAlone) {
  auto model = makeModel();
  model->switcherDidChange(readySession("sw-8"));
  time.runUntilIdle();
  server.put(Slot::out1, rtmp("rtmp://page.example.com/app"));
  model->look(true);                                            // queued first
  model->set(Slot::out2, rtmp("rtmp://here.example.com/app"));  // starts during it
  time.runUntilIdle();
  EXPECT_FALSE(show.platform(Slot::out1).has_value());
  EXPECT_TRUE(show.platform(Slot::out2).has_value());
  model->look(true);
  time.runUntilIdle();
  EXPECT_TRUE(show.platform(Slot::out1).has_value());
}

TEST(PlenavoOutputsModelTexts, Descriptions) {
  const struct {
    std::optional<Platform> platform;
    bool onItsPage;
    const char* text;
  } cases[] = {
      {rtmp("rtmps://live.example.com:443/app"), false, "set to live.example.com:443"},
      {srt("srt://s.example.com:9000"), true, "set on its page to SRT s.example.com:9000"},
      {[] {
         Platform p = srt("");
         p.url = "rtmp://a/b";
         return p;
       }(),
       false, "set to SRT, with no address yet"},
      {rtmp(""), true, "cleared on its page"},
      {std::nullopt, false, "cleared"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PlenavoOutputsModel::describe(c.platform, c.onItsPage), c.text);
}

}  // namespace
}  // namespace vorlantic
