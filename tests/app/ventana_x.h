// The X window of a given title, for the test programs that act on the application's window as a user would.
#pragma once

#include <X11/Xlib.h>

#include <string>

namespace {

// The first window below W (W itself included) whose name is TITULO, or 0.
inline Window buscar(Display* d, Window w, const std::string& titulo) {
    char* nombre = nullptr;
    if (XFetchName(d, w, &nombre) && nombre != nullptr) {
        const bool es = titulo == nombre;
        XFree(nombre);
        if (es) return w;
    }
    Window raiz, padre, *hijos = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &raiz, &padre, &hijos, &n)) return 0;
    Window hallada = 0;
    for (unsigned i = 0; i < n && hallada == 0; ++i) hallada = buscar(d, hijos[i], titulo);
    if (hijos != nullptr) XFree(hijos);
    return hallada;
}

}  // namespace
