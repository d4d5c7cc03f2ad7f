#pragma once

// One read of a data source: the bytes of a local file or an http(s) address (a Google
// Sheets link through its CSV export), held to the byte budget, decoded and parsed into a
// table. No state between reads; a read blocks its thread and is cancelled through its
// stop token.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "model/data/data_table.h"
#include "model/data/show_data_source.h"
#include "platform/error.h"

namespace vorlantic {

class DataSourceLoader {
 public:
  class LoadError : public Error {
   public:
    enum class Kind {
      unreadableFile,
      httpStatus,
      notText,
      invalidAddress,
      emptyResponse,
      googleSheetNotShared,
      googleSheetNotFound,
      googleSheetTabNotFound,
      googleSheetRateLimited,
    };

    static LoadError unreadableFile(std::string text);
    static LoadError httpStatus(std::int64_t status);
    static LoadError notText();
    static LoadError invalidAddress();
    static LoadError emptyResponse();
    static LoadError googleSheetNotShared();
    static LoadError googleSheetNotFound();
    static LoadError googleSheetTabNotFound();
    static LoadError googleSheetRateLimited();

    Kind kind() const noexcept { return kind_; }
    std::int64_t status() const noexcept { return status_; }

    bool operator==(const LoadError& other) const {
      return kind_ == other.kind_ && status_ == other.status_ &&
             description() == other.description();
    }

   private:
    LoadError(Kind kind, std::string description, std::int64_t status = 0);
    Kind kind_;
    std::int64_t status_;
  };

  // How remote reads are made: what every transfer of the session shares.
  struct SessionSettings {
    std::chrono::milliseconds connectTimeout{std::chrono::seconds(10)};
    // A transfer slower than one byte a second for this long fails.
    std::chrono::milliseconds lowSpeedTime{std::chrono::seconds(10)};
    std::chrono::milliseconds totalTimeout{std::chrono::seconds(20)};
    // "HOST:PORT:ADDRESS:PORT" entries that send a host's connections elsewhere.
    std::vector<std::string> connectTo;
    // Certificates trusted beside the system's; verification always stays on.
    std::optional<std::filesystem::path> extraCAFile;

    // The defaults, with the extra certificates named by VORLANTIC_EXTRA_CA_FILE.
    static SessionSettings standard();
  };

  // The connection state the reads of one session share: DNS answers and TLS sessions.
  class Session {
   public:
    explicit Session(SessionSettings settings = SessionSettings::standard());
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const SessionSettings& settings() const noexcept { return settings_; }
    void* shareHandle() const noexcept;

   private:
    SessionSettings settings_;
    struct Impl;
    std::unique_ptr<Impl> impl_;
  };

  static constexpr std::size_t chunkSize = 65'536;

  explicit DataSourceLoader(std::shared_ptr<Session> session);

  // Throws LoadError, DataSourceBudgetError, the parsers' errors, Error with the
  // transport's text, or CancellationError.
  DataTable load(const DataSourceOrigin& origin, const DataSourceFormat& format,
                 const std::stop_token& cancel = {}) const;

  std::string read(const DataSourceOrigin& origin, const std::stop_token& cancel) const;
  std::string readRemote(const std::string& url, bool isGoogleSheet,
                         const std::stop_token& cancel) const;
  static std::string readLocal(const std::filesystem::path& path, const std::stop_token& cancel);

 private:
  std::shared_ptr<Session> session_;
};

}  // namespace vorlantic
