// What the timed benchmarks share: a wall-clock timer, a generated clip made once, and the bare decode that is the
// floor any reader of every frame pays.
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/plataforma.h"

namespace vion::banco {

inline double segundos(const std::function<void()>& f) {
    auto t = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Makes `clip` with ffmpeg from `argumentos` (inputs and encoder options, neither the program nor the output) unless
// it is there already. Written under a temporary name and renamed, so a run stopped halfway never leaves half a clip
// to be taken for a whole one. False, with the reason on standard error, when ffmpeg fails.
inline bool clip_generado(const std::string& clip, const std::vector<std::string>& argumentos, double limite_s = 3600.0) {
    namespace fs = std::filesystem;
    if (fs::exists(clip)) return true;
    std::printf("making %s...\n", clip.c_str());
    const fs::path destino(clip);
    const std::string parcial = (destino.parent_path() / (".tmp-" + destino.filename().string())).string();
    std::vector<std::string> orden = {"ffmpeg", "-nostdin", "-loglevel", "error"};
    orden.insert(orden.end(), argumentos.begin(), argumentos.end());
    orden.insert(orden.end(), {"-y", parcial});
    auto r = plataforma::ejecutar(orden, limite_s);
    if (!r.ok()) {
        std::fprintf(stderr, "could not make the clip: %s\n", r.errores.c_str());
        return false;
    }
    fs::rename(parcial, clip);
    return true;
}

// Seconds of a bare `ffmpeg -i X -f null -` decode of each clip in turn; `antes` goes before "-i".
inline double decodificar(const std::vector<std::string>& clips, const std::vector<std::string>& antes = {}) {
    return segundos([&] {
        for (const auto& c : clips) {
            std::vector<std::string> orden = {"ffmpeg", "-nostdin", "-v", "error"};
            orden.insert(orden.end(), antes.begin(), antes.end());
            orden.insert(orden.end(), {"-i", c, "-f", "null", "-"});
            plataforma::ejecutar(orden, 3600.0);
        }
    });
}

}  // namespace vion::banco
