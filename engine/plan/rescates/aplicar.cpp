// The user's rescues laid over the build's chosen shots, after every gate: the user's decision rules over the
// engine's, protections included.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <unordered_map>

#include "core/plataforma.h"
#include "plan/rescates.h"
#include "plan/rescates/interno.h"

namespace vion::rescates {

namespace {

constexpr double NAN_ = std::numeric_limits<double>::quiet_NaN();

double num(const Valor& v) { return v.es_numero() ? v.como_real() : NAN_; }

std::string texto(const Valor& registro, std::string_view clave) {
    const Valor* v = registro.buscar(clave);
    return v && v->es_texto() ? v->como_texto() : std::string();
}

// One row of the working list, with what the scans read of it. Taken-out rows stay in place as dead slots, so
// that positions are the list order throughout; the list is compacted once at the end.
struct Pieza {
    Fila fila;
    double ini;
    double fin;
    bool viva = true;
};

// The working list with each file's rows in list order: a rescue only ever looks at its own file's rows.
struct Trabajo {
    std::vector<Pieza> piezas;
    std::unordered_map<std::string, std::vector<std::size_t>> por_archivo;

    void poner(Fila fila) {
        const std::string vf = texto(fila.first, "video_file");
        const double ini = num(fila.second.obtener("start")), fin = num(fila.second.obtener("end"));
        por_archivo[vf].push_back(piezas.size());
        piezas.push_back({std::move(fila), ini, fin});
    }
    std::vector<std::size_t> de(const std::string& vf) const {
        auto it = por_archivo.find(vf);
        if (it == por_archivo.end()) return {};
        std::vector<std::size_t> vivas;
        for (std::size_t i : it->second)
            if (piezas[i].viva) vivas.push_back(i);
        return vivas;
    }
};

// The discard list, with each file's entries; removals are marks until the pass ends.
struct Descartes {
    Valor& lista;
    std::vector<bool> fuera;
    std::unordered_map<std::string, std::vector<std::size_t>> por_archivo;

