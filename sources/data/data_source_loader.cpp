#include "sources/data/data_source_loader.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <boost/url.hpp>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/cancellation.h"
#include "sources/data/csv_data_parser.h"
#include "sources/data/data_text_decoding.h"
#include "sources/data/google_sheet_link.h"
#include "sources/data/json_data_parser.h"

namespace vorlantic {

using LoadError = DataSourceLoader::LoadError;

DataSourceLoader::LoadError::LoadError(Kind kind, std::string description, std::int64_t status)
    : Error(std::move(description)), kind_(kind), status_(status) {}

LoadError LoadError::unreadableFile(std::string text) {
  return LoadError(Kind::unreadableFile, std::move(text));
}
LoadError LoadError::httpStatus(std::int64_t status) {
  return LoadError(Kind::httpStatus, "The server answered " + std::to_string(status) + ".", status);
}
LoadError LoadError::notText() {
  return LoadError(Kind::notText, "The file is not readable as text.");
}
LoadError LoadError::invalidAddress() {
  return LoadError(Kind::invalidAddress, "The address must be an http or https URL.");
}
LoadError LoadError::emptyResponse() {
  return LoadError(Kind::emptyResponse, "The response was empty.");
}
LoadError LoadError::googleSheetNotShared() {
  return LoadError(Kind::googleSheetNotShared,
                   "The sheet is not shared. In Google Sheets, Share it as Anyone with the link.");
}
LoadError LoadError::googleSheetNotFound() {
  return LoadError(Kind::googleSheetNotFound, "No sheet was found at this link. Check the link.");
}
LoadError LoadError::googleSheetTabNotFound() {
  return LoadError(
      Kind::googleSheetTabNotFound,
      "The tab this link names is not in the sheet. Open the tab and copy the link again.");
}
LoadError LoadError::googleSheetRateLimited() {
  return LoadError(Kind::googleSheetRateLimited,
                   "Google is limiting how often the sheet is read. Read it less often.");
}

DataSourceLoader::SessionSettings DataSourceLoader::SessionSettings::standard() {
  SessionSettings settings;
  if (const char* file = std::getenv("VORLANTIC_EXTRA_CA_FILE"); file != nullptr && *file != '\0')
    settings.extraCAFile = std::filesystem::path(file);
  return settings;
}

// The share handle holds DNS answers and TLS sessions only: no cookies, no connections.
struct DataSourceLoader::Session::Impl {
  CURLSH* share = nullptr;
  std::mutex locks[CURL_LOCK_DATA_LAST];

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Impl*>(user)->locks[data].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Impl*>(user)->locks[data].unlock();
  }
};

namespace {

void initialiseCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

DataSourceLoader::Session::Session(SessionSettings settings)
    : settings_(std::move(settings)), impl_(std::make_unique<Impl>()) {
  initialiseCurl();
  impl_->share = curl_share_init();
  curl_share_setopt(impl_->share, CURLSHOPT_LOCKFUNC, &Impl::lock);
  curl_share_setopt(impl_->share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock);
  curl_share_setopt(impl_->share, CURLSHOPT_USERDATA, impl_.get());
  curl_share_setopt(impl_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(impl_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

DataSourceLoader::Session::~Session() { curl_share_cleanup(impl_->share); }

void* DataSourceLoader::Session::shareHandle() const noexcept { return impl_->share; }

DataSourceLoader::DataSourceLoader(std::shared_ptr<Session> session)
    : session_(std::move(session)) {}

namespace {

struct Transfer {
  const std::stop_token* cancel = nullptr;
  bool isGoogleSheet = false;
  bool asksForTab = false;
  CURL* curl = nullptr;
  std::string data;
  bool locationSeen = false;  // in the current block of headers
  std::optional<LoadError> loadFailure;
  std::optional<DataSourceBudgetError> budgetFailure;

  bool failed() const { return loadFailure || budgetFailure; }
};

std::optional<std::string> mimeTypeOf(CURL* curl) {
  char* type = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) != CURLE_OK || type == nullptr)
    return std::nullopt;
  std::string_view text(type);
  text = text.substr(0, text.find(';'));
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return std::string(text);
}

// The end of one block of headers: a redirect that will be followed goes on; any other
// answer is judged here, before a byte of its body is taken.
bool judgeResponse(Transfer& transfer) {
  long status = 0;
  curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status);
  const bool followed = status >= 300 && status <= 399 && transfer.locationSeen;
  transfer.locationSeen = false;
  if (followed || (status >= 100 && status <= 199)) return true;
  if (transfer.isGoogleSheet) {
    if (auto failure =
            GoogleSheetLink::failure(status, mimeTypeOf(transfer.curl), transfer.asksForTab)) {
      transfer.loadFailure = std::move(failure);
      return false;
    }
  } else if (status < 200 || status > 299) {
    transfer.loadFailure = LoadError::httpStatus(status);
    return false;
  }
  curl_off_t announced = -1;
  curl_easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  if (announced > DataSourceBudgetError::maximumBytes) {
    transfer.budgetFailure = DataSourceBudgetError::tooManyBytes();
    return false;
  }
  return true;
}

std::size_t onHeader(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  std::string_view line(buffer, length);
  if (line == "\r\n" || line == "\n") return judgeResponse(transfer) ? length : 0;
  if (line.size() >= 9 && strncasecmp(line.data(), "location:", 9) == 0)
    transfer.locationSeen = true;
  return length;
}

// Counts the decoded bytes, which also bounds a compressed body that expands without end.
std::size_t onData(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (transfer.data.size() + length >
      static_cast<std::size_t>(DataSourceBudgetError::maximumBytes)) {
    transfer.budgetFailure = DataSourceBudgetError::tooManyBytes();
    return 0;
  }
  transfer.data.append(buffer, length);
  return length;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto& transfer = *static_cast<Transfer*>(user);
  return transfer.cancel->stop_requested() ? 1 : 0;
}

// Adds the extra certificates to the store the system's were loaded into.
CURLcode addExtraCertificates(CURL*, void* context, void* file) {
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(context));
  if (X509_STORE_load_file(store, static_cast<const char*>(file)) != 1)
    return CURLE_SSL_CACERT_BADFILE;
  return CURLE_OK;
}

}  // namespace

