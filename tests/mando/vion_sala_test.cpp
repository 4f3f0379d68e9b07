// A short generated ceremony through real engine processes (`vion crear`, `analizar`, `armar`): three cameras with
// whole-second creation times and clocks a few seconds off, the far one in a reverberant hall, a recorder that split
// its take in two files (a clip across the split), a second recorder that starts late, and a clip of music only.
// Every recorder piece the exported timeline places is checked against the camera sound it plays under, by
// correlating the two as the timeline's frames place them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "audio/soundbench/interno.h"
#include "core/herramientas.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"
#include "layers/evento_sala.h"
#include "layers/timeline_medida.h"
#include "mando/vion_motor.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;
using vion::prueba::Motor;

TEST(VionSala, GrabadorasEnElTimeline) {
    const fs::path d = vion::fixtures::carpeta_temporal("VionSala.GrabadorasEnElTimeline");
    const auto ev = evento_sala::generar(d / "medios", evento_sala::corta(), 1.5);
    const fs::path p = d / "proyecto";
    {
        std::vector<std::string> orden = {"crear", "--proyecto", p.string(), "--nombre", "Sala", "--idioma", "es",
                                          "--audio", ev.audio.string()};
        for (int c = 0; c < 3; ++c)
            orden.insert(orden.end(), {"--camara", std::string("Cam ") + evento_sala::NOMBRES[c] + "=" + ev.camaras[c].string()});
        Motor crear(orden);
        ASSERT_EQ(crear.terminar(), 0) << crear.leido;
    }
    // The speeches are the user's word (espeak's voice is not one a recogniser is sure of); the music clip is not one.
    Valor respuestas = Valor::mapa();
    for (const auto& c : ev.clips) respuestas.poner(c.ruta, c.plano.voz);
    vion::herramientas::escribir_json(p / "speech_overrides.json", Valor::mapa({{"files", respuestas}}));
    Motor analizar({"analizar", "--proyecto", p.string()});
    ASSERT_EQ(analizar.terminar(), 0) << analizar.leido;
    Motor armar({"armar", "--proyecto", p.string()});
    ASSERT_EQ(armar.terminar(), 0) << armar.leido;

    // Recorders heard by two cameras are synchronised to the frame.
    const Valor sb = vion::herramientas::json_leer(vion::plataforma::leer_texto(p / "soundbench.json"))["archivos"];
    for (const auto* g : {&ev.zoom, &ev.lav})
        for (const auto& a : g->archivos)
            EXPECT_EQ(sb[a]["sincronia"]["estado"], Valor("fino")) << a << ": " << vion::herramientas::json_texto(sb[a]["sincronia"]);

    const auto t = timeline_medida::leer(p / "timeline.xml");
    ASSERT_FALSE(t.piezas.empty()) << vion::plataforma::leer_texto(p / "timeline.xml");
    // Every recorder piece sounds within one frame of the camera it plays under.
    for (const auto& m : timeline_medida::medir(t)) {
        ASSERT_TRUE(m.medido) << m.pieza << " over " << m.camara;
        EXPECT_LT(std::abs(m.error_s), 1.0 / t.fps) << m.pieza << " over " << m.camara << ": " << m.error_s * 1000 << " ms";
    }
    // Every speech clip a recorder covers carries one (the clip across the split both files, joined); the music
    // clip keeps its camera's sound.
    for (const auto& c : ev.clips) {
        const auto archivos = timeline_medida::grabadoras_sobre(t, c.ruta);
        if (!c.plano.voz) {
            EXPECT_TRUE(archivos.empty()) << c.ruta;
            continue;
        }
        if (!timeline_medida::en_timeline(t, c.ruta)) continue;
        EXPECT_FALSE(archivos.empty()) << c.ruta;
        if (c.plano.desde < evento_sala::corta().zoom_corte && c.plano.desde + c.plano.dur > evento_sala::corta().zoom_corte) {
            bool uno = false, dos = false;
            for (const auto& a : archivos) {
                uno |= a.find("ZOOM0001") != std::string::npos;
                dos |= a.find("ZOOM0002") != std::string::npos;
            }
            EXPECT_TRUE(uno && dos) << c.ruta;
        }
    }
    // No speech clip is named as left with the camera's sound.
    const Valor mesa = vion::herramientas::json_leer(vion::plataforma::leer_texto(p / "mesa.json"));
    for (const Valor& r : mesa["revisar"].elementos()) {
        if (r["c"] != Valor("mic_plano_sin_medir")) continue;
        for (const auto& c : ev.clips) {
            if (!c.plano.voz) continue;
            EXPECT_EQ(r.obtener("detalle").texto_o("").find(fs::path(c.ruta).filename().string()), std::string::npos)
                << vion::herramientas::json_texto(r);
        }
    }
}

