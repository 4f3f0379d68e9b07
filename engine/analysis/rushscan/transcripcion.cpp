/*
 * Turns a video's speech into a transcript record on worker threads, where each thread keeps its
 * own model, declared languages and log sink in thread-local state. A pool task goes through
 * `_transcribir_en_hilo`, which sets up the thread when it has no model yet, then through
 * `_transcribe_worker_fn` to `transcribe_audio`, which hears the file once or twice and returns a
 * map even on failure. The other functions serve the step around that: picking the videos still
 * pending, sizing the pool, formatting progress lines and supplying a phrase and a frame for the
 * live view.
 */
#include "analysis/rushscan/interno.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <stdexcept>

#include <opencv2/videoio.hpp>

#include "core/config.h"
#include "core/metraje.h"
#include "speech/idiomas.h"
#include "speech/voicekit.h"

namespace vion::rushscan {

using herramientas::redondear;
using herramientas::Valor;

namespace {

// The tag of the recogniser's lines: the one that runs, whatever model was asked for.
const std::string ETIQUETA = std::string("  [") + reconocedor::NOMBRE + "] ";

// One model and one list of declared languages per worker thread.
thread_local std::unique_ptr<transcriptor::Modelo> _whisper_worker_model;
// An empty list means that no language was declared, so `transcribe_audio` accepts whatever the
// engine detects.
thread_local std::vector<std::string> _whisper_worker_idiomas;
thread_local Imprimir _whisper_worker_imprimir;

// An empty `std::function` would throw when called, so it is tested first; the fallback flushes
// after each line.
void escribir(const Imprimir& imprimir, const std::string& linea) {
    if (imprimir) {
        imprimir(linea);
    } else {
        std::cout << linea << std::endl;
    }
}

std::string dos_decimales(double x) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", x);
    return buf;
}

// Both hearings of a file go through here, so they differ only in the language and the progress
// callback. With `lang` empty the engine detects the language itself.
transcriptor::Resultado correr(transcriptor::Modelo& model, const std::string& ruta,
                               const std::optional<std::string>& lang, const AlOir& al_oir) {
    transcriptor::Opciones o;
    o.al_avanzar = al_oir;
    o.beam_size = 1;
    o.language = lang;
    o.vad_filter = true;
    o.vad_parameters = {{"min_silence_duration_ms", 500}};
    o.language_detection_segments = TRAMOS_PARA_DETECTAR_IDIOMA;
    return model.transcribe(ruta, o);
}

}  // namespace

void _init_whisper_worker(const std::string& model_name, const std::optional<std::vector<std::string>>& idiomas,
                          Imprimir imprimir) {
    // The model is loaded before the other two are stored: if loading throws, the thread keeps its
    // earlier state, and a thread that had no model still has none.
    _whisper_worker_model = transcriptor::cargar(model_name, 0);
    _whisper_worker_idiomas = idiomas.value_or(std::vector<std::string>{});
    _whisper_worker_imprimir = std::move(imprimir);
}

Transcrito _transcribe_worker_fn(const std::string& vp_str, const AlOir& al_oir) {
    if (!_whisper_worker_model) throw std::logic_error("el trabajador de transcripción no tiene modelo");
    bool definitivo = false;
    Valor r = transcribe_audio(vp_str, *_whisper_worker_model, _whisper_worker_idiomas, _whisper_worker_imprimir,
                               &definitivo, al_oir);
    // Worked out before `r` is moved into the returned struct, since the moved-from value could no
    // longer be asked for its "error" key.
    const bool marcar = !r.contiene("error") || definitivo;
    return {vp_str, std::move(r), marcar};
}

Transcrito _transcribir_en_hilo(const std::string& vp_str, const std::string& model_name,
                                const std::vector<std::string>& idiomas, const Imprimir& imprimir,
                                const AlOir& al_oir) {
    // The arguments count only for the thread's first successful set-up. Later calls on the same
    // thread ignore a different model name, language list or sink. After a failed load the pointer
    // is still null, so the next task tries to load again.
    if (!_whisper_worker_model) _init_whisper_worker(model_name, idiomas, imprimir);
    return _transcribe_worker_fn(vp_str, al_oir);
}

