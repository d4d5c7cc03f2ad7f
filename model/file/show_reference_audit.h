#pragma once

// Checks the files and folders a show refers to against the disk.

#include <string>
#include <vector>

#include "model/file/missing_show_reference.h"

namespace vorlantic {

class FileSystem;
struct Show;

// What the audit needs of an HTML overlay package: the parameters its manifest declares,
// in declared order, and which of them take a folder of images. The overlay package
// loader answers it.
class OverlayParameterDeclarations {
 public:
  struct Parameter {
    std::string id;
    bool takesImageFolder = false;
  };

  virtual ~OverlayParameterDeclarations() = default;
  // None for a package without a manifest; throws when the folder is not a usable
  // package.
  virtual std::vector<Parameter> declaredParameters(
      const std::string& packageDirectoryPath) const = 0;
};

namespace ShowReferenceAudit {

// The references of the show that are not on disk as the kind of file or folder they
// should be, in walk order, each once. Followed folders' scanned files, the replay clip
// folder, recording folders and blank paths are not checked; a built-in overlay is
// reported only when its package was not found. Each package is asked at most once.
std::vector<MissingShowReference> missingReferences(
    const Show& show, const FileSystem& fileManager,
    const OverlayParameterDeclarations& overlayPackages);

}  // namespace ShowReferenceAudit

}  // namespace vorlantic
