# The two set-up commands: `make run` plays the bundled show, `make test` runs every test.
# Each first installs the packages it needs that are missing: scripts/install-deps with the
# group of packaging/packages its goals name (build for run, build and install; render; deb;
# test for the tests, bench and fuzz).

BUILD   ?= build
JOBS    ?= $(shell nproc)
CMAKE   := cmake
ENV     := scripts/with-test-env
# An unpacked pipewire-alsa plug-in, for the test environment where it is not installed.
export MM_TEST_CACHE ?= $(CURDIR)/$(BUILD)/test-env
CTEST   := ctest --output-on-failure --no-tests=error -j $(JOBS)

# Sanitizer runs: leaks checked; system libraries' own findings suppressed narrowly.
ASAN_ENV := ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizer/lsan.supp:print_suppressions=0 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Allegro's own Ctrl+C handler shuts the library down inside the signal: not ours to report.
TSAN_ENV := TSAN_OPTIONS="report_signal_unsafe=0 suppressions=$(CURDIR)/tests/sanitizer/tsan.supp"

.PHONY: all deps build run render test test-main test-desktops test-asan test-tsan test-fuzz test-install test-web-audio fuzz bench clean web test-web bench-web

all: build

comma := ,
empty :=
space := $(empty) $(empty)
deps_groups = $(strip $(if $(filter test test-% bench bench-web fuzz build-fuzz-%,$(MAKECMDGOALS)),test) \
	$(if $(filter deb,$(MAKECMDGOALS)),deb) $(if $(filter render,$(MAKECMDGOALS)),render) \
	$(if $(filter web,$(MAKECMDGOALS)),web))
DEPS_GROUP ?= $(or $(subst $(space),$(comma),$(deps_groups)),build)
deps:
	@scripts/install-deps --for "$(strip make $(MAKECMDGOALS))" $(DEPS_GROUP)

build: deps
	$(CMAKE) -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	$(CMAKE) --build $(BUILD) -j $(JOBS)

# The show needs an X display, for its window and for the sound library's start (on Wayland,
# Xwayland gives one). Without one it would only end with status 1.
run: deps
	@if [ -z "$${DISPLAY:-}" ]; then \
		echo "make run: no display to play the show on (DISPLAY is not set); make render writes it to show.mp4 instead" >&2; \
		exit 1; \
	elif command -v xdpyinfo >/dev/null && ! xdpyinfo >/dev/null 2>&1; then \
		echo "make run: no display answers at DISPLAY=$$DISPLAY; make render writes the show to show.mp4 instead" >&2; \
		exit 1; \
	fi
	$(CMAKE) -S . -B build-release -DCMAKE_BUILD_TYPE=Release >/dev/null
	$(CMAKE) --build build-release -j $(JOBS) --target multimeedio
	cd data && ../build-release/multimeedio

# The bundled show rendered to a video file, show.mp4, on a virtual clock.
render: deps
	$(CMAKE) -S . -B build-release -DCMAKE_BUILD_TYPE=Release >/dev/null
	$(CMAKE) --build build-release -j $(JOBS) --target multimeedio-render
	build-release/multimeedio-render --mp4 show.mp4 data

# The sound paths test-main covered, and those it could not, said again at the very end.
test: test-main test-desktops test-asan test-tsan test-fuzz test-install test-web-audio test-web
	@cat $(BUILD)/sound-paths.txt

# Every test on the first sound path the machine has (PulseAudio where it is installed), the
# sound and sync tests on each of the others: see scripts/with-test-env.
test-main: build
	scripts/test-sound-paths $(BUILD) $(BUILD)/sound-paths.txt $(CTEST)

# The window under a window manager (openbox on Xvfb, a wide screen: full screen has bars) and
# a Wayland compositor (headless sway, a 4:3 screen).
test-desktops: build
	MM_DESKTOP=openbox MM_SCREEN=1280x720 $(ENV) $(CTEST) --test-dir $(BUILD) -L openbox
	MM_DESKTOP=sway $(ENV) $(CTEST) --test-dir $(BUILD) -L sway

test-asan: deps
	$(CMAKE) -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DMM_SANITIZE=ON >/dev/null
	$(CMAKE) --build build-asan -j $(JOBS)
	$(ASAN_ENV) $(ENV) $(CTEST) --test-dir build-asan

test-tsan: deps
	$(CMAKE) -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMM_TSAN=ON >/dev/null
	$(CMAKE) --build build-tsan -j $(JOBS) --target multimeedio play_module test_player \
		test_e2e_show test_e2e_shot test_e2e_sound test_e2e_sync
	$(TSAN_ENV) MM_THREAD_CHECKER=1 $(ENV) $(CTEST) --test-dir build-tsan -L threads

