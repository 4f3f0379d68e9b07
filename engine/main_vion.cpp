// Entry point of the engine: one process, one command.
#include <malloc.h>

#include <cstdlib>

#include "mando/mando.h"

// Arenas of the allocator: glibc gives each thread that allocates an arena of its own, up to eight per core, and
// every arena keeps the most it once held; a run of many readers (a hundred threads and more) kept about 60 of them,
// most of its memory being freed pictures. A few arenas bound that at no cost in speed; the environment's setting
// still holds.
constexpr int ARENAS = 4;

int main(int argc, char** argv) {
    if (!std::getenv("MALLOC_ARENA_MAX")) mallopt(M_ARENA_MAX, ARENAS);
    vion::mando::main(argc, argv);
}