Valor transcribe_audio(const std::filesystem::path& video_path, transcriptor::Modelo& model,
                       const std::vector<std::string>& idiomas, const Imprimir& imprimir, bool* definitivo,
                       const AlOir& al_oir) {
    const std::string nombre = video_path.filename().string();
    const std::string ruta = video_path.string();
    // Reset at the start so that a success, or a failure of another kind, never leaves the
    // caller's earlier value in place.
    if (definitivo) *definitivo = false;
    escribir(imprimir, ETIQUETA + nombre + "…");
    try {
        transcriptor::Resultado r = correr(model, ruta, std::nullopt, al_oir);
        bool corregido = false;
        if (!idiomas.empty()) {
            // An empty language becomes "nothing detected", so it differs from any language chosen
            // below and the log shows "?" for it.
            const std::optional<std::string> detectado =
                r.info.language.empty() ? std::nullopt : std::optional<std::string>(r.info.language);
            const auto [elegido, motivo] = idiomas::elegir_idioma(detectado, r.info.language_probability,
                                                                  r.info.all_language_probs, idiomas);
            // A second full hearing happens only when a language was chosen and it is not the
            // detected one: detected "pt" with "es" chosen runs again in "es", while no choice
            // keeps the first result. The second result replaces the first whole, so the language
            // and probability recorded further down come from it.
            if (elegido != detectado && elegido) {
                escribir(imprimir, ETIQUETA + nombre + ": detectó " + detectado.value_or("?") + " (" +
                                       dos_decimales(r.info.language_probability) + ") → rehago en " + *elegido +
                                       " (" + motivo + ")");
                // Heard again in the language chosen: the bar holds where the first hearing left it.
                r = correr(model, ruta, *elegido, {});
                corregido = true;
            }
        }
        Valor segmentos = Valor::lista();
        std::string full_text;
        std::size_t k = 0;
        for (const auto& s : r.segments) {
            ++k;
            const std::string texto = voicekit::quitar_blancos(s.text);
            Valor seg = Valor::mapa({{"start", redondear(s.start, 3)},
                                     {"end", redondear(s.end, 3)},
                                     {"text", texto},
                                     {"avg_logprob", redondear(s.avg_logprob, 3)},
                                     {"no_speech_prob", redondear(s.no_speech_prob, 3)},
                                     {"compression_ratio", redondear(s.compression_ratio, 3)}});
            // Where each word starts, so that a search lands on the word rather than on its segment.
            if (!s.word_starts.empty()) {
                Valor w = Valor::lista();
                for (double x : s.word_starts) w.agregar(redondear(x, 3));
                seg.poner("word_starts", w);
            }
            segmentos.agregar(std::move(seg));
            // The separator goes before every segment but the first, so "Hola" and "mundo" give
            // "Hola mundo" with no trailing space.
            if (k > 1) full_text += ' ';
            full_text += texto;
            if (k % 10 == 0) escribir(imprimir, "    … " + std::to_string(k) + " segmentos");
        }
        const std::string lang = r.info.language.empty() ? "unknown" : r.info.language;
        escribir(imprimir, ETIQUETA + "Listo — " + lang + ", " + std::to_string(k) + " segmentos");
        return Valor::mapa({{"language", lang},
                            {"language_probability", redondear(r.info.language_probability, 3)},
                            {"idioma_corregido", corregido},
                            {"full_text", full_text},
                            {"segments", segmentos}});
    } catch (const std::exception& e) {
        // Only these two exception types count as definite; `_transcribe_worker_fn` reads the flag
        // to mark the video as transcribed despite the error.
        if (definitivo)
            *definitivo = dynamic_cast<const transcriptor::SinAudio*>(&e) != nullptr ||
                          dynamic_cast<const transcriptor::SinModelo*>(&e) != nullptr;
        escribir(imprimir, ETIQUETA + "ERROR " + nombre + ": " + e.what());
        Valor r = Valor::mapa({{"language", "unknown"}, {"full_text", ""}, {"segments", Valor::lista()}, {"error", e.what()}});
        // What the speeches screen and the trust report tell from a search that had nothing to read.
        if (dynamic_cast<const transcriptor::SinModelo*>(&e)) r.poner("sin_modelo", true);
        return r;
    }
}

Valor entrada_transcripcion(const std::string& vp_str, const Valor& resultado) {
    Valor e = Valor::mapa({{"filename", std::filesystem::path(vp_str).filename().string()}, {"path", vp_str}});
    // A result that is not a map adds nothing, and the entry holds just the file name and path.
    if (resultado.es_mapa())
        for (const auto& [k, v] : resultado.entradas()) e.poner(k, v);
    return e;
}

