# make run: install what is missing, build, render the built-in scene.
# make test: the same, then every test, in a build of its own that keeps assert().
BUILD ?= build
TEST_BUILD ?= build-test
JOBS ?= 2
# e.g. CMAKE_FLAGS=-DONDEX_WERROR=ON (what CI uses)
CMAKE_FLAGS ?=

.PHONY: run test build test-build bootstrap clean

run: build
	./$(BUILD)/app/ondex demo

test: test-build
	cd $(TEST_BUILD) && ctest --output-on-failure -j$(JOBS)

build: bootstrap
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j$(JOBS)

test-build: bootstrap
	cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DONDEX_ASSERTS=ON $(CMAKE_FLAGS)
	cmake --build $(TEST_BUILD) -j$(JOBS)
	./$(TEST_BUILD)/app/ondex demo $(TEST_BUILD)/ondex-demo.png

bootstrap:
	scripts/bootstrap

clean:
	rm -rf $(BUILD) $(TEST_BUILD)
