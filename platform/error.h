#pragma once

#include <exception>
#include <string>

namespace vorlantic {

// Every error of the system: what() and description() give the operator-facing sentence.
class Error : public std::exception {
 public:
  explicit Error(std::string description) : description_(std::move(description)) {}
  const std::string& description() const noexcept { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

 private:
  std::string description_;
};

// A failure of a low-level wrapper, keeping the operating system's status
// (errno, an FFmpeg error code, a PipeWire result) as its code.
class SystemError : public Error {
 public:
  // role completes the domain: "fi.quolbaxen.Vorlantic." + role.
  SystemError(const std::string& role, int code, std::string message);
  // The message of errno `code`, prefixed by what was being done.
  static SystemError fromErrno(const std::string& role, int code, const std::string& doing);

  const std::string& domain() const noexcept { return domain_; }
  int code() const noexcept { return code_; }

 private:
  std::string domain_;
  int code_;
};

}  // namespace vorlantic