    explicit Descartes(Valor& l) : lista(l) {
        if (!lista.es_lista()) return;
        const auto& xs = lista.elementos();
        fuera.assign(xs.size(), false);
        for (std::size_t i = 0; i < xs.size(); ++i) {
            const Valor* vf = xs[i].es_mapa() ? xs[i].buscar("video_file") : nullptr;
            if (vf && vf->es_texto()) por_archivo[vf->como_texto()].push_back(i);
        }
    }
    // Takes out the discards of `vf` lying within TOL of the rescue's stored edges; one reaching further stays whole.
    void cubiertos(const std::string& vf, double start, double end) {
        auto it = por_archivo.find(vf);
        if (it == por_archivo.end()) return;
        for (std::size_t i : it->second) {
            const Valor& d = lista.elementos()[i];
            if (num(d.obtener("start")) >= start - TOL && num(d.obtener("end")) <= end + TOL) fuera[i] = true;
        }
    }
    void compactar() {
        if (!lista.es_lista() || std::find(fuera.begin(), fuera.end(), true) == fuera.end()) return;
        auto& xs = lista.elementos();
        std::size_t k = 0;
        for (std::size_t i = 0; i < xs.size(); ++i)
            if (!fuera[i]) xs[k++] = std::move(xs[i]);
        xs.resize(k);
    }
};

// The scene of the analysis entry holding `t`, in stored order; an empty record when none does.
Valor escena_en(const Valor& entrada, double t) {
    const Valor escenas = entrada.obtener("scenes");
    if (escenas.es_lista())
        for (const Valor& sc : escenas.elementos())
            if (num(sc.obtener("start_time")) <= t && t < num(sc.obtener("end_time"))) return sc;
    return Valor::mapa();
}

// The file name without its folders, as the notice names it.
std::string nombre_archivo(const std::string& vf) {
    auto p = vf.rfind('/');
    return p == std::string::npos ? vf : vf.substr(p + 1);
}

using Tramos = std::vector<std::pair<double, double>>;

// Seconds as a notice writes them: to two decimals at most, with a decimal comma in Spanish.
std::string segundos(double s, bool espanol) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", std::round(s * 100.0) / 100.0);
    std::string t = b;
    if (espanol) std::replace(t.begin(), t.end(), '.', ',');
    return t;
}

// A removal discard of the stretch (ini, fin) of a row's shot.
Valor quitado(const Valor& video_file, const Valor& ini, const Valor& fin, const Valor& seg) {
    Valor d = Valor::mapa({{"video_file", video_file}, {"start", ini}, {"end", fin}, {"reason", "quitado_usuario"}});
    if (const Valor* pt = seg.buscar("puntaje")) d.poner("puntaje", *pt);
    return d;
}

// `fuera`: the forced-out stretches of the rescue's file, disjoint from it once resolved. `quitados`: the removal
// discards of the joined shots' parts under them, logged once the covered discards are taken out.
void rescatar(const Valor& r, const Valor& footage_analysis, Trabajo& trabajo, Descartes& descartes,
              const Avisar& avisar, const Tramos& fuera, std::vector<Valor>& quitados) {
    const std::string& vf = r["video_file"].como_texto();
    const Valor entrada = footage_analysis.obtener(vf);
    const Valor tipo = entrada.obtener("type");
    if (!entrada.verdad() || (tipo.es_texto() && tipo.como_texto() == "photo")) {
        if (avisar) avisar("rescate_sin_video", {{"archivo", Valor(nombre_archivo(vf))}});
        return;
    }
    Valor meta = entrada.obtener("metadata");
    if (!meta.es_mapa()) meta = Valor::mapa();
    // A clip the analysis could not read holds no frame to bring in: the piece would lie past its end.
    if (meta.obtener("ilegible").verdad()) {
        const std::string n = nombre_archivo(vf);
        const bool sonido = meta.obtener("sin_imagen").verdad();
        if (avisar)
            avisar("rescate_ilegible",
                   {{"archivo", Valor(n)},
                    {"mensaje", Valor::mapa({{"es", "Un fragmento que sumaste es de " + n +
                                                        (sonido ? ", que solo tiene sonido, no imagen: quedó fuera "
                                                                  "del corte."
                                                                : ", que no se puede leer (puede estar incompleto): "
                                                                  "quedó fuera del corte.")},
                                             {"en", "A fragment you added is from " + n +
                                                        (sonido ? ", which holds only sound, no picture: it was left "
                                                                  "out of the edit."
                                                                : ", which can't be read (it may be incomplete): it "
                                                                  "was left out of the edit.")}})}});
        return;
    }

    // Clamped to the file; the stored values (and their kind) stand wherever the bound does not cut them.
    const Valor& rs = r["start"];
    const Valor& re = r["end"];
    const Valor s = rs.como_real() > 0.0 ? rs : Valor(0.0);
    Valor e = re;
    const Valor dur = meta.obtener("duration_seconds");
    if (dur.es_numero() && dur.verdad() && dur.como_real() < re.como_real()) e = dur;
    const double sd = s.como_real(), ed = e.como_real();
    if (ed - sd <= 0) {
        // Nothing of the clip: the user hears why it is not in the cut.
        if (avisar && dur.es_numero()) {
            const std::string n = nombre_archivo(vf);
            avisar("rescate_fuera_del_clip",
                   {{"archivo", Valor(n)},
                    {"duracion", dur},
                    {"mensaje", Valor::mapa({{"es", "Un fragmento que sumaste de " + n +
                                                        " queda fuera del clip (dura " +
                                                        segundos(dur.como_real(), true) + " s): no entró al corte."},
                                             {"en", "A fragment you added from " + n +
                                                        " lies outside the clip (it lasts " +
                                                        segundos(dur.como_real(), false) +
                                                        " s): it was not put in the edit."}})}});
        }
        return;
    }

    std::vector<std::size_t> unidas;
    for (std::size_t i : trabajo.de(vf)) {
        const Pieza& p = trabajo.piezas[i];
        if (p.ini < ed && p.fin > sd) unidas.push_back(i);
    }
    const bool une = !unidas.empty();
    const Valor base = une ? trabajo.piezas[unidas.front()].fila.first : escena_en(entrada, sd);

    Valor clip = Valor::mapa();
    clip.poner("video_rotation", meta.obtener("video_rotation", 0));
    clip.poner("clip_width", meta.obtener("width", 1920));
    clip.poner("clip_height", meta.obtener("height", 1080));
    clip.poner("scene_type", base.obtener("scene_type", "detail"));
    if (une && base.es_mapa()) clip.actualizar(base);
    clip.poner("video_file", r["video_file"]);
    clip.poner("reason", "rescatado_usuario");
    clip.poner("rescatado_usuario", true);
    if (!une) {
        clip.poner("score", Valor());
        clip.poner("is_speech", false);
    }

    // The span covers the clamped rescue and every joined shot whole; the first of equal bounds is kept.
    Valor ini = s, fin = e, puntaje;
    for (std::size_t i : unidas) {
        Pieza& p = trabajo.piezas[i];
        const Valor& seg = p.fila.second;
        if (p.ini < ini.como_real()) ini = seg["start"];
        if (p.fin > fin.como_real()) fin = seg["end"];
        const Valor* pt = seg.buscar("puntaje");
        if (pt && pt->es_numero() && (puntaje.es_nulo() || pt->como_real() > puntaje.como_real())) puntaje = *pt;
        p.viva = false;
    }

    // A joined shot does not carry the rescue over the older removal it was added back out of (the removal's part
    // that touches it): the span ends there, the part under the removal is logged as removed, and the shot's part
    // beyond it stays the engine's own row. A removal apart from the rescue keeps its own rule (more than half of a
    // shot) in the pass below.
    Tramos bajo;
    for (const auto& [a, b] : fuera)
        if (a < fin.como_real() && b > ini.como_real() && !(a < ed && b > sd) &&
            (std::fabs(b - sd) <= TOL || std::fabs(a - ed) <= TOL))
            bajo.emplace_back(std::max(a, ini.como_real()), std::min(b, fin.como_real()));
    if (!bajo.empty()) {
        std::sort(bajo.begin(), bajo.end());
        // The first joined shot under (a, b): its record and score go with the part it gives.
        auto dueno = [&](double a, double b) -> const Fila& {
            for (std::size_t i : unidas) {
                const Pieza& p = trabajo.piezas[i];
                if (p.ini < b && p.fin > a) return p.fila;
            }
            return trabajo.piezas[unidas.front()].fila;
        };
        auto resto = [&](double a, double b) {
            if (b - a <= 0) return;
            const Fila& f = dueno(a, b);
            Valor seg = Valor::mapa({{"start", a}, {"end", b}});
            if (const Valor* pt = f.second.buscar("puntaje")) seg.poner("puntaje", *pt);
            trabajo.poner({f.first, seg});
        };
        double desde = ini.como_real();
        Valor nuevo_ini = ini, nuevo_fin = fin;
        bool fin_libre = true;  // no removal after the rescue met yet
        for (const auto& [a, b] : bajo) {
            if (b <= desde) continue;
            const double a2 = std::max(a, desde);
            if (a2 >= ed) {
                // After the rescue: the span ends here; what follows is the engine's again.
                if (fin_libre) {
                    nuevo_fin = Valor(a2);
                    fin_libre = false;
                } else {
                    resto(desde, a2);
                }
            } else if (a2 > desde) {
                resto(desde, a2);
            }
            quitados.push_back(quitado(r["video_file"], Valor(a2), Valor(b), dueno(a2, b).second));
            desde = b;
            if (b <= sd) nuevo_ini = Valor(b);
        }
        if (!fin_libre) resto(desde, fin.como_real());
        ini = nuevo_ini;
        fin = nuevo_fin;
    }

    Valor seg = Valor::mapa({{"start", ini}, {"end", fin}, {"rescatado_usuario", true}});
    if (!puntaje.es_nulo()) seg.poner("puntaje", puntaje);
    trabajo.poner({clip, seg});

    descartes.cubiertos(vf, rs.como_real(), re.como_real());
}

// Whether a row is a speech, which the plan keeps whole.
bool es_discurso(const Fila& f) {
    for (const char* k : {"is_speech", "full_speech", "discurso_usuario"})
        if (f.first.obtener(k).verdad() || f.second.obtener(k).verdad()) return true;
    return false;
}

void sacar(const Valor& r, Trabajo& trabajo, Valor& descartes, const Avisar& avisar) {
    const std::string& vf = r["video_file"].como_texto();
    const double rs = r["start"].como_real(), re = r["end"].como_real();
    for (std::size_t i : trabajo.de(vf)) {
        Pieza& p = trabajo.piezas[i];
        if (!(p.ini < re && p.fin > rs)) continue;
        if (!(std::min(p.fin, re) - std::max(p.ini, rs) > PARTE_FUERA * (p.fin - p.ini))) {
            // A part of a speech stays with it (the edit command refuses such a removal; this one was stored before
            // the plan held the speech): said, not left silent.
            if (avisar && es_discurso(p.fila)) {
                const std::string n = nombre_archivo(vf);
                avisar("quitado_en_discurso",
                       {{"archivo", Valor(n)},
                        {"mensaje", Valor::mapa({{"es", "Una parte que quitaste de " + n +
                                                            " es parte de un discurso, que entra entero al corte: "
                                                            "quedó en el corte."},
                                                 {"en", "A part you removed from " + n +
                                                            " is part of a speech, which goes into the edit whole: it "
                                                            "stayed in the edit."}})}});
            }
            continue;
        }
        p.viva = false;
        const Valor& seg = p.fila.second;
        Valor d = Valor::mapa({{"video_file", r["video_file"]},
                               {"start", seg["start"]},
                               {"end", seg["end"]},
                               {"reason", "quitado_usuario"}});
        if (const Valor* pt = seg.buscar("puntaje")) d.poner("puntaje", *pt);
        descartes.agregar(std::move(d));
    }
}

bool es_estado(const Valor& r, std::string_view estado, bool sin_estado) {
    const Valor* e = r.buscar("estado");
    if (!e) return sin_estado;
    return e->es_texto() && e->como_texto() == estado;
}

}  // namespace

