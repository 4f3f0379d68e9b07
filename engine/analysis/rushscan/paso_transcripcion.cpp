// The transcription step of an analysis run: the videos still to transcribe go to a pool of worker threads, and
// each finished one is stored, shown, marked and saved on the analyzer's thread as it arrives.
#include <malloc.h>

#include <algorithm>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include <opencv2/core/mat.hpp>

#include "analysis/rushscan/interno.h"
#include "analysis/sellos.h"
#include "core/eventos.h"
#include "core/pool.h"
#include "core/vista.h"

namespace vion::rushscan {

namespace {

// What a second of footage costs the transcription to read and search for voice, against a second of voice heard
// (measured on this build's recogniser: ten minutes without voice in 0.7 s, a minute's toast in about 10 s).
constexpr double LECTURA_POR_SEGUNDO = 0.01;
// How often, at most, the stage gives the allocator's free memory back while videos are heard.
constexpr double PODA_CADA_S = 1.0;

// The skipped and fully cached branches: the record is still saved, so a later stage always finds the file.
void sin_pool(Corrida& c, const char* linea) {
    tprint("");
    tprint(linea);
    _flush_json(c.transcripts, c.transcripts_path);
}

void mostrar(const std::string& vp, const Valor& resultado, const Valor& entrada) {
    if (!vista::quiere_vista()) return;
    const std::string frase = _frase_para_vista(resultado);
    if (frase.empty()) return;
    const Valor meta = entrada.es_mapa() ? entrada.obtener("metadata") : Valor();
    const std::int64_t rot = meta.es_mapa() && !meta.vacio() ? meta.obtener("video_rotation").entero_o(0) : 0;
    const Valor idioma = resultado.obtener("language");
    vista::vista(_cuadro_medio(vp), 0, std::nullopt,
                 {{"archivo", Ruta(vp).filename().string()},
                  {"ruta", vp},
                  {"palabras", frase},
                  {"idioma", idioma.es_texto() ? idioma : Valor()},
                  {"rot", rot}});
}

}  // namespace

std::function<Transcrito(const std::string& vp_str)>& _tarea_transcripcion() {
    static std::function<Transcrito(const std::string&)> f;
    return f;
}

void _transcribir(Corrida& c) {
    // 1. Nothing to hear, or not wanted: no video is marked either.
    if (c.videos.empty() || c.opciones.no_transcribe) {
        sin_pool(c, "STEP 2: Transcription skipped");
        tprint("[OK] transcripts.json → " + c.transcripts_path.string());
        return;
    }
    // 2-3. The videos unusable throughout are left out, then those already transcribed.
    std::vector<std::string> videos;
    std::vector<std::string> pendientes;
    // Each video's share of the stage is its length (one of unknown length counts as the mean of the known): the
    // bar moves by the footage heard, a one-second clip does not take as much of it as an hour. A clip whose voice
    // the read pass measured weighs its voice instead, and its length only as the reading it costs: the recogniser
    // hears only the voice, so an hour with none is read in moments and a short toast holds the stage.
    std::map<std::string, double> segundos;
    {
        auto g = bloquear_registros();
        _mark_unusable_videos(c.footage_analysis);
        for (const auto& v : c.videos) videos.push_back(v.string());
        pendientes = videos_por_transcribir(videos, c.footage_analysis, c.transcripts);
        for (const auto& v : videos)
            if (const Valor* e = c.footage_analysis.buscar(v); e && e->es_mapa())
                if (const double d = e->obtener("metadata").obtener("duration_seconds").numero_o(0.0); d > 0.0)
                    segundos[v] = d;
    }
    double total_s = 0.0, previos_s = 0.0, hechos_s = 0.0;
    std::map<std::string, std::pair<double, double>> peso;  // video -> (its length, its share of the stage)
    {
        double suma = 0.0;
        for (const auto& [v, d] : segundos) suma += d;
        const double media = segundos.empty() ? 1.0 : suma / static_cast<double>(segundos.size());
        const std::set<std::string> quedan(pendientes.begin(), pendientes.end());
        for (const auto& v : videos) {
            const double d = segundos.count(v) ? segundos[v] : (segundos[v] = media);
            const auto voz = voz_pasada(v);
            const double w = voz ? LECTURA_POR_SEGUNDO * d + std::min(d, *voz) : d;
            peso[v] = {d, w};
            total_s += w;
            if (!quedan.count(v)) previos_s += w;
        }
    }
    const std::size_t skipped_tr = videos.size() - pendientes.size();
    if (skipped_tr > 0)
        tprint("[cache] " + std::to_string(skipped_tr) + " video(s) already transcribed — skipping.");
    // 4.
    if (pendientes.empty()) {
        sin_pool(c, "STEP 2: All transcriptions cached — skipped.");
        tprint("[OK] transcripts.json → " + c.transcripts_path.string());
        return;
    }
    // 5-6.
    const std::size_t n_tr = pendientes.size();
    const int n_tr_workers = trabajadores_transcripcion();
    eventos::etapa("analizar", "transcripcion");
    tprint("");
    // The line names the recogniser that runs: every --model value loads the one installed model.
    tprint(std::string("STEP 2: Audio Transcription (model=") + reconocedor::NOMBRE + " " + reconocedor::MODELO +
           ", beam=1, vad=on) — " + std::to_string(n_tr) +
           " video(s) × " + std::to_string(n_tr_workers) + " workers");
    tprint(std::string(40, '-'));

    // 7. Every video queued at once; each outcome handled here, in the order they finish.
    const std::string modelo = c.opciones.model;
    const std::vector<std::string> idiomas = c._idiomas;
    const Imprimir imprimir = [](std::string_view l) { tprint(l); };
    // The seconds heard of the videos under way count too, as their workers report them: the bar moves while a
    // long take is heard, beside the others heard at the same time.
    std::mutex m_oido;
    std::map<std::size_t, double> oido;
    std::size_t done_tr = 0;
    const auto avanzar = [&](std::unique_lock<std::mutex>& l) {
        double s = previos_s + hechos_s;
        for (const auto& [i, x] : oido) s += x;
        const auto hecho = static_cast<std::int64_t>(done_tr);
        l.unlock();
        eventos::progreso_por(s / total_s, hecho, static_cast<std::int64_t>(n_tr), "videos");
    };
    const auto al_oir = [&](std::size_t i) -> AlOir {
        // Copied out: a lambda cannot capture a structured binding under clang 14.
        const double d = peso.at(pendientes[i]).first, w = peso.at(pendientes[i]).second;
        return [&, i, d, w](double x) {
            std::unique_lock<std::mutex> l(m_oido);
            oido[i] = d > 0.0 ? w * std::min(1.0, std::max(0.0, x) / d) : 0.0;
            avanzar(l);
        };
    };
    const auto& puesta = _tarea_transcripcion();
    auto tarea = [&](std::size_t i) {
        return puesta ? puesta(pendientes[i]) : _transcribir_en_hilo(pendientes[i], modelo, idiomas, imprimir, al_oir(i));
    };
    std::vector<std::optional<Transcrito>> hechos(n_tr);
    const std::string receta = c.recetas.obtener("transcripcion").texto_o("");

    pool::Opciones po;
    po.trabajadores = n_tr_workers;
    // A pause or cancel ends the process from the signal thread with both records saved; the pool itself only
    // waits while the memory watchdog holds the work gate.
    po.detener = [] { return false; };
    double ultima_poda = eventos::detail::ahora();
    pool::por_llegada(
        n_tr, [&](std::size_t i) { hechos[i].emplace(tarea(i)); },
        [&](std::size_t i, std::exception_ptr fallo) {
            // Each video's reading, voice search and spans, and the people stage still at work beside the
            // recognisers, leave freed memory in the allocator's arenas, which would keep every high-water mark of
            // them beside the four recognisers: given back as the videos are done, at most once a second.
            if (const double ahora = eventos::detail::ahora(); ahora - ultima_poda >= PODA_CADA_S) {
                malloc_trim(0);
                ultima_poda = ahora;
            }
            const std::string& vp = pendientes[i];
            const std::string nombre = Ruta(vp).filename().string();
            eventos::detalle(nombre);
            {
                std::unique_lock<std::mutex> l(m_oido);
                done_tr += 1;
                hechos_s += peso.at(vp).second;
                oido.erase(i);
                avanzar(l);
            }
            try {
                if (fallo) std::rethrow_exception(fallo);
                Transcrito& t = *hechos[i];
                tprint("");
                tprint(linea_hecho(done_tr, n_tr, nombre));
                const Valor entrada_t = entrada_transcripcion(t.vp_str, t.resultado);
                Valor entrada;
                {
                    // The transcript and its mark together, so a pause never saves one without the other.
                    auto g = bloquear_registros();
                    c.transcripts.poner(t.vp_str, entrada_t);
                    if (const Valor* e = c.footage_analysis.buscar(t.vp_str)) entrada = *e;
                    if (entrada.es_mapa()) {
                        // Only a definite failure is marked: any other is tried again by the next run.
                        if (t.marcar) entrada.poner("transcribed", true);
                        sellos::transcripcion(entrada, t.resultado, receta);
                    }
                }
                mostrar(t.vp_str, t.resultado, entrada);
                _flush_json(c.transcripts, c.transcripts_path);
                _flush_json(c.footage_analysis, c.analysis_path);
            } catch (const herramientas::SalidaPedida&) {
                throw;
            } catch (const std::exception& e) {
                tprint("");
                tprint(linea_error(done_tr, n_tr, nombre, e.what()));
            }
        },
        po);
    // The workers' recognisers went with their threads, but the allocator's arenas would keep their memory (some
    // 100 MB each) through the microphone stage, which loads recognisers of its own.
    malloc_trim(0);
    // 9.
    tprint("[OK] transcripts.json → " + c.transcripts_path.string());
}

}  // namespace vion::rushscan
