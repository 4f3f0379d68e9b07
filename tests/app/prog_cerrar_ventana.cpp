// Asks the X window titled TITLE to close, as a window manager does when the user closes it (WM_DELETE_WINDOW),
// then watches it for SECONDS: exit 0 when it went away, 1 when it is still there, 2 when there was none.
// Usage: cerrar_ventana TITLE SECONDS
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

Window buscar(Display* d, Window w, const std::string& titulo) {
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

int main(int argc, char** argv) {
    if (argc < 3) return 3;
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return 3;
    const std::string titulo = argv[1];
    Window w = buscar(d, DefaultRootWindow(d), titulo);
    if (w == 0) return 2;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
    XFlush(d);
    const auto hasta = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(std::atof(argv[2]) * 1000));
    while (std::chrono::steady_clock::now() < hasta) {
        if (buscar(d, DefaultRootWindow(d), titulo) == 0) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return buscar(d, DefaultRootWindow(d), titulo) == 0 ? 0 : 1;
}
