#include <gtest/gtest.h>

#include <string>

#include "audio/vst3_interfaces/vst3_interfaces.h"

namespace vorlantic::vst3 {
namespace {

std::string text(const InterfaceID& id) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    if (i > 0 && i % 4 == 0) out += '-';
    out += digits[id.bytes[i] >> 4];
    out += digits[id.bytes[i] & 15];
  }
  return out;
}

// Each identifier as the interfaces' documentation writes it, four 32-bit groups; a
// plug-in built elsewhere compares exactly these 16 bytes.
TEST(VST3Interfaces, IdentifiersAreTheDocumentedOnesInWrittenOrder) {
  const struct {
    const char* name;
    InterfaceID id;
    const char* documented;
  } cases[] = {
      {"FUnknown", FUnknown::iid, "00000000-00000000-C0000000-00000046"},
      {"IBStream", IBStream::iid, "C3BF6EA2-30994752-9B6BF990-1EE33E9B"},
      {"IPluginBase", IPluginBase::iid, "22888DDB-156E45AE-8358B348-08190625"},
      {"IPluginFactory", IPluginFactory::iid, "7A4D811C-52114A1F-AED9D2EE-0B43BF9F"},
      {"IPluginFactory2", IPluginFactory2::iid, "0007B650-F24B4C0B-A464EDB9-F00B2ABB"},
      {"IPluginFactory3", IPluginFactory3::iid, "4555A2AB-C1234E57-9B122910-36878931"},
      {"IComponent", IComponent::iid, "E831FF31-F2D54301-928EBBEE-25697802"},
      {"IAudioProcessor", IAudioProcessor::iid, "42043F99-B7DA453C-A569E79D-9AAEC33D"},
      {"IEditController", IEditController::iid, "DCD7BBE3-7742448D-A874AACC-979C759E"},
      {"IComponentHandler", IComponentHandler::iid, "93A0BEA3-0BD045DB-8E890B0C-C1E46AC6"},
      {"IParameterChanges", IParameterChanges::iid, "A4779663-0BB64A56-B44384A8-466FEB9D"},
      {"IParamValueQueue", IParamValueQueue::iid, "01263A18-ED074F6F-98C9D356-4686F9BA"},
      {"IEventList", IEventList::iid, "3A2C4214-346349FE-B2C4F397-B9695A44"},
      {"IPlugView", IPlugView::iid, "5BC32507-D06049EA-A6151B52-2B755B29"},
      {"IPlugFrame", IPlugFrame::iid, "367FAF01-AFA94693-8D4DA2A0-ED0882A3"},
      {"IHostApplication", IHostApplication::iid, "58E595CC-DB2D4969-8B6AAF8C-36A664E5"},
      {"IConnectionPoint", IConnectionPoint::iid, "70A4156F-6E6E4026-989148BF-AA60D8D1"},
      {"IMessage", IMessage::iid, "936F033B-C6C047DB-BB0882F8-13C1E613"},
      {"IAttributeList", IAttributeList::iid, "1E5F0AEB-CC7F4533-A2544011-38AD5EE4"},
      {"Linux::IEventHandler", Linux::IEventHandler::iid, "561E65C9-13A0496F-813A2C35-654D7983"},
      {"Linux::ITimerHandler", Linux::ITimerHandler::iid, "10BDD94F-41424774-821FAD8F-ECA72CA9"},
      {"Linux::IRunLoop", Linux::IRunLoop::iid, "18C35366-97764F1A-9C5B8385-7A871389"},
  };
  for (const auto& entry : cases) EXPECT_EQ(text(entry.id), entry.documented) << entry.name;
}

TEST(VST3Interfaces, ResultCodesAndArrangementsAreTheLinuxOnes) {
  EXPECT_EQ(kNoInterface, -1);
  EXPECT_EQ(kResultOk, 0);
  EXPECT_EQ(kResultFalse, 1);
  EXPECT_EQ(kInternalError, 4);
  EXPECT_EQ(SpeakerArr::kStereo, 3u);
  EXPECT_EQ(SpeakerArr::kMono, 0x80000u);
  EXPECT_EQ(ProcessContext::kPlaying | ProcessContext::kContTimeValid, 0x20002u);
}

}  // namespace
}  // namespace vorlantic::vst3
