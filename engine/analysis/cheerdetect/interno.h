// What only cheerdetect's own files, its program and its tests use.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/cheerdetect.h"

namespace vion::cheerdetect {

// A decoder stuck on a damaged file would hold a worker and the whole analysis: past this it is killed and counts
// as a decoder that could not run.
inline constexpr double LIMITE_DECODIFICACION_S = 1800.0;
// Windows per block of the feature step: a window's spectrum does not depend on the others transformed with it, and
// small blocks keep little of a clip's sound at a time (a read pass holds one such measure per reader).
inline constexpr std::size_t BLOCK = 64;

// The module's debug line ("cheerdetect: <text>") on standard error, which is the run's log.
void depurar(std::string_view texto);

// Samples at `sr` by which a clip's decoded sound is moved to play under its picture as players present it (an edit
// list that delays the picture, a sound that starts after it): positive, the sound's first samples, before the
// first picture, to drop; negative, the silence to put before a sound that starts after the picture. 0 for a clip
// without a picture or a sound, or one whose two start together.
std::int64_t _ante_imagen(const std::filesystem::path& clip, int sr);

// The decoded sound, in pieces, moved by _ante_imagen: the silence goes before the first piece that holds anything.
class AlImagen {
public:
    explicit AlImagen(std::int64_t ante_imagen = 0)
        : quitar_(static_cast<std::size_t>(std::max<std::int64_t>(0, ante_imagen))),
          silencio_(static_cast<std::size_t>(std::max<std::int64_t>(0, -ante_imagen))) {}
    // The part of `x` that plays under the picture, handed to `a` (the silence first, once).
    template <class F>
    void pasar(std::span<const float> x, F&& a) {
        const std::size_t fuera = std::min(quitar_, x.size());
        quitar_ -= fuera;
        x = x.subspan(fuera);
        if (x.empty()) return;
        if (silencio_) {
            const std::vector<float> ceros(silencio_, 0.0f);
            silencio_ = 0;
            a(std::span<const float>(ceros));
        }
        a(x);
    }

private:
    std::size_t quitar_, silencio_;
};

// The file's sound as mono float samples at `sr` (the decoder's own down-mix) as it plays under the picture
// (_ante_imagen), empty when the decoder cannot run or ran out of time. Whatever a failing decoder wrote is kept.
// std::runtime_error when the output is not whole samples.
std::vector<float> _decode_mono(const std::filesystem::path& video_path, int sr);

struct Rasgos {
    std::vector<double> t;     // window centre, seconds
    std::vector<double> db;    // level, dB of full scale
    std::vector<double> flat;  // spectral flatness, (0, 1]
};
// Level and flatness of the Hann-windowed frames of `x`; all empty when `x` is shorter than one window.
Rasgos _features(std::span<const float> x, int sr, double hop_s, double win_s);

// The same measures of samples handed in pieces: the windows are measured BLOCK at a time as soon as a block's
// samples are in, the last ones at the end.
class Rasgador {
public:
    Rasgador(int sr, double hop_s, double win_s);
    void agregar(std::span<const float> x);
    // The measures of everything handed in (once).
    Rasgos terminar();
    std::size_t muestras() const { return recibidas_; }

private:
    void medir(std::size_t m);
    int sr_;
    std::size_t hop_, win_;
    std::vector<float> w_;        // the Hann window
    std::vector<float> pend_;     // samples from the first window not yet measured on
    std::size_t saltar_ = 0;      // samples still to drop before `pend_` (a hop longer than the window)
    std::size_t fila_ = 0;        // windows measured
    std::size_t recibidas_ = 0;
    Rasgos out_;
};

// What an Escucha left for a file: the stamp the file had then, the measures and how many samples they came from.
struct Escuchada {
    std::string stamp;
    Rasgos rasgos;
    std::size_t muestras = 0;
};
// Takes (and removes) what was left for `path`.
std::optional<Escuchada> _tomar_escucha(const std::string& path);
// The reactions of measures made at cfg.sr, as extract_reactions gives them (under one second of sound: none).
Valor _reacciones_de(const Rasgos& f, std::size_t muestras, const config::Audio& cfg = config::AUDIO);

// The runs of true values as (first, last) index pairs, in order.
std::vector<std::pair<std::size_t, std::size_t>> _runs(const std::vector<bool>& mask);

// "<mtime rounded to whole seconds, ties to even>|<size>"; std::system_error when the file cannot be examined.
std::string _stamp(const std::filesystem::path& p);

// One row of the report: the file name in 16 characters, the peak as minutes:seconds, duration, ratio, flatness,
// strength and kind.
std::string _fila_informe(const std::string& nombre, const Valor& ev);

// Prints the `limit` strongest reactions of the videos directly inside `folder`, measured afresh.
void _report(const std::string& folder, int limit = 12);

}  // namespace vion::cheerdetect
