# make run: install what is missing, build, render the built-in scene.
# make test: the same, then every test.
BUILD ?= build
JOBS ?= 2

.PHONY: run test build bootstrap clean

run: build
	./$(BUILD)/app/ondex demo

test: build
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

build: bootstrap
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j$(JOBS)

bootstrap:
	scripts/bootstrap

clean:
	rm -rf $(BUILD)
