// Module files for both module players: read by DOS name, recognised by content.
#pragma once
#include <xmp.h>

// A new libxmp context holding the module in the file, or nullptr when the file is missing,
// empty or not a module.
xmp_context module_file_load(const char *dos_name);
