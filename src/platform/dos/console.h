// The run time's console: lines to standard output. The program writes its texts as it would
// on DOS; the host sees them in its own encoding (UTF-8) and line end (LF).
#pragma once

// Write one line and its line end to standard output.
void console_put_line(const char *text);
