#include "outputs/streaming/tessarine_model.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "model/outputs/output_encoding_settings.h"
#include "model/show/video_settings.h"
#include "platform/serial_queue.h"
#include "platform/testing/temporary_folder.h"
#include "platform/testing/virtual_time.h"
#include "platform/user_defaults.h"

namespace vorlantic {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Clock = std::chrono::system_clock;
using State = Tessarine::State;

class MemoryKeys final : public TessarineKeyKeeping {
 public:
  std::optional<std::string> stored;
  std::optional<std::string> key() override { return stored; }
  void setKey(const std::optional<std::string>& key) override { stored = key; }
};

// The service as the test scripts it: answers by path, in turn (the last repeats).
class ScriptedService {
 public:
  void answer(const std::string& path, std::vector<StreamRelayHTTPResponse> answers) {
    std::lock_guard lock(mutex_);
    answers_[path] = std::deque(answers.begin(), answers.end());
  }
  std::vector<StreamRelayHTTPRequest> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::size_t count(const std::string& path) {
    std::size_t n = 0;
    for (const auto& request : requests()) n += request.path == path;
    return n;
  }
  StreamRelayTransport transport() {
    return [this](const StreamRelayHTTPRequest& request) {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
      auto& queue = answers_[request.path];
      if (queue.empty()) throw Error("no answer");
      StreamRelayHTTPResponse answer = queue.front();
      if (queue.size() > 1) queue.pop_front();
      return answer;
    };
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::deque<StreamRelayHTTPResponse>> answers_;
  std::vector<StreamRelayHTTPRequest> requests_;
};

std::string fmtDate(Clock::time_point at) {
  using namespace std::chrono;
  const auto day = floor<days>(at);
  const year_month_day date(day);
  const hh_mm_ss clock(floor<seconds>(at - day));
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02ld:%02ld:%02lldZ", int(date.year()),
                unsigned(date.month()), unsigned(date.day()), long(clock.hours().count()),
                long(clock.minutes().count()), static_cast<long long>(clock.seconds().count()));
  return text;
}

StreamRelayHTTPResponse session(State state, Clock::time_point endsAt,
                                const std::string& id = "sw-1") {
  json body = {{"id", id},
               {"state", toString(state)},
               {"region", "fsn1"},
               {"host", id + ".tessarine.test"},
               {"format", "1920x1080@50"},
               {"ends_at", fmtDate(endsAt)}};
  if (state == State::ended) body["end_reason"] = "time_over";
  return {200, body.dump()};
}

class TessarineModelTest : public ::testing::Test {
 protected:
  VirtualTimeEnvironment time;
  testsupport::TemporaryFolder folder{"tessarine-model"};
  UserDefaults defaults{folder.path() / "settings.json"};
  SerialQueue requests{"fi.quolbaxen.Vorlantic.tessarine-test"};
  ScriptedService service;
  std::shared_ptr<MemoryKeys> keys = std::make_shared<MemoryKeys>();
  Clock::time_point now =
      Clock::time_point(std::chrono::sys_days(std::chrono::year(2026) / 12 / 18));
  std::vector<std::string> journal, warnings, announcements;
  std::vector<std::optional<Tessarine>> changes;

