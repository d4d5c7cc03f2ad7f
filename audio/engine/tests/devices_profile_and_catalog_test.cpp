#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "audio/devices/fake_audio_system.h"
#include "audio/engine/devices/audio_device_input_catalog.h"
#include "audio/engine/devices/audio_output_device_catalog.h"
#include "audio/engine/devices/audio_output_profile_store.h"
#include "platform/tests/test_support.h"
#include "platform/user_defaults.h"

namespace vorlantic {
namespace {

using testsupport::TemporaryFolder;

struct ProfileFixture : ::testing::Test {
  TemporaryFolder folder;
  std::filesystem::path file = folder.path() / "settings.json";
};

AudioOutputSettings busesOnQuad() {
  AudioOutputSettings settings = AudioOutputSettings::default_();
  settings.device = {AudioOutputDeviceMode::specificDevice, std::string("quad")};
  settings.routes[1].channelPair = StereoChannelPair{3};
  return settings;
}

TEST_F(ProfileFixture, FirstLaunchHasNoProfileUntilTheFirstUpdate) {
  {
    UserDefaults defaults(file);
    AudioOutputProfileStore store(defaults);
    EXPECT_EQ(store.settings().get(), AudioOutputSettings::firstLaunch());
    EXPECT_FALSE(store.hasPersistedProfile());
    store.update(busesOnQuad());
    EXPECT_TRUE(store.hasPersistedProfile());
    EXPECT_EQ(store.settings().get(), busesOnQuad());
  }
  UserDefaults reopened(file);
  AudioOutputProfileStore store(reopened);
  EXPECT_TRUE(store.hasPersistedProfile());
  EXPECT_EQ(store.settings().get(), busesOnQuad());
}

TEST_F(ProfileFixture, CorruptProfilesGiveFirstLaunchAndStayUntilReplaced) {
  for (const char* stored : {R"("not a profile")", R"({"device": {"mode": "builtIn"}})",
                             R"({"device": {"mode": "systemDefault"}})"}) {
    SCOPED_TRACE(stored);
    UserDefaults defaults(folder.path() / "corrupt.json");
    defaults.setJsonText(AudioOutputProfileStore::profileKey, stored);
    AudioOutputProfileStore store(defaults);
    EXPECT_EQ(store.settings().get(), AudioOutputSettings::firstLaunch());
    EXPECT_FALSE(store.hasPersistedProfile());
    EXPECT_EQ(nlohmann::json::parse(*defaults.jsonText(AudioOutputProfileStore::profileKey)),
              nlohmann::json::parse(stored));
    store.update(AudioOutputSettings::default_());
    EXPECT_TRUE(store.hasPersistedProfile());
    EXPECT_EQ(AudioOutputProfileStore(defaults).settings().get(), AudioOutputSettings::default_());
  }
}

TEST_F(ProfileFixture, RememberWritesOnlyChangedNames) {
  UserDefaults defaults(file);
  AudioOutputDeviceNames::remember("usb-1", "Desk Interface", defaults);
  ASSERT_TRUE(std::filesystem::exists(file));
  std::filesystem::remove(file);
  AudioOutputDeviceNames::remember("usb-1", "Desk Interface", defaults);
  EXPECT_FALSE(std::filesystem::exists(file));  // the same name: nothing written
  AudioOutputDeviceNames::remember("", "Nameless", defaults);
  AudioOutputDeviceNames::remember("usb-2", "", defaults);
  EXPECT_FALSE(std::filesystem::exists(file));
  AudioOutputDeviceNames::remember("usb-2", "Stage Box", defaults);
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(AudioOutputDeviceNames::name("usb-1", defaults), "Desk Interface");
  EXPECT_EQ(AudioOutputDeviceNames::name("usb-2", defaults), "Stage Box");
  EXPECT_EQ(AudioOutputDeviceNames::name("usb-3", defaults), std::nullopt);

  // Anything but a dictionary of strings counts as empty.
  defaults.setJsonText(AudioOutputDeviceNames::namesKey, R"({"usb-1": 7})");
  EXPECT_EQ(AudioOutputDeviceNames::name("usb-1", defaults), std::nullopt);
  AudioOutputDeviceNames::remember("usb-4", "Monitor", defaults);
  EXPECT_EQ(nlohmann::json::parse(*defaults.jsonText(AudioOutputDeviceNames::namesKey)),
            nlohmann::json({{"usb-4", "Monitor"}}));
}

TEST_F(ProfileFixture, NamesPreferTheRememberedOneOverTheProduct) {
  UserDefaults defaults(file);
  const std::string uid = "alsa_output.usb-Focusrite_Scarlett_2i2_USB-00.analog-stereo";
  EXPECT_EQ(AudioOutputDeviceNames::name(uid, defaults), "Focusrite Scarlett 2i2 USB");
  AudioOutputDeviceNames::remember(uid, "Desk", defaults);
  EXPECT_EQ(AudioOutputDeviceNames::name(uid, defaults), "Desk");
}

TEST(AudioOutputDeviceNamesTest, ProductNamesOfUSBOutputs) {
  struct Case {
    const char* uid;
    std::optional<std::string> product;
  };
  for (const Case& c : {
           Case{"alsa_output.usb-Focusrite_Scarlett_2i2_USB-00.analog-stereo",
                "Focusrite Scarlett 2i2 USB"},
           Case{"alsa_output.usb-_MOTU_M4_-01.pro-output-0", "MOTU M4"},
           Case{"alsa_output.usb-Behringer_UMC-404HD-00.multichannel-output",
                "Behringer UMC-404HD"},
           Case{"alsa_output.usb-___-00.analog-stereo", std::nullopt},
           Case{"alsa_output.usb-Device-xx.analog-stereo", std::nullopt},
           Case{"alsa_output.usb-Device-00", std::nullopt},
           Case{"alsa_output.pci-0000_00_1f.3.analog-stereo", std::nullopt},
           Case{"alsa_input.usb-Mic-00.mono-fallback", std::nullopt},
           Case{"AppleUSBAudioEngine:Maker:Product:1:2", std::nullopt},
           Case{"", std::nullopt},
       }) {
    EXPECT_EQ(AudioOutputDeviceNames::productName(c.uid), c.product) << c.uid;
  }
}

TEST(AudioOutputDeviceCatalogTest, ListsByNameWithNumbersByValue) {
  audio::FakeAudioSystem system;
  AudioOutputDeviceCatalog catalog(system);
  EXPECT_EQ(catalog.statusText().get(), "Not refreshed");
  EXPECT_EQ(catalog.deviceFor({}), std::nullopt);

  catalog.refresh();
  EXPECT_EQ(catalog.statusText().get(), "No PipeWire output devices found");
  EXPECT_TRUE(catalog.devices().get().empty());

  system.addDevice({.uid = "o10", .name = "Out 10"});
  const auto two = system.addDevice({.uid = "o2", .name = "Out 2"});
  system.addDevice({.uid = "b", .name = "beta"});
  system.addDevice({.uid = "a", .name = "Alpha"});
  system.addDevice(
      {.uid = "mic", .name = "Aaa mic", .outputChannelCount = 0, .inputChannelCount = 1});
  system.setDefaultOutput(two);
  catalog.refresh();
  std::vector<std::string> names;
  for (const auto& device : catalog.devices().get()) names.push_back(device.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "Out 2", "Out 10"}));
  EXPECT_EQ(catalog.statusText().get(), "Ready");
  ASSERT_TRUE(catalog.systemDefaultDevice().get());
  EXPECT_EQ(catalog.systemDefaultDevice().get()->deviceUID, "o2");

