// Footage and a recorder's files moved to another folder, through real engine processes: the user's hand edits
// (a clip taken out, a stretch kept, a speech answer, a camera's clock fix, a linked recording) follow each file the
// new folder holds by name, size and recording time, the camera taken out first and its new folder added after; the
// edits of a file that is not there (another take under the same name and size, recorded at another time) stay
// stored and are named by the camera command, the status, the table and the trust report; the built cut keeps the
// clip the user took out, out.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/herramientas.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"
#include "vion_motor.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;

namespace {

Valor leer(const fs::path& f) { return vion::herramientas::json_leer(vion::plataforma::leer_texto(f)); }
std::string json(const Valor& v) { return vion::herramientas::json_texto(v); }

// A small clip with a tone and the creation time a camera writes.
void clip(const fs::path& ruta, int segundos, const std::string& hora) {
    const auto r = vion::plataforma::ejecutar(
        {"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
         "testsrc2=size=320x180:rate=25:duration=" + std::to_string(segundos), "-f", "lavfi", "-i",
         "sine=frequency=440:duration=" + std::to_string(segundos), "-c:v", "libx264", "-preset", "veryfast",
         "-threads", "1", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", "-metadata", "creation_time=" + hora,
         "file:" + ruta.string()},
        120.0);
    if (!r.ok()) throw std::runtime_error("ffmpeg: " + r.errores);
}

std::vector<Valor> vion_(const std::vector<std::string>& args) {
    return vion::prueba::eventos_de(vion::prueba::correr(args));
}

Valor resultado(const std::vector<Valor>& evs) {
    const Valor* e = vion::prueba::evento(evs, "resultado");
    return e ? *e : Valor();
}

Valor aviso(const std::vector<Valor>& evs, const std::string& codigo) {
    const Valor* e = vion::prueba::evento(evs, "aviso", codigo);
    return e ? *e : Valor();
}

std::vector<std::string> rutas(const Valor& lista, const char* clave) {
    std::vector<std::string> r;
    for (const Valor& x : lista.elementos()) r.push_back(x[clave].como_texto());
    return r;
}

}  // namespace

