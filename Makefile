# The two everyday commands: `make run` and `make test` (see README.md).
JOBS ?= $(shell nproc)
RELEASE_DIR := build/release
TEST_DIR := build/test
FUZZ_DIR := build/fuzz
# Seconds each fuzz target runs for in `make fuzz`.
FUZZ_SECONDS ?= 600
FUZZ_TARGETS := model_file preference_file xlsx csv
WERROR := $(if $(CI),ON,OFF)

PREFIX ?= /usr/local

.PHONY: run test bench deps release test-build install clean demo fuzz fuzz-build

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

# The file readers under libFuzzer with the address and undefined-behaviour sanitizers, each
# for FUZZ_SECONDS with at most 2 GB per input. Findings land in build/fuzz/findings/<target>/;
# the corpus grows in build/fuzz/corpus/<target>/ from the seeds (the examples, the template
# workbook and files written from the demonstration assessment).
fuzz-build: deps
	@scripts/install-deps.sh clang libclang-rt-14-dev
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=Debug -DSARVENNA_FUZZ=ON \
	  -DSARVENNA_BUILD_TESTS=OFF -DSARVENNA_BUILD_BENCH=OFF -DSARVENNA_BUILD_UI=OFF
	cmake --build $(FUZZ_DIR) -j $(JOBS)

fuzz: fuzz-build
	$(FUZZ_DIR)/fuzz/fuzz_seeds $(FUZZ_DIR)/seeds
	cp examples/*.pfa $(FUZZ_DIR)/seeds/model_file/
	cp data/*.xlsx $(FUZZ_DIR)/seeds/xlsx/
	@status=0; for target in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_DIR)/corpus/$$target $(FUZZ_DIR)/findings/$$target; \
	  echo "== fuzz_$$target for $(FUZZ_SECONDS) s (log: $(FUZZ_DIR)/$$target.log)"; \
	  $(FUZZ_DIR)/fuzz/fuzz_$$target -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=2048 \
	    -timeout=60 -print_final_stats=1 -artifact_prefix=$(FUZZ_DIR)/findings/$$target/ \
	    $(FUZZ_DIR)/corpus/$$target $(FUZZ_DIR)/seeds/$$target > $(FUZZ_DIR)/$$target.log 2>&1 \
	    || status=1; \
	  grep -E "^(stat::number_of_executed_units|stat::average_exec_per_sec|SUMMARY)" \
	    $(FUZZ_DIR)/$$target.log || true; \
	done; exit $$status

bench: release
	$(RELEASE_DIR)/bench/sarvenna_bench

clean:
	rm -rf build
