// Asks the X window titled TITLE to close, as a window manager does when the user closes it (WM_DELETE_WINDOW),
// within SECONDS: it waits for the window to appear, asks again each second while the window stays, and exits 0
// when it went away, 1 when it is still there at the end, 2 when there was none all along.
// Usage: cerrar_ventana TITLE SECONDS
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "ventana_x.h"

namespace {

void pedir_cierre(Display* d, Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
    XFlush(d);
}

// A window that goes while the tree is walked makes a BadWindow error: it is simply not the one looked for.
int sin_errores(Display*, XErrorEvent*) { return 0; }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 3;
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return 3;
    XSetErrorHandler(sin_errores);
    const std::string titulo = argv[1];
    using reloj = std::chrono::steady_clock;
    const auto hasta = reloj::now() + std::chrono::milliseconds(static_cast<int>(std::atof(argv[2]) * 1000));
    // A program under load may take a while to show its window, and to act on the request once it has.
    bool vista = false;
    auto pedido = reloj::time_point{};
    for (;;) {
        const Window w = buscar(d, DefaultRootWindow(d), titulo);
        if (w == 0 && vista) return 0;
        const auto ahora = reloj::now();
        if (ahora >= hasta) return w == 0 ? 2 : 1;
        if (w != 0 && (!vista || ahora - pedido >= std::chrono::seconds(1))) {
            pedir_cierre(d, w);
            vista = true;
            pedido = ahora;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}