TEST(VionReencontrar, EdicionesSiguenAlMaterialMovido) {
    const fs::path base = vion::fixtures::carpeta_temporal("vion_reencontrar.Siguen");
    vion::fixtures::Entorno datos("XDG_DATA_HOME", (base / "datos").c_str());
    const fs::path cam_a = base / "A", tarjeta = base / "Tarjeta B", mic = base / "Mic";
    for (const auto& c : {cam_a, tarjeta, mic}) fs::create_directories(c);
    clip(cam_a / "A001.MP4", 4, "2024-05-01T10:00:00Z");
    clip(tarjeta / "B001.MP4", 4, "2024-05-01T10:00:30Z");
    clip(tarjeta / "B002.MP4", 4, "2024-05-01T10:01:30Z");
    fs::copy_file(vion::fixtures::ruta("rafaga_a.wav"), mic / "ZOOM0001.WAV");
    const std::string b1 = (tarjeta / "B001.MP4").string(), b2 = (tarjeta / "B002.MP4").string();
    const std::string grabacion = (mic / "ZOOM0001.WAV").string();

    const std::string d = (base / "Boda").string();
    vion_({"crear", "--proyecto", d, "--nombre", "Boda", "--idioma", "en", "--sin-transcribir", "--camara",
           "A=" + cam_a.string(), "--camara", "B=" + tarjeta.string(), "--audio", mic.string()});
    vion_({"analizar", "--proyecto", d});
    const std::string id_b = leer(fs::path(d) / "footage_analysis.json")[b1]["camera_id"].como_texto();

    // The hand edits: B001 out whole, a stretch of B002 in, an answer on B002, camera B's clock, a recording linked
    // to B001.
    vion_({"fijar", "--proyecto", d, "--cambios",
           "[" + json(Valor::mapa({{"video_file", b1}, {"start", 0}, {"end", 4}, {"estado", "fuera"}})) + ", " +
               json(Valor::mapa({{"video_file", b2}, {"start", 1}, {"end", 3}, {"estado", "dentro"}})) + "]"});
    vion_({"decidir-discursos", "--proyecto", d, "--decisiones", json(Valor::mapa({{b2, false}}))});
    vion_({"reloj", "--proyecto", d, "--hora", "0"});
    vion_({"reloj", "--proyecto", d, "--camara", "1", "--corr", "1.5"});
    vion_({"enlazar-audio", "--proyecto", d, "--poner",
           json(Valor::lista({Valor::mapa({{"clip", b1}, {"audio", grabacion}, {"pos_s", 0.5}, {"dur_s", 10.0}})}))});

    // The card and the recorder moved to another disk; B002 there is another take under the same name, of the same
    // size, recorded at another time.
    const fs::path disco = base / "Copia" / "Disco B", grabadora = base / "Copia" / "Grabadora";
    fs::create_directories(disco.parent_path());
    fs::rename(tarjeta, disco);
    fs::rename(mic, grabadora);
    const auto tamano = fs::file_size(disco / "B002.MP4");
    clip(disco / "B002.MP4", 4, "2024-05-01T10:09:30Z");
    ASSERT_EQ(fs::file_size(disco / "B002.MP4"), tamano);

    // Camera B left out: its five edits are named, kept, and so is what their files were.
    auto evs = vion_({"camaras", "--proyecto", d, "--camara", "A=" + cam_a.string()});
    Valor a = aviso(evs, "ediciones_sin_clip");
    EXPECT_EQ(a["n"], Valor(5)) << json(Valor::lista_de(evs));
    EXPECT_EQ(a["mensaje"]["en"].como_texto().rfind("5 changes you made by hand are for clips that are no longer in "
                                                    "the project",
                                                    0),
              0u);
    EXPECT_FALSE(a["mensaje"]["es"].como_texto().empty());
    EXPECT_EQ(resultado(evs).obtener("ediciones_sin_clip"), Valor(5));
    EXPECT_EQ(rutas(leer(fs::path(d) / "rescates.json"), "video_file"), (std::vector<std::string>{b1, b2}));
    EXPECT_TRUE(leer(fs::path(d) / "proyecto.json")["huellas_editadas"].contiene(b1));

    // Its new folder added: the edits of B001 follow it, the clock fix goes to the camera's new identifier; those
    // of the other B002 stay as they were, named.
    const std::string n1 = (disco / "B001.MP4").string();
    evs = vion_({"camaras", "--proyecto", d, "--camara", "A=" + cam_a.string(), "--camara", "B=" + disco.string()});
    EXPECT_EQ(aviso(evs, "ediciones_seguidas")["n"], Valor(3)) << json(Valor::lista_de(evs));
    a = aviso(evs, "ediciones_sin_clip");
    EXPECT_EQ(a["n"], Valor(2));
    EXPECT_EQ(rutas(leer(fs::path(d) / "rescates.json"), "video_file"), (std::vector<std::string>{n1, b2}));
    EXPECT_EQ(leer(fs::path(d) / "speech_overrides.json")["files"], Valor::mapa({{b2, false}}));
    const Valor manual = leer(fs::path(d) / "relojes_usuario.json")["manual"];
    ASSERT_EQ(manual.claves().size(), 1u) << json(manual);
    EXPECT_NE(manual.claves()[0], id_b);
    EXPECT_EQ(manual[manual.claves()[0]]["corr"], Valor(1.5));
    EXPECT_EQ(rutas(leer(fs::path(d) / "audios_enlazados.json")["enlaces"], "clip"), (std::vector<std::string>{n1}));
    EXPECT_FALSE(leer(fs::path(d) / "proyecto.json")["huellas_editadas"].contiene(b1));

    // The recorders' folder relinked: the link's recording follows.
    evs = vion_({"audio", "--proyecto", d, "--carpeta", grabadora.string()});
    EXPECT_EQ(aviso(evs, "ediciones_seguidas")["n"], Valor(1)) << json(Valor::lista_de(evs));
    EXPECT_EQ(rutas(leer(fs::path(d) / "audios_enlazados.json")["enlaces"], "audio"),
              (std::vector<std::string>{(grabadora / "ZOOM0001.WAV").string()}));

    // Analysed and built: the clip the user took out stays out, and what is still unmatched is named everywhere.
    vion_({"analizar", "--proyecto", d});
    vion_({"armar", "--proyecto", d});
    const Valor plan = leer(fs::path(d) / "edit_plan.json");
    for (const Valor& x : plan["timeline"].elementos()) EXPECT_NE(x["video_file"], Valor(n1));
    bool quitado = false;
    for (const Valor& x : plan["discard_log"].elementos())
        quitado = quitado || (x["video_file"] == Valor(n1) && x.obtener("reason") == Valor("quitado_usuario"));
    EXPECT_TRUE(quitado) << json(plan["discard_log"]);
    // The clock table lists the cameras in the project's order: B, second, runs on the user's fix.
    const Valor reloj = leer(fs::path(d) / "relojes.json")["camaras"];
    ASSERT_EQ(reloj.tamano(), 2u) << json(reloj);
    EXPECT_EQ(reloj[1]["metodo"], Valor("manual")) << json(reloj);
    EXPECT_EQ(reloj[1]["corr"], Valor(1.5)) << json(reloj);
    EXPECT_EQ(resultado(vion_({"estado", "--proyecto", d})).obtener("ediciones_sin_clip"), Valor(2));
    const Valor mesa = leer(fs::path(d) / "mesa.json");
    Valor fila;
    for (const Valor& x : mesa["revisar"].elementos())
        if (x.obtener("c") == Valor("ediciones_sin_clip")) fila = x;
    ASSERT_TRUE(fila.es_mapa()) << json(mesa["revisar"]);
    EXPECT_EQ(fila["n"], Valor("2"));
    const Valor confianza = resultado(vion_({"confianza", "--proyecto", d}));
    EXPECT_NE(json(confianza).find("2 changes you made by hand are for clips that are no longer in the project."),
              std::string::npos);
}
