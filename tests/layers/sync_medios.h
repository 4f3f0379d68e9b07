// Generated sound of filmed events for the alignment tests: Spanish espeak-ng speech of pseudo-random sentences
// (no rhythm repeats, so no offset but the true one fits), quiet music, applause, and what each camera hears of it
// (its own noise, its own band and gain, its own start and speed).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/fixtures.h"

namespace sync_medios {

// `n` sentences of 4 to 14 words drawn from a fixed vocabulary by a fixed generator.
inline std::string frases(int n, std::uint32_t semilla) {
    static const char* palabras[] = {
        "gracias", "familia", "amigos", "noche", "celebración", "recuerdo", "camino", "música", "mañana",
        "siempre", "juntos", "historia", "viaje", "casa", "mar", "montaña", "ciudad", "primera", "vez",
        "cuando", "nosotros", "vosotros", "todos", "años", "luz", "cena", "lluvia", "otoño", "verano",
        "palabras", "corazón", "alegría", "brindis", "sonrisa", "abrazo", "tiempo", "estrellas", "fiesta",
        "madre", "padre", "hermanos", "abuelos", "risas", "canciones", "bailar", "esperanza", "futuro",
        "promesa", "jardín", "ventana", "puerta", "calle", "plaza", "pueblo", "río", "puente", "libro"};
    constexpr std::uint32_t N = sizeof palabras / sizeof palabras[0];
    std::uint32_t x = semilla * 2654435761u + 12345u;
    auto siguiente = [&] {
        x = x * 1664525u + 1013904223u;
        return x >> 8;
    };
    std::string t;
    for (int s = 0; s < n; ++s) {
        const int largo = 4 + static_cast<int>(siguiente() % 11);
        for (int w = 0; w < largo; ++w) {
            t += palabras[siguiente() % N];
            t += (w + 1 == largo) ? (siguiente() % 3 == 0 ? "? " : ". ") : (siguiente() % 5 == 0 ? ", " : " ");
        }
    }
    return t;
}

// espeak-ng speech at 16 kHz mono, `dur` seconds (cut, or padded with silence).
inline std::string voz(const std::string& nombre, const std::string& texto, const std::string& voz, int velocidad,
                       double dur) {
    const std::string crudo = vion::fixtures::hacer(
        "crudo_" + nombre, {"espeak-ng", "-v", voz, "-s", std::to_string(velocidad), "-w", "{salida}", texto});
    return vion::fixtures::hacer(nombre, {"sox", "-R", "-D", crudo, "-r", "16000", "-c", "1", "-b", "16", "{salida}",
                                          "pad", "0", std::to_string(dur), "trim", "0", std::to_string(dur)});
}

// Quiet music of `dur` seconds from sox: two slow sweeps, a gentle tremolo.
inline std::string musica(const std::string& nombre, double dur) {
    return vion::fixtures::hacer(nombre, {"sox", "-R", "-D", "-n", "-r", "16000", "-c", "1", "-b", "16", "{salida}",
                                          "synth", std::to_string(dur), "sine", "180-900", "sine", "270-1350",
                                          "tremolo", "0.37", "40", "gain", "-30"});
}

// An ffmpeg run writing `nombre` (16 kHz mono PCM unless `salida` says otherwise) from the given inputs and graph.
inline std::string ffmpeg(const std::string& nombre, const std::vector<std::string>& entradas,
                          const std::string& grafo, const std::vector<std::string>& salida = {"-ar", "16000", "-ac", "1"}) {
    std::vector<std::string> a = {"ffmpeg", "-v", "error", "-y", "-nostdin"};
    a.insert(a.end(), entradas.begin(), entradas.end());
    a.insert(a.end(), {"-filter_complex", grafo, "-map", "[s]"});
    a.insert(a.end(), salida.begin(), salida.end());
    a.insert(a.end(), {"-fflags", "+bitexact", "-flags", "+bitexact", "{salida}"});
    return vion::fixtures::hacer(nombre, a);
}

inline std::string ruido(const std::string& color, int semilla, double amplitud, double dur) {
    return "anoisesrc=seed=" + std::to_string(semilla) + ":color=" + color + ":amplitude=" + std::to_string(amplitud) +
           ":r=16000:d=" + std::to_string(dur);
}

// What a distant camera makes of the room: its own band, 6 dB less, its own white noise.
inline std::string camara_lejana(int semilla, double dur) {
    return "highpass=f=300,lowpass=f=3400,volume=-6dB[lej];" + ruido("white", semilla, 0.01, dur + 1) +
           "[rb];[lej][rb]amix=inputs=2:duration=first:normalize=0";
}

}  // namespace sync_medios
