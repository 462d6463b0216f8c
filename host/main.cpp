// build/tavrin-pdv: the terminal's desktop executable.
#include "host/run.hpp"

int main(int argc, char** argv) { return tavrin::host::run_desktop(argc, argv); }
