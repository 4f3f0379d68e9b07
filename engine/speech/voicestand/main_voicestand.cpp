/*
 * Program entry point: cli does the work and supplies the exit code.
 */
#include "speech/voicestand.h"

int main(int argc, char** argv) { return vion::voicestand::cli(argc, argv); }
