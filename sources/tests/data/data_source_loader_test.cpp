#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stop_token>
#include <string>
#include <thread>

#include "platform/cancellation.h"
#include "platform/testing/temporary_folder.h"
#include "sources/data/data_source_loader.h"
#include "sources/data/google_sheet_link.h"
#include "sources/tests/data/data_test_server.h"

namespace vorlantic {
namespace data_source_loader_test {
namespace {

using namespace std::chrono_literals;
using data_test::answer;
using data_test::DataTestServer;
using data_test::Reply;
using LoadError = DataSourceLoader::LoadError;

// A temporary folder that writes feeds into itself.
class FeedFolder : public testsupport::TemporaryFolder {
 public:
  FeedFolder() : TemporaryFolder("vorlantic-data") {}
  std::filesystem::path write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path() / name, std::ios::binary) << bytes;
    return path() / name;
  }
};

DataSourceLoader::SessionSettings quickSettings() {
  DataSourceLoader::SessionSettings settings;
  settings.connectTimeout = 2s;
  settings.lowSpeedTime = 1s;
  settings.totalTimeout = 10s;
  return settings;
}

DataSourceLoader loader(DataSourceLoader::SessionSettings settings = quickSettings()) {
  return DataSourceLoader(std::make_shared<DataSourceLoader::Session>(std::move(settings)));
}

const DataSourceFormat csvFormat{CSVDataFormat{}};

std::string failure(const DataSourceLoader& loader, const DataSourceOrigin& origin,
                    const DataSourceFormat& format = csvFormat) {
  try {
    loader.load(origin, format);
  } catch (const Error& error) {
    return error.description();
  }
  return "(read)";
}

TEST(DataSourceLoaderTest, LocalFiles) {
  FeedFolder folder;
  const auto empty = folder.write("empty.csv", "");
  EXPECT_EQ(failure(loader(), DataSourceOrigin::localFile(empty.string())),
            "The response was empty.");

  const auto exact = folder.write("exact.csv", "h\n" + std::string(8'388'608 - 2, 'a'));
  EXPECT_EQ(DataSourceLoader::readLocal(exact, {}).size(), 8'388'608u);
  const auto over = folder.write("over.csv", std::string(8'388'609, 'a'));
  EXPECT_THROW(DataSourceLoader::readLocal(over, {}), DataSourceBudgetError);

  const auto missing = folder.path() / "missing.csv";
  EXPECT_EQ(failure(loader(), DataSourceOrigin::localFile(missing.string())),
            missing.string() + ": No such file or directory");
  EXPECT_EQ(failure(loader(), DataSourceOrigin::localFile(folder.path().string())),
            folder.path().string() + ": Is a directory");

  const auto utf16 = folder.write("utf16.csv", std::string("\xFF\xFEh\0\n\0\xE9\0", 8));
  EXPECT_EQ(loader()
                .load(DataSourceOrigin::localFile(utf16.string()), csvFormat)
                .rows.at(0)
                .values.at("h"),
            DataValue::text("\xC3\xA9"));
  const auto latin1 = folder.write("latin1.csv", "h\ncaf\xE9");
  EXPECT_EQ(loader()
                .load(DataSourceOrigin::localFile(latin1.string()), csvFormat)
                .rows.at(0)
                .values.at("h"),
            DataValue::text("caf\xC3\xA9"));
  // JSON bytes reach the JSON parser as they are: never "not text".
  const auto binary = folder.write("binary.json", "\xFF\x01");
  EXPECT_EQ(failure(loader(), DataSourceOrigin::localFile(binary.string()),
                    DataSourceFormat{JSONDataFormat{}}),
            "The response is not valid JSON.");

  std::stop_source stop;
  stop.request_stop();
  EXPECT_THROW(DataSourceLoader::readLocal(exact, stop.get_token()), CancellationError);
}

TEST(DataSourceLoaderTest, AddressesThatAreNotHTTP) {
  for (const char* address : {"ftp://127.0.0.1/x.csv", "http://", "file:///etc/passwd", "not a url",
                              "http://exa mple.com/"})
    EXPECT_EQ(failure(loader(), DataSourceOrigin::remote(address)),
              "The address must be an http or https URL.")
        << address;
}

std::string gzip(const std::string& text) {
  z_stream stream{};
  deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, text.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

void chunked(Reply& reply, std::size_t total, std::size_t chunk) {
  reply.write("HTTP/1.1 200 OK\r\nContent-Type: text/csv\r\nTransfer-Encoding: chunked\r\n\r\n");
  const std::string piece(chunk, 'a');
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", chunk);
  for (std::size_t sent = 0; sent < total; sent += chunk)
    if (!reply.write(size) || !reply.write(piece) || !reply.write("\r\n")) return;
  reply.write("0\r\n\r\n");
}

void serveFeeds(const std::string& target, Reply& reply) {
  if (target == "/ok.csv") {
    reply.write(answer(200, "name\nAnn\n"));
  } else if (target == "/404") {
    reply.write(answer(404, "gone"));
  } else if (target == "/500") {
    reply.write(answer(500, ""));
  } else if (target == "/announced-over") {
    // Announces one byte over the budget and sends a little: it must not be read.
    reply.write("HTTP/1.1 200 OK\r\nContent-Length: 8388609\r\n\r\nname\n");
  } else if (target == "/chunked-over") {
    chunked(reply, 8'388'608 + 65'536, 65'536);
  } else if (target == "/chunked-exact") {
    reply.write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nname\n\r\n0\r\n\r\n");
  } else if (target == "/drip") {
    reply.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nname\n");
    reply.stall(20s);  // silence past the low-speed window
  } else if (target == "/gzip") {
    const std::string body = gzip("name\nAnn\nBo\n");
    reply.write(answer(200, body, "text/csv", "Content-Encoding: gzip\r\n"));
  } else if (target == "/gzip-bomb") {
    reply.write(
        answer(200, gzip(std::string(9'000'000, 'a')), "text/csv", "Content-Encoding: gzip\r\n"));
  } else if (target == "/redirect") {
    reply.write(answer(302, "", "", "Location: /ok.csv\r\n"));
  } else if (target == "/redirect-file") {
    reply.write(answer(302, "", "", "Location: file:///etc/passwd\r\n"));
  } else if (target == "/redirect-ftp") {
    reply.write(answer(302, "", "", "Location: ftp://127.0.0.1/x.csv\r\n"));
  } else if (target == "/loop") {
    reply.write(answer(302, "", "", "Location: /loop\r\n"));
  } else if (target == "/empty") {
    reply.write(answer(200, ""));
  } else {
    reply.write(answer(404, ""));
  }
}

TEST(DataSourceLoaderTest, RemoteAnswers) {
  DataTestServer server(serveFeeds);
  const auto remote = [&](const char* target) {
    return DataSourceOrigin::remote(server.url(target));
  };
  const DataSourceLoader reader = loader();
  EXPECT_EQ(reader.load(remote("/ok.csv"), csvFormat).rows.size(), 1u);
  EXPECT_EQ(failure(reader, remote("/404")), "The server answered 404.");
  EXPECT_EQ(failure(reader, remote("/500")), "The server answered 500.");
  EXPECT_EQ(failure(reader, remote("/announced-over")),
            "The feed is larger than 8 MB, so it was not read.");
  EXPECT_EQ(failure(reader, remote("/chunked-over")),
            "The feed is larger than 8 MB, so it was not read.");
  EXPECT_EQ(failure(reader, remote("/gzip-bomb")),
            "The feed is larger than 8 MB, so it was not read.");
  EXPECT_EQ(reader.load(remote("/gzip"), csvFormat).rows.size(), 2u);
  EXPECT_EQ(reader.load(remote("/chunked-exact"), csvFormat).fields,
            std::vector<std::string>{"name"});
  EXPECT_EQ(failure(reader, remote("/empty")), "The response was empty.");
  EXPECT_EQ(reader.load(remote("/redirect"), csvFormat).rows.size(), 1u);
  // Redirects leave neither http nor https, and end after 10 hops.
  EXPECT_NE(failure(reader, remote("/redirect-file")).find("not supported"), std::string::npos);
  EXPECT_NE(failure(reader, remote("/redirect-ftp")).find("not supported"), std::string::npos);
  EXPECT_NE(failure(reader, remote("/loop")).find("10"), std::string::npos);
}

TEST(DataSourceLoaderTest, DripFedBodyTimesOut) {
  DataTestServer server(serveFeeds);
  const auto started = std::chrono::steady_clock::now();
  const std::string text = failure(loader(), DataSourceOrigin::remote(server.url("/drip")));
  EXPECT_NE(text.find("Operation too slow"), std::string::npos) << text;
  // The low-speed window is 1 s here, over libcurl's 5 s average of the speed; well before
  // the server's 20 s of silence ends.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
}

TEST(DataSourceLoaderTest, CancellationEndsATransfer) {
  DataTestServer server(serveFeeds);
  std::stop_source stop;
  std::jthread canceller([&] {
    // The server stalls the transfer for far longer: this lands the cancel inside it,
    // and libcurl tells of no point in between to wait for.
    std::this_thread::sleep_for(200ms);
    stop.request_stop();
  });
  const DataSourceLoader reader = loader();
  EXPECT_THROW(
      reader.load(DataSourceOrigin::remote(server.url("/drip")), csvFormat, stop.get_token()),
      CancellationError);
}

void serveSheets(const std::string& target, Reply& reply) {
  if (target == "/spreadsheets/d/Sheet1/export?format=csv") {
    reply.write(answer(200, "a;b,c\n1;2,3\n"));
  } else if (target == "/spreadsheets/d/Html/export?format=csv") {
    reply.write(answer(200, "<html></html>", "text/HTML; charset=utf-8"));
  } else if (target == "/spreadsheets/d/Private/export?format=csv") {
    reply.write(answer(403, ""));
  } else if (target == "/spreadsheets/d/Sheet1/export?format=csv&gid=9") {
    reply.write(answer(400, ""));
  } else if (target == "/spreadsheets/d/Busy/export?format=csv") {
    reply.write(answer(429, ""));
  } else if (target == "/spreadsheets/d/Broken/export?format=csv") {
    reply.write(answer(500, ""));
  } else {
    reply.write(answer(404, ""));
  }
}

TEST(DataSourceLoaderTest, SheetAnswersOverTLS) {
  FeedFolder folder;
  const data_test::TLSIdentity identity =
      data_test::makeTLSIdentity(folder.path(), "docs.google.com");
  DataTestServer server(serveSheets, &identity);
  auto settings = quickSettings();
  settings.connectTo = {"docs.google.com:443:127.0.0.1:" + std::to_string(server.port())};
  settings.extraCAFile = identity.certificate;
  const DataSourceLoader reader = loader(settings);
  const auto sheet = [](const std::string& id, const std::string& rest = "/edit") {
    return DataSourceOrigin::remote("https://docs.google.com/spreadsheets/d/" + id + rest);
  };
  // Comma-separated whatever the stored format says; a JSON format reads the header.
  const DataTable table = reader.load(sheet("Sheet1"), DataSourceFormat{JSONDataFormat{"x"}});
  EXPECT_EQ(table.fields, (std::vector<std::string>{"a;b", "c"}));
  const DataTable noHeader = reader.load(
      sheet("Sheet1"), DataSourceFormat{CSVDataFormat{CSVDataFormat::Delimiter::semicolon, false}});
  EXPECT_EQ(noHeader.rows.size(), 2u);
  EXPECT_EQ(noHeader.fields, (std::vector<std::string>{"Column 1", "Column 2"}));

  EXPECT_EQ(failure(reader, sheet("Html")),
            "The sheet is not shared. In Google Sheets, Share it as Anyone with the link.");
  EXPECT_EQ(failure(reader, sheet("Private")),
            "The sheet is not shared. In Google Sheets, Share it as Anyone with the link.");
  EXPECT_EQ(failure(reader, sheet("Sheet1", "/edit#gid=9")),
            "The tab this link names is not in the sheet. Open the tab and copy the link again.");
  EXPECT_EQ(failure(reader, sheet("Missing")), "No sheet was found at this link. Check the link.");
  EXPECT_EQ(failure(reader, sheet("Busy")),
            "Google is limiting how often the sheet is read. Read it less often.");
  EXPECT_EQ(failure(reader, sheet("Broken")), "The server answered 500.");

  // Without the extra certificate the server is not trusted: verification stays on.
  auto untrusted = settings;
  untrusted.extraCAFile.reset();
  EXPECT_NE(failure(loader(untrusted), sheet("Sheet1")), "(read)");
}

TEST(GoogleSheetLinkTest, ExportAddresses) {
  const struct {
    const char* link;
    const char* exportURL;  // null: none
  } rows[] = {
      {"https://docs.google.com/spreadsheets/d/AbC-12_x/edit#gid=42",
       "https://docs.google.com/spreadsheets/d/AbC-12_x/export?format=csv&gid=42"},
      {"https://docs.google.com/spreadsheets/d/AbC-12_x/edit",
       "https://docs.google.com/spreadsheets/d/AbC-12_x/export?format=csv"},
      {"https://docs.google.com/spreadsheets/d/e/k3Dm-7_q/view?gid=7",
       "https://docs.google.com/spreadsheets/d/e/k3Dm-7_q/pub?output=csv&gid=7&single=true"},
      {"https://docs.google.com/spreadsheets/d/e", nullptr},
      {"https://DOCS.GOOGLE.COM/spreadsheets/d/x",
       "https://docs.google.com/spreadsheets/d/x/export?format=csv"},
      {"https://evil.docs.google.com/spreadsheets/d/x", nullptr},
      {"https://notdocs.google.com/spreadsheets/d/x", nullptr},
      {"https://docs.google.com/spreadsheets/d/a.b", nullptr},
      {"https://docs.google.com/spreadsheets/d/a%20b", nullptr},
      {"https://docs.google.com/spreadsheets/d/a%25b", nullptr},
      {"https://docs.google.com/spreadsheets/d/%D0%B4%D0%B0",
       "https://docs.google.com/spreadsheets/d/%D0%B4%D0%B0/export?format=csv"},
      {"https://docs.google.com/document/d/x", nullptr},
      {"https://docs.google.com/spreadsheets/d/x?gid=5#gid=x",
       "https://docs.google.com/spreadsheets/d/x/export?format=csv&gid=5"},
      {"https://docs.google.com/spreadsheets/d/x?gid=12a",
       "https://docs.google.com/spreadsheets/d/x/export?format=csv"},
      {"https://docs.google.com/spreadsheets/d/x?gid=-1",
       "https://docs.google.com/spreadsheets/d/x/export?format=csv"},
      {"https://docs.google.com/spreadsheets/d/x?gid=",
       "https://docs.google.com/spreadsheets/d/x/export?format=csv"},
      {"https://docs.google.com/spreadsheets/d/x?gid=1a&gid=2",
       "https://docs.google.com/spreadsheets/d/x/export?format=csv"},
  };
  for (const auto& row : rows) {
    const auto made = GoogleSheetLink::csvExportURL(row.link);
    if (row.exportURL == nullptr)
      EXPECT_EQ(made, std::nullopt) << row.link;
    else
      EXPECT_EQ(made, std::optional<std::string>(row.exportURL)) << row.link;
  }
  EXPECT_TRUE(GoogleSheetLink::isGoogleSheet("  https://docs.google.com/spreadsheets/d/x/edit\n"));
  EXPECT_FALSE(GoogleSheetLink::namesTab("https://docs.google.com/spreadsheets/d/x/edit"));
  EXPECT_TRUE(GoogleSheetLink::namesTab(" https://docs.google.com/spreadsheets/d/x/edit#gid=0 "));
  EXPECT_FALSE(GoogleSheetLink::namesTab("not a link"));
}

TEST(GoogleSheetLinkTest, Failures) {
  using Kind = LoadError::Kind;
  const struct {
    int status;
    std::optional<std::string> mime;
    bool tab;
    std::optional<Kind> kind;
  } rows[] = {
      {200, std::nullopt, false, std::nullopt},
      {200, "TEXT/HTML", false, Kind::googleSheetNotShared},
      {204, "text/csv", false, std::nullopt},
      {401, std::nullopt, false, Kind::googleSheetNotShared},
      {403, std::nullopt, false, Kind::googleSheetNotShared},
      {400, std::nullopt, true, Kind::googleSheetTabNotFound},
      {400, std::nullopt, false, Kind::httpStatus},
      {404, std::nullopt, false, Kind::googleSheetNotFound},
      {429, std::nullopt, false, Kind::googleSheetRateLimited},
      {302, std::nullopt, false, Kind::httpStatus},
  };
  for (const auto& row : rows) {
    const auto result = GoogleSheetLink::failure(row.status, row.mime, row.tab);
    EXPECT_EQ(result ? std::optional<Kind>(result->kind()) : std::nullopt, row.kind) << row.status;
  }
  EXPECT_EQ(GoogleSheetLink::failure(400, std::nullopt, false)->description(),
            "The server answered 400.");
}

}  // namespace
}  // namespace data_source_loader_test
}  // namespace vorlantic
