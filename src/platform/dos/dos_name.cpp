#include "platform/dos/dos_name.h"

bool dos_is_separator(char c) {
    return c == '\\' || c == '/';
}

bool dos_split_name(const char *dos_name, std::vector<std::string> &parts) {
    if (!dos_name || !*dos_name || dos_is_separator(dos_name[0])) return false;
    std::string part;
    for (const char *p = dos_name;; p++) {
        if (*p == ':') return false; // a drive letter, or a name DOS could not hold
        if (*p && !dos_is_separator(*p)) {
            part += *p;
            continue;
        }
        if (part.empty() || part == "." || part == "..") return false;
        parts.push_back(part);
        part.clear();
        if (!*p) return true;
    }
}
