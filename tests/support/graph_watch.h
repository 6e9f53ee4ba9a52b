// Watches the PipeWire graph while a test records the sink, to tell the cycles the server's own
// graph missed (a node not done with a cycle when the cycle ended: its share of that cycle's mix
// is silence, however full the program's stream was) from the program's stream running dry
// (which the server answers with an underflow, and the pulse plug-in with an xrun).
#pragma once
#include "child.h"

#include <cstddef>
#include <string>

struct graph_watch {
    std::string dir; // pw-profiler's folder: its log and the plot scripts naming its columns
    child_process child;
    bool running = false;

    // Starts pw-profiler where the sound path is PipeWire's and it is installed; waits (up to
    // 2 s) until it logs cycles, which it does only while a node (the recorder) is linked.
    graph_watch();
    graph_watch(const graph_watch &) = delete;
    graph_watch &operator=(const graph_watch &) = delete;
    ~graph_watch() {
        if (running) stop();
    }
    // The cycles in which a node the server runs had not finished: every node on the
    // pipewire-pulse path (the program's stream is pipewire-pulse's node); on pipewire-alsa
    // every one but the program's, which PipeWire's ALSA plug-in runs in the program's own
    // process and names "ALSA Playback". 0 where nothing was watched.
    size_t stop();
};
