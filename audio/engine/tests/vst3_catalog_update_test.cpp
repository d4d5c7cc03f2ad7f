// The catalog's update rules over values: what is read, what a read keeps, replaces and
// drops, and the notice the operator gets.

#include "audio/engine/vst3/catalog/vst3_catalog_update.h"

#include <gtest/gtest.h>

namespace vorlantic {
namespace vst3_catalog_update_test {
namespace {

using Reason = VST3LeftOutReason;
using Findings = VST3CatalogFindings;
using Paths = std::vector<std::string>;

const VST3ModuleFingerprint f1{1, 2, 3};
const VST3ModuleFingerprint f2{1, 2.5, 3};

VST3CatalogPlugin plugin(const std::string& path, const std::string& name, char classID) {
  return {{"com.example." + name, std::string(32, classID)}, path, name, "Ex", "1"};
}

std::vector<std::string> names(const VST3CatalogState& state) {
  std::vector<std::string> result;
  for (const VST3CatalogPlugin& p : state.snapshot.plugins) result.push_back(p.name);
  return result;
}

TEST(VST3CatalogUpdate, ModulesToRead) {
  VST3CatalogState state;
  state.fingerprints = {{"/a", f1}, {"/b", f1}, {"/gone", f1}};
  state.leftOut = {{"/crash", {Reason::crashed, f1}},
                   {"/hung", {Reason::hung, std::nullopt}},
                   {"/changed", {Reason::crashed, f1}}};
  const VST3InstalledModules installed = {{"/a", f1},      {"/b", f2},     {"/new", f1},
                                          {"/plain", {}},  {"/crash", f1}, {"/hung", f1},
                                          {"/changed", f2}};
  // Unchanged and left out unchanged are spared; the rest is read, in path order.
  EXPECT_EQ(VST3CatalogUpdate::modulesToRead(installed, state),
            (Paths{"/b", "/changed", "/hung", "/new", "/plain"}));
  EXPECT_EQ(VST3CatalogUpdate::modulesToRead({{"/a", f1}}, state), Paths{});
  EXPECT_EQ(VST3CatalogUpdate::modulesToRead({}, VST3CatalogState::empty()), Paths{});
}

TEST(VST3CatalogUpdate, AFirstReadKeepsWhatItFoundSortedAndAnnouncesNothingNew) {
  const VST3InstalledModules installed = {{"/a", f1}, {"/b", f1}, {"/c", f1}};
  VST3ScanReport report;
  report.scanned = {{"/a", {plugin("/a", "Gamma", 'A'), plugin("/a", "beta", 'B')}, {}},
                    {"/b", {plugin("/b", "Alpha", 'C')}, {{"/b", "Odd."}}}};
  report.leftOut = {{"/c", Reason::hung}};
  const auto [state, findings] =
      VST3CatalogUpdate::applying(report, {"/a", "/b", "/c"}, installed, VST3CatalogState::empty());
  EXPECT_EQ(names(state), (Paths{"Alpha", "beta", "Gamma"}));
  EXPECT_EQ(state.snapshot.issues, (std::vector<VST3CatalogIssue>{{"/b", "Odd."}}));
  EXPECT_EQ(state.fingerprints,
            (std::map<std::string, VST3ModuleFingerprint>{{"/a", f1}, {"/b", f1}}));
  EXPECT_EQ(state.leftOut, (std::map<std::string, VST3LeftOutModule>{{"/c", {Reason::hung, f1}}}));
  EXPECT_EQ(findings, (Findings{{}, {{"c", Reason::hung}}, 0}));
}

TEST(VST3CatalogUpdate, ALaterReadReplacesWhatItReadAndDropsWhatWentAway) {
  VST3CatalogState before;
  before.snapshot.plugins = {plugin("/keep.vst3", "Keep", 'K'), plugin("/read.vst3", "Old", 'O'),
                             plugin("/read.vst3", "Stays", 'S'), plugin("/gone.vst3", "Gone", 'G'),
                             plugin("/early.vst3", "Early", 'E')};
  before.snapshot.issues = {{"/keep.vst3", "Kept."}, {"/gone.vst3", "Gone."}};
  before.fingerprints = {{"/keep.vst3", f1},
                         {"/read.vst3", f1},
                         {"/gone.vst3", f1},
                         {"/plain.vst3", f1},
                         {"/early.vst3", f1}};
  before.leftOut = {{"/lost.vst3", {Reason::crashed, f1}}};
  const VST3InstalledModules installed = {{"/keep.vst3", f1},  {"/read.vst3", f2},
                                          {"/plain.vst3", {}}, {"/early.vst3", f1},
                                          {"/new.vst3", f1},   {"/Crash.vst3", f1}};
  const Paths read = {"/Crash.vst3", "/early.vst3", "/new.vst3", "/plain.vst3", "/read.vst3"};
  VST3ScanReport report;
  report.scanned = {
      {"/read.vst3", {plugin("/read.vst3", "Stays", 'S'), plugin("/read.vst3", "Fresh", 'F')}, {}},
      {"/new.vst3", {plugin("/new.vst3", "Fresh", 'N')}, {}},
      {"/plain.vst3", {plugin("/plain.vst3", "Plain", 'P')}, {}}};
  report.leftOut = {{"/Crash.vst3", Reason::crashed}};
  // "/early.vst3" was handed to the reader but the report holds nothing of it.
  const auto [state, findings] = VST3CatalogUpdate::applying(report, read, installed, before);
  EXPECT_EQ(names(state), (Paths{"Fresh", "Fresh", "Keep", "Plain", "Stays"}));
  EXPECT_EQ(state.snapshot.issues, (std::vector<VST3CatalogIssue>{{"/keep.vst3", "Kept."}}));
  // No fingerprint for a module without one; none for one the reader never reported.
  EXPECT_EQ(state.fingerprints, (std::map<std::string, VST3ModuleFingerprint>{
                                    {"/keep.vst3", f1}, {"/new.vst3", f1}, {"/read.vst3", f2}}));
  EXPECT_EQ(state.leftOut,
            (std::map<std::string, VST3LeftOutModule>{{"/Crash.vst3", {Reason::crashed, f1}}}));
  // Only identifiers new to the whole catalog count; the uninstalled left-out module is
  // not counted as removed.
  EXPECT_EQ(findings, (Findings{{"Fresh", "Fresh", "Plain"}, {{"Crash", Reason::crashed}}, 1}));
}

TEST(VST3CatalogUpdate, EqualNamesInAnotherCaseGoByClassIdentifier) {
  std::vector<VST3CatalogPlugin> plugins = {plugin("/a", "room", 'B'), plugin("/a", "Room", 'A'),
                                            plugin("/a", "Alpha", 'Z')};
  VST3CatalogUpdate::sortPlugins(plugins);
  EXPECT_EQ(plugins[0].name, "Alpha");
  EXPECT_EQ(plugins[1].name, "Room");
  EXPECT_EQ(plugins[2].name, "room");
}

TEST(VST3CatalogFindings, NoticeTexts) {
  struct Case {
    Findings findings;
    std::optional<std::string> notice;
  };
  const Case cases[] = {
      {{}, std::nullopt},
      {{{}, {}, 3}, std::nullopt},
      {{{"Echo"}, {}, 0}, "1 new audio effect: Echo."},
      {{{"A", "B", "C", "D", "E"}, {}, 0}, "5 new audio effects: A, B, C, D and 1 more."},
      {{{"A", "A"}, {}, 0}, "2 new audio effects: A, A."},
      {{{}, {{"Echo", Reason::crashed}}, 0},
       "Left out, as it failed while being read: Echo. See Settings \u25B8 Effects."},
      {{{"Room"}, {{"Echo", Reason::crashed}, {"Hang", Reason::hung}}, 1},
       "1 new audio effect: Room. Left out, as they failed while being read: Echo, Hang. See "
       "Settings \u25B8 Effects."},
  };
  for (const Case& c : cases) EXPECT_EQ(c.findings.noticeText(), c.notice);
  EXPECT_TRUE(Findings{}.isEmpty());
}

}  // namespace
}  // namespace vst3_catalog_update_test
}  // namespace vorlantic