  EXPECT_EQ(catalog.deviceFor({})->deviceUID, "o2");
  EXPECT_EQ(catalog.deviceFor({AudioOutputDeviceMode::specificDevice, "b"})->name, "beta");
  EXPECT_EQ(catalog.deviceFor({AudioOutputDeviceMode::specificDevice, std::nullopt}), std::nullopt);
  EXPECT_EQ(catalog.deviceFor({AudioOutputDeviceMode::specificDevice, "mic"}), std::nullopt);

  // An unplugged device still resolves until the next refresh.
  system.removeDevice(two);
  EXPECT_EQ(catalog.deviceFor({AudioOutputDeviceMode::specificDevice, "o2"})->name, "Out 2");
  catalog.refresh();
  EXPECT_EQ(catalog.deviceFor({AudioOutputDeviceMode::specificDevice, "o2"}), std::nullopt);
  EXPECT_EQ(catalog.systemDefaultDevice().get(), std::nullopt);

  system.setQueryFailure(-EPIPE);
  catalog.refresh();
  EXPECT_TRUE(catalog.devices().get().empty());
  EXPECT_EQ(catalog.statusText().get(), "Could not read PipeWire output devices.");
}

std::vector<std::string> uids(const std::vector<audio::AudioDevice>& devices) {
  std::vector<std::string> result;
  for (const auto& device : devices) result.push_back(device.deviceUID);
  return result;
}

