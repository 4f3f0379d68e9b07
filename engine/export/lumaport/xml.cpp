// The element-tree helpers of the Resolve export over pugixml.
#include "export/lumaport/interno.h"

#include <sstream>
#include <stdexcept>

namespace vion::lumaport::xml {

namespace {

bool es_blanco(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view recortar(std::string_view t) {
    while (!t.empty() && es_blanco(t.front())) t.remove_prefix(1);
    while (!t.empty() && es_blanco(t.back())) t.remove_suffix(1);
    return t;
}

// The text node right after an element, if any.
Nodo cola(Nodo n) {
    Nodo s = n.next_sibling();
    return (s && (s.type() == pugi::node_pcdata || s.type() == pugi::node_cdata)) ? s : Nodo();
}

}  // namespace

void leer(pugi::xml_document& doc, const std::filesystem::path& ruta) {
    // parse_ws_pcdata keeps text nodes of white space alone, so the indentation between elements
    // survives copying and printing.
    const pugi::xml_parse_result r =
        doc.load_file(ruta.c_str(), pugi::parse_default | pugi::parse_ws_pcdata, pugi::encoding_utf8);
    if (!r)
        throw std::runtime_error("XML ilegible " + ruta.string() + ": " + r.description() + " en el byte " +
                                 std::to_string(r.offset));
}

// Follows child names and backtracks: for "media/video", a first media without video does not end
// the search, the next media is tried. An empty path gives n itself, and a null n gives null.
Nodo en(Nodo n, std::string_view camino) {
    if (!n) return Nodo();
    if (camino.empty()) return n;
    const std::size_t barra = camino.find('/');
    const std::string_view paso = camino.substr(0, barra);
    const std::string_view resto = barra == std::string_view::npos ? std::string_view() : camino.substr(barra + 1);
    for (Nodo h = n.first_child(); h; h = h.next_sibling()) {
        if (h.type() != pugi::node_element || paso != h.name()) continue;
        if (resto.empty()) return h;
        if (Nodo r = en(h, resto)) return r;
    }
    return Nodo();
}

// No value means that the element is missing; an empty text means that it is there without text.
std::optional<std::string> texto(Nodo n, std::string_view camino) {
    const Nodo e = en(n, camino);
    if (!e) return std::nullopt;
    // The text before the first child element.
    std::string t;
    for (Nodo h = e.first_child(); h && h.type() != pugi::node_element; h = h.next_sibling())
        if (h.type() == pugi::node_pcdata || h.type() == pugi::node_cdata) t += h.value();
    return t;
}

// Sets the text that texto reads, ahead of the first child element, and leaves the child elements
// in place.
void poner_texto(Nodo n, std::string_view t) {
    Nodo h = n.first_child();
    while (h && h.type() != pugi::node_element && h.type() != pugi::node_pcdata && h.type() != pugi::node_cdata)
        h = h.next_sibling();
    if (h && (h.type() == pugi::node_pcdata || h.type() == pugi::node_cdata)) {
        h.set_value(std::string(t).c_str());
        // Later text nodes before the first element were part of the same text.
        for (Nodo s = h.next_sibling(); s && s.type() != pugi::node_element;) {
            // The next sibling is fetched first, since it cannot be reached from s once s is
            // removed.
            Nodo sig = s.next_sibling();
            if (s.type() == pugi::node_pcdata || s.type() == pugi::node_cdata) n.remove_child(s);
            s = sig;
        }
        return;
    }
    Nodo nuevo = n.prepend_child(pugi::node_pcdata);
    nuevo.set_value(std::string(t).c_str());
}

// Blanks at both ends and one sign are allowed; other characters, an empty text and a lone sign
// throw.
std::int64_t a_entero(std::string_view t) {
    const std::string_view r = recortar(t);
    std::size_t i = 0;
    bool negativo = false;
    if (i < r.size() && (r[i] == '+' || r[i] == '-')) negativo = r[i++] == '-';
    if (i >= r.size()) throw std::invalid_argument("no es un entero: '" + std::string(t) + "'");
    std::int64_t v = 0;
    for (; i < r.size(); ++i) {
        if (r[i] < '0' || r[i] > '9') throw std::invalid_argument("no es un entero: '" + std::string(t) + "'");
        // Checked before multiplying, so v cannot overflow. With v = 922337203685477580 a digit 7
        // passes and an 8 throws. The sign is applied at the end, so the lowest int64 value is
        // refused too.
        if (v > (INT64_MAX - (r[i] - '0')) / 10) throw std::invalid_argument("entero fuera de rango: " + std::string(t));
        v = v * 10 + (r[i] - '0');
    }
    return negativo ? -v : v;
}

// A missing or empty element gives 0, which _timecodes and _segundos use to pass over files
// without a timebase. Text of blanks alone throws.
std::int64_t entero(Nodo n, std::string_view camino) {
    const auto t = texto(n, camino);
    if (!t || t->empty()) return 0;
    return a_entero(*t);
}

double numero(Nodo n, std::string_view camino) {
    const auto t = texto(n, camino);
    if (!t || t->empty()) return 0.0;
    const auto v = herramientas::a_real(*t);
    if (!v) throw std::invalid_argument("no es un número: '" + *t + "'");
    return *v;
}

// Gives descendants, without n itself; an empty tag takes every element. The list is complete
// before it is returned, so callers can add nodes to the tree while going through it.
std::vector<Nodo> todos(Nodo n, std::string_view tag) {
    std::vector<Nodo> r;
    if (!n) return r;
    // Iterative depth-first walk in document order (a deep document must not exhaust the stack).
    Nodo cur = n.first_child();
    while (cur) {
        if (cur.type() == pugi::node_element && (tag.empty() || tag == cur.name())) r.push_back(cur);
        if (cur.first_child()) {
            cur = cur.first_child();
            continue;
        }
        while (cur && cur != n && !cur.next_sibling()) cur = cur.parent();
        // Back at n the subtree is done; going on would step into n's own siblings.
        if (!cur || cur == n) break;
        cur = cur.next_sibling();
    }
    return r;
}

std::vector<Nodo> hijos(Nodo n, std::string_view tag) {
    std::vector<Nodo> r;
    for (Nodo h = n.first_child(); h; h = h.next_sibling())
        if (h.type() == pugi::node_element && tag == h.name()) r.push_back(h);
    return r;
}

// The text that follows the element is copied with it, so line breaks and indentation travel
// along. With a null antes the copy goes to the end of padre.
Nodo copiar_antes(Nodo padre, Nodo antes, Nodo fuente) {
    const Nodo c = antes ? padre.insert_copy_before(fuente, antes) : padre.append_copy(fuente);
    if (const Nodo t = cola(fuente)) padre.insert_copy_after(t, c);
    return c;
}

void quitar(Nodo n) {
    Nodo padre = n.parent();
    // The following text goes first, because it is found through n and would be left behind once n
    // is removed.
    if (const Nodo t = cola(n)) padre.remove_child(t);
    padre.remove_child(n);
}

// Without t the element gets no text node. With a null antes it goes to the end of padre.
Nodo nuevo(Nodo padre, Nodo antes, const char* tag, std::optional<std::string_view> t) {
    Nodo e = antes ? padre.insert_child_before(tag, antes) : padre.append_child(tag);
    if (t) e.append_child(pugi::node_pcdata).set_value(std::string(*t).c_str());
    return e;
}

// The raw format adds no line breaks or indentation; the white space that shows is what leer kept
// in the tree.
std::string texto_de(Nodo n) {
    std::ostringstream ss;
    n.print(ss, "", pugi::format_raw, pugi::encoding_utf8);
    if (const Nodo t = cola(n)) t.print(ss, "", pugi::format_raw, pugi::encoding_utf8);
    return ss.str();
}

}  // namespace vion::lumaport::xml
