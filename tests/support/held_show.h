// A show that stays on one scene, for holding the screen to the frame it must show: the bundled
// show's pictures, a song that holds at one position, and that frame as the render draws it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A new show folder whose song plays short entries up to `position` and then holds there.
std::string write_held_show(const std::string &name, int position);

// The frame multimeedio-render (render_exe) shows for the folder after `seconds`, as 0xRRGGBB
// in 320 x 200; empty when the render failed.
std::vector<uint32_t> rendered_frame(const std::string &render_exe, const std::string &dir,
                                     int seconds);
