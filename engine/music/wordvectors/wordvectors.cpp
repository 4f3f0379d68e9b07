/*
 * Turns texts into unit vectors with one shared model and compares vectors by cosine. The model,
 * its failure flag and the mutex guarding both live in a single process-wide state. Each embed
 * call first makes sure the model is loaded, then encodes under the lock and normalizes its own
 * rows outside it.
 */
#include "music/wordvectors.h"

#include <cmath>
#include <iostream>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "layers/frases.h"
#include "music/wordvectors/interno.h"

namespace vion::wordvectors {

namespace {

struct Estado {
    std::mutex m;
    std::unique_ptr<frases::Codificador> modelo;
    bool failed = false;
};

Estado& estado() {
    static Estado e;
    return e;
}

}  // namespace

namespace detail {
void reiniciar() {
    Estado& e = estado();
    std::lock_guard<std::mutex> l(e.m);
    e.modelo.reset();
    e.failed = false;
}
}  // namespace detail

bool _get_model() {
    Estado& e = estado();
    std::lock_guard<std::mutex> l(e.m);
    // A failed load is remembered, so later calls neither retry nor warn again until reiniciar
    // clears the flag.
    if (e.failed) return false;
    if (!e.modelo) {
        try {
            e.modelo = std::make_unique<frases::Codificador>(frases::Codificador::cargar(std::string(MODEL_ID)));
        } catch (const std::exception& x) {
            std::cerr << "WARNING wordvectors: wordvectors sin modelo (" << x.what()
                      << ") — ranking degrada a metadata" << std::endl;
            e.failed = true;
            return false;
        }
    }
    return true;
}

std::optional<Matriz> embed(const std::vector<std::string>& texts) {
    // _get_model releases the mutex before returning; it is not recursive, so calling this under
    // the lock below would deadlock.
    if (!_get_model()) return std::nullopt;
    Estado& e = estado();
    Matriz vecs;
    {
        // The net keeps state between runs: one batch at a time.
        std::lock_guard<std::mutex> l(e.m);
        vecs = e.modelo->codificar(texts);
    }
    for (auto& fila : vecs) {
        double n = 0.0;
        for (float x : fila) n += static_cast<double>(x) * x;
        // The small term avoids dividing a zero row by zero; (3, 4) becomes about (0.6, 0.8).
        const float div = static_cast<float>(std::sqrt(n)) + 1e-9f;
        for (float& x : fila) x /= div;
    }
    return vecs;
}

double cos(std::span<const float> a, std::span<const float> b) {
    if (a.size() != b.size()) throw std::invalid_argument("cos de vectores de largos distintos");
    double na = 0.0, nb = 0.0;
    for (float x : a) na += static_cast<double>(x) * x;
    for (float x : b) nb += static_cast<double>(x) * x;
    na = std::sqrt(na);
    nb = std::sqrt(nb);
    double dot = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double x = na != 0.0 ? a[i] / na : 0.0, y = nb != 0.0 ? b[i] / nb : 0.0;
        dot += x * y;
    }
    // Opposite vectors give 0, perpendicular ones 0.5 and parallel ones 1.
    return (dot + 1.0) / 2.0;
}

}  // namespace vion::wordvectors
