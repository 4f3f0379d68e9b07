// Entry point of the engine: one process, one command.
#include "mando/mando.h"

int main(int argc, char** argv) { vion::mando::main(argc, argv); }
