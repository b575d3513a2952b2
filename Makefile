# The two commands of the README. Each does all the set-up it needs.
.PHONY: run test build bench setup format fuzz check-sanitized package check-package \
	windows check-windows package-windows check-package-windows

PRESET ?= default

setup:
	@bash scripts/setup.sh

build: setup
	@cmake --preset $(PRESET) >/dev/null
	@cmake --build --preset $(PRESET)

# Every test, headless: the normal build, the same suite again with the
# machine loaded three times over, the suite under the address and
# undefined-behaviour sanitizers (loaded as well), each fuzzer for a bounded
# time, then the Windows builds' tests under Wine.
test: build
	@ctest --preset $(PRESET)
	@bash scripts/under_load.sh ctest --preset $(PRESET)
	@$(MAKE) --no-print-directory check-sanitized LOAD="bash scripts/under_load.sh"
	@$(MAKE) --no-print-directory fuzz
	@$(MAKE) --no-print-directory check-windows

check-sanitized: setup
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan
	@$(LOAD) ctest --preset asan

# The Windows programs, x86_64 into build-windows/ and i686 into
# build-windows-i686/, cross-built with MinGW-w64.
windows: setup
	@cmake --preset windows >/dev/null
	@cmake --build --preset windows
	@cmake --preset windows-i686 >/dev/null
	@cmake --build --preset windows-i686

# Their tests, run under Wine (each build has its own Wine prefix).
check-windows: windows
	@ctest --preset windows
	@ctest --preset windows-i686

fuzz: setup
	@bash scripts/fuzz.sh

run: build
	@bash scripts/run.sh $(ARGS)

# The Debian package build/kelvo_<version>_<arch>.deb. Configured for /usr,
# the package's prefix, so that the installed demo's play list names its files.
package: setup
	@cmake --preset default -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
	@cmake --build --preset default
	@cd build && cpack -G DEB

# The Windows installers (NSIS) and zips: build-windows/kelvo-<version>-win64.exe
# and .zip, build-windows-i686/kelvo-<version>-win32.exe and .zip.
package-windows: windows
	@cd build-windows && cpack -C RelWithDebInfo
	@cd build-windows-i686 && cpack -C RelWithDebInfo

# Installs each of them silently under Wine and checks what a user gets.
check-package-windows: package-windows
	@bash scripts/check_package_windows.sh

# Installs that package on this machine and checks what a desktop sees of it.
check-package: package
	@bash scripts/check_package.sh

bench: build
	@./build/bench/core_bench
	@./build/bench/playback_bench

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i
