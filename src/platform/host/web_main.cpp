// multimeedio in the browser: the show in a worker of the page (web/page/), its music in the
// page's audio worklet. The page starts it once the show's files are fetched and the click has
// made the audio context.
#include "platform/dos/runtime.h"
#include "platform/sound/mod_web.h"
#include "show/show.h"

#include <string>

int main() {
    runtime_install_signal_defaults();
    const int status = show_main();
    // The DOS program ended without a word when its music could not start; the page says why.
    if (status == 1) {
        const char *why = mod_web_load_failure();
        runtime_write_stderr(
            ("multimeedio: " + std::string(why ? why : "the music could not start") + "\n")
                .c_str());
    }
    return status;
}
