// The Premiere project of a generated 3,000-shot cut with microphone pieces and their alternatives, against writing
// the same bytes through the atomic writer (the least any build of that file pays). Prints the ratio.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "comun.h"
#include "core/herramientas.h"
#include "export/sequencer.h"

using namespace vion;
using herramientas::Valor;
namespace fs = std::filesystem;

namespace {

constexpr int ARCHIVOS = 60;
constexpr int PLANOS_POR_ARCHIVO = 50;
constexpr int MICROFONOS = 8;

std::string archivo(int i) {
    return "/media/ana/CAM" + std::to_string(i % 4) + "/DCIM/C" + std::to_string(1000 + i) + ".MP4";
}

// A silent 16-bit mono WAV of `segundos` at 8 kHz.
void wav(const fs::path& ruta, int segundos) {
    auto le = [](std::uint32_t v, int n) {
        std::string s;
        for (int k = 0; k < n; ++k) s.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
        return s;
    };
    const std::uint32_t datos = static_cast<std::uint32_t>(segundos) * 8000 * 2;
    std::ofstream f(ruta, std::ios::binary);
    f << "RIFF" << le(36 + datos, 4) << "WAVE" << "fmt " << le(16, 4) << le(1, 2) << le(1, 2) << le(8000, 4)
      << le(16000, 4) << le(2, 2) << le(16, 2) << "data" << le(datos, 4) << std::string(datos, '\0');
}

}  // namespace

int main() {
    const fs::path dir = fs::temp_directory_path() / ("vion-bench-sequencer-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::vector<std::string> mics;
    for (int m = 0; m < MICROFONOS; ++m) {
        mics.push_back((dir / ("mic" + std::to_string(m) + ".wav")).string());
        wav(mics.back(), 60);
    }

    Valor cut = Valor::lista(), info = Valor::mapa();
    std::map<std::int64_t, Valor> reemplazos;
    for (int i = 0; i < ARCHIVOS; ++i) info.poner(archivo(i), Valor::lista({15000, 25.0}));
    for (int k = 0; k < ARCHIVOS * PLANOS_POR_ARCHIVO; ++k) {
        const int i = k % ARCHIVOS;
        const double s = (k / ARCHIVOS) * 12.0;
        Valor c = Valor::mapa({{"video_file", archivo(i)}, {"start", s}, {"end", s + 4.0},
                               {"camera_id", "cam_" + std::to_string(i % 4)}, {"clip_width", 1920},
                               {"clip_height", 1080}});
        if (k % 5 == 0) {
            c.poner("is_speech", true);
            const std::string& mic = mics[static_cast<std::size_t>(k % MICROFONOS)];
            Valor pieza = Valor::mapa({{"archivo", mic}, {"inicio_en_archivo", 1.0}, {"desde", 0.5}, {"duracion", 2.0},
                                       {"pista", "Lav" + std::to_string(k % 3)}, {"ajuste_camara_db", -3.0}});
            pieza.poner("otras", Valor::lista({Valor::mapa(
                                     {{"archivo", mics[static_cast<std::size_t>((k + 1) % MICROFONOS)]},
                                      {"inicio_en_archivo", 1.0}, {"pista", "Zoom"}})}));
            reemplazos.emplace(static_cast<std::int64_t>(cut.tamano()), pieza);
        }
        cut.agregar(c);
    }
    sequencer::OpcionesXml o;
    o.info_archivos = info;
    o.reemplazos = reemplazos;

    const fs::path salida = dir / "timeline.xml";
    std::ostringstream ruido;
    std::streambuf* antes = std::cout.rdbuf(ruido.rdbuf());
    const double t_build = banco::segundos([&] { sequencer::build_xml(cut, salida, o); });
    std::cout.rdbuf(antes);
    std::ifstream f(salida, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    const std::string texto = ss.str();
    const double t_escribir = banco::segundos([&] { herramientas::escribir_texto(dir / "copia.xml", texto); });
    std::printf("shots: %zu, microphone pieces: %zu, document: %.1f MB\n", cut.tamano(), reemplazos.size(),
                static_cast<double>(texto.size()) / 1e6);
    std::printf("build_xml: %.3f s, atomic write of the same bytes: %.3f s, ratio %.1f\n", t_build, t_escribir,
                t_build / t_escribir);
    fs::remove_all(dir);
    return 0;
}
