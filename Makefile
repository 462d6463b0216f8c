# Thin wrappers over scripts/: each target does its own set-up on a fresh machine.
.PHONY: run test build bench mutation setup clean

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

# Mutation testing of the money modules: lists the mutants no test notices; it reports, nothing fails on its score.
mutation: setup
	scripts/mutation

clean:
	rm -rf build build-mutation ui/dist
