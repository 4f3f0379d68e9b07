// The one rule by which every reader of a cut decides which microphone recordings replace each clip's camera sound:
// clip by clip, every recording that serves the clip goes in; the closest microphone plays every moment it holds
// (each speaker's own, turn by turn, where several are equally close), the others fill only what it does not and
// travel muted beside it.
#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <tuple>
#include <unordered_map>

#include "audio/soundbench/interno.h"

namespace vion::soundbench {

using herramientas::Valor;

bool _bordes_validos(double dur, double desde, double hasta) {
    auto limpio = [](double borde) { return borde <= MAX_HUECO_S + 0.000001 || borde >= MIN_TRAMO_CAMARA_S; };
    return limpio(desde) && limpio(dur - hasta);
}

namespace {

// An edge too long to leave silent and too short for a camera stretch: the camera plays MIN_TRAMO_CAMARA_S there and
// the microphone from where it ends, so a lavalier that starts a second and a half into the speech's clip still
// plays all the rest of it (dropping it left the whole speech to the camera's sound).
bool borde_corto(double borde) { return borde > MAX_HUECO_S + 0.000001 && borde < MIN_TRAMO_CAMARA_S; }

// `k`'s chain (a single file's part made a chain of one) with its short edges given to the camera; nothing when what
// is left is under MIN_PARCIAL_S or a link would play no frame.
std::optional<Candidata> con_bordes_de_camara(double dur, Candidata k, double a, double b) {
    if (!k.cadena) k.cadena = std::vector<Eslabon>{{a, b, k.p0, k.archivo, k.ruta}};
    std::vector<Eslabon>& c = *k.cadena;
    if (borde_corto(c.front().desde)) c.front().desde = MIN_TRAMO_CAMARA_S;
    if (borde_corto(dur - c.back().hasta)) c.back().hasta = dur - MIN_TRAMO_CAMARA_S;
    if (c.front().hasta - c.front().desde < CUADRO_S || c.back().hasta - c.back().desde < CUADRO_S) return std::nullopt;
    double suena = 0.0;
    for (const Eslabon& e : c) suena += e.hasta - e.desde;
    if (suena < MIN_PARCIAL_S || !_bordes_validos(dur, c.front().desde, c.back().hasta)) return std::nullopt;
    k.cubierto = herramientas::redondear(suena, 2);
    return k;
}

}  // namespace

std::pair<double, std::vector<Candidata>> _candidatas(const Valor& c, const std::vector<Usable>& usables) {
    auto [dur, entradas] = cobertura(c, usables);
    std::vector<Candidata> sirven;
    for (const Cobertura& e : entradas)
        if (cubre(dur, e.cub)) sirven.push_back({e.cub, e.nivel, e.p0, e.archivo, e.ruta, std::nullopt});
    for (Candidata& k : encadenadas(dur, entradas)) sirven.push_back(std::move(k));
    std::set<std::string> llenas;
    for (const Candidata& k : sirven) llenas.insert(_pista(k.ruta));
    // A partial's edges matter where the camera's sound would play them: a recording over the whole clip fills them.
    const bool con_entera = !sirven.empty();

    std::vector<const Cobertura*> por_cub;
    for (const Cobertura& e : entradas) por_cub.push_back(&e);
    std::stable_sort(por_cub.begin(), por_cub.end(), [](const Cobertura* x, const Cobertura* y) { return x->cub > y->cub; });
    std::set<std::string> con_parcial;
    // A split recorder's files that each hold part of the clip all play there, one after the other, the camera
    // before, between and after them.
    std::vector<std::string> pistas;
    std::map<std::string, std::vector<const Cobertura*>> grupos;
    for (const Cobertura* e : por_cub) {
        const std::string p = _pista(e->ruta);
        if (llenas.count(p) || e->cub < CUADRO_S) continue;
        auto [it, nueva] = grupos.try_emplace(p);
        if (nueva) pistas.push_back(p);
        it->second.push_back(e);
    }
    for (const std::string& p : pistas) {
        auto k = _enlazar(dur, grupos[p], true);
        if (!k || k->cubierto < MIN_PARCIAL_S) continue;
        if (!con_entera && !_bordes_validos(dur, k->cadena->front().desde, k->cadena->back().hasta))
            k = con_bordes_de_camara(dur, std::move(*k), 0.0, 0.0);
        if (!k) continue;
        con_parcial.insert(p);
        sirven.push_back(std::move(*k));
    }
    for (const Cobertura* e : por_cub) {
        if (cubre(dur, e->cub) || e->cub < MIN_PARCIAL_S) continue;
        const std::string p = _pista(e->ruta);
        if (llenas.count(p) || con_parcial.count(p)) continue;
        const double a = std::max(0.0, -e->p0);
        Candidata k{e->cub, e->nivel, e->p0, e->archivo, e->ruta, std::nullopt};
        if (!con_entera && !_bordes_validos(dur, a, a + e->cub)) {
            auto corta = con_bordes_de_camara(dur, std::move(k), a, std::min(e->fin.value_or(a + e->cub), dur));
            if (!corta) continue;
            k = std::move(*corta);
        }
        con_parcial.insert(p);
        sirven.push_back(std::move(k));
    }
    return {dur, std::move(sirven)};
}

namespace {

double desde_de(const Valor& p) { return p.obtener("desde").numero_o(0.0); }
double hasta_de(const Valor& p) { return desde_de(p) + p.obtener("duracion").numero_o(0.0); }

// Piece `p` on clip seconds `a` to `b` of its own.
Valor recorte(const Valor& p, double a, double b) {
    if (std::abs(a - desde_de(p)) < 1e-9 && std::abs(b - hasta_de(p)) < 1e-9) return p;
    return Valor::mapa({{"archivo", p.obtener("archivo")},
                        {"inicio_en_archivo",
                         herramientas::redondear(p.obtener("inicio_en_archivo").numero_o(0.0) + (a - desde_de(p)), 6)},
                        {"duracion", herramientas::redondear(b - a, 6)},
                        {"desde", herramientas::redondear(a, 6)},
                        {"pista", p.obtener("pista")}});
}

// `libres` less [a, b).
void restar(std::vector<std::pair<double, double>>& libres, double a, double b) {
    std::vector<std::pair<double, double>> quedan;
    for (const auto& [x, y] : libres) {
        if (b <= x || a >= y) {
            quedan.emplace_back(x, y);
            continue;
        }
        if (a > x) quedan.emplace_back(x, a);
        if (b < y) quedan.emplace_back(b, y);
    }
    libres = std::move(quedan);
}

// The parts of [a, b) of at least a frame that no stretch of `tomados` holds.
std::vector<std::pair<double, double>> fuera_de(double a, double b, const std::vector<std::pair<double, double>>& tomados) {
    std::vector<std::pair<double, double>> libres = {{a, b}};
    for (const auto& [x, y] : tomados) restar(libres, x, y);
    std::erase_if(libres, [](const auto& t) { return t.second - t.first < CUADRO_S; });
    return libres;
}

// A head piece with the others under `siguen`, in play order.
Valor encabezar(const std::vector<Valor>& piezas) {
    Valor out = piezas.front().copia();
    if (piezas.size() > 1) {
        Valor siguen = Valor::lista();
        for (std::size_t k = 1; k < piezas.size(); ++k) siguen.agregar(piezas[k]);
        out.poner("siguen", siguen);
    }
    return out;
}

// Clip seconds where the pieces `de` (a candidate's, in clip seconds) play what their recording clipped: each
// clipped stretch `recortes` gives (recording seconds) put into each piece's file by `en_copia`, widened by
// MARGEN_RECORTE_S, within the piece.
// Each with the recording's own stretch it comes from (`origen`, in the same order).
std::vector<std::pair<double, double>> recortados(const std::vector<Valor>& de,
                                                  const std::vector<std::pair<double, double>>& recortes,
                                                  const std::function<double(double)>& en_copia,
                                                  std::vector<std::pair<double, double>>& origen) {
    std::vector<std::tuple<double, double, double, double>> todos;
    for (const Valor& p : de) {
        const double ini = p.obtener("inicio_en_archivo").numero_o(0.0), a0 = desde_de(p), b0 = hasta_de(p);
        for (const auto& [x, y] : recortes) {
            const double a = std::max(a0, a0 + en_copia(x) - ini - MARGEN_RECORTE_S),
                         b = std::min(b0, a0 + en_copia(y) - ini + MARGEN_RECORTE_S);
            if (b > a) todos.emplace_back(a, b, x, y);
        }
    }
    std::sort(todos.begin(), todos.end());
    std::vector<std::pair<double, double>> out;
    origen.clear();
    for (const auto& [a, b, x, y] : todos) out.emplace_back(a, b), origen.emplace_back(x, y);
    return out;
}

// Whether the pieces `de` hold clip seconds [a, b) whole.
bool tienen(const std::vector<Valor>& de, double a, double b) {
    std::vector<std::pair<double, double>> libres = {{a, b}};
    for (const Valor& p : de) restar(libres, desde_de(p), hasta_de(p));
    double resto = 0.0;
    for (const auto& [x, y] : libres) resto += y - x;
    return resto < CUADRO_S;
}

// The quietest tenth of a second of what the pieces `de` play between clip seconds `x` and `y`, as the clip second a
// change of microphone falls on there (its middle); `defecto` when nothing there reads.
double pausa_entre(const std::vector<Valor>& de, double x, double y, double defecto) {
    double mejor = defecto, menor = HUGE_VAL;
    for (const Valor& p : de) {
        const double a = std::max(x, desde_de(p)), b = std::min(y, hasta_de(p));
        if (b - a < CUADRO_TURNO_S || !p.obtener("archivo").es_texto()) continue;
        const auto m = pcm(p["archivo"].como_texto(), p.obtener("inicio_en_archivo").numero_o(0.0) + (a - desde_de(p)),
                           b - a, FS);
        if (!m) continue;
        const auto n = static_cast<std::size_t>(CUADRO_TURNO_S * FS);
        for (std::size_t i0 = 0; i0 + n <= m->size(); i0 += n) {
            double e = 0.0;
            for (std::size_t i = i0; i < i0 + n; ++i) e += static_cast<double>((*m)[i]) * (*m)[i];
            if (e < menor) menor = e, mejor = a + (static_cast<double>(i0) + n / 2.0) / FS;
        }
    }
    return mejor;
}

}  // namespace

std::vector<Turno> sin_recortes(const std::vector<Turno>& partes, const std::vector<std::vector<Valor>>& de,
                                const std::vector<std::vector<std::pair<double, double>>>& recortados_de,
                                std::vector<RecorteEvitado>* evitados,
                                const std::vector<std::vector<std::pair<double, double>>>& origen_de) {
    std::vector<Turno> out;
    for (const Turno& t : partes) {
        // Who plays each moment of the turn: its microphone, then the others in rank order.
        std::vector<std::size_t> orden;
        if (t.quien >= 0 && static_cast<std::size_t>(t.quien) < de.size()) orden.push_back(static_cast<std::size_t>(t.quien));
        for (std::size_t k = 0; k < de.size(); ++k)
            if (static_cast<int>(k) != t.quien) orden.push_back(k);
        std::vector<Turno> suyas;
        double desde = t.desde;
        std::vector<std::pair<double, double>> libres = {{t.desde, t.hasta}};
        for (const std::size_t k : orden) {
            std::vector<std::pair<double, double>> suenan;
            for (const Valor& p : de[k])
                for (const auto& [x, y] : libres)
                    if (std::min(y, hasta_de(p)) > std::max(x, desde_de(p)))
                        suenan.emplace_back(std::max(x, desde_de(p)), std::min(y, hasta_de(p)));
            for (const auto& [x, y] : suenan) restar(libres, x, y);
            for (std::size_t q = 0; q < recortados_de[k].size(); ++q) {
                const auto [ra, rb] = recortados_de[k][q];
                const std::pair<double, double> origen =
                    k < origen_de.size() && q < origen_de[k].size() ? origen_de[k][q] : std::pair{ra, rb};
                const double a = std::max(ra, desde), b = std::min(rb, t.hasta);
                if (b - a < CUADRO_S) continue;
                if (!std::any_of(suenan.begin(), suenan.end(), [&](const auto& z) { return z.second > a && z.first < b; }))
                    continue;
                // A recording that holds the stretch and did not clip in it, in rank order, plays it, from the pause
                // before the loud words to the pause after them.
                std::optional<std::size_t> limpia;
                for (const std::size_t j : orden) {
                    if (j == k || !tienen(de[j], a, b)) continue;
                    if (std::any_of(recortados_de[j].begin(), recortados_de[j].end(),
                                    [&](const auto& z) { return z.second > a && z.first < b; }))
                        continue;
                    limpia = j;
                    break;
                }
                if (!limpia) {
                    if (evitados) evitados->push_back({k, std::nullopt, b - a, origen});
                    continue;
                }
                double x = pausa_entre(de[k], std::max(desde, a - BUSCA_PAUSA_S), a, a);
                double y = pausa_entre(de[k], b, std::min(t.hasta, b + BUSCA_PAUSA_S), b);
                // Never past what the clean one holds.
                if (!tienen(de[*limpia], x, a)) x = a;
                if (!tienen(de[*limpia], b, y)) y = b;
                if (x - desde >= CUADRO_S) suyas.push_back({desde, x, t.quien});
                suyas.push_back({std::max(desde, x), y, static_cast<int>(*limpia)});
                if (evitados) evitados->push_back({k, *limpia, b - a, origen});
                desde = y;
            }
        }
        if (t.hasta - desde >= CUADRO_S || suyas.empty())
            suyas.push_back({desde, t.hasta, t.quien});
        else
            suyas.back().hasta = t.hasta;
        out.insert(out.end(), suyas.begin(), suyas.end());
    }
    return out;
}

std::vector<Valor> _aplanar(const Valor& cabeza) {
    std::vector<Valor> out;
    if (!cabeza.es_mapa()) return out;
    Valor h = cabeza.copia();
    h.borrar("siguen");
    out.push_back(h);
    if (const Valor s = cabeza.obtener("siguen"); s.es_lista())
        for (const Valor& x : s.elementos()) out.push_back(x);
    return out;
}

Valor _componer(const std::vector<std::vector<Valor>>& de, const std::vector<Turno>& partes,
                const std::set<std::size_t>& voces) {
    std::vector<Valor> suenan;
    for (const Turno& t : partes) {
        std::vector<std::size_t> orden;
        if (t.quien >= 0 && static_cast<std::size_t>(t.quien) < de.size()) orden.push_back(static_cast<std::size_t>(t.quien));
        // What the turn's microphone lacks is this speaker's words: the microphones on the other speakers hear them
        // only through the room, and fill after every other recording.
        const auto en_turno = [&](std::size_t k) { return t.quien >= 0 && voces.count(k) > 0; };
        for (std::size_t k = 0; k < de.size(); ++k)
            if (static_cast<int>(k) != t.quien && !en_turno(k)) orden.push_back(k);
        for (std::size_t k = 0; k < de.size(); ++k)
            if (static_cast<int>(k) != t.quien && en_turno(k)) orden.push_back(k);
        std::vector<std::pair<double, double>> libres = {{t.desde, t.hasta}};
        for (const std::size_t k : orden)
            for (const Valor& p : de[k]) {
                std::vector<std::pair<double, double>> tomados;
                for (const auto& [x, y] : libres) {
                    const double a = std::max(x, desde_de(p)), b = std::min(y, hasta_de(p));
                    if (b - a >= CUADRO_S) tomados.emplace_back(a, b);
                }
                for (const auto& [a, b] : tomados) {
                    suenan.push_back(recorte(p, a, b));
                    restar(libres, a, b);
                }
            }
    }
    if (suenan.empty()) return Valor();
    std::stable_sort(suenan.begin(), suenan.end(), [](const Valor& x, const Valor& y) { return desde_de(x) < desde_de(y); });
    // A piece cut at a turn that its own recording plays again right after is one piece.
    std::vector<Valor> unidas;
    for (Valor& p : suenan) {
        if (!unidas.empty()) {
            Valor& u = unidas.back();
            const auto corrido = [](const Valor& q) { return q.obtener("inicio_en_archivo").numero_o(0.0) - desde_de(q); };
            if (u.obtener("archivo") == p.obtener("archivo") && std::abs(corrido(u) - corrido(p)) < 1e-6 &&
                std::abs(hasta_de(u) - desde_de(p)) < 1e-6) {
                Valor junta = u.copia();
                junta.poner("duracion", herramientas::redondear(hasta_de(p) - desde_de(u), 6));
                u = junta;
                continue;
            }
        }
        unidas.push_back(std::move(p));
    }
    // The others travel beside it, muted, where their own lane plays nothing: an editor's track holds one item at a
    // time.
    std::map<std::string, std::vector<std::pair<double, double>>> suena_en;  // lane -> stretches it sounds
    for (const Valor& p : unidas) suena_en[p.obtener("pista").texto_o("")].emplace_back(desde_de(p), hasta_de(p));
    Valor otras = Valor::lista();
    for (const auto& piezas : de) {
        std::vector<Valor> resto;
        for (const Valor& p : piezas) {
            const auto it = suena_en.find(p.obtener("pista").texto_o(""));
            if (it == suena_en.end()) {
                resto.push_back(p);
                continue;
            }
            for (const auto& [a, b] : fuera_de(desde_de(p), hasta_de(p), it->second)) resto.push_back(recorte(p, a, b));
        }
        if (!resto.empty()) otras.agregar(encabezar(resto));
    }
    Valor entrada = encabezar(unidas);
    entrada.poner("otras", otras);
    return entrada;
}

std::map<std::int64_t, Valor> reemplazos_de_audio(const Valor& timeline, const Valor& fichas, const ConVoz& con_voz,
                                                  bool solo_discursos) {
    std::map<std::int64_t, Valor> out;
    const std::vector<Usable> usables = audios_usables(fichas);
    if (usables.empty() || !timeline.es_lista()) return out;
    std::map<std::string, double> largo_de;
    std::map<std::string, std::vector<std::pair<double, double>>> sin_senal_de;
    for (const Usable& u : usables) {
        largo_de[u.archivo] = u.largo;
        sin_senal_de[u.archivo] = u.sin_senal;
    }
    const std::set<std::string> enlazadas = enlazados(fichas);

    struct Recordado {
        std::int64_t i;
        double dur;
        std::vector<Candidata> candidatas;
    };
    std::vector<Recordado> recordados;
    // The stretches of each recording that any candidate would play, in seconds of its file.
    std::map<std::string, std::vector<std::pair<double, double>>> tramos;
    const auto& tl = timeline.elementos();
    for (std::size_t i = 0; i < tl.size(); ++i) {
        const Valor& c = tl[i];
        if (!c.es_mapa()) continue;
        if (solo_discursos) {
            const Valor vf = c.obtener("video_file");
            const bool voz = c.obtener("is_speech").verdad() || (con_voz && con_voz(c)) ||
                             (vf.es_texto() && enlazadas.count(vf.como_texto()));
            if (!voz) continue;
        }
        auto [dur, candidatas] = _candidatas(c, usables);
        if (candidatas.empty()) continue;
        for (const Candidata& k : candidatas) {
            if (k.cadena)
                for (const Eslabon& e : *k.cadena) tramos[e.ruta].emplace_back(e.p0 + e.desde, e.p0 + e.hasta);
            else
                tramos[k.ruta].emplace_back(k.p0 + std::max(0.0, -k.p0), k.p0 + dur);
        }
        recordados.push_back({static_cast<std::int64_t>(i), dur, std::move(candidatas)});
    }

    // Clarity over every clip that could use a recording, so that a speech does not jump between a recording and
    // its twin at every cut; a twin is the same voice and takes its principal's.
    auto ficha = [&](const std::string& r) { return fichas.obtener(r); };
    std::unordered_map<std::string, double> claridad, recortes, preferida;
    std::unordered_map<std::string, std::string> pareja;
    for (const auto& [r, t] : tramos) {
        const Valor f = ficha(r);
        claridad[r] = _claridad_en(f.es_mapa() ? f.obtener("claridad") : Valor(), t);
        recortes[r] = f.es_mapa() ? f.obtener("recortes_min").numero_o(0.0) : 0.0;
        const Valor dup = f.es_mapa() ? f.obtener("duplicado_de") : Valor();
        if (dup.es_texto() && fichas.contiene(dup.como_texto())) pareja[r] = dup.como_texto();
    }
    auto recortes_de = [&](const std::string& r) {
        if (auto it = recortes.find(r); it != recortes.end()) return it->second;
        const Valor f = ficha(r);
        return f.es_mapa() ? f.obtener("recortes_min").numero_o(0.0) : 0.0;
    };
    for (const auto& [r, d] : pareja)
        if (tramos.count(d)) claridad[r] = claridad[d];
    // A whole file's clipping ranks it only against its backup twin (the same voice, the one clean beside it):
    // elsewhere a recording that clipped on a few loud words keeps every other moment, and only those words go to
    // a clean one (below).
    {
        std::set<std::string> gemelas;
        for (const auto& [r, d] : pareja) gemelas.insert(r), gemelas.insert(d);
        for (auto& [r, x] : recortes)
            if (!gemelas.count(r)) x = 0.0;
    }
    // How close each recording is to the voice, by what else it hears beside it (and, for records measured before
    // that, by its tone); a twin is the same microphone and takes its principal's.
    std::unordered_map<std::string, std::optional<double>> sobre_resto, sobre_tono;
    for (const auto& [r, t] : tramos) {
        const Valor f = ficha(r);
        const auto numero = [&](std::string_view k) {
            const Valor v = f.es_mapa() ? f.obtener(k) : Valor();
            return v.es_numero() ? std::optional<double>(v.como_real()) : std::nullopt;
        };
        // Measured without a phrase of its own to stand over the rest (null): as far as the measure goes.
        if (f.es_mapa() && f.contiene("voz_sobre_resto_db"))
            sobre_resto[r] = numero("voz_sobre_resto_db").value_or(MIN_VOZ_SOBRE_RESTO_DB);
        else
            sobre_resto[r] = std::nullopt;
        sobre_tono[r] = numero("voz_sobre_tono_db");
    }
    for (const auto& [r, d] : pareja)
        if (tramos.count(d)) sobre_resto[r] = sobre_resto[d], sobre_tono[r] = sobre_tono[d];
    for (const auto& [r, t] : tramos) preferida[r] = 0.5;
    for (const auto& [r, d] : pareja) {
        const double cd = recortes_de(d);
        preferida[r] = cd >= MAX_RECORTES_MIN && 2.0 * recortes_de(r) <= cd ? 1.0 : 0.0;
    }
    // One voice: a recording and its backup twin, or two twins of one principal.
    const auto una_voz = [&](const std::string& x, const std::string& y) {
        const auto de = [&](const std::string& r) {
            const auto it = pareja.find(r);
            return it != pareja.end() ? it->second : r;
        };
        return de(x) == de(y);
    };

    // Where each file to play holds no voice of its own, the floor its voice is heard over.
    std::map<std::string, double> pisos;
    for (const Usable& u : usables) {
        const Valor f = ficha(u.ruta);
        if (const Valor n = f.es_mapa() ? f.obtener("nivel_resto_db") : Valor(); n.es_numero()) pisos[u.archivo] = n.como_real();
    }

    for (Recordado& rc : recordados) {
        // A split's files span the clip though the recorder lost moments between them: they serve it as a file that
        // covers it does.
        const auto tramo = [](const Candidata& k) {
            return k.cadena ? herramientas::redondear(k.cadena->back().hasta - k.cadena->front().desde, 2) : k.cubierto;
        };
        // A split's closeness is its closest file's (one recorder): a file of it that is all speech leaves too
        // little else to measure what it hears beside the voice.
        const auto medida = [](auto& mapa, const Candidata& k) {
            if (!k.cadena) return mapa[k.ruta];
            std::optional<double> m;
            for (const Eslabon& e : *k.cadena)
                if (const auto v = mapa[e.ruta]; v && (!m || *v > *m)) m = v;
            return m;
        };
        // One measure for all the clip's candidates: what else each hears beside the voice in the shot itself (a
        // DJ's music and the room there, not wherever the recogniser heard phrases in the file), else over the
        // whole file when every one has it measured, else the tone.
        if (rc.candidatas.size() >= 2) {
            const std::vector<Valor> piezas = _piezas(rc.candidatas, largo_de, rc.dur);
            std::vector<std::vector<Valor>> suyas;
            for (const Valor& p : piezas) {
                const Valor q = con_senal(p, sin_senal_de);
                suyas.push_back(q.es_nulo() ? std::vector<Valor>{} : _aplanar(q));
            }
            if (const auto c = cercanias(suyas, rc.dur))
                for (std::size_t k = 0; k < rc.candidatas.size(); ++k) rc.candidatas[k].cercania = (*c)[k];
        }
        const bool en_plano = std::all_of(rc.candidatas.begin(), rc.candidatas.end(),
                                          [](const Candidata& k) { return k.cercania.has_value(); });
        const bool por_resto = std::all_of(rc.candidatas.begin(), rc.candidatas.end(),
                                           [&](const Candidata& k) { return medida(sobre_resto, k).has_value(); });
        auto& cercania = por_resto ? sobre_resto : sobre_tono;
        const auto cerca = [&](const Candidata& k) { return en_plano ? k.cercania : medida(cercania, k); };
        double mejor = rc.candidatas.front().cubierto, mejor_tramo = tramo(rc.candidatas.front());
        std::optional<double> mas_cerca;
        for (const Candidata& k : rc.candidatas) {
            mejor = std::max(mejor, k.cubierto);
            mejor_tramo = std::max(mejor_tramo, tramo(k));
            if (const auto c = cerca(k); c && (!mas_cerca || *c > *mas_cerca)) mas_cerca = c;
        }
        // The closest microphone first, however little of the clip it holds: it plays every moment it has, and the
        // others fill only what it does not. Among the equally close, the one that holds more, then the best
        // understood.
        const auto primeras = [&](const Candidata& k) {
            const auto c = cerca(k);
            return std::make_pair(!(recortes[k.ruta] >= MAX_RECORTES_MIN), !c || *c >= *mas_cerca - TOL_CERCANIA_DB);
        };
        auto clave = [&](const Candidata& k) {
            const auto [limpio, cercana] = primeras(k);
            return std::make_tuple(limpio, cercana, tramo(k) >= mejor_tramo - CUADRO_S,
                                   k.cubierto >= mejor - CUADRO_S, claridad[k.ruta], preferida[k.ruta], k.nivel,
                                   k.cubierto);
        };
        std::stable_sort(rc.candidatas.begin(), rc.candidatas.end(),
                         [&](const Candidata& x, const Candidata& y) { return clave(x) > clave(y); });
        // A recording plays only where it has sound of its own: where its input was dead the camera's sound stays.
        std::vector<Candidata> vivas;
        std::vector<std::vector<Valor>> de;
        {
            const std::vector<Valor> piezas = _piezas(rc.candidatas, largo_de, rc.dur);
            for (std::size_t k = 0; k < piezas.size(); ++k)
                if (Valor q = con_senal(piezas[k], sin_senal_de); !q.es_nulo()) {
                    vivas.push_back(rc.candidatas[k]);
                    de.push_back(_aplanar(q));
                }
        }
        if (vivas.empty()) continue;
        // Equally close microphones on different voices (each speaker's own lavalier): the one on the voice plays each
        // turn. Twins are one voice and keep one recording under the speech.
        std::vector<std::size_t> iguales;
        for (std::size_t k = 0; k < vivas.size(); ++k) {
            // Only recordings measured as close: the sound of others is not read for it.
            if (primeras(vivas[k]) != primeras(vivas.front()) || !cerca(vivas[k])) continue;
            if (std::any_of(iguales.begin(), iguales.end(),
                            [&](std::size_t j) { return una_voz(vivas[j].ruta, vivas[k].ruta); }))
                continue;
            iguales.push_back(k);
        }
        std::vector<Turno> partes;
        if (iguales.size() >= 2) {
            std::vector<std::vector<Valor>> suyas;
            for (const std::size_t k : iguales) suyas.push_back(de[k]);
            partes = turnos(suyas, rc.dur, pisos);
            for (Turno& t : partes) t.quien = t.quien >= 0 ? static_cast<int>(iguales[static_cast<std::size_t>(t.quien)]) : -1;
        }
        if (partes.empty()) partes.push_back({0.0, rc.dur, -1});
        // Clipping first: where the microphone that plays a stretch clipped on it, a clean one that holds it plays it.
        std::vector<std::vector<std::pair<double, double>>> recortados_de, origen_de;
        bool alguno = false;
        for (std::size_t k = 0; k < vivas.size(); ++k) {
            const Valor f = ficha(vivas[k].ruta);
            std::vector<std::pair<double, double>> suyos;
            if (const Valor r = f.es_mapa() ? f.obtener("recortes") : Valor(); r.es_lista())
                for (const Valor& x : r.elementos())
                    if (x.es_lista() && x.tamano() == 2 && x[0].es_numero() && x[1].es_numero())
                        suyos.emplace_back(x[0].como_real(), x[1].como_real());
            std::vector<std::pair<double, double>> en_plano, origen;
            if (!suyos.empty()) try {
                    en_plano = recortados(de[k], suyos, [&f](double t) { return segundo_en_copia(f, t); }, origen);
                } catch (const std::exception&) {
                    // Jumps that do not read place nothing: its clipping is not placed either.
                    en_plano.clear(), origen.clear();
                }
            alguno = alguno || !en_plano.empty();
            recortados_de.push_back(std::move(en_plano));
            origen_de.push_back(std::move(origen));
        }
        std::vector<RecorteEvitado> evitados;
        if (alguno) partes = sin_recortes(partes, de, recortados_de, &evitados, origen_de);
        const Valor entrada = _componer(de, partes, std::set<std::size_t>(iguales.begin(), iguales.end()));
        if (entrada.es_nulo()) continue;
        Valor e = entrada;
        // What the trust report says: each recording's clipped seconds in this shot, and which recording played
        // them instead (null: none held them clean, they are heard as recorded).
        if (!evitados.empty()) {
            Valor lista = Valor::lista();
            for (const RecorteEvitado& x : evitados)
                lista.agregar(Valor::mapa({{"de", vivas[x.de].ruta},
                                           {"por", x.por ? Valor(vivas[*x.por].ruta) : Valor()},
                                           {"s", herramientas::redondear(x.s, 2)},
                                           {"tramo", Valor::lista({x.origen.first, x.origen.second})}}));
            e.poner("recortes", lista);
        }

        const double d = e["desde"].como_real(), n = e["duracion"].como_real();
        // The camera's sound fills every stretch the recordings leave, at the level that matches it to the piece;
        // pieces of more than one file keep the camera's own level.
        std::vector<std::pair<double, double>> relleno;
        for (const auto& [x, y] : huecos_sin_microfono(e, rc.dur)) relleno.emplace_back(x, y - x);
        bool un_archivo = true;
        if (const Valor s = e.obtener("siguen"); s.es_lista())
            for (const Valor& x : s.elementos()) un_archivo = un_archivo && x.obtener("archivo") == e.obtener("archivo");
        if (!relleno.empty() && un_archivo) {
            const Valor& c = tl[static_cast<std::size_t>(rc.i)];
            const Valor vf = c.obtener("video_file");
            const double ini = c.obtener("start").numero_o(0.0);
            for (auto& [x, largo] : relleno) x += ini;
            if (vf.es_texto())
                if (auto g = ajuste_camara_db(vf.como_texto(), ini + d, e["archivo"].como_texto(),
                                              e["inicio_en_archivo"].como_real(), n, relleno))
                    e.poner("ajuste_camara_db", *g);
        }
        out.emplace(rc.i, e);
    }
    return out;
}

}  // namespace vion::soundbench
