#pragma once
// Process start of the desktop host: window, store step on the main thread, interface, event loop.
// Returns the process exit code: 0 when the window was closed, 1 when the event loop could not start
// or failed, 2 when the start-up failed (store key, store opening, data directory) or bad options.
namespace tavrin::host {

int run_desktop(int argc, char** argv);

}  // namespace tavrin::host
