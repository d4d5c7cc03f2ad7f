#pragma once

// The journal lines of show files: the block that opening a show writes, and the change
// lines between two versions of a show.

#include "tools/show_commands.h"

namespace vorlantic::tools {

// `vorlantic show journal SHOW`
int journalCommand(const Arguments& arguments);

// `vorlantic show changes OLD NEW`
int changesCommand(const Arguments& arguments);

}  // namespace vorlantic::tools
