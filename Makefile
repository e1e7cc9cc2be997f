# Thin front end over CMake. `make` builds the engine, `make run` starts it,
# `make test` builds and runs every test, `make ARCH=native` targets this CPU.
# ARCH left empty means the baseline of the build machine's processor family
# (x86-64 on x86-64).
ARCH ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD ?= build$(if $(filter native,$(ARCH)),-native,)
CMAKE_FLAGS ?=
ARCH_FLAG = $(if $(ARCH),-DTARQ_ARCH=$(ARCH),)

.PHONY: all tarq run test bench fuzz sanitize clean train exe tuning

all: $(if $(EXE),exe,tarq)

# `make EXE=<path>`, as distributed test farms build an engine: the engine
# alone, compiled by $(CXX) in build-exe/ (configured again each time, so a
# changed compiler takes effect), then copied to <path>.
exe:
	@test -n "$(EXE)" || { echo "error: make exe needs EXE=<path>"; exit 1; }
	cmake -S . -B build-exe -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="$(CXX)" $(ARCH_FLAG) \
	  -DTARQ_TESTS=OFF -DTARQ_BENCH=OFF -DTARQ_TRAINER=OFF $(CMAKE_FLAGS)
	cmake --build build-exe --target tarq -j $(JOBS)
	cp build-exe/tarq "$(EXE)"

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(ARCH_FLAG) $(CMAKE_FLAGS)

tarq: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) --target tarq -j $(JOBS)

train: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) --target tarq-train -j $(JOBS)

run: tarq
	./$(BUILD)/tarq

test: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)
	cmake --build $(BUILD) -j $(JOBS) --target $$(cd $(BUILD) && cmake --build . --target help | sed -n 's/^\.\.\. \(bench_[a-z0-9_]*\).*/\1/p')

# The engine with its search constants as UCI options, for tools/spsa:
# build-tuning/tarq.
tuning:
	cmake -S . -B build-tuning -DCMAKE_BUILD_TYPE=Release -DTARQ_TUNING=ON -DTARQ_BENCH=OFF -DTARQ_TRAINER=OFF $(ARCH_FLAG) $(CMAKE_FLAGS)
	cmake --build build-tuning --target tarq -j $(JOBS)

sanitize:
	cmake -S . -B build-san -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARQ_SANITIZE=ON
	cmake --build build-san -j $(JOBS)
	cd build-san && TARQ_SANITIZED=1 ctest --output-on-failure -j $(JOBS)

fuzz:
	$(MAKE) -C tools/fuzz

clean:
	rm -rf build build-native build-san build-tsan build-assert build-tuning build-exe build-win build-fuzz build-pgo build-arm64 build-wasm

# Windows executable, cross-compiled with mingw-w64 into build-win/tarq.exe.
.PHONY: windows
windows:
	cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release $(ARCH_FLAG) -DTARQ_TESTS=OFF -DTARQ_BENCH=OFF
	cmake --build build-win --target tarq -j $(JOBS)

# System-wide installation: the engine in $(PREFIX)/games, its manual page in
# section 6, like the chess engines a distribution ships. DESTDIR stages the
# tree elsewhere (packaging). uninstall removes those two files and nothing
# else; the directories stay, as they may have been there before. Every path
# is quoted for the shell, so PREFIX and DESTDIR may hold blanks (not single
# quotes).
PREFIX ?= /usr/local
DESTDIR ?=
INSTALLED = '$(DESTDIR)$(PREFIX)/games/tarq' '$(DESTDIR)$(PREFIX)/share/man/man6/tarq.6'

.PHONY: install uninstall
install: tarq
	DESTDIR='$(DESTDIR)' cmake --install '$(BUILD)' --prefix '$(PREFIX)'

uninstall:
	rm -f $(INSTALLED)

# Profile-guided build into build-pgo/tarq: an instrumented engine runs the
# bench and two perft trees, then the same folder is rebuilt from the
# profile. Link-time optimisation lets the profile guide inlining across the
# subsystem libraries too. The bench signature printed at the end must
# match build/tarq's.
.PHONY: pgo
pgo:
	rm -rf build-pgo
	cmake -S . -B build-pgo -DCMAKE_BUILD_TYPE=Release $(ARCH_FLAG) -DTARQ_TESTS=OFF -DTARQ_BENCH=OFF -DTARQ_TRAINER=OFF \
	  -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON -DTARQ_PGO=generate
	cmake --build build-pgo --target tarq -j $(JOBS)
	./build-pgo/tarq bench >/dev/null
	./build-pgo/tarq "perft 6" >/dev/null
	./build-pgo/tarq "position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1;perft 5" >/dev/null
	cmake -S . -B build-pgo -DTARQ_PGO=use
	cmake --build build-pgo --target tarq -j $(JOBS)
	./build-pgo/tarq bench 2>&1 | grep "Nodes searched"

# 64-bit ARM Linux executable, cross-compiled with g++-aarch64-linux-gnu into
# build-arm64/tarq (static; try it with qemu-aarch64-static build-arm64/tarq).
.PHONY: arm64
arm64:
	cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DCMAKE_BUILD_TYPE=Release -DTARQ_BENCH=OFF
	cmake --build build-arm64 --target tarq -j $(JOBS)

# WebAssembly engine for the analysis page (web/), built with Debian's
# emscripten into build-wasm/: tarq.js, tarq.wasm and tarq.worker.js. It
# runs in a Web Worker of a cross-origin isolated page, or under node
# (node build-wasm/tarq.js bench). WASM_SIMD=OFF builds the scalar version.
WASM_SIMD ?= ON
.PHONY: wasm
wasm:
	cmake -S . -B build-wasm -DCMAKE_TOOLCHAIN_FILE=cmake/emscripten.cmake -DCMAKE_BUILD_TYPE=Release \
	  -DTARQ_WASM_SIMD=$(WASM_SIMD) -DTARQ_TESTS=OFF -DTARQ_BENCH=OFF -DTARQ_TRAINER=OFF
	cmake --build build-wasm --target tarq -j $(JOBS)
