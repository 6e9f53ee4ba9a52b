// The show from start-up to its closing line: what main runs.
#pragma once

// Start-up, the main loop and shutdown. Returns the exit status.
int show_main();
