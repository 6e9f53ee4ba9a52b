// A DOS file name taken apart, the same on every platform the show's files come from.
#pragma once
#include <string>
#include <vector>

// Whether c separates the parts of a name: DOS's backslash, or a slash.
bool dos_is_separator(char c);

// The name's parts, in order; false for anything that is not a plain relative name (a drive,
// a root, an empty part, "." or "..").
bool dos_split_name(const char *dos_name, std::vector<std::string> &parts);
