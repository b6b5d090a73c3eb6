# make run: install what running needs, build the plug-in and the program, render the
# built-in scene. make test: install what the tests need too, build everything in a
# build of its own that keeps assert(), run every test. make install: the program as
# $(PREFIX)/bin/ondex, its plug-in and the desktop library in $(PREFIX)/lib/ondex.
# make install-gimp: the GIMP plug-in with the filter module and the desktop library beside
# it, in $(GIMP_PLUGINS)/ondex.
BUILD ?= build
TEST_BUILD ?= build-test
JOBS ?= 2
PREFIX ?= $(HOME)/.local
GIMP_PLUGINS ?= $(HOME)/.config/GIMP/2.10/plug-ins
# e.g. CMAKE_FLAGS=-DONDEX_WERROR=ON (what CI uses)
CMAKE_FLAGS ?=

.PHONY: run test bench build install install-gimp test-build bootstrap bootstrap-test clean

run: build
	./$(BUILD)/app/ondex demo

test: test-build
	cd $(TEST_BUILD) && ctest --output-on-failure -j$(JOBS)

build: bootstrap
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DONDEX_TESTS=OFF -DONDEX_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j$(JOBS)

install: build
	cmake --install $(BUILD) --prefix "$(PREFIX)"

install-gimp: bootstrap
	scripts/bootstrap --gimp
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DONDEX_TESTS=OFF -DONDEX_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j$(JOBS) --target ondex_gimp
	cmake --install $(BUILD) --component gimp --prefix "$(GIMP_PLUGINS)"

test-build: bootstrap-test
	cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DONDEX_ASSERTS=ON $(CMAKE_FLAGS)
	cmake --build $(TEST_BUILD) -j$(JOBS)
	./$(TEST_BUILD)/app/ondex demo $(TEST_BUILD)/ondex-demo.png

# the benchmarks, in the program's own build (no assert())
bench: bootstrap-test
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DONDEX_TESTS=OFF -DONDEX_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j$(JOBS)

bootstrap:
	scripts/bootstrap

bootstrap-test:
	scripts/bootstrap --test

clean:
	rm -rf $(BUILD) $(TEST_BUILD)
