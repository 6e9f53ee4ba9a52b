/*
 * Puts a file together out of sight and gives it its final name last. Small writes gather in a
 * buffer, and each call that needs the bytes in the file flushes it first. The order is open,
 * writes, finish, commit, with discard as the way out before commit. The first error is kept in
 * error_ and stops later writes and the commit, so a damaged file is not renamed.
 */
#include "platform/render/staged_file.h"

#include "platform/render/render_io.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr size_t buffer_bytes = 1 << 16;

} // namespace

staged_file::~staged_file() {
    if (fd_ >= 0) close(fd_);
}

// Call straight after the failing call, while errno is still its own. It returns false so that
// callers can return it directly.
bool staged_file::failed() {
    if (!error_) error_ = errno ? errno : EIO;
    return false;
}

bool staged_file::open(const std::string &final_path) {
    final_ = final_path;
    special_ = render_io_is_special(final_path);
    if (!special_) return open_temporary(render_io_temp_name(final_path, "part"), final_path);
    path_ = final_path;
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    return fd_ >= 0 || failed();
}

bool staged_file::open_temporary(const std::string &path, const std::string &final_path) {
    final_ = final_path;
    path_ = path;
    // O_EXCL refuses a name that exists, and ownership is set only after success, so discard
    // cannot unlink a file that this object did not create.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd_ < 0) return failed();
    owns_temporary_ = true;
    buffer_.reserve(buffer_bytes);
    return true;
}

bool staged_file::flush() {
    if (error_ || fd_ < 0) return false;
    if (!buffer_.empty() && !render_io_write_all(fd_, buffer_.data(), buffer_.size()))
        return failed();
    buffer_.clear();
    return true;
}

bool staged_file::write(const void *data, size_t n) {
    if (error_ || fd_ < 0) return false;
    // With 60000 bytes held, 6000 more would pass 65536, so the held ones go out first. That also
    // leaves the buffer empty before a large block is written directly, which keeps the order.
    if (buffer_.size() + n > buffer_bytes && !flush()) return false;
    if (n >= buffer_bytes) return render_io_write_all(fd_, data, n) || failed();
    const auto *p = static_cast<const uint8_t *>(data);
    buffer_.insert(buffer_.end(), p, p + n);
    return true;
}

bool staged_file::write_at(int64_t at, const void *data, size_t n) {
    if (!flush()) return false;
    // A pipe cannot seek: the rewrite is dropped and counts as done.
    if (special_ && lseek(fd_, 0, SEEK_CUR) < 0 && errno == ESPIPE) return true;
    return render_io_pwrite_all(fd_, data, n, at) || failed();
}

bool staged_file::cut(int64_t size) {
    if (!flush()) return false;
    if (special_) return true;
    return ftruncate(fd_, off_t(size)) == 0 || failed();
}

bool staged_file::finish() {
    if (!flush()) return false;
    // A device has nothing to sync (and /dev/null refuses to).
    if (!special_ && fsync(fd_) != 0) return failed();
    const int fd = fd_;
    // Cleared before close, so that a discard from a signal handler does not close the descriptor
    // a second time.
    fd_ = -1;
    return close(fd) == 0 || failed();
}

bool staged_file::commit() {
    // A descriptor still open means finish has not run.
    if (error_ || fd_ >= 0) return false;
    if (special_ || !owns_temporary_ || final_.empty()) return true;
    if (rename(path_.c_str(), final_.c_str()) != 0) return failed();
    owns_temporary_ = false;
    path_ = final_;
    const size_t slash = final_.rfind('/');
    // The slash is kept so that a file in the root folder gives / and not an empty name.
    const std::string dir = slash == std::string::npos ? "." : final_.substr(0, slash + 1);
    return render_io_sync_folder(dir) || failed();
}

void staged_file::discard() {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    if (owns_temporary_) {
        unlink(path_.c_str());
        owns_temporary_ = false;
    }
}
