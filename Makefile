# The two commands of the README: `make demo` and `make test`.
# Both install what is missing (Debian packages), build, and run.

JOBS ?= $(shell nproc)
BUILD ?= build
# ccache, where installed, lets several checkouts share compiled objects.
LAUNCHER := $(if $(shell command -v ccache),-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
ASAN_BUILD ?= build-asan

.PHONY: bootstrap build build-asan demo package test bench screenshots format format-check lint fuzz clean

bootstrap:
	@bash tools/bootstrap.sh

CONFIGURE = cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(LAUNCHER)

build: bootstrap
	$(CONFIGURE) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

build-asan: bootstrap
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKELVARO_SANITIZE=ON -DKELVARO_BENCH=OFF $(LAUNCHER) >/dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS)

DEMO_OUT ?= demo-out
# The window is built and opened only where there is a display.
HAVE_DISPLAY := $(if $(DISPLAY)$(WAYLAND_DISPLAY),yes)
DEMO_TARGETS := $(strip kelvaro-cli $(if $(HAVE_DISPLAY),kelvaro))

# Builds only the programs it runs (quietly; the log is shown when the build fails), lists the
# deleted files of the bundled demo volumes (FAT32 and NTFS), undeletes them into $(DEMO_OUT)/
# and checks every recovered file against demo/demo-recovered.sha256. With a display it then
# opens the window on the same volumes.
demo: bootstrap
	@mkdir -p $(BUILD)
	@start=$$(date +%s); \
	{ $(CONFIGURE) && cmake --build $(BUILD) -j $(JOBS) --target $(DEMO_TARGETS); } >$(BUILD)/demo-build.log 2>&1 \
		|| { tail -40 $(BUILD)/demo-build.log; echo "demo: the build failed (whole log: $(BUILD)/demo-build.log)"; exit 1; }; \
	echo "Built $(DEMO_TARGETS) in $(BUILD)/src/ ($$(( $$(date +%s) - start )) s)"
	@bash tools/demo/run-demo.sh ./$(BUILD)/src/kelvaro-cli $(BUILD) $(DEMO_OUT)
ifneq ($(HAVE_DISPLAY),)
	@echo "Opening the window on the demo volumes; press Start Scan."
	@./$(BUILD)/src/kelvaro $(BUILD)/demo-fat32.img $(BUILD)/demo-ntfs.img
endif

# A Debian package of both programs (CPack; dependencies from dpkg-shlibdeps), in $(BUILD)/.
PACKAGE_TARGETS := kelvaro kelvaro-cli kelvaro-preview kv_man kv_hicolor_icons
package: bootstrap
	$(CONFIGURE) >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target $(PACKAGE_TARGETS)
	cd $(BUILD) && cpack -G DEB
	@ls $(BUILD)/kelvaro_*.deb

# The tests run twice: in the normal build and under AddressSanitizer + UndefinedBehaviorSanitizer.
test: build build-asan
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

bench: build
	./$(BUILD)/bench/kv_bench

# The window's pictures in README and docs: rendered offscreen from the demo volumes.
screenshots: build
	xz -dc demo/demo-fat32.img.xz > $(BUILD)/demo-fat32.img
	xz -dc demo/demo-ntfs.img.xz > $(BUILD)/demo-ntfs.img
	mkdir -p docs/screenshots
	./$(BUILD)/tests/kv_screenshots docs/screenshots $(BUILD)/demo-fat32.img $(BUILD)/demo-ntfs.img

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

# The sources the style holds for; `make format` rewrites them, `make format-check` only says
# which would change.
STYLED = $(shell git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h' \
	'fuzz/*.cpp' 'fuzz/*.h')

format-check:
	@bash tools/bootstrap.sh style
	clang-format --dry-run -Werror $(STYLED)

# clang-tidy with the repository's .clang-tidy over src/; any finding fails.
lint: build
	@bash tools/bootstrap.sh style
	run-clang-tidy -p $(BUILD) -j $(JOBS) -quiet -warnings-as-errors='*' '^$(CURDIR)/src/' >$(BUILD)/lint.log 2>&1 \
		|| { grep -E 'warning:|error:' $(BUILD)/lint.log | sort -u; echo "lint: findings above (whole log: $(BUILD)/lint.log)"; exit 1; }
	@echo "lint: no findings"

# The libFuzzer entry points, each for FUZZ_SECONDS (tools/fuzz.sh; build in build-fuzz/).
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=
fuzz:
	@bash tools/bootstrap.sh fuzz
	bash tools/fuzz.sh $(FUZZ_SECONDS) $(FUZZ_TARGETS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
