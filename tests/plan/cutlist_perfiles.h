// Window profiles for the refinement tests: written to a window_profiles.json for a generated clip and loaded
// as a build loads them, so that the code under test reads the real cache.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>

#include "analysis/shotsense.h"
#include "core/config.h"
#include "core/herramientas.h"
#include "fixtures/fixtures.h"
#include "plan/cutlist.h"

namespace vion::pruebas {

using herramientas::Valor;

// A segment {start, end} in seconds.
inline Valor seg(double a, double b) { return Valor::mapa({{"start", a}, {"end", b}}); }

// Every case starts and ends at the load defaults, with the real profile source.
class EstadoLimpio : public ::testing::Test {
protected:
    void SetUp() override { cutlist::estado() = cutlist::Estado{}; }
    void TearDown() override {
        cutlist::estado() = cutlist::Estado{};
        cutlist::poner_fuente({});
    }
};

// A window that passes every gate with the factory limits.
inline Valor limpio(std::initializer_list<std::pair<std::string, Valor>> cambios = {}) {
    Valor p = Valor::mapa({{"quemado", 0.1}, {"aplastado", 0.1}, {"sharpness", 800.0}, {"zoom_max", 0.1},
                           {"shake", 2.0}, {"motion_med", 0.2}, {"bright_std", 5.0}, {"rectitud", 0.2}});
    for (const auto& [k, v] : cambios) p.poner(k, v);
    return p;
}
// Fails the shake gate ("cámara en movimiento", temblor 30 over 12).
inline Valor movido() { return limpio({{"shake", 30.0}}); }
// Fails the sharpness gate ("desenfocado").
inline Valor borroso() { return limpio({{"sharpness", 10.0}}); }

class Perfiles {
public:
    explicit Perfiles(const std::string& etiqueta, const std::string& fixture = "testsrc2_640x360_25_mudo.mp4")
        : dir(fixtures::carpeta_temporal(etiqueta)), clip(fixtures::ruta(fixture)) {
        cutlist::poner_fuente({});
        shotsense::_wp_cache.vaciar();
    }
    ~Perfiles() { shotsense::_wp_cache.vaciar(); }
    Perfiles& poner(double a, double b, const Valor& p) {
        tabla_.poner(shotsense::_nombre_perfil(shotsense::_wp_clave(clip, a, b)), p);
        return *this;
    }
    // Slices of `paso` seconds from a to b, all with the profile p.
    Perfiles& rebanadas(double a, double b, double paso, const Valor& p) {
        for (double x = a; x + paso <= b + 1e-9; x += paso) poner(x, x + paso, p);
        return *this;
    }
    void cargar() {
        herramientas::escribir_json(std::filesystem::path(dir) / "window_profiles.json",
                                    Valor::mapa({{"version", config::CLIPINT.profile_version}, {"profiles", tabla_}}));
        shotsense::_wp_cache.vaciar();
        shotsense::load_profile_cache(dir);
    }

    const std::string dir, clip;

private:
    Valor tabla_ = Valor::mapa();
};

}  // namespace vion::pruebas
