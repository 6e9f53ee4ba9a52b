// Sanitizer builds only: plug-ins that libraries load (the GL driver, ALSA's pulse plug-in) stay
// loaded until the process ends, so that what they still hold at exit is reachable and any
// report can name its module.
extern "C" int dlclose(void *) { return 0; }
