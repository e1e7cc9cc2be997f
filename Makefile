# Thin front end over CMake. `make` builds the engine, `make run` starts it,
# `make test` builds and runs every test, `make ARCH=native` targets this CPU.
ARCH ?= x86-64
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD ?= build$(if $(filter native,$(ARCH)),-native,)
CMAKE_FLAGS ?=

.PHONY: all tarq run test bench fuzz sanitize clean train

all: tarq

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DTARQ_ARCH=$(ARCH) $(CMAKE_FLAGS)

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

sanitize:
	cmake -S . -B build-san -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARQ_SANITIZE=ON
	cmake --build build-san -j $(JOBS)
	cd build-san && TARQ_SANITIZED=1 ctest --output-on-failure -j $(JOBS)

fuzz:
	$(MAKE) -C tools/fuzz

clean:
	rm -rf build build-native build-san build-win build-fuzz

# Windows executable, cross-compiled with mingw-w64 into build-win/tarq.exe.
.PHONY: windows
windows:
	cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release -DTARQ_ARCH=$(ARCH) -DTARQ_TESTS=OFF -DTARQ_BENCH=OFF
	cmake --build build-win --target tarq -j $(JOBS)