audio::FakeAudioSystem::Device microphone(std::string uid, std::string name) {
  return {.uid = std::move(uid),
          .name = std::move(name),
          .outputChannelCount = 0,
          .inputChannelCount = 2};
}

TEST(AudioDeviceInputCatalogTest, ListsByNameThenUIDWithoutOurOwnNodes) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> added;  // uid, name, in registry order
    std::vector<std::string> listed;
    std::string status;
  };
  const std::vector<Case> cases{
      {"none at all", {}, {}, "No PipeWire input devices found"},
      {"only our own microphone",
       {{"fi.quolbaxen.Vorlantic.Audio", "Vorlantic"},
        {"fi.quolbaxen.Vorlantic.MeetingMicrophone.1", "Meeting camera and microphone 1: Mic"}},
       {},
       "No PipeWire input devices found"},
      {"numbers by value, case folded",
       {{"m10", "Mic 10"}, {"m2", "Mic 2"}, {"b", "beta"}, {"a", "Alpha"}},
       {"a", "b", "m2", "m10"},
       "Ready"},
      {"equal names by UID, whatever the registry order",
       {{"usb-z", "USB Mic"}, {"usb-a", "USB Mic"}, {"usb-m", "USB Mic"}},
       {"usb-a", "usb-m", "usb-z"},
       "Ready"},
      {"a node that only begins like ours stays",
       {{"fi.quolbaxen.Vorlantic", "Lookalike"}, {"fi.quolbaxen.Vorlantic.x", "Ours"}},
       {"fi.quolbaxen.Vorlantic"},
       "Ready"},
  };
  for (const Case& c : cases) {
    audio::FakeAudioSystem system;
    system.addDevice({.uid = "speakers", .name = "Aaa speakers"});  // output only
    for (const auto& [uid, name] : c.added) system.addDevice(microphone(uid, name));
    AudioDeviceInputCatalog catalog(system);
    EXPECT_EQ(catalog.statusText().get(), "Not refreshed") << c.what;
    EXPECT_TRUE(catalog.devices().get().empty()) << c.what;
    catalog.refresh();
    EXPECT_EQ(uids(catalog.devices().get()), c.listed) << c.what;
    EXPECT_EQ(catalog.statusText().get(), c.status) << c.what;
  }
}

TEST(AudioDeviceInputCatalogTest, AQueryErrorEmptiesTheListUntilTheNextRefresh) {
  audio::FakeAudioSystem system;
  system.addDevice(microphone("mic", "Mic"));
  AudioDeviceInputCatalog catalog(system);
  catalog.refresh();
  ASSERT_EQ(uids(catalog.devices().get()), std::vector<std::string>{"mic"});
  system.setQueryFailure(-EPIPE);
  catalog.refresh();
  EXPECT_TRUE(catalog.devices().get().empty());
  EXPECT_EQ(catalog.statusText().get(), "Could not read PipeWire input devices.");
  system.setQueryFailure(std::nullopt);
  catalog.refresh();
  EXPECT_EQ(uids(catalog.devices().get()), std::vector<std::string>{"mic"});
  EXPECT_EQ(catalog.statusText().get(), "Ready");
}

}  // namespace
}  // namespace vorlantic