std::string DataSourceLoader::readRemote(const std::string& url, bool isGoogleSheet,
                                         const std::stop_token& cancel) const {
  throwIfCancelled(cancel);
  const SessionSettings& settings = session_->settings();
  Transfer transfer;
  transfer.cancel = &cancel;
  transfer.isGoogleSheet = isGoogleSheet;
  transfer.asksForTab = isGoogleSheet && GoogleSheetLink::tabID(url).has_value();
  transfer.data.reserve(chunkSize);
  CURL* curl = curl_easy_init();
  if (curl == nullptr) throw Error("The transfer could not be set up.");
  transfer.curl = curl;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  curl_slist* connectTo = nullptr;
  for (const std::string& entry : settings.connectTo)
    connectTo = curl_slist_append(connectTo, entry.c_str());
  const std::string caFile = settings.extraCAFile ? settings.extraCAFile->string() : std::string();

  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_SHARE, session_->shareHandle());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects stay on http and https, at most 10 of them, and credentials are not handed to
  // another host.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_UNRESTRICTED_AUTH, 0L);
  curl_easy_setopt(curl, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(settings.connectTimeout.count()));
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(
      curl, CURLOPT_LOW_SPEED_TIME,
      static_cast<long>(std::max<std::int64_t>(
          1, std::chrono::duration_cast<std::chrono::seconds>(settings.lowSpeedTime).count())));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.totalTimeout.count()));
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!caFile.empty()) {
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &addExtraCertificates);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, caFile.c_str());
  }
  if (connectTo != nullptr) curl_easy_setopt(curl, CURLOPT_CONNECT_TO, connectTo);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &onHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &onData);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &onProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);

  const CURLcode result = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  curl_slist_free_all(connectTo);

  if (transfer.loadFailure) throw *transfer.loadFailure;
  if (transfer.budgetFailure) throw *transfer.budgetFailure;
  if (result == CURLE_ABORTED_BY_CALLBACK || cancel.stop_requested()) throw CancellationError();
  if (result != CURLE_OK)
    throw Error(errorBuffer[0] != '\0' ? std::string(errorBuffer) : curl_easy_strerror(result));
  return std::move(transfer.data);
}

std::string DataSourceLoader::readLocal(const std::filesystem::path& path,
                                        const std::stop_token& cancel) {
  const auto unreadable = [&](int code) {
    return LoadError::unreadableFile(path.string() + ": " + std::strerror(code));
  };
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) throw unreadable(errno);
  struct Closer {
    int descriptor;
    ~Closer() { ::close(descriptor); }
  } closer{descriptor};
  throwIfCancelled(cancel);
  std::string data;
  data.reserve(chunkSize);
  char chunk[chunkSize];
  for (;;) {
    const ssize_t count = ::read(descriptor, chunk, sizeof chunk);
    if (count < 0) {
      if (errno == EINTR) continue;
      throw unreadable(errno);
    }
    if (count == 0) break;
    data.append(chunk, static_cast<std::size_t>(count));
    if (data.size() > static_cast<std::size_t>(DataSourceBudgetError::maximumBytes))
      throw DataSourceBudgetError::tooManyBytes();
    throwIfCancelled(cancel);
  }
  return data;
}

std::string DataSourceLoader::read(const DataSourceOrigin& origin,
                                   const std::stop_token& cancel) const {
  if (const auto* file = std::get_if<DataSourceOrigin::LocalFile>(&origin.value))
    return readLocal(std::filesystem::path(file->path), cancel);
  const std::string& address = std::get<DataSourceOrigin::Remote>(origin.value).urlAddress;
  if (!boost::urls::parse_uri_reference(boost::urls::string_view(address.data(), address.size())))
    throw LoadError::invalidAddress();
  if (!origin.isValid()) throw LoadError::invalidAddress();
  if (const auto exportURL = GoogleSheetLink::csvExportURL(address))
    return readRemote(*exportURL, true, cancel);
  return readRemote(address, false, cancel);
}

DataTable DataSourceLoader::load(const DataSourceOrigin& origin, const DataSourceFormat& format,
                                 const std::stop_token& cancel) const {
  const std::string bytes = read(origin, cancel);
  if (bytes.empty()) throw LoadError::emptyResponse();
  CSVDataFormat csv;
  const auto* remote = std::get_if<DataSourceOrigin::Remote>(&origin.value);
  if (remote != nullptr && GoogleSheetLink::isGoogleSheet(remote->urlAddress)) {
    // A sheet is always comma-separated; only a CSV format's header setting is kept.
    const auto* stored = std::get_if<CSVDataFormat>(&format.value);
    csv = CSVDataFormat{CSVDataFormat::Delimiter::comma, stored ? stored->hasHeaderRow : true};
  } else if (const auto* json = std::get_if<JSONDataFormat>(&format.value)) {
    return JSONDataParser::parse(bytes, *json, cancel);
  } else {
    csv = std::get<CSVDataFormat>(format.value);
  }
  // Latin-1 takes every byte, so the text never fails to decode.
  return CSVDataParser::parse(DataTextDecoding::decodeText(bytes), csv, cancel);
}

}  // namespace vorlantic
