#include "model/journal/system_information.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/tests/test_support.h"

namespace vorlantic {
namespace journal_system_information_test {
namespace {

namespace fs = std::filesystem;
using testsupport::writeText;

class SystemInformationTest : public ::testing::Test {
 protected:
  SystemInformation information() const {
    return SystemInformation({folder_.path() / "product_name", folder_.path() / "osrelease",
                              folder_.path() / "status", folder_.path() / "thermal"});
  }
  fs::path path(const std::string& name) const { return folder_.path() / name; }

  void zone(int index, const std::string& temp) const {
    const fs::path zone = path("thermal") / ("thermal_zone" + std::to_string(index));
    fs::create_directories(zone);
    writeText(zone / "temp", temp);
  }

  testsupport::TemporaryFolder folder_;
};

TEST_F(SystemInformationTest, MachineModelIsTheTrimmedProductNameOrUnknown) {
  EXPECT_EQ(information().machineModel(), "unknown");  // no file
  struct Case {
    std::string file;
    std::string model;
  };
  const Case cases[] = {
      {"ThinkPad X1 Carbon Gen 11\n", "ThinkPad X1 Carbon Gen 11"},
      {"  Standard PC (Q35 + ICH9, 2009)  \n", "Standard PC (Q35 + ICH9, 2009)"},
      {"first\nsecond\n", "first"},
      {"\n", "unknown"},
      {"", "unknown"},
  };
  for (const Case& c : cases) {
    writeText(path("product_name"), c.file);
    EXPECT_EQ(information().machineModel(), c.model) << c.file;
  }
}

TEST_F(SystemInformationTest, OperatingSystemIsLinuxWithTheKernelRelease) {
  EXPECT_EQ(information().operatingSystemVersion(), "Linux unknown");
  writeText(path("osrelease"), "6.1.0-18-amd64\n");
  EXPECT_EQ(information().operatingSystemVersion(), "Linux 6.1.0-18-amd64");
}

TEST_F(SystemInformationTest, MemoryInUseIsTheResidentSet) {
  EXPECT_EQ(information().memoryInUseBytes(), std::nullopt);
  struct Case {
    std::string status;
    std::optional<std::uint64_t> bytes;
  };
  const Case cases[] = {
      {"Name:\tvorlantic\nVmHWM:\t  2000 kB\nVmRSS:\t   912 kB\nRssAnon:\t 500 kB\n", 912 * 1024},
      {"VmRSS:\t0 kB\n", 0},
      {"Name:\tvorlantic\n", std::nullopt},
      {"VmRSS:\tmany kB\n", std::nullopt},
      {"VmRSS:\t12 MB\n", std::nullopt},
  };
  for (const Case& c : cases) {
    writeText(path("status"), c.status);
    EXPECT_EQ(information().memoryInUseBytes(), c.bytes) << c.status;
  }
  // The running process always has one.
  EXPECT_GT(SystemInformation().memoryInUseBytes().value_or(0), 0u);
}

TEST_F(SystemInformationTest, ThermalStateFollowsTheHottestZone) {
  EXPECT_EQ(information().thermalState(), ThermalState::nominal);  // no zones
  zone(0, "45000\n");
  zone(1, "unreadable\n");
  EXPECT_EQ(information().thermalState(), ThermalState::nominal);
  zone(2, "88000\n");
  EXPECT_EQ(information().thermalState(), ThermalState::serious);

  struct Case {
    std::int64_t millidegrees;
    ThermalState state;
  };
  const Case cases[] = {{-5000, ThermalState::nominal},   {69'999, ThermalState::nominal},
                        {70'000, ThermalState::fair},     {84'999, ThermalState::fair},
                        {85'000, ThermalState::serious},  {95'000, ThermalState::critical},
                        {120'000, ThermalState::critical}};
  for (const Case& c : cases)
    EXPECT_EQ(SystemInformation::thermalStateForMillidegrees(c.millidegrees), c.state)
        << c.millidegrees;
  EXPECT_EQ(toString(ThermalState::serious), "serious");
}

}  // namespace
}  // namespace journal_system_information_test
}  // namespace vorlantic
