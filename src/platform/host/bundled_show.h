// The bundled show, for a program started in a folder that holds no show: the DOS program
// read its files from the current directory only, and from a terminal in the home folder
// that meant nothing but status 1.
#pragma once

// In a folder holding none of the show's files (by the names the show opens, in any case and
// any form), the bundled show's folder becomes the current one and one line on standard error
// says so. A folder holding any of them is left as it is: the show then starts, or fails with
// its own messages, as the DOS program did there. So is one where no bundled show is found.
void bundled_show_enter_if_none_here();
