// One output file of the render, written under a temporary name beside its final one and
// renamed into place only when complete and on disk, so that the final name holds a whole
// file or nothing. A path that is a special file (a character device such as /dev/null, a
// pipe) is written in place: there is nothing to rename.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class staged_file {
  public:
    staged_file() = default;
    staged_file(const staged_file &) = delete;
    staged_file &operator=(const staged_file &) = delete;
    ~staged_file(); // closes; a temporary left is for discard to remove

    // Start writing final_path: a new DIR/.NAME.part-PID, or final_path itself when it is a
    // special file. False with errno.
    bool open(const std::string &final_path);

    // A new temporary at path, committed to final_path ("": never, it is only temporary).
    bool open_temporary(const std::string &path, const std::string &final_path = "");

    // False, here or at any later call, once a write has failed (error() says why).
    bool write(const void *data, size_t n);
    bool write_at(int64_t at, const void *data, size_t n); // a stream takes no rewrite
    bool cut(int64_t size);                                // nothing on a special file

    // Flush, sync and close; the file stays at its temporary name.
    bool finish();

    // Rename the finished temporary into place and sync its folder.
    bool commit();

    // Close and remove the temporary; safe in a signal handler. Leaves a special file and a
    // committed one alone.
    void discard();

    bool is_open() const { return fd_ >= 0; }
    bool special() const { return special_; }
    const std::string &path() const { return path_; } // where the bytes are now
    int error() const { return error_; }              // errno of the first failure

  private:
    bool flush();
    bool failed();
    std::string final_, path_;
    std::vector<uint8_t> buffer_;
    int fd_ = -1;
    int error_ = 0;
    bool special_ = false;
    volatile bool owns_temporary_ = false; // path_ is ours to remove
};
