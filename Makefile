# Thin wrappers over scripts/: each target does its own set-up on a fresh machine.
.PHONY: run test build bench chaos chaos-short mutation setup clean package package-check

setup:
	scripts/setup

build: setup
	scripts/build

# The run build points the terminal's default API address at the local ERP stand-in.
run: setup
	TAVRIN_ERP_ORIGIN=http://127.0.0.1:3001 scripts/build
	scripts/run

test: build
	scripts/test

bench: build
	scripts/bench

# A day at the counter under faults and kills, reconciled at the end (bench/chaos/run.py); not part of `make test`
# `make chaos-short` runs the short plan (ctest chaos_short) for every seed of bench/chaos/regression-seeds.txt.
# CHAOS_SEED replays a run; CHAOS_SALES and CHAOS_KILLS size it (the script alone defaults to a short plan).
CHAOS_SALES ?= 1000
CHAOS_KILLS ?= 50
chaos: build
	CHAOS_SALES=$(CHAOS_SALES) CHAOS_KILLS=$(CHAOS_KILLS) dbus-run-session -- python3 bench/chaos/run.py build/tavrin-pdv build/erp-sim build/tef-sim build/payer-sim

chaos-short: build
	ctest --test-dir build --output-on-failure -L chaos

# Mutation testing of the money modules: lists the mutants no test notices; it reports, nothing fails on its score.
mutation: setup
	scripts/mutation

# The terminal's Debian package (build-package/tavrin-pdv_<version>_<arch>.deb), checked by lintian.
package: setup
	scripts/package

# Installs the package on this machine as a shop would (needs root), starts it, upgrades it, removes it.
package-check: package
	scripts/package-check

clean:
	rm -rf build build-mutation build-package ui/dist
