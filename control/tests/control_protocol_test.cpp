#include "control/surfaces/control_protocol.h"

#include <gtest/gtest.h>

#include "model/coding/coding.h"

namespace vorlantic {
namespace protocol_test {

std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

const char* kId = "8a1c3f2e-0b4d-4e5f-9a6b-7c8d9e0f1a2b";

// "request", "unknown" (any decoding failure) or the kind of request decoded.
std::string outcome(std::string_view message) {
  try {
    const auto request = CompanionRequest::decode(bytesOf(message));
    static const char* names[] = {"hello", "action", "press", "ptz", "ping"};
    return names[request.value.index()];
  } catch (const DecodingError&) {
    return "unknown";
  } catch (const ControlAPIError&) {
    return "unknownMessage";
  }
}

TEST(ControlProtocol, DecodesOrRefusesMessages) {
  const std::string id = kId;
  const std::pair<std::string, std::string> cases[] = {
      {R"({"type":"ping"})", "ping"},
      {R"({"type":"ping","extra":[1]})", "ping"},
      {R"([{"type":"ping"}])", "unknown"},
      {R"(not json)", "unknown"},
      {R"({"type":7})", "unknown"},
      {R"({})", "unknown"},
      {R"({"type":"dance"})", "unknownMessage"},
      {R"({"type":"hello","client":"companion","protocol":"2"})", "unknown"},
      {R"({"type":"hello","client":null})", "hello"},
      {R"({"type":"action"})", "unknown"},
      {R"({"type":"action","verb":"cut"})", "action"},
      {R"({"type":"action","verb":"cut","inputID":"nope"})", "unknown"},
      {R"({"type":"action","verb":"setMixGain","parameters":{"mix":"busZ"}})", "unknown"},
      {R"({"type":"action","verb":"setMixGain","parameters":{"mix":"busH","decibels":-3}})",
       "action"},
      {R"({"type":"action","verb":"goToItem","parameters":{"item":2.5}})", "unknown"},
      {R"({"type":"action","verb":"x","parameters":{"fields":{")" + id + R"(":null}}})", "unknown"},
      {R"({"type":"action","verb":"x","parameters":{"fields":{"k":1}}})", "unknown"},
      {R"({"type":"press","mappingID":")" + id + R"("})", "press"},
      {R"({"type":"press"})", "unknown"},
      {R"({"type":"ptz","inputID":")" + id + R"(","move":"spin"})", "unknown"},
      {R"({"type":"ptz","inputID":")" + id + R"(","move":"home"})", "ptz"},
  };
  for (const auto& [message, expected] : cases) EXPECT_EQ(outcome(message), expected) << message;
}

TEST(ControlProtocol, NamesTheUnknownType) {
  try {
    CompanionRequest::decode(bytesOf(R"({"type":"dance"})"));
    FAIL();
  } catch (const ControlAPIError& error) {
    EXPECT_EQ(error.description(), "Vorlantic does not understand \"dance\".");
  }
}

TEST(ControlProtocol, ReadsFieldValuesAsFlagNumberOrText) {
  const std::string message =
      std::string(R"({"type":"action","verb":"setOverlayFields","inputID":")") + kId +
      R"(","parameters":{"fields":{")" + kId +
      R"(":true,"00000000-0000-0000-0000-000000000001":3.5,)"
      R"("00000000-0000-0000-0000-000000000002":"Hi"}}})";
  const auto request = CompanionRequest::decode(bytesOf(message));
  const auto& action = std::get<CompanionRequest::Action>(request.value);
  const auto& fields = *action.parameters.fields;
  EXPECT_EQ(fields.at(*Uuid::parse(kId)).value, (std::variant<bool, double, std::string>{true}));
  EXPECT_EQ(fields.at(*Uuid::parse("00000000-0000-0000-0000-000000000001")).value,
            (std::variant<bool, double, std::string>{3.5}));
  EXPECT_EQ(fields.at(*Uuid::parse("00000000-0000-0000-0000-000000000002")).value,
            (std::variant<bool, double, std::string>{std::string("Hi")}));
  EXPECT_FALSE(action.withoutAsking);
}

TEST(ControlProtocol, ClampsThePtzSpeed) {
  const std::pair<std::string, double> cases[] = {
      {"", 0.5},
      {R"(,"speed":3)", 1.0},
      {R"(,"speed":0)", 0.1},
      {R"(,"speed":-1)", 0.1},
      {R"(,"speed":0.7)", 0.7},
      {R"(,"speed":null)", 0.5},
  };
  for (const auto& [speed, expected] : cases) {
    const auto message =
        std::string(R"({"type":"ptz","inputID":")") + kId + R"(","move":"left")" + speed + "}";
    EXPECT_DOUBLE_EQ(
        std::get<CompanionRequest::PTZ>(CompanionRequest::decode(bytesOf(message)).value).speed,
        expected)
        << speed;
  }
}

TEST(ControlProtocol, TurnsMovesIntoCameraCommands) {
  EXPECT_EQ(commands(PTZMove::upRight, 0.5), std::vector{PTZCommand::panTiltSpeed(-0.5, 0.5)});
  EXPECT_EQ(commands(PTZMove::zoomOut, 0.3), std::vector{PTZCommand::zoomSpeed(-0.3)});
  EXPECT_EQ(commands(PTZMove::home, 1), std::vector{PTZCommand::panTilt(0, 0)});
  EXPECT_EQ(commands(PTZMove::stop, 1),
            (std::vector{PTZCommand::panTiltSpeed(0, 0), PTZCommand::zoomSpeed(0)}));
}

TEST(ControlProtocol, AdmitsHellos) {
  struct Case {
    std::string message;
    std::optional<ControlProtocolClient> client;
  };
  const Case cases[] = {
      {R"({"type":"hello","client":"companion"})", ControlProtocolClient{"companion", 1}},
      {R"({"type":"hello","client":"Companion"})", std::nullopt},
      {R"({"type":"hello","client":"companion","protocol":1})",
       ControlProtocolClient{"companion", 1}},
      {R"({"type":"hello","client":"Stream Deck","protocol":2})",
       ControlProtocolClient{"Stream Deck", 2}},
      {R"({"type":"hello","client":"Stream Deck","protocol":7})",
       ControlProtocolClient{"Stream Deck", 2}},
      {R"({"type":"hello","client":"companion","protocol":"2"})", std::nullopt},
      {R"({"type":"hello","client":"  \n ","protocol":2})", std::nullopt},
      {R"({"type":"hello","protocol":2})", std::nullopt},
      {R"({"type":"hello","client":" Script\tA ","protocol":2})",
       ControlProtocolClient{"ScriptA", 2}},
      {R"({"type":"hello","client":")" + std::string(50, 'n') + R"(","protocol":2})",
       ControlProtocolClient{std::string(40, 'n'), 2}},
      {R"({"type":"hello","client":")" + std::string(39, 'n') + R"(\u00e9e\u0301","protocol":2})",
       ControlProtocolClient{std::string(39, 'n') + "\xc3\xa9", 2}},
      {R"({"type":"ping","client":"companion"})", std::nullopt},
      {R"([1])", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ControlProtocolClient::make(bytesOf(c.message)), c.client) << c.message;
}

TEST(ControlProtocol, ReadsTheRequestIdentifierApart) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {R"({"type":"ping","requestID":"r1"})", "r1"},
      {R"({"type":"ping","requestID":7})", std::nullopt},
      {R"({"type":"ping"})", std::nullopt},
      {R"(nonsense)", std::nullopt},
      {R"({"requestID":")" + std::string(130, 'x') + R"("})", std::string(128, 'x')},
  };
  for (const auto& [message, id] : cases)
    EXPECT_EQ(ControlRequestTag::requestID(bytesOf(message)), id);
}

TEST(ControlProtocol, WritesRepliesInDeclarationOrderWithoutAbsentMembers) {
  EXPECT_EQ(ControlDone{}.encoded(), R"({"type":"done"})");
  EXPECT_EQ((ControlDone{"done", "a"}.encoded()), R"({"type":"done","requestID":"a"})");
  EXPECT_EQ(CompanionPong{}.encoded(), R"({"type":"pong"})");
  CompanionRefusal refusal;
  refusal.reason = "wrongValue";
  refusal.requestID = "q";
  refusal.field = "f";
  EXPECT_EQ(refusal.encoded(),
            R"({"type":"refused","reason":"wrongValue","requestID":"q","field":"f"})");
  EXPECT_EQ((CompanionRefusal{"refused", "unknown", {}, {}, {}}.encoded()),
            R"({"type":"refused","reason":"unknown"})");
}

}  // namespace protocol_test
}  // namespace vorlantic