  std::unique_ptr<TessarineModel> makeModel() {
    TessarineModel::Dependencies dependencies;
    dependencies.client = TessarineClient{service.transport(), ".tessarine.test"};
    dependencies.keyStore = keys;
    dependencies.pass = [] { return std::string("PASS"); };
    dependencies.now = [this] { return now; };
    dependencies.journal = [this](const std::string& line) { journal.push_back(line); };
    dependencies.warn = [this](const std::string& line) { warnings.push_back(line); };
    dependencies.announce = [this](const std::string& line) { announcements.push_back(line); };
    dependencies.defaults = &defaults;
    dependencies.requests = &requests;
    auto model = std::make_unique<TessarineModel>(std::move(dependencies));
    model->switcherDidChange = [this](const std::optional<Tessarine>& value) {
      changes.push_back(value);
    };
    return model;
  }
  std::string ends(Clock::time_point at) { return TessarineModel::endText(at); }
};

TEST_F(TessarineModelTest, KeysAreMaskedAndTheRegionIsRemembered) {
  const struct {
    std::optional<std::string> key;
    std::optional<std::string> masked;
  } cases[] = {
      {std::nullopt, std::nullopt},
      {"0123456789", "…"},
      {"0123456789A", "0123…789A"},
      {"TS-ABCD-EFGH-IJKL", "TS-A…IJKL"},
  };
  for (const auto& c : cases) EXPECT_EQ(TessarineModel::mask(c.key), c.masked);
  defaults.setString("TessarineRegion", "mars1");
  auto model = makeModel();
  EXPECT_EQ(model->region().get(), TessarineRegion::helsinki);
  model->setRegion(TessarineRegion::ashburn);
  EXPECT_EQ(defaults.stringValue("TessarineRegion"), "ash");
  EXPECT_EQ(makeModel()->region().get(), TessarineRegion::ashburn);
}

TEST_F(TessarineModelTest, StartsOnlyWithAKeyAndWhenFree) {
  auto model = makeModel();
  model->start("1920x1080@50");
  time.runUntilIdle();
  EXPECT_TRUE(service.requests().empty());
  EXPECT_FALSE(model->isWatching());
}

TEST_F(TessarineModelTest, ASessionGoesFromStartingToReadyToEndedWithItsLinesAndPolls) {
  keys->stored = "TS-KEY-000001";
  const auto endsAt = now + 2h;
  service.answer("/v1/switchers/start", {session(State::starting, endsAt)});
  service.answer("/v1/switchers/status",
                 {session(State::starting, endsAt), session(State::ready, endsAt)});
  auto model = makeModel();
  model->setRegion(TessarineRegion::falkenstein);
  model->start("1920x1080@50");
  time.runUntilIdle();
  ASSERT_EQ(service.requests().size(), 1u);
  EXPECT_EQ(service.requests()[0],
            (StreamRelayHTTPRequest{
                "/v1/switchers/start", "PASS",
                R"({"format":"1920x1080@50","key":"TS-KEY-000001","region":"fsn1"})"}));
  EXPECT_EQ(journal, std::vector<std::string>{"Plenavo starting in Falkenstein (1920x1080@50)"});
  EXPECT_TRUE(model->isWatching());
  // Coming up: polled every 5 s.
  time.fastForwardBy(5s);
  EXPECT_EQ(service.count("/v1/switchers/status"), 1u);
  EXPECT_EQ(journal.size(), 1u);
  time.fastForwardBy(5s);
  EXPECT_EQ(service.count("/v1/switchers/status"), 2u);
  EXPECT_EQ(model->switcher().get()->state, State::ready);
  EXPECT_EQ(journal.back(), "Plenavo ready in Falkenstein, ends " + ends(endsAt));
  EXPECT_EQ(announcements,
            std::vector<std::string>{"Plenavo is ready: it is a destination in Streaming."});
  // Ready: every 30 s, and nothing new to say.
  time.fastForwardBy(29s);
  EXPECT_EQ(service.count("/v1/switchers/status"), 2u);
  time.fastForwardBy(1s);
  EXPECT_EQ(service.count("/v1/switchers/status"), 3u);
  EXPECT_EQ(journal.size(), 2u);
  EXPECT_EQ(announcements.size(), 1u);
  EXPECT_EQ(changes.size(), 2u);  // starting, ready; the same ready again is no change

  service.answer("/v1/switchers/end", {session(State::ended, endsAt)});
  bool ended = false;
  model->end([&] { ended = true; });
  time.runUntilIdle();
  EXPECT_TRUE(ended);
  EXPECT_EQ(journal.back(), "Plenavo ended (its hours were over)");
  EXPECT_FALSE(model->isWatching());
  EXPECT_FALSE(model->isRunning());
  time.fastForwardBy(5min);
  EXPECT_EQ(service.count("/v1/switchers/status"), 3u);
  EXPECT_EQ(model->timeLeftText(now), std::nullopt);
}

TEST_F(TessarineModelTest, RefusalsAreShownAndAQuietNotStartedClearsTheSession) {
  keys->stored = "TS-KEY-000001";
  service.answer("/v1/switchers/start", {{400, R"({"error":"bad_region"})"}});
  auto model = makeModel();
  model->setRegion(TessarineRegion::singapore);
  model->start("f");
  time.runUntilIdle();
  EXPECT_EQ(model->switcher().get(), std::nullopt);
  EXPECT_EQ(model->refusalText(), "Plenavo does not offer Singapore.");
  EXPECT_FALSE(model->isWatching());

  service.answer("/v1/switchers/status", {session(State::ended, now + 1h)});
  model->refresh();
  time.runUntilIdle();
  EXPECT_EQ(model->refusal().get(), std::nullopt);
  model->start("f");
  time.runUntilIdle();
  // With an ended session still shown, its region is named.
  EXPECT_EQ(model->refusalText(), "Plenavo does not offer Falkenstein.");

  service.answer("/v1/switchers/status", {{404, R"({"error":"not_started"})"}});
  model->refresh();
  time.runUntilIdle();
  EXPECT_EQ(model->switcher().get(), std::nullopt);
  EXPECT_EQ(model->refusal().get(), std::nullopt);
  // The same refusal to an end is shown.
  service.answer("/v1/switchers/status", {session(State::ready, now + 1h)});
  model->refresh();
  time.runUntilIdle();
  service.answer("/v1/switchers/end", {{404, R"({"error":"not_started"})"}});
  model->end();
  time.runUntilIdle();
  EXPECT_EQ(model->refusalText(), "This key has not started Plenavo.");
  EXPECT_TRUE(model->switcher().get().has_value());
}

TEST_F(TessarineModelTest, WarningsBeforeTheEnd) {
  const struct {
    const char* label;
    std::chrono::seconds left;
    std::vector<int> now, later;  // minutes warned at once, and after 5 minutes more
  } cases[] = {
      {"20 minutes", 20min, {30}, {}},
      {"4 minutes", 4min, {5}, {}},
      {"5.5 minutes", 330s, {30}, {5}},
      {"an hour", 60min, {}, {}},
  };
  keys->stored = "TS-KEY-000001";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    warnings.clear();
    const auto endsAt = now + c.left;
    service.answer("/v1/switchers/status", {session(State::ready, endsAt)});
    auto model = makeModel();
    model->refresh();
    time.runUntilIdle();
    std::vector<std::string> expected;
    for (const int minutes : c.now)
      expected.push_back("Plenavo ends in " + std::to_string(minutes) + " minutes, at " +
                         ends(endsAt) + ".");
    EXPECT_EQ(warnings, expected);
    EXPECT_EQ(journal.back(), expected.empty() ? journal.back() : expected.back());
    const auto saved = now;
    now += 5min;
    model->refresh();
    time.runUntilIdle();
    now = saved;
    for (const int minutes : c.later)
      expected.push_back("Plenavo ends in " + std::to_string(minutes) + " minutes, at " +
                         ends(endsAt) + ".");
    EXPECT_EQ(warnings, expected);
  }
}

