// One document per sequence (Resolve imports one sequence per file, and the file must define every media file it
// uses), file URLs in Resolve's form, and loose videos filed into their camera folders.
#include <stdexcept>

#include "core/url.h"
#include "export/lumaport/interno.h"

namespace vion::lumaport {

namespace {

// Builds a self-contained xmeml text from one sequence node, and moves loose clips of a folder
// record into the subfolder of their camera. _sola edits a deep copy of the sequence: it fills in
// a missing timecode and video track, hands the copy to _escala_sobre_ajuste, expands file
// references and last rewrites the URLs. _repartir changes its folder record in place, from the
// deepest folders upwards. The two share no state.
bool tiene_elementos(Nodo n) {
    for (Nodo h = n.first_child(); h; h = h.next_sibling())
        if (h.type() == pugi::node_element) return true;
    return false;
}

Nodo primer_elemento(Nodo n) {
    for (Nodo h = n.first_child(); h; h = h.next_sibling())
        if (h.type() == pugi::node_element) return h;
    return Nodo();
}

}  // namespace

std::string _ruta(std::string_view u) {
    std::string_view resto = u;
    if (resto.substr(0, 7) == "file://") {
        resto.remove_prefix(7);
        // The host part: "localhost" or none before the path's own "/".
        const std::size_t barra = resto.find('/');
        resto = barra == std::string_view::npos ? std::string_view() : resto.substr(barra);
    } else if (resto.substr(0, 5) == "file:") {
        resto.remove_prefix(5);
    }
    if (const std::size_t fin = resto.find_first_of("?#"); fin != std::string_view::npos) resto = resto.substr(0, fin);
    return herramientas::sin_porcentajes(resto);
}

std::string _localhost(std::string_view u) {
    if (u.substr(0, 8) == "file:///") return "file://localhost/" + std::string(u.substr(8));
    return std::string(u);
}

std::string _sola(Nodo seq, const std::map<std::string, Nodo>& defs, Nodo formato, bool df) {
    pugi::xml_document doc;
    const Nodo s = xml::copiar_antes(doc, Nodo(), seq);
    const Nodo media = s.child("media");
    const Nodo rate = s.child("rate");

    // Resolve may reset the project's drop frame while importing; a zero drop-frame timecode keeps each timeline
    // counting in drop frame.
    if (df && !s.child("timecode") && media && rate) {
        Nodo tc = xml::nuevo(s, media, "timecode");
        xml::copiar_antes(tc, Nodo(), rate);
        xml::nuevo(tc, Nodo(), "string", "00:00:00;00");
        xml::nuevo(tc, Nodo(), "frame", "0");
        xml::nuevo(tc, Nodo(), "displayformat", "DF");
    }
    // Without a format node the media element is left as it is; otherwise the new video element
    // goes in front of the other children.
    if (media && !media.child("video") && formato) {
        Nodo video = xml::nuevo(media, primer_elemento(media), "video");
        xml::copiar_antes(video, Nodo(), formato);
        xml::nuevo(video, Nodo(), "track");
    }
    _escala_sobre_ajuste(s, defs);

    std::set<std::string> vistos;
    // The list is complete before the loop starts, so replacing nodes does not disturb the walk,
    // and elements inside the inserted copies are not visited.
    for (Nodo f : xml::todos(s, "file")) {
        const std::string id = f.attribute("id").value();
        // Of three empty references to "f1", the first becomes the full definition and the other
        // two stay references, because vistos then holds the id. An id absent from defs is left
        // alone.
        if (!id.empty() && !vistos.count(id) && !tiene_elementos(f)) {
            if (auto d = defs.find(id); d != defs.end()) {
                // The copy goes in first because f marks its position and must still be in the
                // tree.
                xml::copiar_antes(f.parent(), f, d->second);
                xml::quitar(f);
            }
        }
        vistos.insert(id);
    }
    // Runs after the expansion so that the URLs inside the copied definitions are rewritten too.
    for (Nodo p : xml::todos(s, "pathurl")) {
        const std::string t = xml::texto(p, "").value_or("");
        const std::string nuevo = _localhost(t);
        if (nuevo != t) xml::poner_texto(p, nuevo);
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE xmeml>\n<xmeml version=\"5\">\n" + xml::texto_de(s) +
           "\n</xmeml>\n";
}

void _repartir(Valor& c, const std::map<std::string, std::string>& camara) {
    Valor& subs = c["carpetas"];
    for (Valor& sub : subs.elementos()) _repartir(sub, camara);
    const std::string nombre = c.obtener("nombre").texto_o("");
    std::optional<std::size_t> comodin;
    for (std::size_t i = 0; i < subs.elementos().size(); ++i) {
        const Valor& sub = subs.elementos()[i];
        // The catch-all is the first subfolder that repeats its parent's name and holds neither
        // subfolders nor lines.
        if (sub.obtener("nombre").texto_o("") == nombre && sub.obtener("carpetas").vacio() &&
            sub.obtener("lineas").vacio()) {
            comodin = i;
            break;
        }
    }
    if (!comodin) return;
    std::map<std::string, Valor> destinos;  // camera -> target folder record (shared)
    for (std::size_t i = 0; i < subs.elementos().size(); ++i) {
        if (i == *comodin) continue;
        const Valor& sub = subs.elementos()[i];
        // The first file alone decides a folder's camera; if two folders give the same camera, the
        // later one receives the clips.
        const Valor archivos = sub.obtener("archivos");
        if (archivos.vacio()) continue;
        const auto cam = camara.find(archivos.elementos().front().obtener("ruta").texto_o(""));
        if (cam == camara.end()) continue;
        destinos[cam->second] = sub;
    }
    Valor resto = Valor::lista();
    Valor catchall = subs.elementos()[*comodin];
    for (const Valor& a : catchall["archivos"].elementos()) {
        const std::string ruta = a.obtener("ruta").texto_o("");
        const auto cam = camara.find(ruta);
        const auto d = destinos.find(cam == camara.end() ? std::string() : cam->second);
        if (d == destinos.end()) {
            resto.agregar(a);
            continue;
        }
        Valor destino = d->second;
        Valor nuevo = Valor::mapa({{"ruta", ruta}});
        // front() has an element here because folders without files never enter destinos. The
        // moved clip takes its colour from that first file and keeps only its own path and tc.
        const Valor color = destino["archivos"].elementos().front().obtener("color");
        if (color.es_texto() && !color.como_texto().empty()) nuevo.poner("color", color);
        if (const Valor* tc = a.buscar("tc")) nuevo.poner("tc", *tc);
        destino["archivos"].agregar(nuevo);
    }
    // Clips with no matching folder stay in the catch-all; once nothing is left, the catch-all
    // itself is removed. Its index still holds because subs has not changed size since the search.
    if (!resto.vacio())
        catchall.poner("archivos", resto);
    else
        subs.borrar(static_cast<std::int64_t>(*comodin));
}

}  // namespace vion::lumaport
