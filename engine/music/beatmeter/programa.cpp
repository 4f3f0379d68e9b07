// build/beatmeter: one song's analysis summary and its chorus sections.
#include <cstdio>
#include <iostream>

#include "core/proyecto.h"
#include "music/beatmeter.h"

namespace vion::beatmeter {

// Errors from the analysis are not caught here; they pass to the caller, which runs this method
// inside terminar_programa.
int main(const std::vector<std::string>& argv) {
    using herramientas::Argumento;
    using herramientas::ClaseArgumento;
    herramientas::LineaDeOrdenes l;
    l.programa = "beatmeter";
    l.descripcion = "Analyze music track for beat-synced editing";
    l.argumentos = {
        Argumento{"audio", ClaseArgumento::posicional, "Path to audio file", "", ""},
        Argumento{"--force", ClaseArgumento::bandera, "Ignore cache", "", ""},
        Argumento{"--gender", ClaseArgumento::bandera, "Detectar voz (CLAP)", "", ""},
    };
    const Valor a = herramientas::leer_argumentos(l, argv);
    // The embedding is not asked for, so a fresh record made here has no clap_emb until a later
    // call with need_emb adds it.
    const Valor r = analyze_track(proyecto::absoluta(a["audio"].como_texto()), a["force"].bool_o(false), a["gender"].bool_o(false));
    std::vector<Valor> coros;
    for (const Valor& s : r["sections"].elementos())
        if (s["label"] == Valor("chorus")) coros.push_back(s);
    // Holds the formatted figures alone. The file name has no fixed length and goes straight to
    // the stream, where the buffer cannot cut it short.
    char linea[512];
    std::snprintf(linea, sizeof linea, "%.0fs | %.0f BPM | stability %.2f | %zu beats | %zu phrases | %zu sections (%zu chorus)",
                  r["duration"].como_real(), r["bpm"].como_real(), r["tempo_stability"].como_real(),
                  r["beats"].tamano(), r["phrases"].tamano(), r["sections"].tamano(), coros.size());
    std::cout << std::filesystem::path(r["file"].como_texto()).filename().string() << ": " << linea << "\n";
    for (const Valor& c : coros) {
        // The buffer is used again for each chorus, so its text must be printed before the next
        // round.
        std::snprintf(linea, sizeof linea, "  chorus %.0f-%.0fs (confidence %.2f)", c["start"].como_real(),
                      c["end"].como_real(), c["chorus_confidence"].como_real());
        std::cout << linea << "\n";
    }
    // Flushed before the status is returned, so the summary is out before the caller ends the
    // process.
    std::cout.flush();
    return 0;
}

}  // namespace vion::beatmeter
