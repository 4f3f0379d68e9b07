// A small analysed project for the build's tests: cameras of generated clips, a camera with people, a clip with
// English speech, a photo, a truncated clip and a listed file gone from disk. Its records are written by the engine
// itself (`vion crear --idioma en`, then `vion analizar`). Made once per build tree under a lock of its own and
// shared by every test process: tests read its records and build into folders of their own, never into it.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/herramientas.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"
#include "mando/vion_motor.h"

namespace vion::pruebas {

struct ProyectoCutlist {
    std::filesystem::path medios, proyecto;
    // The files by their role.
    std::string limpia, movida, corte, gente, habla, foto, truncado, borrado;
    // Camera folder names.
    std::string cam_limpia = "CamA", cam_corte = "CamB", cam_gente = "Gente", cam_habla = "Habla";

    herramientas::Valor analisis() const {
        return herramientas::json_leer(plataforma::leer_texto(proyecto / "footage_analysis.json"));
    }
    herramientas::Valor transcripciones() const {
        return herramientas::json_leer(plataforma::leer_texto(proyecto / "transcripts.json"));
    }
};

namespace detail_proyecto {

inline void hacer_proyecto(const ProyectoCutlist& p) {
    namespace fs = std::filesystem;
    fs::remove_all(p.medios);
    fs::remove_all(p.proyecto);
    for (const auto* c : {"CamA", "CamB", "Gente", "Habla"}) fs::create_directories(p.medios / c);
    fs::copy_file(fixtures::ruta("testsrc2_1280x720_25.mp4"), p.limpia);
    fs::copy_file(fixtures::ruta("testsrc2_1280x720_25.mp4"), p.medios / "CamA" / "A002.mp4");
    // The same take with the frame jittering: a moving crop.
    fs::copy_file(fixtures::hacer("cutlist_movida.mp4",
                                  {"ffmpeg", "-v", "error", "-y", "-nostdin", "-i",
                                   "{fixture:testsrc2_1280x720_25_mudo.mp4}", "-vf",
                                   "crop=1120:630:80+80*sin(n*1.9):45+45*cos(n*2.3),scale=1280:720,format=yuv420p",
                                   "-c:v", "libx264", "-threads", "1", "-bitexact", "-an", "{salida}"}),
                  p.movida);
    fs::copy_file(fixtures::ruta("foto.jpg"), p.foto);
    fs::copy_file(fixtures::ruta("corte_duro.mp4"), p.corte);
    fs::copy_file(fixtures::ruta("corte_duro.mp4"), p.medios / "CamB" / "B002.mp4");
    fs::copy_file(fixtures::ruta("corte_duro.mp4"), p.borrado);
    // Half of a clip: the analysis cannot read it.
    {
        std::ifstream fuente(fixtures::ruta("corte_duro.mp4"), std::ios::binary);
        const std::string entero((std::istreambuf_iterator<char>(fuente)), std::istreambuf_iterator<char>());
        std::ofstream(p.truncado, std::ios::binary).write(entero.data(), static_cast<std::streamsize>(entero.size() / 3));
    }
    // A camera of its own model: the camera groups keep it apart from the generated clips.
    fs::copy_file(fixtures::hacer("cutlist_gente.mp4",
                                  {"ffmpeg", "-v", "error", "-y", "-nostdin", "-i", "{fixture:vtest_extracto.mp4}",
                                   "-c", "copy", "-metadata", "make=Axis", "-metadata", "model=M3045",
                                   "-movflags", "use_metadata_tags", "-bitexact", "{salida}"}),
                  p.gente);
    fs::copy_file(fixtures::hacer("cutlist_habla.mp4",
                                  {"ffmpeg", "-v", "error", "-y", "-nostdin", "-f", "lavfi", "-i",
                                   "testsrc2=size=640x360:rate=25:duration=8", "-i", "{fixture:habla_en.wav}", "-af",
                                   "adelay=1000", "-c:v", "libx264", "-threads", "1", "-bitexact", "-c:a", "aac",
                                   "-t", "8", "{salida}"}),
                  p.habla);
    {
        vion::prueba::Motor crear({"crear", "--proyecto", p.proyecto.string(), "--nombre", "Cutlist", "--idioma", "en",
                                   "--camara", "CamA=" + (p.medios / "CamA").string(), "--camara",
                                   "CamB=" + (p.medios / "CamB").string(), "--camara",
                                   "Gente=" + (p.medios / "Gente").string(), "--camara",
                                   "Habla=" + (p.medios / "Habla").string()});
        if (crear.terminar() != 0) throw std::runtime_error("vion crear: " + crear.leido);
    }
    vion::prueba::Motor analizar({"analizar", "--proyecto", p.proyecto.string()});
    if (analizar.terminar() != 0) throw std::runtime_error("vion analizar: " + analizar.leido);
    fs::remove(p.borrado);
}

}  // namespace detail_proyecto

// The shared project, made on first use.
inline const ProyectoCutlist& proyecto_cutlist() {
    namespace fs = std::filesystem;
    static const ProyectoCutlist p = [] {
        ProyectoCutlist r;
        const fs::path raiz = fs::path(VION_FIXTURES_DIR) / "proyecto_cutlist";
        r.medios = raiz / "medios";
        r.proyecto = raiz / "proyecto";
        r.limpia = (r.medios / "CamA" / "A001.mp4").string();
        r.movida = (r.medios / "CamA" / "A003.mp4").string();
        r.foto = (r.medios / "CamA" / "foto.jpg").string();
        r.corte = (r.medios / "CamB" / "B001.mp4").string();
        r.truncado = (r.medios / "CamB" / "B008.mp4").string();
        r.borrado = (r.medios / "CamB" / "B009.mp4").string();
        r.gente = (r.medios / "Gente" / "vtest.mp4").string();
        r.habla = (r.medios / "Habla" / "H001.mp4").string();
        fs::create_directories(raiz);
        const int fd = ::open((raiz.string() + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
        if (fd < 0) throw std::runtime_error("no se pudo abrir el cerrojo del proyecto");
        ::flock(fd, LOCK_EX);
        const fs::path listo = raiz / "listo";
        try {
            if (!fs::exists(listo)) {
                detail_proyecto::hacer_proyecto(r);
                std::ofstream(listo) << "1\n";
            }
        } catch (...) {
            ::flock(fd, LOCK_UN);
            ::close(fd);
            throw;
        }
        ::flock(fd, LOCK_UN);
        ::close(fd);
        return r;
    }();
    return p;
}

}  // namespace vion::pruebas
