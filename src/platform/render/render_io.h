// The render's plain file calls: whole writes that report every failure, flushing a folder's
// entries to disk, and the names of temporary files. What the signal handlers call is safe
// in a handler.
#pragma once
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>

// All n bytes to fd, through interrupted and short writes. False with errno set (a write
// that takes nothing is EIO).
bool render_io_write_all(int fd, const void *data, size_t n);

// The same at a file offset, leaving the file position alone.
bool render_io_pwrite_all(int fd, const void *data, size_t n, int64_t at);

// Flush a folder's entries (the names renamed or created in it) to disk.
bool render_io_sync_folder(const std::string &dir);

// `DIR/.NAME.TAG-PID` for final path `DIR/NAME`: a name beside the final one, so that the
// rename into place stays in one file system, hidden from a plain ls and plainly not final.
std::string render_io_temp_name(const std::string &final_path, const char *tag);

// The path exists and is not a regular file or a folder (a character device, a pipe): it is
// written in place, with no temporary name.
bool render_io_is_special(const std::string &path);

// errno as words, for the one line that names a failure.
std::string render_io_error_text(int error);

// SIGINT, SIGTERM and SIGHUP held off for as long as it lives: for steps that a signal's
// clean-up must see done or not begun.
class render_io_hold {
  public:
    render_io_hold();
    ~render_io_hold();
    render_io_hold(const render_io_hold &) = delete;
    render_io_hold &operator=(const render_io_hold &) = delete;

  private:
    sigset_t old_;
};

// The same from now until the process ends: once the render is whole, a signal no longer
// changes what it did.
void render_io_hold_until_exit();
