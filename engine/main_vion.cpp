// Entry point of the engine: one process, one command.
#include "core/vion.h"

int main(int argc, char** argv) { vion::vion::main(argc, argv); }