TEST_F(TessarineModelTest, ExtendingSendsTheTrimmedKeyAndSaysWhetherTheEndMoved) {
  keys->stored = "TS-KEY-000001";
  service.answer("/v1/switchers/status", {session(State::ready, now + 10min)});
  auto model = makeModel();
  model->refresh();
  time.runUntilIdle();
  EXPECT_EQ(warnings.size(), 1u);

  std::optional<bool> moved;
  model->extend(" \n ", [&](bool result) { moved = result; });
  time.runUntilIdle();
  EXPECT_EQ(moved, false);
  EXPECT_EQ(service.count("/v1/switchers/extend"), 0u);

  service.answer("/v1/switchers/extend", {session(State::ready, now + 70min)});
  model->extend("TS-EXT-2\n", [&](bool result) { moved = result; });
  time.runUntilIdle();
  EXPECT_EQ(moved, true);
  EXPECT_EQ(service.requests().back().body,
            R"({"extension_key":"TS-EXT-2","key":"TS-KEY-000001"})");
  EXPECT_EQ(journal.back(), "Plenavo extended: ends " + ends(now + 70min));
  EXPECT_EQ(model->timeLeftText(now), "1 h 10 min left");

  service.answer("/v1/switchers/extend", {{409, R"({"error":"key_used"})"}});
  model->extend("TS-EXT-2", [&](bool result) { moved = result; });
  time.runUntilIdle();
  EXPECT_EQ(moved, false);
  // The new end may be warned about again.
  now += 45min;
  service.answer("/v1/switchers/status", {session(State::ready, now + 25min)});
  warnings.clear();
  model->refresh();
  time.runUntilIdle();
  EXPECT_EQ(warnings.size(), 1u);
}

