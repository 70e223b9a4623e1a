# The two everyday commands: `make run` and `make test` (see README.md).
JOBS ?= $(shell nproc)
RELEASE_DIR := build/release
TEST_DIR := build/test
WERROR := $(if $(CI),ON,OFF)

PREFIX ?= /usr/local

.PHONY: run test bench deps release test-build install clean demo

deps:
	@scripts/install-deps.sh

release: deps
	cmake -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=Release -DSARVENNA_BUILD_TESTS=OFF -DSARVENNA_WERROR=$(WERROR)
	cmake --build $(RELEASE_DIR) -j $(JOBS)

# The window on the demonstration assessment; without a display, its analysis on the
# command line.
run: release
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  $(RELEASE_DIR)/ui/sarvenna examples/demo.pfa; \
	else \
	  echo "No display available: running sarvenna-cli analyse examples/demo.pfa --seed 1 instead"; \
	  $(RELEASE_DIR)/cli/sarvenna-cli analyse examples/demo.pfa --seed 1; \
	fi

# The program with its help and template workbook under PREFIX (bin/, share/sarvenna/).
install: release
	cmake --install $(RELEASE_DIR) --prefix $(PREFIX)

test-build: deps
	cmake -S . -B $(TEST_DIR) -DCMAKE_BUILD_TYPE=Debug -DSARVENNA_SANITIZE=ON -DSARVENNA_BUILD_BENCH=OFF -DSARVENNA_WERROR=$(WERROR)
	cmake --build $(TEST_DIR) -j $(JOBS)

test: test-build
	cd $(TEST_DIR) && ctest --output-on-failure -j $(JOBS)

# Writes the demonstration assessment again and saves it after its seeded analysis, so that
# it opens with a drawn sample and results.
demo: release
	$(RELEASE_DIR)/cli/sarvenna-cli example examples/demo.pfa
	$(RELEASE_DIR)/cli/sarvenna-cli analyse examples/demo.pfa --seed 1 --save examples/demo.pfa > /dev/null

bench: release
	$(RELEASE_DIR)/bench/sarvenna_bench

clean:
	rm -rf build