namespace {

struct Enlazado {
    long long start = 0, end = 0;
    std::vector<std::string> audio;  // the ids of the audio items its link block names
};

// The clip items of the cut (its first sequence) by id, and each one's link block.
std::map<std::string, Enlazado> enlaces_del_corte(const fs::path& xml) {
    const std::string x = vion::plataforma::leer_texto(xml);
    const auto s0 = x.find("<sequence"), s1 = x.find("</sequence>", s0);
    const std::string sec = x.substr(s0, s1 - s0);
    std::map<std::string, Enlazado> out;
    const std::regex item(R"re(<clipitem id="([^"]+)">([\s\S]*?)</clipitem>)re");
    const std::regex lugar(R"re(<start>(-?\d+)</start><end>(-?\d+)</end>)re");
    const std::regex enlace(R"re(<link><linkclipref>([^<]+)</linkclipref><mediatype>audio</mediatype>)re");
    for (auto it = std::sregex_iterator(sec.begin(), sec.end(), item); it != std::sregex_iterator(); ++it) {
        const std::string cuerpo = (*it)[2];
        std::smatch m;
        if (!std::regex_search(cuerpo, m, lugar)) continue;
        Enlazado e{std::stoll(m[1]), std::stoll(m[2]), {}};
        for (auto l = std::sregex_iterator(cuerpo.begin(), cuerpo.end(), enlace); l != std::sregex_iterator(); ++l)
            e.audio.push_back((*l)[1]);
        out[(*it)[1]] = e;
    }
    return out;
}

}  // namespace

// A speech filmed by a close-up (B, 90 s) and a far camera (A, 75 s, 11.2 s later) while a recorder that runs 35 ppm
// fast splits its take in two files of 50 and 45.7 s, mid-speech, losing 0.3 s between them; a second recorder caught
// only its last 12 s. Every frame of the speech on the cut's main angle plays the recorder part that holds it (the
// moment lost aside); each clip item's linked audio covers its video's frames; the short file is set aside as too
// short, not as one without voice.
TEST(VionSala, GrabadoraPartidaEnUnDiscurso) {
    const fs::path d = vion::fixtures::carpeta_temporal("VionSala.GrabadoraPartidaEnUnDiscurso");
    const evento_sala::Forma forma{100.0, 0.0, 0.0, 4.0, 50.0, 88.0, {{1, 6, 90, true}, {0, 17.2, 75, true}}, 0.3};
    const auto ev = evento_sala::generar(d / "medios", forma, 1.0);
    const fs::path p = d / "proyecto";
    {
        Motor crear({"crear", "--proyecto", p.string(), "--nombre", "Partida", "--idioma", "es", "--audio",
                     ev.audio.string(), "--camara", "Cam A=" + ev.camaras[0].string(), "--camara",
                     "Cam B=" + ev.camaras[1].string()});
        ASSERT_EQ(crear.terminar(), 0) << crear.leido;
    }
    Valor respuestas = Valor::mapa();
    for (const auto& c : ev.clips) respuestas.poner(c.ruta, true);
    vion::herramientas::escribir_json(p / "speech_overrides.json", Valor::mapa({{"files", respuestas}}));
    Motor analizar({"analizar", "--proyecto", p.string()});
    ASSERT_EQ(analizar.terminar(), 0) << analizar.leido;
    Motor armar({"armar", "--proyecto", p.string()});
    ASSERT_EQ(armar.terminar(), 0) << armar.leido;

    const Valor sb = vion::herramientas::json_leer(vion::plataforma::leer_texto(p / "soundbench.json"))["archivos"];
    for (const auto& a : ev.zoom.archivos)
        EXPECT_EQ(sb[a]["sincronia"]["estado"], Valor("fino")) << a << ": " << vion::herramientas::json_texto(sb[a]);
    const std::string lav = ev.lav.archivos[0];
    EXPECT_EQ(sb[lav]["clase"], Valor("vacio")) << vion::herramientas::json_texto(sb[lav]);

    const fs::path xml = p / "timeline.xml";
    const auto t = timeline_medida::leer(xml);
    for (const auto& m : timeline_medida::medir(t)) {
        ASSERT_TRUE(m.medido) << m.pieza << " over " << m.camara;
        EXPECT_LT(std::abs(m.error_s), 1.0 / t.fps) << m.pieza << " over " << m.camara << ": " << m.error_s * 1000 << " ms";
    }
    // Every frame of each camera item of the cut lies under an enabled recorder piece but for the moment the
    // recorder lost (and a frame at either side of it), and the main angle hears both parts.
    const std::string x = vion::plataforma::leer_texto(xml);
    const auto activa = [&](const timeline_medida::Item& i) {
        const auto a = x.find("<clipitem id=\"" + i.id + "\">");
        return x.find("<enabled>TRUE</enabled>", a) < x.find("</clipitem>", a);
    };
    const auto cortado = x.substr(0, x.find("</sequence>"));
    std::size_t principales = 0;
    for (const auto& c : t.camaras) {
        if (cortado.find("<clipitem id=\"" + c.id + "\">") == std::string::npos) continue;
        std::vector<bool> cubierto(static_cast<std::size_t>(c.end - c.start), false);
        std::set<std::string> partes;
        for (const auto& m : t.piezas) {
            if (!activa(m)) continue;
            for (long long f = std::max(m.start, c.start); f < std::min(m.end, c.end); ++f) {
                cubierto[static_cast<std::size_t>(f - c.start)] = true;
                for (const char* parte : {"ZOOM0001", "ZOOM0002"})
                    if (m.archivo.find(parte) != std::string::npos) partes.insert(parte);
            }
        }
        const auto sin = std::count(cubierto.begin(), cubierto.end(), false);
        EXPECT_LE(sin, std::lround(forma.perdido_s * t.fps) + 2) << c.id << " " << c.archivo << ": " << sin << " frames on camera sound of " << cubierto.size();
        if (c.id.rfind("seq-v", 0) == 0 && c.archivo == ev.clips[0].ruta) {
            ++principales;
            EXPECT_EQ(partes.size(), 2u) << c.id;
        }
    }
    EXPECT_GE(principales, 1u) << x;
    // A clip item is linked to the sound items that play under it (both files of the split recorder and the camera
    // sound of the moment between them), and together they cover the frames of its video.
    const auto enlaces = enlaces_del_corte(xml);
    std::size_t enlazados = 0;
    for (const auto& [id, e] : enlaces) {
        if (id.rfind("seq-v", 0) != 0 || e.audio.empty()) continue;
        ++enlazados;
        std::vector<bool> oido(static_cast<std::size_t>(e.end - e.start), false);
        for (const std::string& a : e.audio) {
            const auto it = enlaces.find(a);
            ASSERT_NE(it, enlaces.end()) << id << " links " << a;
            EXPECT_LT(it->second.start, e.end) << id << " links " << a << ", which plays after it";
            EXPECT_GT(it->second.end, e.start) << id << " links " << a << ", which plays before it";
            for (long long f = std::max(it->second.start, e.start); f < std::min(it->second.end, e.end); ++f)
                oido[static_cast<std::size_t>(f - e.start)] = true;
        }
        EXPECT_EQ(std::count(oido.begin(), oido.end(), false), 0) << id << ": frames with no linked sound";
    }
    EXPECT_GE(enlazados, 1u) << x;
    // The short recorder is too short on the review list, never a recording without voice.
    const Valor mesa = vion::herramientas::json_leer(vion::plataforma::leer_texto(p / "mesa.json"));
    bool corto = false;
    for (const Valor& r : mesa["revisar"].elementos()) {
        EXPECT_NE(r["c"], Valor("mic_sin_voz")) << vion::herramientas::json_texto(r);
        corto |= r["c"] == Valor("mic_corto") && r["n"] == Valor("LAV0001.WAV");
    }
    EXPECT_TRUE(corto) << vion::herramientas::json_texto(mesa["revisar"]);
}
