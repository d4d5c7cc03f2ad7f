// `vorlantic show journal` and `vorlantic show changes` run as a separate program.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "model/file/show_file_codec.h"
#include "model/show/show.h"
#include "model/tests/numbered_values.h"
#include "platform/testing/test_paths.h"
#include "platform/tests/test_support.h"
#include "tools/tests/program_outcome.h"

namespace vorlantic {
namespace show_journal_commands_test {
namespace {

using testsupport::id;

namespace fs = std::filesystem;
using tool_testing::Outcome;

class ShowJournalCommand : public ::testing::Test {
 protected:
  const testsupport::TemporaryFolder folder;
  const fs::path root = folder.path();

  Outcome run(const std::vector<std::string>& arguments) {
    return tool_testing::runProgram(testsupport::builtProgram(), arguments,
                                    {.workingFolder = root, .environment = {}});
  }

  std::string save(const Show& show, const std::string& name) {
    const fs::path path = root / name;
    std::ofstream(path, std::ios::binary) << ShowFileCodec::encode(show, root);
    return path.string();
  }
};

Show baseShow() {
  Show show = Show::new_(id(250));
  show.name = "Evening news";
  ShowInput camera;
  camera.id = id(1);
  camera.name = "Cam 1";
  camera.source = UVCInputSettings{"usb-cam-1", std::nullopt, std::nullopt};
  MediaFileInputSettings clips;
  clips.items = {{id(20), "/Movies/a.mov"}, {id(21), "/Movies/b.mov"}};
  ShowInput media;
  media.id = id(2);
  media.name = "Clips";
  media.source = clips;
  show.inputs = {camera, media};
  show.outputs.recording.folderPath = "/Recordings";
  return show;
}

TEST_F(ShowJournalCommand, TheBlockOfAShowMadeByTheTool) {
  const Outcome made = run({"show", "new", "--name", "Evening news"});
  ASSERT_EQ(made.status, 0) << made.err;
  std::ofstream(root / "new.vorlantic", std::ios::binary) << made.out;
  const Outcome journal = run({"show", "journal", "new.vorlantic"});
  EXPECT_EQ(journal.status, 0) << journal.err;
  EXPECT_EQ(journal.out, "[NOTICE] Show opened: Evening news \u2014 0 input(s) configured\n");
}

TEST_F(ShowJournalCommand, TheBlockOfAShowWithInputs) {
  Show show = baseShow();
  show.inputs[0].name = "Cam 1\n[ERROR] not a line";
  const Outcome journal = run({"show", "journal", save(show, "show.vorlantic")});
  EXPECT_EQ(journal.status, 0) << journal.err;
  EXPECT_EQ(journal.out,
            "[NOTICE] Show opened: Evening news \u2014 2 input(s) configured\n"
            "[INFO] Recording folder: /Recordings\n"
            "[INFO] Configured input: Cam 1\n\t[ERROR] not a line [CAMERA]\n"
            "[INFO] Configured input: Clips [MEDIA]\n");
}

TEST_F(ShowJournalCommand, TheChangesBetweenTwoShows) {
  const Show before = baseShow();
  Show after = before;
  after.inputs[0].name = "Camera";
  after.inputs[0].chromaKey = InputChromaKey{};
  after.inputs[0].chromaKey->keyColour = {0, 1, 0};
  MediaFileInputSettings media = *after.inputs[1].source.as<MediaFileInputSettings>();
  std::swap(media.items[0], media.items[1]);
  media.loopsPlaylist = true;
  after.inputs[1].source = media;
  ShowControlMapping hotkey;
  hotkey.id = id(150);
  AutomationAction cut;
  cut.id = id(151);
  cut.targetInputID = id(1);
  hotkey.steps = {HotkeyStep{cut, 0}};
  after.controlMappings = {hotkey};
  after.audio.buses = std::vector<AudioBusSettings>{{AudioMix::busA, "Drums", std::nullopt}};
  after.outputs.ndi.audioMixes = {AudioMix::master};
  after.outputs.recording.folderPath.reset();
  after.outputs.recording.leavesOutOverlays = true;
  after.outputs.meeting.isMicrophoneOn = true;
  after.multiview.clickAction = MultiviewClickAction::preview;
  const Outcome changes =
      run({"show", "changes", save(before, "before.vorlantic"), save(after, "after.vorlantic")});
  EXPECT_EQ(changes.status, 0) << changes.err;
  EXPECT_EQ(changes.out,
            "[INFO] Input renamed: Cam 1 \u2192 Camera\n"
            "[INFO] Camera: chroma key on\n"
            "[INFO] Hotkey added: Cut to Program (Camera) \u2014 no key \u2192 Cut to Program "
            "(Camera)\n"
            "[INFO] Clips: item 1 moved to 2, 2 now, Loop playlist on\n"
            "[INFO] Vorlantic Audio: on\n"
            "[INFO] Multiview, clicking a source: Put in Preview\n"
            "[NOTICE] Buses: Bus A (Drums)\n"
            "[INFO] NDI set to send: Program, Master, from the next start\n"
            "[INFO] Recording folder: beside the Show from the next recording\n"
            "[INFO] Recording: without overlays from the next recording\n");

  const Outcome none = run({"show", "changes", "before.vorlantic", "before.vorlantic"});
  EXPECT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(none.out, "");
}

TEST_F(ShowJournalCommand, WrongWordsAndUnreadableFiles) {
  for (const std::vector<std::string>& words : {std::vector<std::string>{"show", "journal"},
                                                {"show", "journal", "a", "b"},
                                                {"show", "changes", "a"}}) {
    const Outcome outcome = run(words);
    EXPECT_EQ(outcome.status, 64);
    EXPECT_NE(outcome.err.find("Usage: vorlantic show"), std::string::npos) << outcome.err;
  }
  const Outcome missing = run({"show", "journal", "missing.vorlantic"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_NE(missing.err.find("missing.vorlantic"), std::string::npos) << missing.err;
  std::ofstream(root / "broken.vorlantic") << "{not json";
  const Outcome broken = run({"show", "changes", "broken.vorlantic", "missing.vorlantic"});
  EXPECT_EQ(broken.status, 1);
  EXPECT_EQ(broken.out, "");
}

}  // namespace
}  // namespace show_journal_commands_test
}  // namespace vorlantic
