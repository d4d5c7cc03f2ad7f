#pragma once

// The commands on the files a show uses: which are missing, pointing the show at where
// they went, and saving the show together with copies of them.

#include "tools/show_commands.h"

namespace vorlantic::tools {

// `vorlantic show audit FILE`: the missing files and folders as a JSON list.
int auditCommand(const Arguments& arguments);

// `vorlantic show relink FILE --locate OLD=NEW [--locate OLD=NEW ...] --to NEWFILE`
int relinkCommand(const Arguments& arguments);

// `vorlantic show save-with-files FILE --to FOLDER [--name NAME]`
int saveWithFilesCommand(const Arguments& arguments);

}  // namespace vorlantic::tools
