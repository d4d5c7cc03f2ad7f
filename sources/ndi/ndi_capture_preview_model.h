#pragma once

// The NDI source list and delay-proof NDI preview of the setup views. Not in this build:
// it lists no sender and previews nothing.

#include <cstdint>
#include <filesystem>
#include <utility>

#include "sources/framework/source_delay_configuration.h"

namespace vorlantic {

// Where the NDI HX driver would be found.
struct NDIHXDriverDiagnostic {
  std::filesystem::path driverLocation;
};

struct NDISourceRefreshConfiguration {
  std::int64_t discoveryWaitMilliseconds = 5000;
  bool operator==(const NDISourceRefreshConfiguration&) const = default;
};

struct NDIDiagnosticPublicationPolicy {
  std::int64_t sampleInterval = 25;
  bool operator==(const NDIDiagnosticPublicationPolicy&) const = default;
};

class NDICapturePreviewModel {
 public:
  NDICapturePreviewModel(NDISourceRefreshConfiguration refreshConfiguration,
                         SourceDelayProofConfiguration delayProofConfiguration,
                         NDIDiagnosticPublicationPolicy diagnosticPublicationPolicy,
                         NDIHXDriverDiagnostic hxDriverDiagnostic)
      : refreshConfiguration_(refreshConfiguration),
        delayProofConfiguration_(delayProofConfiguration),
        diagnosticPublicationPolicy_(diagnosticPublicationPolicy),
        hxDriverDiagnostic_(std::move(hxDriverDiagnostic)) {}

  const NDISourceRefreshConfiguration& refreshConfiguration() const {
    return refreshConfiguration_;
  }
  const SourceDelayProofConfiguration& delayProofConfiguration() const {
    return delayProofConfiguration_;
  }
  const NDIDiagnosticPublicationPolicy& diagnosticPublicationPolicy() const {
    return diagnosticPublicationPolicy_;
  }
  void stop() {}

 private:
  NDISourceRefreshConfiguration refreshConfiguration_;
  SourceDelayProofConfiguration delayProofConfiguration_;
  NDIDiagnosticPublicationPolicy diagnosticPublicationPolicy_;
  NDIHXDriverDiagnostic hxDriverDiagnostic_;
};

}  // namespace vorlantic