TEST_F(TessarineModelTest, TimeLeftTexts) {
  keys->stored = "K";
  service.answer("/v1/switchers/status", {session(State::ready, now + 1h)});
  auto model = makeModel();
  model->refresh();
  time.runUntilIdle();
  const auto endsAt = now + 1h;
  EXPECT_EQ(model->timeLeftText(endsAt + 1min), "0 min left");
  EXPECT_EQ(model->timeLeftText(endsAt - std::chrono::milliseconds(59'900 * 60)), "59 min left");
  EXPECT_EQ(model->timeLeftText(endsAt - 1h), "1 h 0 min left");
  EXPECT_EQ(model->timeLeftText(endsAt - 125min), "2 h 5 min left");
}

TEST_F(TessarineModelTest, EndedSwitchersAsksAboutTheTwentySmallestIds) {
  service.answer("/v1/switchers/ended", {{200, R"({"ended":["id-00","id-05","id-29"]})"}});
  auto model = makeModel();
  std::vector<std::string> ids;
  for (int i = 29; i >= 0; --i)
    ids.push_back("id-" + std::string(i < 10 ? "0" : "") + std::to_string(i));
  ids.push_back("id-03");
  std::set<std::string> ended;
  model->endedSwitchers(ids, [&](std::set<std::string> result) { ended = std::move(result); });
  time.runUntilIdle();
  EXPECT_EQ(ended, (std::set<std::string>{"id-00", "id-05"}));
  const json sent = json::parse(service.requests().at(0).body);
  ASSERT_EQ(sent["ids"].size(), 20u);
  EXPECT_EQ(sent["ids"][0], "id-00");
  EXPECT_EQ(sent["ids"][19], "id-19");
  service.answer("/v1/switchers/ended", {{503, ""}});
  ended = {"x"};
  model->endedSwitchers({"id-01"},
                        [&](std::set<std::string> result) { ended = std::move(result); });
  time.runUntilIdle();
  EXPECT_TRUE(ended.empty());
  EXPECT_EQ(model->refusal().get(), std::nullopt);
}

TEST_F(TessarineModelTest, EndOnceFreeWaitsForTheRequestInFlight) {
  keys->stored = "K";
  service.answer("/v1/switchers/status", {session(State::ready, now + 1h)});
  service.answer("/v1/switchers/end", {session(State::ended, now + 1h)});
  auto model = makeModel();
  model->refresh();
  time.runUntilIdle();
  service.answer("/v1/switchers/extend", {session(State::ready, now + 2h)});
  model->extend("E", [](bool) {});  // busy until its answer is applied
  bool done = false;
  model->endOnceFree([&] { done = true; });
  time.fastForwardBy(200ms);
  EXPECT_TRUE(done);
  EXPECT_EQ(service.requests().back().path, "/v1/switchers/end");
  EXPECT_FALSE(model->isRunning());
}

TEST(TessarineTexts, EndsReasonsAndLogins) {
  using namespace std::chrono;
  const auto at = sys_days(year(2026) / 12 / 18) + hours(15) + minutes(5);
  EXPECT_EQ(TessarineModel::endText(at, "en_US", "UTC"), "Dec 18, 3:05\u202fPM");
  EXPECT_EQ(TessarineModel::endText(at, "de_DE", "Europe/Berlin"), "18. Dez., 16:05");
  EXPECT_EQ(TessarineModel::endReasonText("time_over"), "its hours were over");
  EXPECT_EQ(TessarineModel::endReasonText("ended"), "ended from Vorlantic");
  EXPECT_EQ(TessarineModel::endReasonText("ended_by_owner"), "ended by Vorlantic's support");
  EXPECT_EQ(TessarineModel::endReasonText("lost"), "ended");
  EXPECT_EQ(TessarineModel::endReasonText(std::nullopt), "ended");
  EXPECT_EQ(TessarineModel::loginText("https://sw.tessarine.test/", Tessarine::Login{"op", "pw"}),
            "Address: https://sw.tessarine.test/\nUser: op\nPassword: pw");
  EXPECT_EQ(TessarineModel::loginText(std::nullopt, Tessarine::Login{"op", "pw"}),
            "User: op\nPassword: pw");
  EXPECT_EQ(TessarineModel::loginText("https://x/", std::nullopt), std::nullopt);
}

TEST(TessarineDestinations, ReconciledWithTheSession) {
  Tessarine session;
  session.id = "sw-1";
  session.state = State::ready;
  session.ingest =
      Tessarine::Ingest{"srt://sw-1.t:8890", "publish:live/k", "rtmp://sw-1.t:1935/live", "k"};
  VideoSettings hd;
  hd.width = 1920;
  hd.height = 1080;
  VideoSettings uhd = hd;
  uhd.width = 3840;
  uhd.height = 2160;
  const OutputVideoEncodingSettings sharedVideo{std::nullopt, std::nullopt, 8000, 2.0};
  const OutputAudioEncodingSettings sharedAudio{192};
  StreamDestination own;
  own.id = Uuid::random();
  own.name = "YouTube";
  StreamDestination older = own;
  older.id = Uuid::random();
  older.tessarineID = "sw-0";

  const auto made =
      TessarineDestination::reconciled({own, older}, session, hd, sharedVideo, sharedAudio);
  ASSERT_TRUE(made);
  ASSERT_EQ(made->size(), 2u);
  EXPECT_EQ((*made)[0], own);
  const StreamDestination& plenavo = (*made)[1];
  EXPECT_EQ(plenavo.name, "Plenavo");
  EXPECT_EQ(plenavo.transport, StreamDestinationProtocol::srt);
  EXPECT_EQ(plenavo.serverURL, "srt://sw-1.t:8890");
  EXPECT_EQ(plenavo.streamKey, "");
  EXPECT_EQ(plenavo.srtStreamID, "publish:live/k");
  EXPECT_EQ(plenavo.tessarineID, "sw-1");
  EXPECT_TRUE(plenavo.isEnabled);
  StreamDestinationEncoding encoding;
  encoding.video = {std::nullopt, std::nullopt, 8000, 1.0};
  encoding.audio = sharedAudio;
  EXPECT_EQ(plenavo.encoding, encoding);
  // Twice in a row changes nothing.
  EXPECT_EQ(TessarineDestination::reconciled(*made, session, hd, sharedVideo, sharedAudio),
            std::nullopt);

  // An operator's disabling stays; a 2160-line canvas goes by RTMP with the key.
  auto disabled = *made;
  disabled[1].isEnabled = false;
  const auto rtmp =
      TessarineDestination::reconciled(disabled, session, uhd, sharedVideo, sharedAudio);
  ASSERT_TRUE(rtmp);
  EXPECT_FALSE((*rtmp)[1].isEnabled);
  EXPECT_EQ((*rtmp)[1].id, plenavo.id);
  EXPECT_EQ((*rtmp)[1].transport, StreamDestinationProtocol::rtmp);
  EXPECT_EQ((*rtmp)[1].serverURL, "rtmp://sw-1.t:1935/live");
  EXPECT_EQ((*rtmp)[1].streamKey, "k");
  EXPECT_EQ((*rtmp)[1].srtStreamID, "");

  // Without a session, or an ended one, only the operator's own stay.
  for (const std::optional<Tessarine>& gone :
       {std::optional<Tessarine>(), std::optional<Tessarine>([&] {
          Tessarine ended = session;
          ended.state = State::ended;
          return ended;
        }())})
    EXPECT_EQ(TessarineDestination::reconciled(*made, gone, hd, sharedVideo, sharedAudio),
              std::vector<StreamDestination>{own});
  // No ingest yet: the older session's destination still goes, none is added.
  session.ingest.reset();
  EXPECT_EQ(TessarineDestination::reconciled({own, older}, session, hd, sharedVideo, sharedAudio),
            std::vector<StreamDestination>{own});

  EXPECT_EQ(TessarineDestination::withoutEnded({own, older}, {}), std::nullopt);
  EXPECT_EQ(TessarineDestination::withoutEnded({own, older}, {"sw-0"}),
            std::vector<StreamDestination>{own});
}

}  // namespace
}  // namespace vorlantic
