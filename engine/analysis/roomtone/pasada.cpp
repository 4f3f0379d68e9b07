// The background pass: the short rule, the search by sound, the merge and the memory, with what an interrupt of the
// command keeps.
#include <algorithm>
#include <cstdio>
#include <iostream>

#include "analysis/discursos.h"
#include "analysis/roomtone.h"
#include "analysis/roomtone/interno.h"
#include "audio/enlaces.h"
#include "audio/soundbench.h"
#include "core/trabajo.h"

namespace vion::roomtone {

namespace sb = soundbench;

namespace detail {

// An empty map stands in for a missing step, so calls can be chained: mapa_de(mapa_de(f,
// "sincronia"), "por_clip") gives an empty map when either level is absent or of another type.
Valor mapa_de(const Valor& v, std::string_view clave) {
    const Valor* x = v.buscar(clave);
    return x && x->es_mapa() ? *x : Valor::mapa();
}

bool existe(const std::string& ruta) {
    std::error_code ec;
    return std::filesystem::exists(ruta, ec);
}

// The cast is made on the address because a failed pointer cast gives null, whereas a failed
// reference cast would throw.
bool ordinario(const std::exception& e) { return dynamic_cast<const herramientas::SalidaPedida*>(&e) == nullptr; }

void error(const std::string& que, const std::exception& e) {
    std::fprintf(stderr, "ERROR roomtone: %s: %s\n", que.c_str(), e.what());
    std::fflush(stderr);
}

void aviso(const std::string& texto) { std::cout << "[audio] " << texto << std::endl; }

}  // namespace detail

namespace {

// No list at all and an empty list both come out as an empty set.
Textos conjunto(const sb::ClipsDeVoz& v) { return v ? Textos(v->begin(), v->end()) : Textos(); }

// Reads `c` without taking its lock: the cleanup calls it with the lock held, and the pass calls
// it after clearing `buscando`. A null `firma_` is not text, so pendiente answers true for as long
// as the results file exists.
void escribir_memo(const Ruta& d, const Valor& firma_, const Comun& c) {
    std::vector<std::string> faltan(c.faltan.begin(), c.faltan.end());  // std::set: code-point order of UTF-8
    // Keeps the first paths in sorted order. The return of a file cut off here is not noticed by
    // pendiente.
    if (faltan.size() > MAX_FALTAN) faltan.resize(MAX_FALTAN);
    herramientas::escribir_json(d / std::string(ARCHIVO), Valor::mapa({{"version", VERSION},
                                                                       {"firma", firma_},
                                                                       {"intentos", c.intentos},
                                                                       {"faltan", Valor::lista_de(faltan)}}));
}

}  // namespace

// Returns the clips of clips_de_voz(d), those of clips_de_voz(d, false), and the latter without
// the clips that speech_overrides.json sets to false. A missing entry, null or 0 does not take a
// clip out.
std::tuple<Textos, Textos, Textos> _discursos(const Ruta& d) {
    Textos v = conjunto(sb::clips_de_voz(d));
    Textos disc = conjunto(sb::clips_de_voz(d, false));
    const Valor files = detail::mapa_de(_leer(d, "speech_overrides.json", Valor::mapa()), "files");
    Textos buscados;
    for (const auto& c : disc)
        if (const Valor r = files.obtener(c); !(r.es_bool() && !r.como_bool())) buscados.insert(c);  // exactly false
    return {std::move(v), std::move(disc), std::move(buscados)};
}

// Runs the short rule, then the search by sound on what is still uncovered, then merges and writes
// the memory. An error in the searches is held back until the findings are stored, and only then
// thrown again.
Valor correr(const Ruta& d, const Seguir& seguir, bool copiar, const std::optional<Textos>& voz) {
    const std::string nombre(sb::ARCHIVO_RESULTADOS);
    const Valor doc = _leer(d, nombre, Valor::mapa());
    const Valor fa = _leer(d, "footage_analysis.json", Valor::mapa());
    Valor fichas = doc.obtener("archivos");
    if (!fichas.es_mapa() || fichas.vacio()) fichas = Valor::mapa();
    const Valor memo = _memo(d);
    Valor out = Valor::mapa({{"cortos", 0}, {"sonido", 0}, {"colocados", 0}});
    const Valor viejos = memo.obtener("intentos");
    const Valor intentos = viejos.es_mapa() && !viejos.vacio() ? viejos : Valor::mapa();

    const Valor version = doc.obtener("version");
    // Compared as real numbers, so a version written as 2.0 matches a readable 2.
    const bool legible = version.es_numero() && std::any_of(sb::LEIBLES.begin(), sb::LEIBLES.end(), [&](auto n) {
                             return version.como_real() == static_cast<double>(n);
                         });
    if (!legible || doc.obtener("parcial").verdad() || fichas.vacio() || fa.vacio()) {
        // With nothing to search, the current signature is stored, so pendiente stays false until
        // an input changes. Earlier attempts are carried over, and `faltan` is left out, which
        // pendiente reads as no files to wait for.
        herramientas::escribir_json(d / std::string(ARCHIVO),
                                    Valor::mapa({{"version", VERSION}, {"firma", firma(d)}, {"intentos", intentos}}));
        return out;
    }

    Comun com;
    com.intentos = intentos;
    auto [v, disc, buscados] = _discursos(d);
    // A given set replaces all three, so the false entries of speech_overrides.json have no effect
    // on it.
    if (voz) v = disc = buscados = *voz;
    // Clips that already have a link. They are left out of the search here, and the merge skips
    // them again from its own fresh reading of the links.
    Textos fuera;
    const Valor enl = enlaces::leer(d);
    if (enl.es_lista())
        for (const auto& e : enl.elementos())
            if (e.es_mapa() && e.obtener("clip").es_texto()) fuera.insert(e.obtener("clip").como_texto());

    // An interrupt of the command (a pause or a cancel) runs the cleanups on the signal thread and ends the process:
    // while the searches run, it merges what they found without copies and keeps the previous signature.
    bool buscando = true;
    const Valor firma_previa = memo.obtener("firma");
    const int limpieza = trabajo::registrar_limpieza([&] {
        std::lock_guard<std::mutex> l(com.cerrojo);  // held to the end: the searches append nothing more
        // `buscando` is read and cleared only under the lock, so just one side, this cleanup or
        // the pass below, merges and writes the memory.
        if (!buscando) return;
        buscando = false;
        try {
            _fusionar(d, doc, com.nuevos, false);
            escribir_memo(d, firma_previa.es_texto() ? firma_previa : Valor(), com);
        } catch (const std::exception& e) {
            detail::error("búsqueda de micrófonos de fondo", e);
        }
    });
    // Declared after everything the cleanup captures by reference, so it is destroyed first: the
    // cleanup is unregistered before those locals go, on a return and on an exception alike.
    struct Quitar {
        int id;
        ~Quitar() { trabajo::quitar_limpieza(id); }
    } quitar{limpieza};

    // True for an exit request or an exception of unknown type. After an ordinary error it stays
    // false, so the merge may still make copies and the new signature is stored before the error
    // is thrown again.
    bool senal = false;
    std::exception_ptr pendiente_de_lanzar;
    try {
        cortos(d, fichas, fa, v, disc, fuera, com, seguir);
        {
            // The short rule's findings go into the working records before coverage is measured,
            // so a clip it has just placed is not searched by sound as well.
            std::lock_guard<std::mutex> l(com.cerrojo);
            for (const auto& [ruta, clip, m] : com.nuevos) {
                Valor* f = fichas.buscar(ruta);
                if (!f || !f->es_mapa()) continue;
                Valor* s = f->buscar("sincronia");
                if (!s || !s->es_mapa())
                    s = &f->poner("sincronia", Valor::mapa({{"estado", "aproximado"}, {"epoch", nullptr}}));
                Valor* pc = s->buscar("por_clip");
                if (!pc || !pc->es_mapa()) pc = &s->poner("por_clip", Valor::mapa());
                // A success replaces whatever was there, while a failure only fills a gap: a
                // failed finding never hides an earlier entry for the same clip.
                if (m.obtener("ok") == Valor(true) || !pc->contiene(clip)) pc->poner(clip, m);
            }
        }
        const auto usables = sb::audios_usables(enlaces::con_enlaces(fichas, d));
        const Textos cerrados = _cerrados(fichas);
        std::vector<std::string> sin_mic;
        for (const auto& c : buscados) {  // std::set: path order
            if (fuera.count(c) || cerrados.count(c) || !fa.contiene(c)) continue;
            // Any usable recording that covers part of the clip's span is enough to leave it out.
            if (!sb::cobertura(discursos::_tramo(c, fa, Valor()), usables).second.empty()) continue;
            sin_mic.push_back(c);
        }
        std::vector<std::string> a_buscar;
        for (const auto& c : sin_mic) {
            // Noted as missing rather than rejected, so the clip can be searched once its file is
            // back.
            if (!detail::existe(c)) com.falta(c);
            else a_buscar.push_back(c);
        }
        por_sonido(d, fichas, fa, a_buscar, com, seguir);
    } catch (const std::exception& e) {
        senal = !detail::ordinario(e);
        pendiente_de_lanzar = std::current_exception();
    } catch (...) {
        senal = true;
        pendiente_de_lanzar = std::current_exception();
    }

    std::vector<Hallazgo> nuevos;
    {
        std::lock_guard<std::mutex> l(com.cerrojo);
        // Throwing here keeps the pass from merging and writing the memory a second time.
        if (!buscando) throw std::runtime_error("la pasada fue interrumpida");  // the interrupt merged already
        buscando = false;
        nuevos = com.nuevos;
    }
    // The caller is asked once more after the searches. A stop at this point still merges the
    // findings, but makes no copies and keeps the old signature.
    const bool sigue = !senal && (!seguir || seguir());
    const auto hechos = _fusionar(d, doc, nuevos, copiar && sigue);
    std::int64_t n_cortos = 0, n_sonido = 0;
    // These counts cover what was found, while `colocados` covers what the merge accepted. With
    // three successes, one of them on a clip linked meanwhile, `cortos` and `sonido` add up to 3
    // and `colocados` is 2.
    for (const auto& [ruta, clip, m] : nuevos) {
        if (m.obtener("ok") != Valor(true)) continue;
        const Valor via = m.obtener("via");
        if (via == Valor("corto")) ++n_cortos;
        if (via == Valor("sonido")) ++n_sonido;
    }
    out.poner("cortos", n_cortos);
    out.poner("sonido", n_sonido);
    out.poner("colocados", hechos.value_or(0));
    const bool termino = sigue && hechos.has_value();
    // The signature is taken after the merge: if the merge rewrites one of the signed inputs, an
    // earlier signature would be out of date at once and the pass would look pending again. An
    // empty `hechos` means the record on disk no longer fits this pass, so the old signature
    // stays.
    escribir_memo(d, termino ? Valor(firma(d)) : (firma_previa.es_texto() ? firma_previa : Valor()), com);
    if (pendiente_de_lanzar) std::rethrow_exception(pendiente_de_lanzar);
    if (hechos.value_or(0) != 0)
        detail::aviso(std::to_string(*hechos) + " plano(s) de voz con su micrófono, buscados de fondo");
    return out;
}

}  // namespace vion::roomtone
