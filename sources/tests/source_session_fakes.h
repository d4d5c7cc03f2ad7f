#pragma once

// A session factory whose sessions record what they are told and report scripted states
// from threads of their own, as real sessions do.

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "model/input/show_input.h"
#include "sources/framework/operator_source_session.h"

namespace vorlantic::source_session_fakes {

struct FakeSession : OperatorSourceSession {
  explicit FakeSession(ShowInput input, OperatorSourceStatusHandler handler)
      : input(std::move(input)), handler(std::move(handler)) {}

  // Reports from another thread, as capture threads do.
  void report(const OperatorSourceLifecycleState& state) {
    std::thread([this, state] { handler(state); }).join();
  }

  void start() override { calls.push_back("start"); }
  void stop() override { calls.push_back("stop"); }
  void setTally(bool p, bool v) override {
    calls.push_back(std::string("tally ") + (p ? "P" : "-") + (v ? "V" : "-"));
  }
  void setPhoneOnThisNetwork(bool on) override { calls.push_back(on ? "phone on" : "phone off"); }
  void setCaptureDemand(OverlaySourceCaptureDemand demand) override {
    calls.push_back(
        std::string("demand ") +
        std::string(
            EnumStrings<OverlaySourceCaptureDemand>::values[static_cast<int>(demand)].second));
  }
  void setOverlayOnAir(bool on) override { calls.push_back(on ? "on air" : "off air"); }
  void mediaDidEnterProgram() override { calls.push_back("enter program"); }
  void mediaDidExitProgram() override { calls.push_back("exit program"); }
  void updateMediaLoudnessGains(const std::map<std::string, double>& gains) override {
    calls.push_back("gains " + std::to_string(gains.size()));
  }
  void playMedia(bool restartPlaylist) override {
    calls.push_back(restartPlaylist ? "play from the start" : "play");
  }
  void pauseMedia() override { calls.push_back("pause"); }
  void restartCurrentMediaItem() override { calls.push_back("restart"); }
  void goToMediaItem(int index) override { calls.push_back("go to " + std::to_string(index)); }
  void nextMediaItem() override { calls.push_back("next"); }
  void previousMediaItem() override { calls.push_back("previous"); }
  void reshuffleMedia() override { calls.push_back("reshuffle"); }
  void reloadOverlayPackage() override { calls.push_back("reload package"); }
  void refreshImages() override { calls.push_back("refresh images"); }
  void reloadWebPage(bool fromOrigin) override {
    calls.push_back(fromOrigin ? "reload from origin" : "reload");
  }
  std::optional<std::string> signalLossReason() const override { return lossReason; }
  std::optional<std::string> connectionDetail() const override { return detail; }

  ShowInput input;
  OperatorSourceStatusHandler handler;
  std::vector<std::string> calls;
  std::optional<std::string> lossReason;
  std::optional<std::string> detail;
};

struct FakeFactory {
  std::vector<std::shared_ptr<FakeSession>> made;

  OperatorSourceSessionFactory factory() {
    return [this](const ShowInput& input, OperatorSourceStatusHandler handler) {
      auto session = std::make_shared<FakeSession>(input, std::move(handler));
      made.push_back(session);
      return session;
    };
  }
  FakeSession& last() { return *made.back(); }
};

}  // namespace vorlantic::source_session_fakes
