// Reading the colour labels of an editor project and importing the new ones into the label file.
#include <sys/stat.h>

#include <charconv>
#include <cctype>
#include <iostream>
#include <set>
#include <tuple>
#include <unordered_map>

#include "core/plataforma.h"
#include "plan/swatchtags.h"
#include "speech/voicekit.h"

namespace vion::swatchtags {

namespace fs = std::filesystem;

namespace {

// A label index as Python's int() reads it: blanks around, a sign, decimal digits (an underscore only between
// two of them). Nothing for anything else, or beyond 64 bits.
std::optional<std::int64_t> entero(std::string_view t) {
    // Space, the controls from tab to carriage return, and 0x1c to 0x1f, which Python also strips
    // from the ends of a number.
    auto blanco = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r') || (c >= '\x1c' && c <= '\x1f'); };
    while (!t.empty() && blanco(t.front())) t.remove_prefix(1);
    while (!t.empty() && blanco(t.back())) t.remove_suffix(1);
    std::string limpio;
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        // Only the minus is copied: std::from_chars takes a leading minus but rejects a plus, so
        // "+9" has to reach it as "9".
        if (t[i] == '-') limpio += '-';
        ++i;
    }
    bool digito = false;
    for (; i < t.size(); ++i) {
        if (std::isdigit(static_cast<unsigned char>(t[i]))) {
            limpio += t[i];
            digito = true;
        } else if (t[i] == '_' && digito && i + 1 < t.size() && std::isdigit(static_cast<unsigned char>(t[i + 1]))) {
            // An underscore is dropped when a digit came before it and one follows: "1_4" reads as
            // 14, while "_14", "1__4" and "14_" give nothing.
            continue;
        } else {
            return std::nullopt;
        }
    }
    // Empty text or a lone sign ends here.
    if (!digito) return std::nullopt;
    std::int64_t v = 0;
    const auto r = std::from_chars(limpio.data(), limpio.data() + limpio.size(), v);
    // A value beyond 64 bits comes back as an error code from std::from_chars, not as an
    // exception.
    if (r.ec != std::errc() || r.ptr != limpio.data() + limpio.size()) return std::nullopt;
    return v;
}

// Two fixed decimals for the log lines, so 3.5 prints as "3.50"; std::to_chars ignores the locale,
// so the separator stays a point.
std::string dos_decimales(double x) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 2);
    return std::string(buf, r.ptr);
}

// Catches nothing, so a record that cannot be read or parsed stops the import before the label
// file is written.
Valor leer_json_estricto(const fs::path& ruta) { return herramientas::json_leer(plataforma::leer_texto(ruta)); }

// The known stretches of the label file: (file name, start and end to a tenth).
using Clave = std::tuple<std::string, double, double>;

// Compares by file name without the folder. Rounding makes 12.31 and 12.34 the same start (12.3),
// but 12.34 and 12.36 differ (12.3 against 12.4).
Clave clave(const std::string& video_file, double start, double end) {
    return {likejournal::nombre_archivo(video_file), herramientas::redondear(start, 1),
            herramientas::redondear(end, 1)};
}

}  // namespace

likejournal::IndiceObjetos _resolver(pugi::xml_node raiz) { return likejournal::indexar(raiz); }

// Follows each track item to its subclip and from there to the clip: the label and the in and out
// points come from the clip, the name from the subclip. A link that does not resolve skips the
// item.
std::vector<Marca> leer_marcas(const fs::path& prproj, std::size_t tope) {
    const auto doc = likejournal::leer_documento(prproj, "VideoClipTrackItem", tope);
    const likejournal::IndiceObjetos& idx = doc->objetos;
    std::vector<Marca> marcas;
    for (const pugi::xml_node item : doc->elementos) {
        const pugi::xml_node sub = likejournal::subclip_de(idx, item);
        if (!sub) continue;
        const pugi::xml_node clip = likejournal::resolver_ref(idx, sub.child("Clip"));
        if (!clip) continue;
        const std::string etiqueta = likejournal::texto_de(likejournal::primero_dentro(clip, "asl.clip.label.name"));
        if (!etiqueta.starts_with(PREFIJO)) continue;
        // PREFIJO ends in a dot, so rfind always finds one here; a label ending in
        // ".LabelColors.9" gives "9", hence index 9.
        const auto indice = entero(std::string_view(etiqueta).substr(etiqueta.rfind('.') + 1));
        // Tested before the points are parsed, so a malformed in or out on a clip without a
        // meaningful colour does not make the reading throw.
        if (!indice || *indice == AZUL_DEFAULT || *indice == AMARILLO_PROG) continue;
        const std::string t_in = likejournal::texto_de(likejournal::primero_dentro(clip, "InPoint"));
        const std::string t_out = likejournal::texto_de(likejournal::primero_dentro(clip, "OutPoint"));
        const std::string nombre = voicekit::quitar_blancos(likejournal::texto_de(sub.child("Name")));
        if (nombre.empty() || t_in.empty() || t_out.empty()) continue;
        const auto in = herramientas::a_real(t_in);
        const auto out = herramientas::a_real(t_out);
        // The message quotes the in point when that one is bad, and the out point only when the in
        // point was a number.
        if (!in || !out)
            throw std::invalid_argument(prproj.string() + ": punto de entrada o salida que no es un número: '" +
                                        (in ? t_out : t_in) + "'");
        // The document holds the points in ticks; dividing by TICKS gives seconds.
        marcas.push_back({nombre, *indice, herramientas::redondear(*in / TICKS, 3),
                          herramientas::redondear(*out / TICKS, 3)});
    }
    return marcas;
}

