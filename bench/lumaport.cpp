// The Resolve request of generated sends of 300 and 3,000 shots whose files already carry timecodes (nothing is
// probed), each against a bare pugixml parse and write of the same document. Equal ratios show the work on the
// tree grows linearly with the send.
#include <pugixml.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>

#include "comun.h"
#include "core/herramientas.h"
#include "export/lumaport/interno.h"
#include "export/sequencer.h"

using namespace vion;
using herramientas::Valor;
namespace fs = std::filesystem;

namespace {

constexpr int ARCHIVOS = 60;

std::string archivo(int i) {
    return "/media/ana/CAM" + std::to_string(i % 4) + "/DCIM/C" + std::to_string(1000 + i) + ".MP4";
}

// A send of `planos` shots, every file definition stamped with a timecode; its path.
fs::path envio(const fs::path& dir, int planos) {
    Valor cut = Valor::lista(), info = Valor::mapa();
    for (int i = 0; i < ARCHIVOS; ++i) info.poner(archivo(i), Valor::lista({150000, 25.0}));
    for (int k = 0; k < planos; ++k) {
        const double s = (k / ARCHIVOS) * 12.0;
        cut.agregar(Valor::mapa({{"video_file", archivo(k % ARCHIVOS)}, {"start", s}, {"end", s + 4.0},
                                 {"camera_id", "cam_" + std::to_string(k % 4)}, {"clip_width", 1920},
                                 {"clip_height", 1080}}));
    }
    sequencer::OpcionesXml o;
    o.info_archivos = info;
    o.sin_audio = {};
    for (int i = 0; i < ARCHIVOS; ++i) o.sin_audio.insert(archivo(i));  // nothing probed for sound either
    const fs::path xml = dir / ("envio_" + std::to_string(planos)) / "timeline.xml";
    fs::create_directories(xml.parent_path());
    std::ostringstream ruido;
    std::streambuf* antes = std::cout.rdbuf(ruido.rdbuf());
    sequencer::build_xml(cut, xml, o);
    std::cout.rdbuf(antes);
    pugi::xml_document doc;
    lumaport::xml::leer(doc, xml);
    for (lumaport::Nodo f : lumaport::xml::todos(doc.document_element(), "file"))
        if (lumaport::es_definicion(f)) lumaport::_poner_tc(f, {"10:00:00:00", 900000, false});
    doc.save_file(xml.c_str(), "", pugi::format_raw);
    return xml;
}

double proporcion(const fs::path& dir, int planos) {
    const fs::path xml = envio(dir, planos);
    const fs::path destino = xml.parent_path() / "0123456789abcdef0123456789abcdef";
    // The best of five runs of each, so that a cold cache or a busy machine does not decide the ratio.
    double t_paquete = 1e9, t_bare = 1e9;
    for (int vez = 0; vez < 5; ++vez) {
        t_paquete = std::min(t_paquete, banco::segundos([&] {
            lumaport::paquete(xml, destino, "0123456789abcdef0123456789abcdef", "Boda", "Seleccionados 01");
        }));
        t_bare = std::min(t_bare, banco::segundos([&] {
            pugi::xml_document doc;
            doc.load_file(xml.c_str(), pugi::parse_default | pugi::parse_ws_pcdata);
            doc.save_file((xml.parent_path() / "copia.xml").c_str(), "", pugi::format_raw);
        }));
    }
    std::printf("%d shots (%.1f MB): paquete %.4f s, bare parse and write %.4f s, ratio %.1f\n", planos,
                static_cast<double>(fs::file_size(xml)) / 1e6, t_paquete, t_bare, t_paquete / t_bare);
    return t_paquete / t_bare;
}

}  // namespace

int main() {
    const fs::path dir = fs::temp_directory_path() / ("vion-bench-lumaport-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const double a = proporcion(dir, 300);
    const double b = proporcion(dir, 3000);
    if (std::getenv("VION_BENCH_MAS")) proporcion(dir, 30000);
    std::printf("ratio at 3,000 over ratio at 300: %.2f (1.0: linear)\n", b / a);
    fs::remove_all(dir);
    return 0;
}
