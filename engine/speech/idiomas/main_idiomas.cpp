#include "speech/idiomas.h"

int main(int argc, char** argv) { return vion::idiomas::cli(argc, argv); }
