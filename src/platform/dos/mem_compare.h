#pragma once

#include <cstddef>

// memcmp's contract: the sign of the first byte that differs, as unsigned chars; 0 if none.
// Sixteen bytes a step where the CPU has SSE2 (in the browser, WebAssembly SIMD).
int mem_compare(const void *a, const void *b, size_t n);