int importar_marcas(const fs::path& data_folder, const std::optional<fs::path>& prproj) {
    std::optional<fs::path> proyecto = prproj;
    // When there is no plan file to stat, the threshold stays at 0.
    if (!proyecto) {
        // Only a project saved after the current plan can be chosen.
        double despues = 0.0;
        struct stat st;
        if (::stat((data_folder / likejournal::PLAN).c_str(), &st) == 0)
            despues = static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) * 1e-9;
        proyecto = likejournal::find_project(data_folder, despues);
    }
    if (!proyecto) return 0;
    const fs::path analisis_f = data_folder / ANALISIS;
    std::error_code ec;
    if (!fs::exists(analisis_f, ec)) return 0;

    const Valor analisis = leer_json_estricto(analisis_f);
    if (!analisis.es_mapa()) throw std::invalid_argument(analisis_f.string() + ": no es un objeto JSON");
    // Each footage path goes in under two lower-case keys, its file name with and without the
    // extension, so a clip renamed without ".mp4" is still found. When two paths share a key, the
    // later entry wins.
    std::unordered_map<std::string, std::string> por_nombre;
    for (const auto& [ruta, entrada] : analisis.entradas()) {
        const std::string n = likejournal::nombre_archivo(ruta);
        por_nombre[herramientas::minusculas(n)] = ruta;
        por_nombre[herramientas::minusculas(likejournal::sin_extension(n))] = ruta;
    }

    const fs::path etiquetas_f = data_folder / ARCHIVO;
    // A missing label file starts as a document in memory; it reaches the disk only if a label is
    // added.
    Valor doc = fs::exists(etiquetas_f, ec)
                    ? leer_json_estricto(etiquetas_f)
                    : Valor::mapa({{"source", std::string(FUENTE)}, {"labels", Valor::lista()}});
    if (!doc.es_mapa()) throw std::invalid_argument(etiquetas_f.string() + ": no es un objeto JSON");
    // A copy of a list shares it: what is appended here is in `doc`.
    Valor labels = doc.obtener("labels");
    if (!labels.es_lista()) throw std::invalid_argument(etiquetas_f.string() + ": labels no es una lista");

    std::set<Clave> conocidas;
    // Ends up as the highest order in the file: with orders 1, 4 and one missing (taken as 0) it
    // is 4, and the next label gets 5. An empty list leaves 0, so numbering starts at 1.
    Valor orden = 0;
    bool primera = true;
    for (const Valor& e : labels.elementos()) {
        conocidas.insert(clave(e["video_file"].como_texto(), e["start"].como_real(), e["end"].como_real()));
        Valor o = e.obtener("order", 0);
        // A boolean order counts as 0 or 1 and is converted first so that it can pass the number
        // test below.
        if (o.es_bool()) o = Valor(static_cast<std::int64_t>(o.como_bool()));
        if (!o.es_numero()) throw std::invalid_argument(etiquetas_f.string() + ": order que no es un número");
        // The first entry is taken whatever its value, so a file with only negative orders
        // continues from its own highest: -5 and -3 lead to -2.
        if (primera || o.como_real() > orden.como_real()) orden = o;
        primera = false;
    }

    int nuevas = 0;
    // The project is read in full before the first label is appended, so an error in it leaves the
    // file untouched.
    for (const Marca& m : leer_marcas(*proyecto)) {
        if (auto o = OTRAS.find(m.indice); o != OTRAS.end()) {
            std::cout << "  [Marcas] " << m.nombre << " " << dos_decimales(m.start) << "-" << dos_decimales(m.end)
                      << ": " << o->second << " (instrucción de armado, no va al examen)" << std::endl;
            continue;
        }
        const auto sig = SIGNIFICADO.find(m.indice);
        if (sig == SIGNIFICADO.end()) {
            std::cout << "  [Marcas] color " << m.indice << " en " << m.nombre
                      << " — no sé qué significa, preguntale al usuario" << std::endl;
            continue;
        }
        const auto f = por_nombre.find(likejournal::clave_clip(m.nombre));
        if (f == por_nombre.end()) continue;
        // Importing the same project again adds nothing for stretches saved earlier, because their
        // keys were loaded from the file.
        if (conocidas.count(clave(f->second, m.start, m.end))) continue;
        // Advances only for a label that is really added, so skipped clips leave no gaps. An
        // integer order stays an integer; 2.5 is followed by 3.5.
        orden = orden.es_entero() ? Valor(orden.como_entero() + 1) : Valor(orden.como_real() + 1.0);
        ++nuevas;
        labels.agregar(Valor::mapa({{"order", orden},
                                    {"video_file", f->second},
                                    {"start", m.start},
                                    {"end", m.end},
                                    {"label", sig->second},
                                    {"ronda", "color"},
                                    {"note", "marca de color " + std::to_string(m.indice) +
                                                 " en el timeline de Premiere"}}));
    }
    if (nuevas > 0) {
        // The user's own work: replaced whole, so that a failed write leaves the previous file.
        herramientas::OpcionesJson op;
        op.indent = 2;
        op.ensure_ascii = false;
        // A failed write throws from here, so the line below is printed only once the labels are
        // on disk.
        herramientas::escribir_json(etiquetas_f, doc, op);
        std::cout << "  [Marcas] " << nuevas << " marca(s) de color nuevas → clip_labels.json (" << labels.tamano()
                  << " en total)" << std::endl;
    }
    return nuevas;
}

}  // namespace vion::swatchtags
