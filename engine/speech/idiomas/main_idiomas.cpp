/*
 * Runs the idiomas command line as a program, returning `_cli`'s exit code.
 */
#include "speech/idiomas.h"

int main(int argc, char** argv) { return vion::idiomas::_cli(argc, argv); }
