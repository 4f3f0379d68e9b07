// The Selects sequence put together, the bins, the document, its one write and its report; and `build_xml`, which
// runs every stage in order.
#include <pugixml.hpp>

#include <algorithm>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "core/json.h"
#include "core/numeros.h"
#include "export/sequencer/interno.h"

namespace vion::sequencer {

namespace fs = std::filesystem;
using herramientas::Valor;

namespace {

// Puts a line break between the items and none after the last, so callers add the closing one.
// {"a", "b"} gives "a\nb", and an empty list gives an empty string, which leaves a blank line
// inside the track.
std::string unir(const std::vector<std::string>& items) {
    std::string x;
    for (std::size_t k = 0; k < items.size(); ++k) x += (k ? "\n" : "") + items[k];
    return x;
}

// The tags `</video>`, `</media>` and `</sequence>` are closed here but not opened here: they pair
// with what `cabeza_secuencia` writes, so a change to its nesting has to be matched in this
// function.
std::string seleccion_xml(const Documento& d) {
    std::string x = cabeza_secuencia(d, d.seq_name, d.total_frames);
    x += sangria(16) + "<track>\n";
    x += unir(d.seq_video) + "\n";
    x += sangria(16) + "</track>\n";
    // The angles' tracks as they stand once every link is in: a second channel's copy joins an angle's group too.
    for (const auto& [n, pista] : d.seq_video_extra) {
        x += sangria(16) + "<track>\n";
        x += unir(pista) + "\n";
        x += sangria(16) + "</track>\n";
    }
    if (d.seq_video_extra.empty()) x += "\n";  // the line the file has always had there
    x += sangria(14) + "</video>\n";
    x += sangria(14) + "<audio>\n";
    x += sangria(16) + "<track>\n";
    x += unir(d.seq_audio) + "\n";
    x += sangria(16) + "</track>\n";
    // Both pieces arrive as finished text. When one is empty, its line break still goes out as a
    // blank line.
    x += d.pista_soundbench + "\n";
    x += d.music_tracks_xml + "\n";
    for (const auto& pista : d.pistas_canal2) x += pista_xml(pista) + "\n";
    x += sangria(14) + "</audio>\n";
    x += sangria(12) + "</media>\n";
    x += sangria(6) + "</sequence>";
    return x;
}

// Where the `<file id="...">` element at `p` ends (one past its last character) and whether it is a full definition;
// npos when none starts there.
struct ElementoArchivo {
    std::size_t fin = std::string_view::npos;
    std::string id;
    bool completo = false;
};

ElementoArchivo elemento_archivo(std::string_view doc, std::size_t p) {
    constexpr std::string_view ABRE = "<file id=\"";
    ElementoArchivo e;
    if (doc.substr(p, ABRE.size()) != ABRE) return e;
    const std::size_t q = doc.find('"', p + ABRE.size());
    if (q == std::string_view::npos) return e;
    e.id = std::string(doc.substr(p + ABRE.size(), q - p - ABRE.size()));
    if (doc.substr(q + 1, 2) == "/>") {
        e.fin = q + 3;
    } else if (doc.substr(q + 1, 1) == ">") {
        const std::size_t c = doc.find("</file>", q);
        if (c == std::string_view::npos) return e;
        e.fin = c + 7;
        e.completo = true;
    }
    return e;
}

// The blanks that open the line of `p`, when nothing else stands before `p` on it.
std::optional<std::size_t> columna(std::string_view doc, std::size_t p) {
    std::size_t k = p;
    while (k > 0 && doc[k - 1] == ' ') --k;
    if (k > 0 && doc[k - 1] != '\n') return std::nullopt;
    return p - k;
}

// A definition written at column `desde` moved to column `hasta`: its later lines shifted by the difference.
std::string reindentar(std::string_view def, std::size_t desde, std::size_t hasta) {
    // The first line is left as it is, because the caller places it after blanks that are already
    // in the text. From column 14 to 16, every line break is followed by two extra spaces; from 16
    // to 14, up to two spaces are dropped.
    std::string r;
    r.reserve(def.size() + 64);
    for (std::size_t k = 0; k < def.size(); ++k) {
        r += def[k];
        if (def[k] != '\n') continue;
        if (hasta >= desde) {
            r.append(hasta - desde, ' ');
        } else {
            std::size_t quitar = desde - hasta;
            // Stops at the first character that is not a space, so a line indented by less than
            // the difference loses its blanks but no text.
            while (quitar > 0 && k + 1 < def.size() && def[k + 1] == ' ') {
                ++k;
                --quitar;
            }
        }
    }
    return r;
}

}  // namespace

// A reader that takes each sequence alone (as some editors' importers do, never visiting the bins) finds a file
// only where the sequence defines it: every clip of a sequence that named its files by id alone came in offline.
std::string archivos_en_cada_secuencia(std::string_view doc) {
    // `texto` is a view into `doc`, not a copy, so the map is valid only while the input text
    // lives. The result is built in a separate string for that reason.
    struct Definicion {
        std::string_view texto;
        std::size_t columna = 0;
    };
    std::map<std::string, Definicion> definiciones;
    // The first pass covers the whole document, bins included, before anything is replaced, so a
    // sequence can use a definition that stands after it. With several full definitions of one id,
    // the first is kept.
    for (std::size_t p = doc.find("<file id=\""); p != std::string_view::npos; p = doc.find("<file id=\"", p + 1)) {
        const ElementoArchivo e = elemento_archivo(doc, p);
        if (e.fin == std::string_view::npos || !e.completo || definiciones.count(e.id)) continue;
        definiciones[e.id] = {doc.substr(p, e.fin - p), columna(doc, p).value_or(0)};
    }
    std::string r;
    r.reserve(doc.size() + doc.size() / 4);
    std::size_t copiado = 0;
    constexpr std::string_view ABRE = "<sequence", CIERRA = "</sequence>";
    // The second pass takes one sequence at a time, from its opening to the next closing tag, and
    // so counts on sequences not being nested. An opening with no closing tag ends the pass, and
    // the rest is copied unchanged.
    for (std::size_t s = doc.find(ABRE); s != std::string_view::npos; s = doc.find(ABRE, s + 1)) {
        const std::size_t fin = doc.find(CIERRA, s);
        if (fin == std::string_view::npos) break;
        // Starts empty for each sequence, so a file used in three sequences is defined in each of
        // the three.
        std::set<std::string> vistos;
        for (std::size_t p = doc.find("<file id=\"", s); p != std::string_view::npos && p < fin;
             p = doc.find("<file id=\"", p + 1)) {
            const ElementoArchivo e = elemento_archivo(doc, p);
            // The id is marked as seen before the test for a full definition. A sequence that
            // already defines the file therefore keeps its later references short; otherwise the
            // first reference is expanded and the second and later ones stay short.
            if (e.fin == std::string_view::npos || !vistos.insert(e.id).second || e.completo) continue;
            const auto d = definiciones.find(e.id);
            // An id that is defined nowhere keeps its short reference as written.
            if (d == definiciones.end()) continue;
            // `copiado` is the end of the input already dealt with. The text up to the reference
            // is copied as it is, then `copiado` jumps past the reference so that it is not
            // written as well.
            r.append(doc.substr(copiado, p - copiado));
            const std::optional<std::size_t> aqui = columna(doc, p);
            // When other text stands before the reference on its line there is no column to align
            // to, and the definition goes in with its own indentation.
            r += aqui ? reindentar(d->second.texto, d->second.columna, *aqui) : std::string(d->second.texto);
            copiado = e.fin;
        }
        s = fin;
    }
    // Copies what follows the last replacement; with no replacement at all, that is the whole
    // document.
    r.append(doc.substr(copiado));
    return r;
}

// Sorts listed cameras by their place and the others after them by id, since a missing id gets the
// size of the list as its place. With the order {B, A}, B gives (0, B), A gives (1, A) and an
// unlisted C gives (2, C).
std::pair<std::size_t, std::string> clave_orden_camara(const std::vector<std::string>& orden, const std::string& k) {
    const auto it = std::find(orden.begin(), orden.end(), k);
    return {static_cast<std::size_t>(it - orden.begin()), k};
}

std::pair<std::string, std::vector<std::string>> ensamblar(Documento& d) {
    const OpcionesXml& o = d.o;
    // Has to run before the Selects text is made on the next line: that text is a snapshot of the
    // tracks, and links added afterwards would not appear in it.
    enlazar_segundos_canales(d);
    const std::string seleccion = seleccion_xml(d);
    const Carpetas& c = carpetas(o.idioma);

    // Pointers are sorted instead of the bins themselves, so `bandeja_clips` keeps its order. It
    // must not grow while they are in use, or they would dangle.
    std::vector<std::pair<std::string, std::vector<std::string>>*> camaras;
    for (auto& b : d.bandeja_clips) camaras.push_back(&b);
    std::stable_sort(camaras.begin(), camaras.end(), [&](const auto* a, const auto* b) {
        return clave_orden_camara(d.orden_camaras, a->first) < clave_orden_camara(d.orden_camaras, b->first);
    });
    std::string videos;
    // One camera puts its clips straight into the videos bin, several get a bin each inside it,
    // and with none `videos` stays empty.
    if (camaras.size() == 1) {
        videos = _bin(std::string(c.videos), camaras[0]->second);
    } else if (camaras.size() > 1) {
        std::vector<std::string> sub;
        for (const auto* b : camaras) {
            std::string nombre;
            if (o.nombres_camaras)
                if (auto it = o.nombres_camaras->find(b->first); it != o.nombres_camaras->end()) nombre = it->second;
            // The name falls back from the user's name for the camera to its id, and then to the
            // general videos label for clips without a camera.
            if (nombre.empty()) nombre = b->first.empty() ? std::string(c.videos) : b->first;
            sub.push_back(_bin(nombre, b->second, sangria(8)));
        }
        videos = _bin(std::string(c.videos), sub);
    }

    // The songs: the registry entries that the music tracks named first.
    std::vector<std::string> canciones;
    const auto entradas = d.reg.entradas();
    for (std::size_t k = d.primera_cancion; k < entradas.size(); ++k)
        canciones.push_back(_maestro_audio(d.reg, entradas[k].first, raiz_de_nombre(entradas[k].first), d.seq_fps));
    const std::string musica = _bin(std::string(c.musica), canciones);

    std::vector<std::string> secuencias;
    // Gives the list below something to point at when Selects is not drawn; empty texts are then
    // skipped. The order of that list is the order of the sequences in their bin.
    const std::string nada;
    for (const std::string* t : std::initializer_list<const std::string*>{
             d.dibuja_sel ? &seleccion : &nada, &d.completa_xml, &d.cambios_xml, &d.rejected_seq_xml,
             d.dibuja_sel ? &d.soundbites : &nada})
        if (!t->empty()) secuencias.push_back(*t);
    const std::string bin_secuencias = _bin(std::string(c.secuencias), secuencias);

    // `build_xml` sets `nombre_proyecto` before the stages run. When it is empty, the project
    // takes the name of the first sequence that is present, tried in the order Selects, Full, My
    // changes, rejected, unused.
    std::string proyecto;
    if (!d.nombre_proyecto.empty())
        proyecto = d.nombre_proyecto;
    else if (d.dibuja_sel)
        proyecto = d.seq_name;
    else if (!d.completa_xml.empty())
        proyecto = d.comp_name;
    else if (!d.cambios_xml.empty())
        proyecto = d.camb_name;
    else if (!d.rejected_seq_items.empty())
        proyecto = d.rej_seq_name;
    else
        proyecto = d.sin_usar_name;

    std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE xmeml>\n<xmeml version=\"5\">\n";
    doc += sangria(2) + "<project>\n";
    doc += sangria(4) + "<name>" + _x(proyecto) + "</name>\n";
    doc += sangria(4) + "<children>\n";
    doc += "\n";
    doc += videos;
    // The sound and music bins go only with Selects; a document without it leaves them out even
    // though `musica` was built above.
    if (d.dibuja_sel) doc += d.bins_soundbench + musica;
    doc += bin_secuencias;
    doc += "\n";
    doc += sangria(4) + "</children>\n";
    doc += sangria(2) + "</project>\n";
    doc += "</xmeml>\n";
    // Runs on the finished text because it needs the bins and all the sequences together: the
    // master clips hold the full definitions that the sequences refer to.
    doc = archivos_en_cada_secuencia(doc);

    std::vector<std::string> nombres;
    if (d.dibuja_sel) nombres.push_back(d.seq_name);
    if (!d.completa_xml.empty()) nombres.push_back(d.comp_name);
    if (!d.cambios_xml.empty()) nombres.push_back(d.camb_name);
    if (d.dibuja_rej && !d.rejected_seq_items.empty()) nombres.push_back(d.rej_seq_name);
    if (d.dibuja_rej && !d.sin_usar_items.empty()) nombres.push_back(d.sin_usar_name);
    return {std::move(doc), std::move(nombres)};
}

namespace {

// The name of the project whose folder the document is written into; none outside a project. The editor's project
// bin bears it: named after a sequence, every send of every project looked alike in the editor.
std::string nombre_del_proyecto(const fs::path& carpeta) {
    // A file that is missing, unreadable or not a map gives an empty name instead of stopping the
    // export, and `ensamblar` then picks a sequence name.
    try {
        const auto r = herramientas::leer_json(carpeta / "proyecto.json");
        return r && r->es_mapa() ? r->obtener("nombre").texto_o("") : std::string();
    } catch (const std::exception&) {
        return {};
    }
}

// Every stage of one document in order: its text and the names build_xml returns.
std::pair<std::string, std::vector<std::string>> documento(Documento& d) {
    // The order is fixed by shared state in `d`. This stage fills the sources, the sequence rate
    // and the used files; `maestros_de_video` reads them to write the bins' clips and sets the
    // Selects name; `ensamblar` joins the texts the stages left behind.
    preparar_fuentes(d);
    maestros_de_video(d);
    pasada_seleccion(d);
    revision_y_musica(d);
    completa_y_cambios(d);
    return ensamblar(d);
}

}  // namespace

std::vector<std::string> build_xml(const Valor& timeline_clips, const fs::path& output_path,
                                   const OpcionesXml& opciones) {
    // A null timeline becomes an empty list, since the stages walk its elements. If the other
    // inputs bring no source either and the options give no rate, `preparar_fuentes` throws.
    const Valor clips = timeline_clips.es_nulo() ? Valor::lista() : timeline_clips;
    Documento d(clips, opciones);
    d.nombre_proyecto = nombre_del_proyecto(output_path.parent_path());
    auto [doc, nombres] = documento(d);

    // Comes after all the stages, so one that throws ends the call before this write.
    herramientas::escribir_texto(output_path, doc);
    std::cout << "  [XML] " << d.escritos << " clips → " << output_path.string() << "\n";
    std::cout << "  [XML] videos: " << d.sources.size() << " fuentes  |  rechazados: " << d.rejected_seq_items.size()
              << "  |  sin usar: " << d.sin_usar_items.size() << "  |  secuencia: " << d.seq_name << "\n";
    std::cout << "  [XML] Import en Premiere: File > Import > " << output_path.filename().string() << std::endl;
    return nombres;
}

// Runs just the first stage, which settles the rate, and writes no document. It can still open
// media files, because a video with no rate in the plan or the analysis is asked for its own.
double cadencia_prevista(const Valor& timeline_clips, const OpcionesXml& opciones) {
    const Valor clips = timeline_clips.es_nulo() ? Valor::lista() : timeline_clips;
    Documento d(clips, opciones);
    preparar_fuentes(d);
    return d.seq_fps;
}

std::vector<SecuenciaDelDocumento> secuencias_previstas(const Valor& timeline_clips, const OpcionesXml& opciones) {
    const Valor clips = timeline_clips.es_nulo() ? Valor::lista() : timeline_clips;
    // A preview writes no stretch of a microphone file: only the sequences' names and lengths are read.
    OpcionesXml sin_archivos = opciones;
    // Changes the local copy; the caller's options keep their folder.
    sin_archivos.carpeta_al_cuadro.reset();
    Documento d(clips, sin_archivos);
    // Skips the probe of each video file for its timecode, which is slow and changes neither names
    // nor lengths.
    d.con_timecodes = false;
    // The stages' progress lines belong to a written document; a preview keeps standard output for its answer.
    std::ostringstream callado;
    // `std::cout` now writes into `callado`, a local object, so both ways out must put the old
    // buffer back before the function ends. Otherwise later output would go to a destroyed buffer.
    std::streambuf* antes = std::cout.rdbuf(callado.rdbuf());
    std::string doc;
    try {
        doc = documento(d).first;
    } catch (...) {
        std::cout.rdbuf(antes);
        throw;
    }
    std::cout.rdbuf(antes);
    // Names and lengths are read back from the text the stages produced instead of being worked
    // out separately, so they follow the export's own rules.
    return secuencias_del_xml(doc, opciones.run, opciones.idioma);
}

std::vector<SecuenciaDelDocumento> secuencias_del_xml(std::string_view texto, std::int64_t run,
                                                      std::string_view idioma) {
    const auto& n = nombres(idioma);
    const std::string nn = herramientas::dos_cifras(run);
    // Matches whole names, built with `nombre_secuencia` as the document's are. The run and
    // language must be the ones the document was made with, or its sequences go unrecognised.
    const std::map<std::string, std::string> eleccion = {
        {nombre_secuencia({.run = run, .idioma = idioma}), std::string(SEC_SELECCIONADOS)},
        {nombre_secuencia({.run = run, .music = true, .idioma = idioma}), std::string(SEC_SELECCIONADOS)},
        {nombre_secuencia({.run = run, .idioma = idioma, .sumados = true}), "sumados"},
        {nombre_secuencia({.run = run, .idioma = idioma, .completa = true}), std::string(SEC_COMPLETA)},
        {nombre_secuencia({.run = run, .idioma = idioma, .cambios = true}), std::string(SEC_CAMBIOS)},
        {std::string(n[1]) + " " + nn, std::string(SEC_RECHAZADOS)},
        {std::string(n[5]) + " " + nn, std::string(SEC_RECHAZADOS)},
    };
    // Used as a prefix, since what follows the bracket varies. The bracket ends the number, so run
    // 10 does not match a name with 100.
    const std::string soundbites = "Soundbites " + nn + " (";
    std::vector<SecuenciaDelDocumento> r;
    pugi::xml_document doc;
    // Text that cannot be parsed gives an empty list, not an error.
    if (!doc.load_buffer(texto.data(), texto.size())) return r;
    for (const pugi::xpath_node& x : doc.select_nodes("//sequence")) {
        const pugi::xml_node s = x.node();
        SecuenciaDelDocumento q;
        q.nombre = s.child("name").text().get();
        q.cuadros = s.child("duration").text().as_llong(0);
        const pugi::xml_node rate = s.child("rate");
        const double base = rate.child("timebase").text().as_double(FPS);
        const bool ntsc = std::string_view(rate.child("ntsc").text().get()) == "TRUE";
        // The timebase is a whole number and the flag marks the slower rate: 30 with TRUE is 30 *
        // 1000 / 1001, about 29.97, and 25 without it stays 25.
        q.fps = ntsc ? base * 1000.0 / 1001.0 : base;
        // A sequence with an unknown name is still returned, with `eleccion` left at its initial
        // value.
        if (const auto it = eleccion.find(q.nombre); it != eleccion.end()) q.eleccion = it->second;
        else if (q.nombre.rfind(soundbites, 0) == 0) q.eleccion = std::string(SEC_SELECCIONADOS);
        r.push_back(std::move(q));
    }
    return r;
}

}  // namespace vion::sequencer
