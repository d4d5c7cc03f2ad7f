#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>

#include "app/services/issue_report/issue_report_draft.h"
#include "app/services/issue_report/issue_report_system_facts.h"
#include "platform/testing/temporary_folder.h"

namespace vorlantic {
namespace {

namespace fs = std::filesystem;

TEST(IssueReportEmail, AcceptsOnlyPlainAddressesAndGivesThemTrimmedInLowerCase) {
  const std::string local64(64, 'a');
  const std::string label63(63, 'b');
  // 254 characters in all: 64 + "@" + 63 + "." + 63 + "." + 61.
  const std::string longest = local64 + "@" + label63 + "." + label63 + "." + std::string(61, 'c');
  const struct {
    std::string typed;
    std::optional<std::string> expected;
  } cases[] = {
      {"  Ann.Smith@Example.COM \n", "ann.smith@example.com"},
      {"a+tag@example.com", "a+tag@example.com"},
      {local64 + "@example.com", local64 + "@example.com"},
      {local64 + "a@example.com", std::nullopt},
      {longest, longest},
      {longest + "c", std::nullopt},
      {"a@b@example.com", std::nullopt},
      {"@example.com", std::nullopt},
      {"example.com", std::nullopt},
      {".a@example.com", std::nullopt},
      {"a.@example.com", std::nullopt},
      {"a..b@example.com", std::nullopt},
      {"a@localhost", std::nullopt},
      {"a@example..com", std::nullopt},
      {"a@example.com.", std::nullopt},
      {"a@" + std::string(64, 'b') + ".com", std::nullopt},
      {"a@" + label63 + ".com", "a@" + label63 + ".com"},
      {"a@-example.com", std::nullopt},
      {"a@example-.com", std::nullopt},
      {"a@10.0.0.1", std::nullopt},
      {"a@example.c0m", "a@example.c0m"},
      {"jos\xC3\xA9@example.com", std::nullopt},  // é
      {"a@\xD0\xBF\xD1\x80.com", std::nullopt},   // Cyrillic
      {"\xE2\x84\xAA"
       "a@example.com",
       "ka@example.com"},  // the Kelvin sign lowers to k
      {"a b@example.com", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IssueReportEmail::normalized(c.typed), c.expected) << c.typed;
}

TEST(IssueReportDraft, ReportsTheFirstProblemInOrder) {
  using Problem = IssueReportDraft::Problem;
  const std::string fine = "ann@example.com";
  const std::vector<fs::path> five(5, "a.png");
  const std::vector<fs::path> six(6, "a.png");
  // "é" written as e and a combining accent is one character.
  std::string decomposed;
  for (int i = 0; i < 20000; ++i) decomposed += "e\xCC\x81";
  const struct {
    std::string description;
    std::string email;
    std::vector<fs::path> screenshots;
    std::optional<Problem> expected;
  } cases[] = {
      {"", "not an address", six, Problem::missingDescription},
      {" \n\t \r\n", fine, {}, Problem::missingDescription},
      {"  " + std::string(20000, 'x') + "\n", fine, {}, std::nullopt},
      {std::string(20001, 'x'), fine, {}, Problem::descriptionTooLong},
      {decomposed, fine, {}, std::nullopt},
      {decomposed + "x", fine, {}, Problem::descriptionTooLong},
      {"It froze", "nobody", six, Problem::invalidEmail},
      {"It froze", fine, five, std::nullopt},
      {"It froze", fine, six, Problem::tooManyScreenshots},
  };
  for (const auto& c : cases) {
    IssueReportDraft draft{c.description, c.email, c.screenshots, {}};
    EXPECT_EQ(draft.problem(), c.expected) << c.description.substr(0, 20) << " / " << c.email;
  }
}

TEST(IssueReportItem, RawValuesRoundTripInTheirOrder) {
  const char* names[] = {"journal", "log", "crashes", "summary"};
  for (std::size_t i = 0; i < IssueReportItems::allCases.size(); ++i) {
    EXPECT_STREQ(toString(IssueReportItems::allCases[i]), names[i]);
    EXPECT_EQ(issueReportItemFromString(names[i]), IssueReportItems::allCases[i]);
  }
  EXPECT_EQ(issueReportItemFromString("Journal"), std::nullopt);
}

IssueReportSystemFacts sampleFacts() {
  IssueReportSystemFacts facts;
  facts.appVersion = "1.2.3";
  facts.appBuild = "45";
  facts.operatingSystem = "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64";
  facts.computerModel = "LENOVO 20XW";
  facts.processor = "AMD Ryzen 7 PRO 5850U";
  facts.memoryBytes = 17'179'869'184;
  facts.uptimeSeconds = 3000 * 60;
  facts.timeZone = "Europe/Helsinki";
  return facts;
}

TEST(IssueReportSystemFacts, SummaryTextHasFiveLines) {
  IssueReportSystemFacts facts = sampleFacts();
  EXPECT_EQ(facts.text(),
            "Vorlantic 1.2.3 (45)\n"
            "LENOVO 20XW, AMD Ryzen 7 PRO 5850U, 16 GB\n"
            "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64\n"
            "Up 2 d 2 h; time zone Europe/Helsinki\n"
            "Audio output: not running\n");
  facts.audioOutput = "Built-in Audio";
  EXPECT_TRUE(facts.text().ends_with("\nAudio output: Built-in Audio\n"));
}

TEST(IssueReportSystemFacts, UptimeReadsInHoursBelowADayAndInDaysFromOneOn) {
  const struct {
    double seconds;
    const char* text;
  } cases[] = {{0, "0 h 0 min"},       {59, "0 h 0 min"},
               {60, "0 h 1 min"},      {1439 * 60 + 59, "23 h 59 min"},
               {1440 * 60, "1 d 0 h"}, {3000 * 60, "2 d 2 h"},
               {-5, "0 h 0 min"}};
  for (const auto& c : cases) EXPECT_EQ(issueReportUptimeText(c.seconds), c.text) << c.seconds;
}

TEST(IssueReportSystemFacts, RequestCutsTheSystemNameAndOrdersTheItems) {
  IssueReportSystemFacts facts = sampleFacts();
  facts.operatingSystem = std::string(99, 'o') +
                          "\xC3\xA9"
                          "xyz";
  IssueReportDraft draft{"  It froze\n",
                         " Ann@Example.com ",
                         {"a.png", "b.jpg"},
                         {IssueReportItem::summary, IssueReportItem::journal}};
  const auto request = facts.request(draft, 4096);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->operatingSystem, std::string(99, 'o') + "\xC3\xA9");
  EXPECT_TRUE(facts.text().find(facts.operatingSystem) != std::string::npos);
  EXPECT_EQ(request->json(),
            "{\"email\":\"ann@example.com\",\"description\":\"It froze\",\"macos\":\"" +
                std::string(99, 'o') +
                "\xC3\xA9\",\"included\":[\"journal\",\"summary\"],\"app_version\":\"1.2.3\","
                "\"app_build\":\"45\",\"mac_model\":\"LENOVO 20XW\",\"screenshot_count\":2,"
                "\"archive_bytes\":4096}");
  draft.email = "ann@";
  EXPECT_EQ(facts.request(draft, 4096), std::nullopt);
}

void writeFactFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

TEST(IssueReportSystemFacts, ReadsTheSystemsOwnFilesWithFallbacks) {
  testsupport::TemporaryFolder full("facts-full");
  writeFactFile(full.path() / "etc/os-release",
                "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
  writeFactFile(full.path() / "proc/sys/kernel/osrelease", "6.1.0-18-amd64\n");
  writeFactFile(full.path() / "sys/class/dmi/id/sys_vendor", "LENOVO\n");
  writeFactFile(full.path() / "sys/class/dmi/id/product_name", "20XW\n");
  writeFactFile(full.path() / "proc/cpuinfo",
                "processor\t: 0\nvendor_id\t: AuthenticAMD\nmodel name\t: AMD Ryzen 7\n");
  writeFactFile(full.path() / "proc/uptime", "12345.67 99999.00\n");
  writeFactFile(full.path() / "etc/timezone", "Europe/Helsinki\n");

  IssueReportSystemFacts facts = IssueReportSystemFacts::read(std::nullopt, {full.path(), {}});
  EXPECT_EQ(facts.operatingSystem, "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64");
  EXPECT_EQ(facts.computerModel, "LENOVO 20XW");
  EXPECT_EQ(facts.processor, "AMD Ryzen 7");
  EXPECT_DOUBLE_EQ(facts.uptimeSeconds, 12345.67);
  EXPECT_EQ(facts.timeZone, "Europe/Helsinki");
  EXPECT_GT(facts.memoryBytes, 0u);
  EXPECT_FALSE(facts.appVersion.empty());

  const struct {
    std::optional<std::string> tz;
    const char* zone;
  } zones[] = {{":/usr/share/zoneinfo/America/New_York", "America/New_York"},
               {"Asia/Tokyo", "Asia/Tokyo"},
               {"", "Europe/Helsinki"}};
  for (const auto& z : zones)
    EXPECT_EQ(IssueReportSystemFacts::read(std::nullopt, {full.path(), z.tz}).timeZone, z.zone);

  testsupport::TemporaryFolder bare("facts-bare");
  facts = IssueReportSystemFacts::read("Out", {bare.path(), {}});
  EXPECT_EQ(facts.computerModel, "Computer");
  EXPECT_EQ(facts.processor, "Unknown processor");
  EXPECT_EQ(facts.timeZone, "UTC");
  EXPECT_EQ(facts.audioOutput, "Out");

  fs::create_directories(bare.path() / "etc");
  fs::create_symlink("/usr/share/zoneinfo/Europe/Berlin", bare.path() / "etc/localtime");
  EXPECT_EQ(IssueReportSystemFacts::read(std::nullopt, {bare.path(), {}}).timeZone,
            "Europe/Berlin");
}

}  // namespace
}  // namespace vorlantic
