#pragma once

// The model of the cut-marks window over the program recordings.

#include <memory>
#include <utility>

namespace vorlantic {

class RecordingOutputController;
class UserDefaults;

class CutMarksModel {
 public:
  CutMarksModel(std::shared_ptr<RecordingOutputController> recordingOutput, UserDefaults& defaults)
      : recordingOutput_(std::move(recordingOutput)), defaults_(defaults) {}

 private:
  std::shared_ptr<RecordingOutputController> recordingOutput_;
  UserDefaults& defaults_;
};

}  // namespace vorlantic