# The page's music: libxmp and its player built for WebAssembly (web/audio), run in Debian's
# headless chromium against the render's sound and timeline. puppeteer-core comes from npm, at
# the versions tests/web/package-lock.json names; it downloads no browser.
WEB_AUDIO_BUILD ?= build-web-audio
test-web-audio: build
	emcmake $(CMAKE) -S web/audio -B $(WEB_AUDIO_BUILD) >/dev/null
	$(CMAKE) --build $(WEB_AUDIO_BUILD) -j $(JOBS)
	@[ tests/web/node_modules/.package-lock.json -nt tests/web/package-lock.json ] || \
		(cd tests/web && npm ci --ignore-scripts --no-audit --no-fund)
	node tests/web/audio_pcm.mjs $(WEB_AUDIO_BUILD)/audio $(BUILD)/multimeedio-render data \
		$(WEB_AUDIO_BUILD)/test-pcm

# What make install and make deb put in place, installed and run as a user would.
test-install: deps
	scripts/check-install --deb

FUZZ_SECONDS ?= 30
build-fuzz-%: deps
	CC=clang CXX=clang++ $(CMAKE) -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DMM_FUZZ=ON -DMM_FUZZ_SECONDS=$* >/dev/null
	$(CMAKE) --build build-fuzz -j $(JOBS)

test-fuzz: build-fuzz-$(FUZZ_SECONDS)
	$(CTEST) --test-dir build-fuzz

# A longer fuzzing session: make fuzz FUZZ_SECONDS=600 (runs, final coverage, anything found)
fuzz: build-fuzz-$(FUZZ_SECONDS)
	$(CTEST) --test-dir build-fuzz -V -R '^fuzz_[a-z]+$$' | \
		grep -E "^[0-9]+: (stat::number_of_executed_units|Done|#[0-9]+[[:space:]]+DONE|==|.*Test unit written)|Test +#"

bench: deps
	$(CMAKE) -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DMM_BENCH=ON >/dev/null
	$(CMAKE) --build build-bench -j $(JOBS)
	@for b in build-bench/bench/bench_*; do $$b; done

clean:
	rm -rf build build-release build-bench build-asan build-tsan build-fuzz build-web-audio build-web

# Installation: make install [PREFIX=/usr/local] [DESTDIR=staging folder], make uninstall
# [DESTDIR=the same], and a Debian package
# in build-deb/ (make deb): Debian's hardening flags, the programs in /usr/games, and cpack
# packs what mm_install_parts built instead of building every test first.
PREFIX ?= /usr/local
# All of Debian's hardening (bindnow too), and its way of stripping.
DEB_BUILDFLAGS = DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags
DEB_FLAGS = -DCMAKE_CXX_FLAGS="$$($(DEB_BUILDFLAGS) --get CXXFLAGS) $$($(DEB_BUILDFLAGS) --get CPPFLAGS)" \
	-DCMAKE_EXE_LINKER_FLAGS="$$($(DEB_BUILDFLAGS) --get LDFLAGS)" -DCMAKE_STRIP=$(CURDIR)/scripts/debian-strip
.PHONY: install uninstall deb clean-deb

install: deps
	$(CMAKE) -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	$(CMAKE) --build build-release -j $(JOBS) --target mm_install_parts
	DESTDIR="$(DESTDIR)" $(CMAKE) --install build-release

# Removes what the last make install from build-release wrote (the same DESTDIR, if any).
uninstall:
	scripts/uninstall build-release/install_manifest.txt "$(DESTDIR)"

deb: deps
	$(CMAKE) -S . -B build-deb -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
		-DMM_INSTALL_BINDIR=games -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON $(DEB_FLAGS) >/dev/null
	$(CMAKE) --build build-deb -j $(JOBS) --target mm_install_parts
	cd build-deb && cpack -G DEB
	@ls build-deb/multimeedio_*.deb

clean: clean-deb
clean-deb:
	rm -rf build-deb

# The show as a web page: build-web/site, one static folder (the page, its scripts, the
# WebAssembly, the show's files) for any static host; scripts/serve-web serves it here.
# Debian's emscripten finds its Node modules through NODE_PATH.
WEB     ?= build-web
WEB_ENV := NODE_PATH=/usr/share/nodejs
web: deps
	$(WEB_ENV) $(CMAKE) -S web -B $(WEB) -DCMAKE_BUILD_TYPE=Release \
		-DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/web/toolchain.cmake >/dev/null
	$(WEB_ENV) $(CMAKE) --build $(WEB) -j $(JOBS)
	@echo "the page is in $(WEB)/site: scripts/serve-web serves it"

# The whole page in Debian's chromium (headless): the live show against the render's frames and
# timeline, a key, a missing picture, a plain static host through the service worker.
test-web: build
	$(MAKE) web DEPS_GROUP=test
	@[ tests/web/node_modules/.package-lock.json -nt tests/web/package-lock.json ] || \
		(cd tests/web && npm ci --ignore-scripts --no-audit --no-fund)
	node tests/web/page_show.mjs $(WEB)/site $(BUILD)/multimeedio-render data $(WEB)/test-page

# The page's CPU against the native program's in a 640 x 400 window, over the same 20 s.
bench-web: build
	$(MAKE) web DEPS_GROUP=test
	@[ tests/web/node_modules/.package-lock.json -nt tests/web/package-lock.json ] || \
		(cd tests/web && npm ci --ignore-scripts --no-audit --no-fund)
	node tests/web/cpu_ratio.mjs $(WEB)/site $(BUILD)/multimeedio data $(ROUNDS)
