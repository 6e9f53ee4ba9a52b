// The seven pictures of the show, each painted for its scene into 320 x 200 palette indices.
#pragma once
#include <cstdint>

void paint_i1(uint8_t *pixels); // the emblem in the corner that the opening zoom blows up
void paint_i2(uint8_t *pixels); // title: a lake at sunset
void paint_i3(uint8_t *pixels); // spheres over a chequered floor, shown shrunk and shaking
void paint_i4(uint8_t *pixels); // plasma of the cycling entries 50..255
void paint_i5(uint8_t *pixels); // a fractal whose top rows stream away
void paint_i6(uint8_t *pixels); // a tunnel of the cycling entries 10..255
void paint_i7(uint8_t *pixels); // closing: northern lights over a night lake

// Picture n (1..7).
void paint_picture(int n, uint8_t *pixels);