std::vector<std::string> videos_por_transcribir(const std::vector<std::string>& videos, const Valor& fa,
                                                const Valor& transcripts) {
    std::vector<std::string> out;
    for (const auto& v : videos) {
        // Without a usable record the entry is null, which counts as not marked, so the video is
        // listed.
        const Valor e = fa.es_mapa() ? fa.obtener(v) : Valor();
        if (e.es_mapa() && _ilegible(e.obtener("metadata"))) continue;  // the detector could not read it
        const bool marcado = e.es_mapa() && e.obtener("transcribed").verdad();
        // Left out for its quality: `transcribed` holds "skipped_low_quality" (or a true `skipped_low_quality`).
        const bool por_calidad = e.es_mapa() && (e.obtener("transcribed") == Valor("skipped_low_quality") ||
                                                 e.obtener("skipped_low_quality").verdad());
        const bool con_entrada = transcripts.es_mapa() && transcripts.contiene(v);
        // A video marked as transcribed but absent from `transcripts` is listed again, unless it
        // was left out for quality, because such a video may have no transcript to recover.
        if (!marcado || (!por_calidad && !con_entrada)) out.push_back(v);
    }
    return out;
}

// The division is whole: a = 10 and b = 2 give min(3, 2) = 2, while a = 2 gives 0, which is raised
// to 1 so the pool is never empty.
int trabajadores_transcripcion(int a, int b) { return std::max(1, std::min(a / 3, b)); }

int trabajadores_transcripcion() {
    if (config::whisper_motor() == "mlx") return config::procesos_whisper_mlx();
    return trabajadores_transcripcion(config::trabajadores(), config::trabajadores(2.0));
}

double previo_transcripcion(std::size_t saltados, std::size_t videos) {
    // The floor of 1 avoids 0/0 when there are no videos; 10 skipped of 40 give 0.25.
    return static_cast<double>(saltados) / static_cast<double>(std::max<std::size_t>(1, videos));
}

namespace {
// Counts are padded to three places so the lines align: 3 of 8 gives "  [  3/8]  37.5%  ". A total
// of 0 is divided as 1.
std::string contador(std::size_t hecho, std::size_t total) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "  [%3zu/%zu] %5.1f%%  ", hecho, total,
                  static_cast<double>(hecho) / static_cast<double>(std::max<std::size_t>(1, total)) * 100.0);
    return buf;
}
}  // namespace

std::string linea_hecho(std::size_t hecho, std::size_t total, const std::string& archivo) {
    return contador(hecho, total) + "Done: " + archivo;
}

std::string linea_error(std::size_t hecho, std::size_t total, const std::string& archivo, const std::string& error) {
    return contador(hecho, total) + "ERROR: " + archivo + ": " + error;
}

std::string _frase_para_vista(const Valor& t) {
    std::string mejor;
    std::size_t largo = 0;
    const Valor segs = t.es_mapa() ? t.obtener("segments") : Valor();
    if (segs.es_lista())
        for (const Valor& s : segs.elementos()) {
            const Valor txt = s.es_mapa() ? s.obtener("text") : Valor();
            const std::string f = txt.es_texto() ? voicekit::quitar_blancos(txt.como_texto()) : "";
            const std::size_t n = Valor(f).tamano();
            // Strictly greater, so the earliest of equally long phrases wins, and blank texts
            // never replace the empty start value.
            if (n > largo) {
                largo = n;
                mejor = f;
            }
        }
    if (largo <= 140) return mejor;
    // The first 140 characters (code points), not bytes.
    std::size_t i = 0, cuenta = 0;
    while (i < mejor.size() && cuenta < 140) {
        const unsigned char c = static_cast<unsigned char>(mejor[i]);
        // The lead byte tells the UTF-8 width, so a character is never cut in half: "ñ" starts
        // with 0xC3, below 0xE0, and advances 2 bytes.
        i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        ++cuenta;
    }
    return mejor.substr(0, i);
}

cv::Mat _cuadro_medio(const std::filesystem::path& vp) {
    // The footage held open and opened by the open file: what took its name since the probe is not read.
    const plataforma::Metraje metraje(vp);
    // `metraje` is declared before `cap` and so outlives it, keeping the file open for as long as
    // the capture reads it.
    cv::VideoCapture cap = metraje ? cv::VideoCapture(metraje.nombre(), cv::CAP_FFMPEG) : cv::VideoCapture();
    cv::Mat cuadro;
    try {
        if (cap.isOpened()) {
            const double n = cap.get(cv::CAP_PROP_FRAME_COUNT);
            // The cast drops the fraction: 301 frames seek to frame 150.
            cap.set(cv::CAP_PROP_POS_FRAMES, static_cast<double>(static_cast<long long>(n / 2)));
            if (!config::leer(cap, cuadro)) cuadro.release();
        }
    } catch (...) {
        // The capture is closed before the exception goes on to the caller; a plain failed read
        // gives an empty frame instead.
        cap.release();
        throw;
    }
    cap.release();
    return cuadro;
}

}  // namespace vion::rushscan
