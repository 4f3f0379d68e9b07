// Types into the X window titled TITLE as a user at the keyboard does (real key events, through XTEST): it waits for
// the window to be shown, gives it the focus and types KEYS (UTF-8, accented letters included), where "^x" is
// Ctrl+x, "~x" Alt+x (a button's mnemonic) and a line feed is Return. A window still there 15 s later gets KEYS again: on a loaded machine a folder chooser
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
#include <vector>

#include "ventana_x.h"

namespace {

bool visible(Display* d, Window w) {
    XWindowAttributes a{};
    return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
}

// `prestada`: the key put in the map for `s` (both its levels), which this process's copy of the map may not know yet.
void tecla(Display* d, KeySym s, bool control = false, bool alt = false, KeyCode prestada = 0) {
    const KeyCode k = prestada ? prestada : XKeysymToKeycode(d, s);
    if (k == 0) return;
    // A capital or a symbol only on the key's shifted level ("_", ":") needs Shift.
    const bool shift = !prestada && XkbKeycodeToKeysym(d, k, 0, 0) != s && XkbKeycodeToKeysym(d, k, 0, 1) == s;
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

// The keys of KEYS, read as UTF-8: a line feed is Return, "^" and "~" hold Ctrl or Alt for the next one, and every
// other character is the keysym of its code point (Latin-1 as itself, the rest in the Unicode range).
struct Pulsacion {
    KeySym s;
    bool control = false, alt = false;
    KeyCode prestada = 0;
};

std::vector<Pulsacion> pulsaciones(const std::string& t) {
    std::vector<Pulsacion> r;
    bool control = false, alt = false;
    for (std::size_t i = 0; i < t.size();) {
        const unsigned char c = static_cast<unsigned char>(t[i]);
        const int largo = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        unsigned long cp = largo == 1 ? c : c & (0x7F >> largo);
        for (int k = 1; k < largo && i + k < t.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(t[i + k]) & 0x3F);
        i += static_cast<std::size_t>(largo);
        if ((cp == '^' || cp == '~') && i < t.size() && !control && !alt) {
            (cp == '^' ? control : alt) = true;
            continue;
        }
        const KeySym s = cp == '\n' ? XK_Return : cp < 0x100 ? static_cast<KeySym>(cp) : static_cast<KeySym>(0x01000000 | cp);
        r.push_back({s, control, alt});
        control = alt = false;
    }
    return r;
}

// A character the keyboard map has no key for (an accented letter of a folder's name on a US map) is put on a key
// that holds nothing, as a user's input method would give it: one key each, all set before the typing starts so
// that the window has read the new map when their presses come. Put back as they were by `devolver`.
std::vector<KeyCode> prestar(Display* d, std::vector<Pulsacion>& ps) {
    std::vector<KeyCode> prestadas;
    int min = 0, max = 0, por = 0;
    XDisplayKeycodes(d, &min, &max);
    KeySym* mapa = XGetKeyboardMapping(d, static_cast<KeyCode>(min), max - min + 1, &por);
    int libre = max;
    for (Pulsacion& p : ps) {
        if (XKeysymToKeycode(d, p.s) != 0) continue;
        bool ya = false;
        for (const Pulsacion& q : ps)
            if (q.prestada && q.s == p.s) {
                p.prestada = q.prestada;
                ya = true;
                break;
            }
        if (ya) continue;
        for (; libre >= min; --libre) {
            bool vacia = true;
            for (int i = 0; i < por; ++i) vacia = vacia && mapa[(libre - min) * por + i] == NoSymbol;
            if (vacia) break;
        }
        if (libre < min) break;
        KeySym dos[2] = {p.s, p.s};
        XChangeKeyboardMapping(d, libre, 2, dos, 1);
        p.prestada = static_cast<KeyCode>(libre);
        prestadas.push_back(static_cast<KeyCode>(libre--));
    }
    XFree(mapa);
    XSync(d, False);
    if (!prestadas.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return prestadas;
}

void devolver(Display* d, const std::vector<KeyCode>& prestadas) {
    for (const KeyCode k : prestadas) {
        KeySym nada[2] = {NoSymbol, NoSymbol};
        XChangeKeyboardMapping(d, k, 2, nada, 1);
    }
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
    const std::string titulo = argv[2];
    std::vector<Pulsacion> teclas = pulsaciones(argv[3]);
    Window w = 0;
    while ((w = buscar(d, DefaultRootWindow(d), titulo)) == 0 || !visible(d, w)) {
        if (reloj::now() >= hasta) return 2;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::vector<KeyCode> prestadas = prestar(d, teclas);
    const auto terminar = [&](int codigo) {
        devolver(d, prestadas);
        return codigo;
    };
    for (;;) {
        // No window manager gives it the focus: the keys go where the focus is.
        XRaiseWindow(d, w);
        XSetInputFocus(d, w, RevertToParent, CurrentTime);
        XSync(d, False);
        for (const Pulsacion& p : teclas) tecla(d, p.s, p.control, p.alt, p.prestada);
        const auto otra_vez = reloj::now() + std::chrono::seconds(15);
        while ((w = buscar(d, DefaultRootWindow(d), titulo)) != 0) {
            if (reloj::now() >= hasta) return terminar(1);
            if (reloj::now() >= otra_vez && visible(d, w)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (w == 0) return terminar(0);
    }
}
