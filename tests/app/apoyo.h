// Shared by the application's suites: a temporary base around the stand-in engine, and a door that records.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "app/shell.h"
#include "fixtures/fixtures.h"

namespace corvelle::prueba {

namespace fs = std::filesystem;

// A base whose bin/vion is the stand-in engine (or, with `real`, the engine of build/motor).
inline fs::path base_falsa(const std::string& etiqueta, bool real = false) {
    fs::path b = vion::fixtures::carpeta_temporal(etiqueta);
    fs::create_directories(b / "bin");
    fs::path programa = real ? fs::path(VION_BUILD_DIR) / "motor/bin/vion" : fs::path(VION_BUILD_DIR) / "tests/motor_falso";
    fs::create_symlink(programa, b / "bin/vion");
    return b;
}

inline void escribir(const fs::path& p, const std::string& texto) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << texto;
}

// A door that keeps the events and the loop's end.
class PuertaPrueba : public shell::Puerta {
public:
    bool emitir(const std::string& nombre, const shell::Valor& carga) override {
        if (!shell::nombre_de_evento_valido(nombre)) return false;
        std::lock_guard l(m_);
        eventos_.emplace_back(nombre, shell::texto_para_pagina(carga));
        cv_.notify_all();
        return true;
    }
    bool terminar(int codigo) override {
        std::lock_guard l(m_);
        codigo_ = codigo;
        fin_ = std::chrono::steady_clock::now();
        cv_.notify_all();
        return true;
    }
    void reiniciar() override {}
    bool minimizar() override {
        std::lock_guard l(m_);
        ++minimizada_;
        return true;
    }

    // The payloads of `nombre`, once `cuantos` have come (or 60 s passed).
    std::vector<std::string> de(const std::string& nombre, std::size_t cuantos) {
        std::unique_lock l(m_);
        auto filtrar = [&] {
            std::vector<std::string> r;
            for (const auto& [n, c] : eventos_)
                if (n == nombre) r.push_back(c);
            return r;
        };
        cv_.wait_for(l, std::chrono::seconds(60), [&] { return filtrar().size() >= cuantos; });
        return filtrar();
    }
    // The payloads of `nombre` up to and including the first "fin" end (60 s at most).
    std::vector<std::string> hasta_fin(const std::string& nombre) {
        std::unique_lock l(m_);
        std::vector<std::string> r;
        cv_.wait_for(l, std::chrono::seconds(60), [&] {
            r.clear();
            for (const auto& [n, c] : eventos_)
                if (n == nombre) {
                    r.push_back(c);
                    shell::Valor v = vion::herramientas::json_leer(c);
                    if (v.es_mapa() && v.obtener("tipo").texto_o("") == "fin") return true;
                }
            return false;
        });
        return r;
    }
    std::optional<int> esperar_terminar(std::chrono::seconds limite) {
        std::unique_lock l(m_);
        cv_.wait_for(l, limite, [&] { return codigo_.has_value(); });
        return codigo_;
    }
    std::chrono::steady_clock::time_point fin() {
        std::lock_guard l(m_);
        return fin_;
    }
    int minimizada() {
        std::lock_guard l(m_);
        return minimizada_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::pair<std::string, std::string>> eventos_;
    std::optional<int> codigo_;
    std::chrono::steady_clock::time_point fin_;
    int minimizada_ = 0;
};

// Waits until every job of `app` has left its table (its reader is done with the application).
inline void esperar_vacia(shell::Aplicacion& app) {
    for (int i = 0; i < 6000 && !app.trabajos.vacia(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// An application whose base is `base` and whose door is `puerta`.
inline void preparar(shell::Aplicacion& app, PuertaPrueba& puerta, const fs::path& base) {
    app.carpetas.recursos = base / "sin-recursos";
    app.carpetas.datos_locales = base / "sin-datos";
    app.motor = base;
    app.puerta = &puerta;
}

}  // namespace corvelle::prueba
