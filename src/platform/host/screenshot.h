// Screenshots of the window: the frame on the screen saved as a PNG, named for the time, in the
// user's pictures folder. The frame is copied on the display thread; the PNG is encoded and
// written on a thread of its own, so that presenting never waits for the disk.
#pragma once
#include "platform/machine/mode13.h"

#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A frame to save: the card's own, or fitted to w x h as the window shows it.
struct screenshot_frame {
    uint8_t vram[mode13_frame_bytes];
    uint8_t dac[mode13_dac_bytes];
    int scaled_w = 0, scaled_h = 0; // 0: the card's frame, 320 x 200 indexed
    time_t when = 0;
};

// The pictures folder as xdg-user-dir finds it: XDG_PICTURES_DIR from user-dirs.dirs in
// config_home (else home/.config), else the environment's pictures_env, else home. A folder that
// is not there is home. Arguments may be null.
std::string screenshot_folder(const char *home, const char *config_home, const char *pictures_env);

// The same from the environment (HOME, XDG_CONFIG_HOME, XDG_PICTURES_DIR).
std::string screenshot_folder_from_environment();

// The frame's PNG: the render's 320 x 200 indexed one, or 8-bit RGB at the scaled size, as the
// window's CPU fit draws it. False when it cannot be encoded.
bool screenshot_encode(const screenshot_frame &f, std::vector<uint8_t> &png);

// The PNG as a new file in folder: multimeedio-YYYY-MM-DD-HHMMSS.png at the local time `when`,
// with "-WxH" for a scaled one and "-2", "-3" ... where that name is taken: a file already
// there is never replaced. The path written, or "" with errno set.
std::string screenshot_save(const std::string &folder, time_t when, const screenshot_frame &f,
                            const std::vector<uint8_t> &png);

// The thread that saves them, started at the first shot. Each saved file, or why one was not, is
// one line on standard error.
class screenshot_writer {
  public:
    ~screenshot_writer() { stop(); }
    // Queue a frame to save; false (and said) when earlier ones still wait.
    bool take(std::unique_ptr<screenshot_frame> f);
    // Save those waiting, then end the thread.
    void stop();

  private:
    void run();
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::unique_ptr<screenshot_frame>> waiting_;
    bool stopping_ = false;
    std::thread thread_;
};