Valor resueltos(const Valor& lista) {
    Valor out = Valor::lista();
    if (!lista.es_lista()) return out;
    const auto& xs = lista.elementos();
    auto es_dentro = [](const Valor& r) { return es_estado(r, "dentro", true); };
    auto actua = [&](const Valor& r) { return _valido(r) && (es_dentro(r) || es_estado(r, "fuera", false)); };
    // Each file's acting entries, in the list's order: an entry meets only the later ones of its file.
    std::unordered_map<std::string, std::vector<std::size_t>> del_archivo;
    for (std::size_t i = 0; i < xs.size(); ++i)
        if (actua(xs[i])) del_archivo[xs[i]["video_file"].como_texto()].push_back(i);
    for (std::size_t i = 0; i < xs.size(); ++i) {
        const Valor& r = xs[i];
        if (!actua(r)) {
            out.agregar(r);
            continue;
        }
        const std::vector<std::size_t>& mismos = del_archivo[r["video_file"].como_texto()];
        Tramos piezas{{r["start"].como_real(), r["end"].como_real()}};
        bool cortada = false;
        for (auto it = std::upper_bound(mismos.begin(), mismos.end(), i); it != mismos.end() && !piezas.empty(); ++it) {
            const Valor& x = xs[*it];
            // A later entry of the same state agrees with this one over what they share: they stay joined.
            if (es_dentro(x) == es_dentro(r)) continue;
            const double a = x["start"].como_real(), b = x["end"].como_real();
            Tramos quedan;
            for (const auto& [p, q] : piezas) {
                if (!(a < q && b > p)) {
                    quedan.emplace_back(p, q);
                    continue;
                }
                cortada = true;
                if (a > p) quedan.emplace_back(p, a);
                if (b < q) quedan.emplace_back(b, q);
            }
            piezas = std::move(quedan);
        }
        if (!cortada) {
            out.agregar(r);
            continue;
        }
        for (const auto& [p, q] : piezas) {
            if (q - p <= TOL) continue;
            Valor c = r.copia();
            if (p != r["start"].como_real()) c.poner("start", p);
            if (q != r["end"].como_real()) c.poner("end", q);
            out.agregar(std::move(c));
        }
    }
    return out;
}

