// Loaded before the program (LD_PRELOAD) by the start-up tests: no thread that C++ code starts (std::thread, which
// creates it from the C++ runtime) can be created, as when the system has none left to give. Threads the system's
// libraries create for themselves while they load (WebKit's allocator) still start: without them the program
// would not reach its own start-up at all.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <string.h>

typedef int (*Crear)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

int pthread_create(pthread_t* hilo, const pthread_attr_t* atributos, void* (*inicio)(void*), void* argumento) {
    Dl_info quien;
    if (dladdr(__builtin_return_address(0), &quien) && quien.dli_fname && strstr(quien.dli_fname, "libstdc++"))
        return EAGAIN;
    static Crear real;
    if (!real) real = (Crear)dlsym(RTLD_NEXT, "pthread_create");
    return real(hilo, atributos, inicio, argumento);
}
