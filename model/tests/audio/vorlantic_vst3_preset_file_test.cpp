#include "model/audio/vorlantic_vst3_preset_file.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>

namespace vorlantic {
namespace vst3_preset_file_test {

using Code = VorlanticVST3PresetFileError::Code;

Data bytes(const std::string& text) { return Data(text.begin(), text.end()); }

const std::string classID = "565453540000000000000000000000AB";

Code readFailure(const Data& file) {
  try {
    VorlanticVST3PresetFile::presetFromData(file);
  } catch (const VorlanticVST3PresetFileError& error) {
    return error.code();
  }
  ADD_FAILURE() << "read";
  return Code::writeFailed;
}

void putInt64(Data& file, std::size_t at, std::int64_t value) {
  for (int i = 0; i < 8; ++i)
    file[at + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i));
}
void putInt32(Data& file, std::size_t at, std::int32_t value) {
  for (int i = 0; i < 4; ++i)
    file[at + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i));
}

TEST(VorlanticVST3PresetFile, WritesTheStandardLayout) {
  const Data file = VorlanticVST3PresetFile::dataForPreset(classID, bytes("COMP"), bytes("CT"));
  // Header, the two chunks, then the list with its two entries.
  ASSERT_EQ(file.size(), 48u + 4 + 2 + 8 + 2 * 20);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "VST3");
  EXPECT_EQ(file[4], 1);
  EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 40), classID);
  EXPECT_EQ(file[40], 54);  // the list follows the 6 chunk bytes
  EXPECT_EQ(std::string(file.begin() + 48, file.begin() + 54), "COMPCT");
  EXPECT_EQ(std::string(file.begin() + 54, file.begin() + 58), "List");
  EXPECT_EQ(file[58], 2);
  EXPECT_EQ(std::string(file.begin() + 62, file.begin() + 66), "Comp");
  EXPECT_EQ(file[66], 48);
  EXPECT_EQ(file[74], 4);
  EXPECT_EQ(std::string(file.begin() + 82, file.begin() + 86), "Cont");
}

TEST(VorlanticVST3PresetFile, ReadsBackWhatItWrote) {
  const struct {
    std::string classID;
    Data component;
    std::optional<Data> controller;
  } cases[] = {
      {classID, bytes("component"), bytes("controller")},
      {classID, Data{}, std::nullopt},
      {"0123456789abcdef0123456789ABCDEF", bytes("x"), Data{}},
  };
  for (const auto& entry : cases) {
    const VorlanticVST3PresetFile read = VorlanticVST3PresetFile::presetFromData(
        VorlanticVST3PresetFile::dataForPreset(entry.classID, entry.component, entry.controller));
    std::string upper = entry.classID;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(read.classIdentifier(), upper);
    EXPECT_EQ(read.componentState(), entry.component);
    EXPECT_EQ(read.controllerState(), entry.controller);
  }
}

TEST(VorlanticVST3PresetFile, UnreadableFilesAndChunksOutsideTheFileAreRefused) {
  const Data good = VorlanticVST3PresetFile::dataForPreset(classID, bytes("COMP"), std::nullopt);
  const std::size_t list = 52;
  struct Case {
    const char* name;
    std::function<void(Data&)> damage;
    Code code;
  };
  const Case cases[] = {
      {"a text file",
       [](Data& file) { file = bytes("Hello, this is not a preset at all, really not.\n"); },
       Code::unreadable},
      {"the all-zero class", [](Data& file) { std::memset(file.data() + 8, '0', 32); },
       Code::unreadable},
      {"a class that is not hexadecimal", [](Data& file) { file[20] = 'Z'; }, Code::unreadable},
      {"the list beyond the end", [](Data& file) { putInt64(file, 40, 1'000'000); },
       Code::unreadable},
      {"a negative list offset", [](Data& file) { putInt64(file, 40, -8); }, Code::unreadable},
      {"a count larger than the bytes left",
       [&](Data& file) { putInt32(file, list + 4, 0x7FFFFFFF); }, Code::unreadable},
      {"a chunk larger than the file", [&](Data& file) { putInt64(file, list + 8 + 12, 1000); },
       Code::noComponentState},
      {"a chunk whose size wraps past the end",
       [&](Data& file) { putInt64(file, list + 8 + 12, 0x7FFFFFFFFFFFFFF0); },
       Code::noComponentState},
      {"a chunk starting beyond the end", [&](Data& file) { putInt64(file, list + 8 + 4, 4096); },
       Code::noComponentState},
      {"no component chunk", [&](Data& file) { file[list + 8] = 'X'; }, Code::noComponentState},
  };
  for (const Case& entry : cases) {
    Data file = good;
    entry.damage(file);
    EXPECT_EQ(readFailure(file), entry.code) << entry.name;
  }
  try {
    VorlanticVST3PresetFile::presetFromData(bytes("text"));
  } catch (const VorlanticVST3PresetFileError& error) {
    EXPECT_EQ(error.description(), "The file is not a VST3 preset Vorlantic can read.");
  }
}

TEST(VorlanticVST3PresetFile, WritingNeedsAValidClassIdentifier) {
  for (const std::string& identifier : std::vector<std::string>{
           classID.substr(1), classID + "0", std::string(32, '0'), std::string(31, 'A') + "G"}) {
    try {
      VorlanticVST3PresetFile::dataForPreset(identifier, Data{}, std::nullopt);
      ADD_FAILURE() << identifier;
    } catch (const VorlanticVST3PresetFileError& error) {
      EXPECT_EQ(error.code(), Code::invalidClassIdentifier) << identifier;
      EXPECT_EQ(error.description(), "The plug-in's class identifier is not valid.");
    }
  }
}

}  // namespace vst3_preset_file_test
}  // namespace vorlantic