std::vector<Fila> aplicar(const std::vector<Fila>& filas, const Valor& guardada, const Valor& footage_analysis,
                          Valor& descartes, const Avisar& avisar) {
    Trabajo trabajo;
    trabajo.piezas.reserve(filas.size());
    for (const Fila& f : filas) trabajo.poner(f);

    // The later decision holds over the stretch it covers.
    const Valor lista = resueltos(guardada);
    std::vector<const Valor*> dentro, fuera;
    std::unordered_map<std::string, Tramos> fuera_de;
    for (const Valor& r : lista.elementos()) {
        if (!_valido(r)) continue;
        if (es_estado(r, "dentro", true)) dentro.push_back(&r);
        else if (es_estado(r, "fuera", false)) {
            fuera.push_back(&r);
            fuera_de[r["video_file"].como_texto()].emplace_back(r["start"].como_real(), r["end"].como_real());
        }
    }

    // Forced in, by path then start (stable: equal keys keep the list's order).
    struct Clave {
        std::string ruta;
        double start;
        const Valor* r;
    };
    std::vector<Clave> orden;
    orden.reserve(dentro.size());
    for (const Valor* r : dentro)
        orden.push_back({plataforma::orden_ruta((*r)["video_file"].como_texto()), (*r)["start"].como_real(), r});
    std::stable_sort(orden.begin(), orden.end(), [](const Clave& a, const Clave& b) {
        if (a.ruta != b.ruta) return a.ruta < b.ruta;
        return a.start < b.start;
    });
    {
        static const Tramos ninguno;
        std::vector<Valor> quitados;
        Descartes d(descartes);
        for (const Clave& c : orden) {
            auto it = fuera_de.find((*c.r)["video_file"].como_texto());
            rescatar(*c.r, footage_analysis, trabajo, d, avisar, it == fuera_de.end() ? ninguno : it->second,
                     quitados);
        }
        d.compactar();
        for (Valor& q : quitados) descartes.agregar(std::move(q));
    }

    // Forced out, in the list's order, over engine rows and rescue rows alike.
    for (const Valor* r : fuera) sacar(*r, trabajo, descartes, avisar);

    std::vector<Fila> out;
    out.reserve(trabajo.piezas.size());
    for (Pieza& p : trabajo.piezas)
        if (p.viva) out.push_back(std::move(p.fila));
    return out;
}

}  // namespace vion::rescates
