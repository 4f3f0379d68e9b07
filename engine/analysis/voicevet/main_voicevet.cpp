// build/voicevet AI_DIR [--force]: the speaker-presence pass on a project data folder.
#include <string>
#include <vector>

#include "analysis/voicevet/interno.h"

int main(int argc, char** argv) { return vion::voicevet::_main(std::vector<std::string>(argv, argv + argc)); }
