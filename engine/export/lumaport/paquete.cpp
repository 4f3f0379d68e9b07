// The request built from a send's Premiere XML: the corrected copy's sequences written one per document, the Media
// Pool folder tree with every media file listed once, and the rate and size for a project that is still empty.
#include <cstdio>
#include <system_error>

#include "export/lumaport/interno.h"
#include "core/numeros.h"

namespace vion::lumaport {

namespace fs = std::filesystem;

namespace {

// footage_analysis.json beside the XML: media path -> camera id ("" when it has none). Anything unreadable is
// an empty map.
std::map<std::string, std::string> camaras_de(const fs::path& xml) {
    std::map<std::string, std::string> r;
    try {
        const auto v = herramientas::leer_json(xml.parent_path() / "footage_analysis.json");
        if (!v || !v->es_mapa()) return r;
        for (const auto& [k, e] : v->entradas()) {
            if (!e.es_mapa()) continue;
            r[k] = e.obtener("camera_id").texto_o("");
        }
    } catch (const std::exception&) {
        // A failure partway through would leave some entries behind, so the map is emptied:
        // callers get the whole list or nothing.
        r.clear();
    }
    return r;
}

}  // namespace

// The match is exact. A label that COLORES lacks gives no value, and nodo then leaves the colour
// out of the file's record.
std::optional<std::string_view> color_resolve(std::string_view label) {
    for (const auto& p : COLORES)
        if (p.premiere == label) return p.resolve;
    return std::nullopt;
}

const Avisos& avisos(std::string_view idioma) { return (idioma == "en" ? AVISOS[1] : AVISOS[0]).avisos; }

// An empty timebase counts as 25. With the NTSC flag the table is tried first, and a timebase it
// lacks is computed: 48 would give 48 * 1000 / 1001, written as 47.952. Without the flag 25 gives
// "25".
std::string _fps(Nodo seq) {
    const std::string t = xml::texto(seq, "rate/timebase").value_or("");
    const std::int64_t tb = t.empty() ? 25 : xml::a_entero(t);
    if (herramientas::mayusculas(xml::texto(seq, "rate/ntsc").value_or("")) == "TRUE") {
        for (const auto& e : NTSC)
            if (e.timebase == tb) return std::string(e.texto);
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.3f", static_cast<double>(tb) * 1000.0 / 1001.0);
        return buf;
    }
    return std::to_string(tb);
}

// Turns one bin into a record and recurses into nested bins, while r carries what spans the whole
// tree: the paths already listed, the sequence counter and the main sequence. It also writes the
// sequence files, so r.destino must exist and r.defs, r.formato, r.df and r.inicios must be filled
// before the call.
Valor nodo(Nodo bin, Recorrido& r) {
    Valor rec = Valor::mapa({{"nombre", xml::texto(bin, "name").value_or("")},
                             {"archivos", Valor::lista()},
                             {"carpetas", Valor::lista()},
                             {"lineas", Valor::lista()}});
    const Nodo hijos = bin.child("children");
    for (Nodo h = hijos.first_child(); h; h = h.next_sibling()) {
        if (h.type() != pugi::node_element) continue;
        const std::string_view tag = h.name();
        if (tag == "bin") {
            rec["carpetas"].agregar(nodo(h, r));
        } else if (tag == "clip") {
            const std::optional<std::string_view> color =
                color_resolve(xml::texto(h, "labels/label2").value_or(""));
            for (Nodo f : xml::todos(h, "file")) {
                const std::string pu = xml::texto(f, "pathurl").value_or("");
                if (pu.empty()) continue;
                const std::string ruta = _ruta(pu);
                // A path already met in this bin or an earlier one is skipped, so the first clip
                // that holds the file decides its folder and colour.
                if (!r.vistos.insert(ruta).second) continue;
                Valor a = Valor::mapa({{"ruta", ruta}});
                if (color) a.poner("color", std::string(*color));
                if (auto tc = r.inicios.find(ruta); tc != r.inicios.end()) a.poner("tc", tc->second);
                rec["archivos"].agregar(a);
            }
        } else if (tag == "sequence") {
            // The counter runs across bins, so file names do not collide: an unnamed third
            // sequence becomes "Corvelle 03" in 03.xml.
            ++r.n;
            std::string nombre = xml::texto(h, "name").value_or("");
            if (nombre.empty()) nombre = "Corvelle " + herramientas::dos_cifras(r.n);
            const fs::path destino = r.destino / (herramientas::dos_cifras(r.n) + ".xml");
            herramientas::escribir_texto(destino, _sola(h, r.defs, r.formato, r.df));
            rec["lineas"].agregar(Valor::mapa({{"nombre", nombre}, {"xml", destino.string()}}));
            // The first sequence met stands in until one named r.abrir replaces it; the request's
            // rate and size come from this one.
            if (!r.principal || nombre == r.abrir) r.principal = h;
        }
    }
    return rec;
}

// The order of steps matters. Timecodes are added to the tree in memory first, the drop-frame
// choice is then read from it, audio without a timecode gets its start using that choice, and only
// then does nodo write the sequences out.
Valor paquete(const fs::path& xml_envio, const fs::path& destino, const std::string& pid, const std::string& carpeta,
              const std::string& abrir, const std::string& idioma) {
    pugi::xml_document doc;
    xml::leer(doc, xml_envio);
    const Nodo raiz = doc.document_element();

    const std::map<std::string, Valor> sondas = _timecodes(raiz);
    _recortar(raiz, sondas);
    _audio_lento(raiz);

    Recorrido r;
    r.destino = destino;
    r.abrir = abrir;
    const std::vector<Nodo> secuencias = xml::todos(raiz, "sequence");
    for (Nodo s : secuencias)
        if ((r.formato = xml::en(s, "media/video/format"))) break;
    r.defs = definiciones(raiz);

    Nodo elegida;
    for (Nodo s : secuencias)
        if (xml::texto(s, "name") == abrir) {
            elegida = s;
            break;
        }
    // Without a sequence named abrir the first in the document is taken, so the drop-frame choice
    // still has a source.
    if (!elegida && !secuencias.empty()) elegida = secuencias.front();
    if (elegida) {
        for (Nodo f : xml::todos(elegida, "file")) {
            const auto d = r.defs.find(f.attribute("id").value());
            // A file element may be a bare reference whose details sit in the definition with the
            // same id, so the timecode is looked up there.
            const Nodo def = d != r.defs.end() ? d->second : f;
            const Nodo tc = def.child("timecode");
            if (!tc) continue;
            r.df = xml::texto(tc, "displayformat") == "DF";
            break;
        }
    }
    r.inicios = _altos(raiz);
    // These starts replace those of _altos for the same path. The call also writes into the tree,
    // so it has to come before nodo.
    for (auto& [ruta, t] : _inicios_propios(raiz, r.df)) r.inicios[ruta] = t;

    fs::create_directories(destino);
    Valor carpetas = Valor::lista();
    if (const Nodo hijos = xml::en(raiz, "project/children"))
        for (Nodo b : xml::hijos(hijos, "bin")) carpetas.agregar(nodo(b, r));

    const std::map<std::string, std::string> camara = camaras_de(xml_envio);
    for (Valor& c : carpetas.elementos()) _repartir(c, camara);

    // These hold when there is no main sequence, or for whichever of width and height is missing
    // or empty. Text that is not a whole number makes a_entero throw.
    std::int64_t ancho = 1920, alto = 1080;
    if (r.principal)
        if (const Nodo sc = xml::en(r.principal, "media/video/format/samplecharacteristics")) {
            const std::string w = xml::texto(sc, "width").value_or("");
            const std::string h = xml::texto(sc, "height").value_or("");
            if (!w.empty()) ancho = xml::a_entero(w);
            if (!h.empty()) alto = xml::a_entero(h);
        }
    const Avisos& av = avisos(idioma);
    return Valor::mapa({
        {"v", VERSION_CONECTOR},
        {"id", pid},
        {"carpeta", carpeta},
        {"abrir", abrir},
        {"aviso", Valor::mapa({{"distinto", av.distinto},
                               {"fijar", av.fijar},
                               {"con_df", av.con_df},
                               {"sin_df", av.sin_df},
                               {"coma", av.coma}})},
        {"fps", r.principal ? _fps(r.principal) : std::string("25")},
        {"df", r.df},
        {"ancho", ancho},
        {"alto", alto},
        {"carpetas", carpetas},
    });
}

}  // namespace vion::lumaport
