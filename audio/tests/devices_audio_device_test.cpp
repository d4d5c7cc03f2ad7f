#include <gtest/gtest.h>

#include "audio/devices/audio_device.h"
#include "audio/devices/audio_device_error.h"
#include "audio/devices/fake_audio_system.h"

namespace vorlantic::audio {
namespace {

using Device = FakeAudioSystem::Device;

template <class Work>
AudioDeviceError errorOf(Work&& work) {
  try {
    work();
  } catch (const AudioDeviceError& error) {
    return error;
  }
  ADD_FAILURE() << "no error";
  return AudioDeviceError("none", 0, "");
}

TEST(AudioDevice, DescribesOneDirectionAndListsInSerialOrder) {
  FakeAudioSystem system;
  const auto mic = system.addDevice(
      {.uid = "mic", .name = "Mic", .outputChannelCount = 0, .inputChannelCount = 2});
  const auto speakers = system.addDevice({.uid = "spk", .name = "", .outputChannelCount = 8});
  const auto duplex = system.addDevice(
      {.uid = "duplex", .name = "Interface", .outputChannelCount = 4, .inputChannelCount = 6});

  const auto outputs = AudioDevice::outputDevices(system);
  ASSERT_EQ(outputs.size(), 2u);
  EXPECT_EQ(outputs[0].deviceID, speakers);
  EXPECT_EQ(outputs[0].name, "spk");  // no description: the node name
  EXPECT_EQ(outputs[0].outputChannelCount, 8u);
  EXPECT_EQ(outputs[0].inputChannelCount, 0u);
  EXPECT_EQ(outputs[1].deviceID, duplex);
  EXPECT_EQ(outputs[1].outputChannelCount, 4u);

  const auto inputs = AudioDevice::inputDevices(system);
  ASSERT_EQ(inputs.size(), 2u);
  EXPECT_EQ(inputs[0].deviceID, mic);
  EXPECT_EQ(inputs[1].inputChannelCount, 6u);
  EXPECT_EQ(inputs[1].outputChannelCount, 0u);

  const auto error =
      errorOf([&] { AudioDevice::describe(system, mic, AudioDevice::Scope::output); });
  EXPECT_EQ(error.domain(), AudioDeviceErrorDomain);
  EXPECT_EQ(error.code(), 5);
  EXPECT_EQ(error.description(), "The selected PipeWire device has no output channels.");
  EXPECT_EQ(
      errorOf([&] { AudioDevice::describe(system, speakers, AudioDevice::Scope::input); }).code(),
      6);
}

TEST(AudioDevice, LookupsByUIDAndDefault) {
  FakeAudioSystem system;
  const auto speakers = system.addDevice({.uid = "spk", .name = "Speakers"});
  EXPECT_EQ(AudioDevice::outputDeviceWithUID(system, "spk").deviceID, speakers);

  const auto absent = errorOf([&] { AudioDevice::outputDeviceWithUID(system, "usb"); });
  EXPECT_EQ(absent.code(), 2);
  EXPECT_EQ(absent.description(), "The saved PipeWire output device is unavailable.");
  EXPECT_FALSE(absent.osStatus());
  EXPECT_EQ(errorOf([&] { AudioDevice::inputDeviceWithUID(system, "usb"); }).description(),
            "The saved PipeWire input device is unavailable.");

  const auto noDefault = errorOf([&] { AudioDevice::systemDefaultOutputDevice(system); });
  EXPECT_EQ(noDefault.code(), 1);
  EXPECT_EQ(noDefault.description(), "The system default audio output device is unavailable.");
  system.setDefaultOutput(speakers);
  EXPECT_EQ(AudioDevice::systemDefaultOutputDevice(system).deviceUID, "spk");

  system.setQueryFailure(-EPIPE);
  const auto failed = errorOf([&] { AudioDevice::outputDevices(system); });
  EXPECT_EQ(failed.code(), 3);
  EXPECT_EQ(failed.description(), "Could not read PipeWire output devices.");
  EXPECT_EQ(failed.osStatus(), -EPIPE);
}

TEST(AudioDevice, BufferRequestsClampAndReadBackTheGraphQuantum) {
  FakeAudioSystem system;
  const auto serial = system.addDevice(
      {.uid = "spk", .quantum = 256, .minimumQuantum = 14.7, .maximumQuantum = 511.9});
  auto device = AudioDevice::outputDeviceWithUID(system, "spk");
  EXPECT_EQ(device.minimumHardwareBufferFrameCount, 14u);
  EXPECT_EQ(device.maximumHardwareBufferFrameCount, 511u);
  EXPECT_EQ(device.hardwareBufferFrameCount, 256u);

  struct Case {
    std::uint32_t requested, minimum, maximum, clamped;
  };
  for (const Case& c :
       {Case{16, 32, 4096, 32}, Case{8192, 32, 4096, 4096}, Case{512, 32, 4096, 512}})
    EXPECT_EQ(AudioDevice::clampedHardwareBufferFrameCount(c.requested, c.minimum, c.maximum),
              c.clamped);

  device.requestHardwareBufferFrameCount(system, 8192);
  EXPECT_EQ(device.requestedHardwareBufferFrameCount, 511u);
  EXPECT_EQ(device.hardwareBufferFrameCount, 256u);  // nothing runs it yet
  system.removeDevice(serial);
  EXPECT_EQ(errorOf([&] { device.requestHardwareBufferFrameCount(system, 64); }).code(), 3);
}

}  // namespace
}  // namespace vorlantic::audio
