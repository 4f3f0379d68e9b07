// Helpers shared by the sequencer tests: hand-made WAV files and a JSON shorthand.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/herramientas.h"

namespace vion::prueba {

inline herramientas::Valor J(const std::string& texto) { return herramientas::json_leer(texto); }

inline std::string le(std::uint64_t v, int bytes) {
    std::string s;
    for (int k = 0; k < bytes; ++k) s.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
    return s;
}

// A RIFF chunk: id, size, body, and the pad byte after an odd-sized body.
inline std::string chunk(const std::string& id, const std::string& cuerpo) {
    std::string s = id + le(cuerpo.size(), 4) + cuerpo;
    if (cuerpo.size() % 2) s.push_back('\0');
    return s;
}

inline std::string fmt_simple(int codigo, int canales, int frecuencia, int bits) {
    const int bloque = canales * ((bits + 7) / 8);
    return chunk("fmt ", le(codigo, 2) + le(canales, 2) + le(frecuencia, 4) + le(frecuencia * bloque, 4) +
                             le(bloque, 2) + le(bits, 2));
}

// WAVE_FORMAT_EXTENSIBLE with the sub-format code `sub` (1 PCM, 3 float) in the standard GUID.
inline std::string fmt_extensible(int sub, int canales, int frecuencia, int bits) {
    const int bloque = canales * ((bits + 7) / 8);
    const std::string guid = le(sub, 2) + std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    return chunk("fmt ", le(0xFFFE, 2) + le(canales, 2) + le(frecuencia, 4) + le(frecuencia * bloque, 4) +
                             le(bloque, 2) + le(bits, 2) + le(22, 2) + le(bits, 2) + le(0, 4) + guid);
}

inline std::string data(std::size_t bytes) { return chunk("data", std::string(bytes, '\0')); }

// Writes "RIFF" + size + "WAVE" + the chunks.
inline void escribir_wav(const std::filesystem::path& ruta, const std::vector<std::string>& chunks) {
    std::string cuerpo = "WAVE";
    for (const auto& c : chunks) cuerpo += c;
    std::ofstream f(ruta, std::ios::binary);
    f << "RIFF" << le(cuerpo.size(), 4) << cuerpo;
}

// A silent 16-bit mono PCM file of `segundos` at 1000 Hz (a whole number of 25 fps frames when segundos * 25 is).
inline std::string wav_silencio(const std::filesystem::path& ruta, double segundos) {
    escribir_wav(ruta, {fmt_simple(1, 1, 1000, 16), data(static_cast<std::size_t>(segundos * 1000) * 2)});
    return ruta.string();
}

}  // namespace vion::prueba
