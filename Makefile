# Thin wrappers over scripts/: each target does its own set-up on a fresh machine.
.PHONY: run test build bench setup clean

setup:
	scripts/setup

build: setup
	scripts/build

run: build
	scripts/run

test: build
	scripts/test

bench: build
	scripts/bench

clean:
	rm -rf build ui/dist
