// Types into the X window titled TITLE as a user at the keyboard does (real key events, through XTEST): it waits for
// the window to be shown, gives it the focus and types KEYS, where "^x" is Ctrl+x, "~x" Alt+x (a button's mnemonic)
// and a line feed is Return. A window still there 15 s later gets KEYS again: on a loaded machine a folder chooser
// asked for no folder was seen to stay open with the typed path lost (as on its recent files, where a typed path
// does nothing), so KEYS must be safe to type twice. It exits 0 once the window went away, 1 when it is still there after SECONDS, 2 when there was
// none all along.
// Usage: teclear_ventana SECONDS TITLE KEYS
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "ventana_x.h"

namespace {

bool visible(Display* d, Window w) {
    XWindowAttributes a{};
    return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
}

void tecla(Display* d, KeySym s, bool control = false, bool alt = false) {
    const KeyCode k = XKeysymToKeycode(d, s);
    if (k == 0) return;
    // A capital or a symbol only on the key's shifted level ("_", ":") needs Shift.
    const bool shift = XkbKeycodeToKeysym(d, k, 0, 0) != s && XkbKeycodeToKeysym(d, k, 0, 1) == s;
    const KeyCode kc = XKeysymToKeycode(d, XK_Control_L), ks = XKeysymToKeycode(d, XK_Shift_L);
    const KeyCode ka = XKeysymToKeycode(d, XK_Alt_L);
    if (alt) XTestFakeKeyEvent(d, ka, True, CurrentTime);
    if (control) XTestFakeKeyEvent(d, kc, True, CurrentTime);
    if (shift) XTestFakeKeyEvent(d, ks, True, CurrentTime);
    XTestFakeKeyEvent(d, k, True, CurrentTime);
    XTestFakeKeyEvent(d, k, False, CurrentTime);
    if (shift) XTestFakeKeyEvent(d, ks, False, CurrentTime);
    if (control) XTestFakeKeyEvent(d, kc, False, CurrentTime);
    if (alt) XTestFakeKeyEvent(d, ka, False, CurrentTime);
    XSync(d, False);
}

// A window that goes while the tree is walked makes a BadWindow error: it is simply not the one looked for.
int sin_errores(Display*, XErrorEvent*) { return 0; }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 3;
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return 3;
    int ev = 0, er = 0, ma = 0, mi = 0;
    if (!XTestQueryExtension(d, &ev, &er, &ma, &mi)) return 3;
    XSetErrorHandler(sin_errores);
    using reloj = std::chrono::steady_clock;
    const auto hasta = reloj::now() + std::chrono::milliseconds(static_cast<int>(std::atof(argv[1]) * 1000));
    const std::string titulo = argv[2], teclas = argv[3];
    Window w = 0;
    while ((w = buscar(d, DefaultRootWindow(d), titulo)) == 0 || !visible(d, w)) {
        if (reloj::now() >= hasta) return 2;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (;;) {
        // No window manager gives it the focus: the keys go where the focus is.
        XRaiseWindow(d, w);
        XSetInputFocus(d, w, RevertToParent, CurrentTime);
        XSync(d, False);
        for (std::size_t j = 0; j < teclas.size(); ++j) {
            const unsigned char c = static_cast<unsigned char>(teclas[j]);
            const bool con = (c == '^' || c == '~') && j + 1 < teclas.size();
            const KeySym s = c == '\n' ? XK_Return : static_cast<KeySym>(static_cast<unsigned char>(teclas[con ? ++j : j]));
            tecla(d, s, con && c == '^', con && c == '~');
        }
        const auto otra_vez = reloj::now() + std::chrono::seconds(15);
        while ((w = buscar(d, DefaultRootWindow(d), titulo)) != 0) {
            if (reloj::now() >= hasta) return 1;
            if (reloj::now() >= otra_vez && visible(d, w)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (w == 0) return 0;
    }
}
