#include "outputs/streaming/plenavo_output_client.h"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "platform/testing/fake_web_service.h"

namespace vorlantic {
namespace {

using nlohmann::json;
using Slot = PlenavoOutputSlot;
using Refusal = PlenavoOutputRefusal;
constexpr const char* suffix = ".tessarine.test";

json outputJson(const std::string& name, const std::string& state = "inactive") {
  return {{"output", name},
          {"url", "rtmp://a.example/live"},
          {"key", "k-" + name},
          {"state", state},
          {"protocol", "rtmp"},
          {"srt",
           {{"url", "srt://s.example:9000"},
            {"passphrase", "0123456789"},
            {"stream_id", "id-" + name},
            {"latency_ms", 800}}}};
}

json readJson() {
  json outputs = json::array();
  for (const char* name : {"out1", "out2", "out3", "out4", "out5", "out6"})
    outputs.push_back(outputJson(name));
  return {{"input", "up"}, {"outputs", outputs}};
}

TEST(PlenavoOutputClient, AReadIsSixOutputsInSlotOrderOrNothing) {
  const auto with = [](auto change) {
    json answer = readJson();
    change(answer);
    return answer.dump();
  };
  const struct {
    const char* label;
    std::string body;
    bool parsed;
  } cases[] = {
      {"the six", readJson().dump(), true},
      {"five", with([](json& a) { a["outputs"].erase(a["outputs"].begin() + 2); }), false},
      {"out2 twice", with([](json& a) { a["outputs"][2] = outputJson("out2"); }), false},
      {"a seventh name", with([](json& a) { a["outputs"][0]["output"] = "out7"; }), false},
      {"no input", with([](json& a) { a.erase("input"); }), false},
      {"a number for a key", with([](json& a) { a["outputs"][1]["key"] = 5; }), false},
      {"an srt without its latency",
       with([](json& a) { a["outputs"][1]["srt"].erase("latency_ms"); }), false},
      {"not JSON", "<html>", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(PlenavoOutputClient::parse(c.body).has_value(), c.parsed);
  }
  // Reversed in the array, in slot order in the read.
  json reversed = readJson();
  std::reverse(reversed["outputs"].begin(), reversed["outputs"].end());
  const auto read = PlenavoOutputClient::parse(reversed.dump());
  ASSERT_TRUE(read);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(read->outputs[i].slot, allPlenavoOutputSlots[i]);
  EXPECT_TRUE(read->isReceiving);
  EXPECT_TRUE(read->supportsSRT);
  EXPECT_EQ(read->outputs[0].platform,
            (PlenavoOutputSettings::Platform{
                StreamDestinationProtocol::rtmp, "rtmp://a.example/live", "k-out1",
                "srt://s.example:9000", "id-out1", "0123456789", 800}));
}

TEST(PlenavoOutputClient, ProtocolsLayoutsAndStatesOfARead) {
  json answer = readJson();
  answer["input"] = "Up";
  answer["outputs"][0]["layout"] = "fit";  // landscape: ignored
  answer["outputs"][4]["layout"] = "fit";
  answer["outputs"][5]["layout"] = "rotate";  // the later portrait one wins
  answer["outputs"][1].erase("srt");
  answer["outputs"][1].erase("protocol");
  answer["outputs"][2]["protocol"] = "srt";
  answer["outputs"][3]["state"] = "Active";
  answer["outputs"][4]["state"] = "activating";
  answer["outputs"][5]["state"] = "active_ok";
  const auto read = PlenavoOutputClient::parse(answer.dump());
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->isReceiving);
  EXPECT_FALSE(read->supportsSRT);  // one output did not say its protocol
  EXPECT_EQ(read->portraitLayout, PlenavoPortraitLayout::rotate);
  const auto& bare = read->outputs[1].platform;
  EXPECT_EQ(bare.transport, StreamDestinationProtocol::rtmp);
  EXPECT_EQ(bare.srtURL, "");
  EXPECT_EQ(bare.srtStreamID, "");
  EXPECT_EQ(bare.srtPassphrase, "");
  EXPECT_EQ(bare.srtLatencyMilliseconds, 1000);
  EXPECT_EQ(read->outputs[2].platform.transport, StreamDestinationProtocol::srt);
  using State = PlenavoOutput::State;
  EXPECT_EQ(read->outputs[0].state, State{State::Off{}});
  EXPECT_EQ(read->outputs[3].state, State{State::Other{"Active"}});
  EXPECT_EQ(read->outputs[4].state, State{State::Connecting{}});
  EXPECT_EQ(read->outputs[5].state, State{State::Live{}});
  answer["outputs"][5].erase("layout");
  EXPECT_EQ(PlenavoOutputClient::parse(answer.dump())->portraitLayout, PlenavoPortraitLayout::fit);
}

TEST(PlenavoOutputClient, SetBodiesSendTheLayoutOnlyForPortraitSlots) {
  const PlenavoOutputSettings::Platform platform{
      StreamDestinationProtocol::srt, "", "", "srt://s.example:9000", "sid", "", 120};
  const struct {
    Slot slot;
    std::optional<PlenavoPortraitLayout> layout;
    const char* body;
  } cases[] = {
      {Slot::out3, PlenavoPortraitLayout::fit,
       R"({"key":"","protocol":"srt","srt":{"latency_ms":120,"passphrase":"","stream_id":"sid","url":"srt://s.example:9000"},"url":""})"},
      {Slot::out5, std::nullopt,
       R"({"key":"","protocol":"srt","srt":{"latency_ms":120,"passphrase":"","stream_id":"sid","url":"srt://s.example:9000"},"url":""})"},
      {Slot::out6, PlenavoPortraitLayout::fit,
       R"({"key":"","layout":"fit","protocol":"srt","srt":{"latency_ms":120,"passphrase":"","stream_id":"sid","url":"srt://s.example:9000"},"url":""})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PlenavoOutputClient::setBody(c.slot, platform, c.layout), c.body);
}

TEST(PlenavoOutputClient, StatusesAndFailuresBecomeRefusals) {
  const struct {
    int status;
    std::optional<Refusal> refusal;
  } cases[] = {
      {200, std::nullopt},
      {400, Refusal{Refusal::BadValue{}}},
      {401, Refusal{Refusal::Unauthorised{}}},
      {404, Refusal{Refusal::NeedsUpdate{}}},
      {409, Refusal{Refusal::NoAddress{}}},
      {302, Refusal{Refusal::Unexpected{302}}},
      {500, Refusal{Refusal::Unexpected{500}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    std::vector<PlenavoHTTPRequest> sent;
    const PlenavoOutputClient client{[&](const PlenavoHTTPRequest& request) {
      sent.push_back(request);
      return StreamRelayHTTPResponse{c.status, "not read"};
    }};
    EXPECT_EQ(client.start(Slot::out2), c.refusal);
    EXPECT_EQ(client.stop(Slot::out6), c.refusal);
    EXPECT_EQ(client.set(Slot::out1, {}, std::nullopt), c.refusal);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], (PlenavoHTTPRequest{PlenavoHTTPRequest::Method::post,
                                           "/api/v1/outputs/out2/start", std::nullopt}));
    EXPECT_EQ(sent[1], (PlenavoHTTPRequest{PlenavoHTTPRequest::Method::post,
                                           "/api/v1/outputs/out6/stop", std::nullopt}));
    EXPECT_EQ(sent[2].method, PlenavoHTTPRequest::Method::put);
    EXPECT_EQ(sent[2].path, "/api/v1/outputs/out1");
    const auto read = client.outputs();
    if (c.status == 200)
      EXPECT_EQ(std::get<Refusal>(read), Refusal{Refusal::Unexpected{200}});  // "not read"
    else
      EXPECT_EQ(std::get<Refusal>(read), c.refusal);
  }
  const PlenavoOutputClient failing{
      [](const PlenavoHTTPRequest&) -> StreamRelayHTTPResponse { throw Error("down"); }};
  EXPECT_EQ(failing.start(Slot::out1), Refusal{Refusal::Unreachable{}});
  EXPECT_EQ(std::get<Refusal>(failing.outputs()), Refusal{Refusal::Unreachable{}});
  EXPECT_EQ(Refusal{Refusal::Unreachable{}}.operatorText(),
            "This computer could not reach Plenavo. Check the network.");
}

TEST(PlenavoOutputClient, ATransportOnlyForASessionHostWithAToken) {
  const struct {
    const char* host;
    const char* token;
    bool made;
  } cases[] = {
      {"sw-1.tessarine.test", "tok", true},  {"SW-1.a9.tessarine.test", "tok", true},
      {"sw_1.tessarine.test", "tok", false}, {"sw\xc3\xa4.tessarine.test", "tok", false},
      {"sw-1.elsewhere.test", "tok", false}, {"sw-1.tessarine.test.evil.test", "tok", false},
      {"sw-1.tessarine.test", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(PlenavoNetwork::transport(c.host, c.token, ServiceNetwork::configuration(10), suffix)
                  .has_value(),
              c.made);
  }
}

class PlenavoNetworkTest : public ::testing::Test {
 protected:
  testsupport::FakeWebService service{{"sw-1.tessarine.test"}};
  PlenavoOutputClient client() {
    ServiceNetworkConfiguration session = ServiceNetwork::configuration(10);
    session.connectTo = {"sw-1.tessarine.test:443:127.0.0.1:" + std::to_string(service.port())};
    return {*PlenavoNetwork::transport("sw-1.tessarine.test", "TOKEN", session, suffix)};
  }
  std::map<std::string, std::string> headers(std::size_t request) {
    return service.requests().at(request)["headers"];
  }
};

TEST_F(PlenavoNetworkTest, EachRequestCarriesItsMethodHeadersAndBody) {
  service.plan({{"GET /api/v1/outputs", {{"status", 200}, {"body", readJson().dump()}}},
                {"PUT", {{"status", 200}}},
                {"POST", {{"status", 200}}}});
  const auto read = client().outputs();
  ASSERT_TRUE(std::holds_alternative<PlenavoOutputs>(read));
  const PlenavoOutputSettings::Platform platform{
      StreamDestinationProtocol::rtmp, "rtmp://a.example/live", "key 1", "", "", "", 1000};
  EXPECT_EQ(client().set(Slot::out5, platform, PlenavoPortraitLayout::fit), std::nullopt);
  EXPECT_EQ(client().start(Slot::out5), std::nullopt);
  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 3u);
  const std::string host = "sw-1.tessarine.test";
  EXPECT_EQ(requests[0]["method"], "GET");
  EXPECT_EQ(headers(0), (std::map<std::string, std::string>{{"host", host},
                                                            {"authorization", "Bearer TOKEN"},
                                                            {"accept", "application/json"}}));
  const std::string body =
      PlenavoOutputClient::setBody(Slot::out5, platform, PlenavoPortraitLayout::fit);
  EXPECT_EQ(requests[1]["method"], "PUT");
  EXPECT_EQ(requests[1]["path"], "/api/v1/outputs/out5");
  EXPECT_EQ(requests[1]["bytes"], body.size());
  EXPECT_EQ(headers(1),
            (std::map<std::string, std::string>{{"host", host},
                                                {"authorization", "Bearer TOKEN"},
                                                {"accept", "application/json"},
                                                {"content-type", "application/json"},
                                                {"content-length", std::to_string(body.size())}}));
  EXPECT_EQ(requests[2]["method"], "POST");
  EXPECT_EQ(requests[2]["path"], "/api/v1/outputs/out5/start");
  EXPECT_EQ(headers(2), (std::map<std::string, std::string>{{"host", host},
                                                            {"authorization", "Bearer TOKEN"},
                                                            {"accept", "application/json"},
                                                            {"content-length", "0"}}));
}

TEST_F(PlenavoNetworkTest, RedirectsLimitsAndFailuresOfTheRealServer) {
  const struct {
    const char* label;
    json answer;
    Refusal refusal;
  } cases[] = {
      {"a redirect is not followed",
       {{"status", 302}, {"headers", {{"Location", "https://elsewhere.test/"}}}},
       Refusal{Refusal::Unexpected{302}}},
      {"a server error", {{"status", 500}}, Refusal{Refusal::Unexpected{500}}},
      {"16,385 bytes", {{"status", 200}, {"repeat", 16'385}}, Refusal{Refusal::Unreachable{}}},
      {"16,384 bytes that are no read",
       {{"status", 200}, {"repeat", 16'384}},
       Refusal{Refusal::Unexpected{200}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    service.plan({{"GET", c.answer}});
    EXPECT_EQ(std::get<Refusal>(client().outputs()), c.refusal);
    EXPECT_EQ(service.requests().size(), 1u);
  }
}

}  // namespace
}  // namespace vorlantic
