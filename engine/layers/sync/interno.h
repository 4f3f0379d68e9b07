// What the files of the alignment layer share with each other and with its tests: the measurements on samples
// and envelopes already in memory.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "layers/sync.h"

namespace vion::sync::detail {

// Below this RMS level (dB of full scale) an excerpt counts as silence.
inline constexpr double SILENCIO_DB = -60.0;
// Samples per envelope value.
inline constexpr std::size_t MUESTRAS_POR_VALOR = SR / ENVOLVENTE_HZ;
// The floor of an envelope value (digital silence).
inline constexpr float PISO_DB = -100.0f;

// RMS level of samples in dB of full scale (PISO_DB for none or silence).
double nivel_db(std::span<const float> a);

// Builds an envelope from samples handed over in runs of any length.
class Acumulador {
public:
    void agregar(const float* a, std::size_t n);
    Envolvente cerrar();

private:
    Envolvente valores_;
    double suma_ = 0.0;
    std::size_t cuenta_ = 0;
};
Envolvente envolvente_de(std::span<const float> a);

// One peak of a generalised cross-correlation: `retardo` in samples (below one sample), `nitidez` the peak over the
// spread of the correlation away from it.
struct Pico {
    double retardo = 0.0;
    double nitidez = 0.0;
};
// The peak of a[i] against b[i + k] for k in [desde, hasta] (samples), with partial whitening and a speech band.
// Nothing when the range holds no lag where both overlap.
std::optional<Pico> gcc(std::span<const float> a, std::span<const float> b, std::ptrdiff_t desde, std::ptrdiff_t hasta);

// Fine alignment of samples in memory: `a` is expected to be heard from b[base]; searched within ±radio samples.
// The offset is in seconds from `base`.
Fina fina_muestras(std::span<const float> a, std::span<const float> b, double base, double radio);

// The coarse offset of two event envelopes (desfase_evento without the decode), with its two best scores for the
// tests' record.
struct Busqueda {
    Desfase desfase;
    double mejor = 0.0;
    double segundo = 0.0;
    double solape_s = 0.0;
};
Busqueda buscar_desfase(const EnvolventeEvento& ref, const EnvolventeEvento& otro, std::optional<double> max_s);

}  // namespace vion::sync::detail
