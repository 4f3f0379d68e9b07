// Which recording plays each moment of speech, through real engine processes (`vion crear`, `analizar`, `armar`,
// `confianza`, `estado`) on short events whose truth is known (grabadoras_medios.h): two speakers each with a lavalier
// that hears the other 30 dB down, under one camera and under two; a lavalier split in two files that stops before
// the takes end, beside a room recorder; a DJ's music louder than the voice at the room recorder. Every moment of
// speech must play from the closest microphone that holds it, once, each exported piece within 1 ms of the sound of
// the picture above it, the same cut on a second project of the same footage, and the trust report, the project
// status and the workbench must say what the timeline plays.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "analysis/discursos.h"
#include "mando/grabadoras_medios.h"

using namespace grabadoras_medios;

namespace {

// One sound made of `fuentes` (each a file, the event second it starts at and a gain in dB), a pink noise of
// amplitude `ruido` (`semilla`), mains hum at `zumbido` and, with `eco`, each source through a small room's echo:
// from the event's second 0 for `total` seconds, 48 kHz mono.
struct Fuente {
    std::string archivo;
    double desde, db;
};
std::string mezcla(const std::string& nombre, const std::vector<Fuente>& fuentes, double total, int semilla,
                   double ruido, double zumbido, bool eco) {
    const std::string t = texto(total);
    std::vector<std::string> args = {"ffmpeg", "-v", "error", "-y", "-nostdin"};
    std::string grafo, entradas;
    for (std::size_t i = 0; i < fuentes.size(); ++i) {
        const Fuente& f = fuentes[i];
        args.insert(args.end(), {"-i", f.archivo});
        const std::string k = std::to_string(i);
        grafo += "[" + k + ":a]aresample=48000," + (eco ? "lowpass=f=6000,aecho=0.8:0.5:23|41:0.25|0.15," : "") +
                 "volume=" + texto(f.db) + "dB,adelay=" + std::to_string(std::llround(f.desde * 1000)) +
                 ",apad=whole_dur=" + t + "[s" + k + "];";
        entradas += "[s" + k + "]";
    }
    grafo += "anoisesrc=seed=" + std::to_string(semilla) + ":color=pink:amplitude=" + texto(ruido) +
             ":r=48000:d=" + t + "[n];sine=f=50:r=48000:d=" + t + ",volume=" + texto(zumbido) + "[h];" + entradas +
             "[n][h]amix=inputs=" + std::to_string(fuentes.size() + 2) +
             ":duration=longest:normalize=0,atrim=0:" + t + "[s]";
    args.insert(args.end(), {"-filter_complex", grafo, "-map", "[s]", "-ac", "1", "-ar", "48000", "-fflags",
                             "+bitexact", "-flags", "+bitexact", "{salida}"});
    return fx::hacer(nombre, args);
}

Valor resultado_de(const std::string& salida) {
    for (Valor& e : vion::prueba::eventos_de(salida))
        if (e.obtener("tipo") == Valor("resultado")) return e;
    return Valor();
}

// Where each camera clip starts on the event's clock, by its file's stem.
using Inicios = std::map<std::string, double>;

// A stretch of the event that one recording must play: event seconds [desde, hasta) and the stem it starts with.
struct Debe {
    double desde, hasta;
    std::string grabadora;
};

// The recordings (by the stem of their file) that sound under the cut's frame `f`.
std::vector<std::string> suenan_en(const timeline_medida::Timeline& t, long long f) {
    std::vector<std::string> out;
    for (const auto& x : t.piezas)
        if (x.activo && x.start <= f && f < x.end) out.push_back(fs::path(x.archivo).stem().string());
    return out;
}

// What the timeline plays, checked against the truth: every frame of the cut's own shots over each stretch of
// `deben` plays exactly one recorder piece, from the recording named there; every piece within 1 ms of the picture's
// sound wherever it shares it. Returns the cut as text (pieces by their frames and the recording they come from).
std::string comprobar_corte(const fs::path& p, const Inicios& inicios, const std::vector<Debe>& deben) {
    const auto t = timeline_medida::leer(p / "timeline.xml");
    const std::string xml = vion::plataforma::leer_texto(p / "timeline.xml");
    EXPECT_FALSE(t.piezas.empty()) << xml;
    // What sounds, against every camera item it plays under, where the two share a voice (a lavalier hears the
    // other speaker later than its own, and room tone alone has nothing to measure by).
    timeline_medida::Timeline suenan = t;
    std::erase_if(suenan.piezas, [](const auto& x) { return !x.activo; });
    int medidas = 0;
    for (const auto& x : timeline_medida::medir(suenan, 5)) {
        if (!x.medido || x.nitidez < vion::soundbench::MIN_NITIDEZ) continue;
        std::printf("%s over %s: %.3f ms\n", fs::path(x.pieza).filename().c_str(), fs::path(x.camara).filename().c_str(),
                    x.error_s * 1000);
        ++medidas;
        EXPECT_LT(std::abs(x.error_s), 0.001) << x.pieza << " over " << x.camara;
    }
    EXPECT_GT(medidas, 0) << xml;
    std::map<std::string, int> vistos;
    for (const auto& c : t.camaras) {
        if (c.pista != 1 || c.id.rfind("seq-v", 0) != 0) continue;
        const auto it = inicios.find(fs::path(c.archivo).stem().string());
        if (it == inicios.end()) continue;
        for (long long f = c.start; f < c.end; ++f) {
            const double ev = it->second + (static_cast<double>(c.in + f - c.start) + 0.5) / t.fps;
            for (const Debe& d : deben) {
                // A frame's width inside each edge: the switch falls between the speakers' words.
                if (ev < d.desde || ev >= d.hasta) continue;
                const auto s = suenan_en(t, f);
                const std::string dicho = s.empty() ? "nothing" : s.size() > 1 ? s[0] + " and " + s[1] : s[0];
                if (s.size() != 1 || s[0].rfind(d.grabadora, 0) != 0) {
                    // One line per wrong stretch, not per frame.
                    if (vistos[d.grabadora + dicho]++ == 0)
                        ADD_FAILURE() << "event second " << ev << " plays " << dicho << ", not " << d.grabadora;
                }
            }
        }
    }
    std::string corte;
    for (const auto& q : t.piezas) {
        const std::string nombre = fs::path(q.archivo).stem().string();
        corte += q.id + " " + nombre.substr(0, nombre.find('_')) + " " + (q.activo ? "on " : "off ") +
                 std::to_string(q.in) + " " + std::to_string(q.start) + " " + std::to_string(q.end) + "\n";
    }
    return corte;
}

// The reports say what the timeline plays: the trust report's headline has nothing to review and counts the
// recordings that sound, the project status lists them, the workbench's microphone pieces are the timeline's
// sounding pieces, and each speech is green.
void informes_dicen_el_corte(const fs::path& p) {
    const auto t = timeline_medida::leer(p / "timeline.xml");
    const Valor sb = leer(p / "soundbench.json")["archivos"];
    std::map<std::string, std::string> de_copia;  // file played -> its recording
    for (const auto& [ruta, f] : sb.entradas())
        de_copia[fs::path(f.obtener("audio_corregido").texto_o(ruta)).stem().string()] = ruta;
    std::set<std::string> suenan, tendidas;
    std::map<std::string, double> segundos;  // recording -> how long it sounds in the timeline
    for (const auto& x : t.piezas) {
        const std::string s = fs::path(x.archivo).stem().string();
        std::string ruta;
        for (const auto& [copia, r] : de_copia)
            if (s.rfind(copia, 0) == 0 || s.rfind(fs::path(r).stem().string() + "_", 0) == 0) ruta = r;
        ASSERT_FALSE(ruta.empty()) << x.archivo;
        tendidas.insert(ruta);
        if (x.activo) suenan.insert(ruta), segundos[ruta] += static_cast<double>(x.end - x.start) / t.fps;
    }
    Motor confianza({"confianza", "--proyecto", p.string(), "--idioma", "en"});
    ASSERT_EQ(confianza.terminar(), 0) << confianza.leido;
    const Valor r = resultado_de(confianza.leido);
    const std::string texto_r = vion::herramientas::json_texto(r);
    std::vector<std::string> titular;
    for (const Valor& f : r["titular"].elementos()) titular.push_back(f["texto"]["en"].como_texto());
    EXPECT_NE(std::find(titular.begin(), titular.end(), "Nothing to review"), titular.end())
        << vion::herramientas::json_texto(r["titular"]) << vion::herramientas::json_texto(r["secciones"]);
    EXPECT_EQ(r["datos"]["microfonos"]["en_corte"], Valor(static_cast<std::int64_t>(suenan.size()))) << texto_r;
    for (const Valor& s : r["secciones"].elementos()) {
        if (s["id"] != Valor("microfonos")) continue;
        for (const Valor& f : s["filas"].elementos()) {
            const std::string a = f.obtener("a").texto_o(""), en = f["texto"]["en"].como_texto();
            if (a.empty()) continue;
            std::string ruta;
            for (const auto& [x, _] : sb.entradas())
                if (fs::path(x).filename() == a) ruta = x;
            EXPECT_EQ(en.find("ms off the picture"), std::string::npos) << en;
            EXPECT_EQ(en.find("lies muted beside") != std::string::npos, tendidas.count(ruta) && !suenan.count(ruta))
                << en;
            // Which plays where: how long it sounds, and the others that play in its shots.
            const auto k = en.find("In the cut it plays ");
            ASSERT_EQ(k != std::string::npos, suenan.count(ruta) > 0) << en;
            if (k != std::string::npos) {
                EXPECT_NEAR(std::stod(en.substr(k + 20)), segundos[ruta], 0.5) << en;
            }
            EXPECT_NE(f["texto"]["es"].como_texto().find(suenan.count(ruta) ? "En el corte suena " : ""), std::string::npos);
        }
    }

    Motor estado({"estado", "--proyecto", p.string()});
    ASSERT_EQ(estado.terminar(), 0) << estado.leido;
    const Valor e = resultado_de(estado.leido);
    std::set<std::string> en_corte, esperado;
    for (const Valor& x : e["microfonos"]["en_corte"].elementos()) en_corte.insert(x.como_texto());
    for (const auto& x : suenan) esperado.insert(fs::path(x).filename().string());
    EXPECT_EQ(en_corte, esperado) << vion::herramientas::json_texto(e["microfonos"]);
    // And how long each plays, as the timeline does.
    for (const auto& x : suenan)
        EXPECT_NEAR(e["microfonos"]["segundos"].obtener(fs::path(x).filename().string()).numero_o(-1.0), segundos[x], 0.5)
            << vion::herramientas::json_texto(e["microfonos"]);
    std::set<std::string> mudos, mudos_esperados;
    for (const Valor& x : e["microfonos"]["mudos"].elementos()) mudos.insert(x.como_texto());
    for (const auto& x : tendidas)
        if (!suenan.count(x)) mudos_esperados.insert(fs::path(x).filename().string());
    EXPECT_EQ(mudos, mudos_esperados) << vion::herramientas::json_texto(e["microfonos"]);

    // The workbench draws each sounding piece over the cut's own shots where the timeline plays it (and over the
    // angles stacked on them, which are not counted here): the same recordings, as many seconds.
    const Valor mesa = leer(p / "mesa.json");
    std::set<std::string> propios;
    for (const auto& c : t.camaras)
        if (c.pista == 1 && c.id.rfind("seq-v", 0) == 0) propios.insert(c.archivo);
    double en_mesa = 0.0, en_xml = 0.0;
    std::set<std::string> de_mesa;
    for (const Valor& x : mesa["microfonos"].elementos()) {
        if (!propios.count(mesa["archivos"][x["a"].como_entero()]["ruta"].como_texto())) continue;
        en_mesa += x["f"].como_real() - x["i"].como_real();
        const std::string s = fs::path(x["ruta"].como_texto()).stem().string();
        for (const auto& [copia, ruta] : de_copia)
            if (s.rfind(copia, 0) == 0 || s.rfind(fs::path(ruta).stem().string() + "_", 0) == 0) de_mesa.insert(ruta);
    }
    for (const auto& x : t.piezas)
        if (x.activo) en_xml += static_cast<double>(x.end - x.start) / t.fps;
    EXPECT_EQ(de_mesa, suenan) << vion::herramientas::json_texto(mesa["microfonos"]);
    EXPECT_NEAR(en_mesa, en_xml, 1.0) << vion::herramientas::json_texto(mesa["microfonos"]);
    for (const Valor& d : mesa["discursos"].elementos())
        EXPECT_EQ(d["mic"], Valor("verde")) << vion::herramientas::json_texto(d);
}

// The words of `clip` (which starts at event second `inicio`) as the project reads them from the closest
// microphones, by the lavalier of `lavs` whose recogniser's phrase each is a piece of: per lavalier, the spans of its
// pieces on the event's clock. Words that are no lavalier's fail the check.
std::vector<std::vector<std::pair<double, double>>> palabras_por_solapa(const fs::path& p, const fs::path& clip,
                                                                         double inicio, const std::vector<fs::path>& lavs) {
    const Valor sb = leer(p / "soundbench.json")["archivos"];
    const Valor fa = leer(p / "footage_analysis.json"), camaras = leer(p / "transcripts.json");
    const Valor segs = vion::soundbench::transcripciones_de_cerca(p, fa, camaras)[clip.string()]["segments"];
    const auto unidas = [](const std::string& s) {
        std::istringstream in(s);
        std::string w, r;
        while (in >> w) r += " " + w;
        return r + " ";
    };
    std::vector<std::vector<std::pair<double, double>>> out(lavs.size());
    for (const Valor& seg : segs.elementos()) {
        const std::string t = unidas(seg["text"].como_texto());
        bool suya = false;
        for (std::size_t k = 0; k < lavs.size() && !suya; ++k)
            for (const Valor& f : sb[lavs[k].string()]["segmentos"].elementos())
                if (t.size() > 1 && unidas(f[1].como_texto()).find(t) != std::string::npos) {
                    out[k].emplace_back(seg["start"].como_real() + inicio, seg["end"].como_real() + inicio);
                    suya = true;
                    break;
                }
        EXPECT_TRUE(suya) << "not a lavalier's words: " << json(seg);
    }
    for (std::size_t k = 0; k < lavs.size(); ++k) EXPECT_FALSE(out[k].empty()) << lavs[k] << ": " << json(segs);
    return out;
}

// Speaker one (24.9 s) from event second 3.0, speaker two (10.7 s) 0.8 s after the first ends, each wearing a
// lavalier (20 ppm fast, 30 ppm slow) that hears the other 30 dB down; the close-up hears both through a little echo,
// the far camera (`dos_camaras`, 29.97 fps) further off. Each speaker's words from that speaker's own lavalier,
// twice.
void dos_oradores(const std::string& nombre, bool dos_camaras) {
    const fs::path d = fx::carpeta_temporal("VionGrabadoraEleccion." + nombre);
    constexpr double INICIO = 3.0;
    const std::string uno = fx::hacer("medida_orador1.wav", {"sox", decir("medida_a.wav", "en-gb", TEXTO_A),
                                                            decir("medida_b.wav", "en-gb", TEXTO_B), "{salida}"});
    const std::string otro = decir("eleccion_d.wav", "en-us+f3", TEXTO_D);
    const double fin_uno = INICIO + largo_s(uno), turno = fin_uno + 0.8, fin = turno + largo_s(otro), total = fin + 3.0;
    const std::string sala_cam = mezcla("eleccion_sala_dos.wav", {{uno, INICIO, -6.0}, {otro, turno, -6.0}}, total, 3,
                                        0.00316, 0.003, true);
    const std::string lav1 =
        mezcla("eleccion_lav1.wav", {{uno, INICIO, 0.0}, {otro, turno, -30.0}}, total, 9, 0.0005, 0.0, false);
    const std::string lav2 =
        mezcla("eleccion_lav2.wav", {{otro, turno, 0.0}, {uno, INICIO, -30.0}}, total, 11, 0.0005, 0.0, false);
    const fs::path m = d / "medios", a = m / "CERCA" / "A001.MP4", b = m / "LEJOS" / "B001.MP4";
    camara(a, sala_cam, 1.0, fin + 0.5, "25");
    Inicios inicios = {{"A001", 1.0}};
    std::vector<std::pair<std::string, fs::path>> camaras = {{"CERCA", m / "CERCA"}};
    std::vector<fs::path> clips = {a};
    if (dos_camaras) {
        const std::string lejana = mezcla("eleccion_sala_lejos.wav", {{sala_cam, 0.0, -4.0}}, total, 17, 0.002, 0.0, true);
        camara(b, lejana, 2.0, fin - 1.0, "30000/1001");
        inicios["B001"] = 2.0;
        camaras.emplace_back("LEJOS", m / "LEJOS");
        clips.push_back(b);
    }
    const fs::path z1 = m / "AUDIO" / "DANIEL" / "LAV1_0001.WAV", z2 = m / "AUDIO" / "EMMA" / "LAV2_0001.WAV";
    grabadora(z1, lav1, 0.5, total - 1.0, 20.0);
    grabadora(z2, lav2, 0.8, total - 1.2, -30.0);
    // Each speaker's words, a tenth of a second inside the edges of what they say.
    const std::vector<Debe> deben = {{INICIO + 0.1, fin_uno - 0.1, "LAV1"}, {turno + 0.1, fin - 0.1, "LAV2"}};
    std::vector<std::string> cortes;
    for (const char* proyecto : {"proyecto", "otra_vez"}) {
        SCOPED_TRACE(proyecto);
        const fs::path p = d / proyecto;
        analizar_y_armar(p, camaras, m / "AUDIO", clips);
        // The close-up's words: each speaker's, turn by turn, though one lavalier stands the closer over the clip.
        const auto palabras = palabras_por_solapa(p, a, 1.0, {z1, z2});
        if (!palabras[0].empty() && !palabras[1].empty()) {
            EXPECT_NEAR(palabras[0].front().first, INICIO, 1.0);
            EXPECT_LT(palabras[0].back().second, fin_uno + 1.0);
            EXPECT_NEAR(palabras[1].front().first, turno, 1.0);
            EXPECT_NEAR(palabras[1].back().second, fin, 1.0);
        }
        cortes.push_back(comprobar_corte(p, inicios, deben));
        informes_dicen_el_corte(p);
    }
    EXPECT_EQ(cortes[0], cortes[1]);
}

// A DJ's music all through the toast (36.4 s from event second 3), and from event second 48 a dance: the lavalier
// hears the voice 12 dB over the music, the room recorder by the speakers about 10 dB under it, the camera between
// the two; in the dance the room recorder hears the beat far over its quiet moments, the lavalier the crowd around
// its wearer. By the voice over its tone the room recorder is the closer; the lavalier plays the toast. `musica` is
// what the DJ plays under the toast (an ffmpeg expression of t, 48 kHz), `nombre` the check's.
void dj(const std::string& nombre, const std::string& musica_brindis) {
    const fs::path d = fx::carpeta_temporal("VionGrabadoraEleccion." + nombre);
    constexpr double INICIO = 3.0, BAILE = 48.0, TOTAL = 84.0;
    const std::string voz = brindis();
    const double hasta = INICIO + largo_s(voz);
    // In the dance a harder beat.
    const std::string musica = fx::hacer(
        "eleccion_musica_" + nombre + ".wav",
        {"ffmpeg", "-v", "error", "-y", "-nostdin", "-f", "lavfi", "-i",
         "aevalsrc='if(lt(t," + texto(BAILE) + ")," + musica_brindis +
             ",2.5*(0.9*sin(2*PI*55*t)*exp(-30*mod(t,0.25))+0.4*(random(0)*2-1)*exp(-60*mod(t+0.125,0.25))))':s=48000:d=" +
             texto(TOTAL),
         "-ac", "1", "{salida}"});
    // A crowd: loud pink noise from the dance on.
    const auto gente = [&](const std::string& nombre, int semilla, double amplitud) {
        return fx::hacer(nombre, {"ffmpeg", "-v", "error", "-y", "-nostdin", "-f", "lavfi", "-i",
                                  "anoisesrc=seed=" + std::to_string(semilla) + ":color=pink:amplitude=" + texto(amplitud) +
                                      ":r=48000:d=" + texto(TOTAL),
                                  "-af", "volume='between(t," + texto(BAILE) + "," + texto(TOTAL) + ")':eval=frame",
                                  "-ac", "1", "{salida}"});
    };
    const std::string sala_cam = mezcla("eleccion_sala_" + nombre + ".wav", {{voz, INICIO, -6.0}, {musica, 0.0, -4.0}},
                                        TOTAL, 3, 0.00316, 0.003, true);
    const std::string lav = mezcla(
        "eleccion_lav_" + nombre + ".wav",
        {{voz, INICIO, 0.0}, {musica, 0.0, -17.0}, {gente("eleccion_gente_lav.wav", 29, 0.08), 0.0, 0.0}}, TOTAL, 9,
        0.0005, 0.0, false);
    const std::string salon = mezcla(
        "eleccion_salon_" + nombre + ".wav",
        {{voz, INICIO, -5.0}, {musica, 0.0, 0.0}, {gente("eleccion_gente_sala.wav", 31, 0.02), 0.0, 0.0}}, TOTAL, 5,
        0.004, 0.003, true);
    const fs::path m = d / "medios";
    camara(m / "CERCA" / "A001.MP4", sala_cam, 2.0, 40.0, "25");
    const fs::path audio = m / "AUDIO", zoom = audio / "ZOOM" / "LAV0001.WAV", tascam = audio / "TASCAM" / "SALA0001.WAV";
    grabadora(zoom, lav, 1.0, TOTAL - 2.0, 25.0);
    grabadora(tascam, salon, 0.5, TOTAL - 1.0, -40.0);
    const std::vector<Debe> deben = {{INICIO + 0.1, hasta - 0.1, "LAV"}};
    std::vector<std::string> cortes;
    for (const char* proyecto : {"proyecto", "otra_vez"}) {
        SCOPED_TRACE(proyecto);
        const fs::path p = d / proyecto;
        analizar_y_armar(p, {{"CERCA", m / "CERCA"}}, audio, {m / "CERCA" / "A001.MP4"});
        // The event is the fault's: by a figure over the whole file (over its tone, or over what it hears beside
        // where its recogniser put phrases) the room recorder stands the closer.
        const Valor sb = leer(p / "soundbench.json")["archivos"];
        const Valor l = sb[zoom.string()], s = sb[tascam.string()];
        std::printf("voice over the rest: lavalier %s, room %s; over the tone: %s, %s\n",
                    json(l.obtener("voz_sobre_resto_db")).c_str(), json(s.obtener("voz_sobre_resto_db")).c_str(),
                    json(l.obtener("voz_sobre_tono_db")).c_str(), json(s.obtener("voz_sobre_tono_db")).c_str());
        const auto mas_cerca = [&](const char* k) {
            return s.obtener(k).numero_o(0.0) > l.obtener(k).numero_o(0.0) + vion::soundbench::TOL_CERCANIA_DB;
        };
        EXPECT_TRUE(mas_cerca("voz_sobre_tono_db") || mas_cerca("voz_sobre_resto_db"));
        cortes.push_back(comprobar_corte(p, {{"A001", 2.0}}, deben));
        informes_dicen_el_corte(p);
    }
    EXPECT_EQ(cortes[0], cortes[1]);
}

}  // namespace

TEST(VionGrabadoraEleccion, DosOradoresUnaCamara) { dos_oradores("DosOradoresUnaCamara", false); }

TEST(VionGrabadoraEleccion, DosOradoresDosCamaras) { dos_oradores("DosOradoresDosCamaras", true); }

// The toast (36.4 s) from event second 4 in a room: the far camera films event seconds 2 to 43, the close-up 3 to
// 42, both the speech, stacked; a lavalier 60 ppm fast written as two files with a second lost between them (event
// 20.5 to 21.5) that stops at event 41.5, before either take ends; a room recorder 70 ppm slow over all of it. The
// lavalier plays every moment of the toast it holds, the room recorder the lost second.
TEST(VionGrabadoraEleccion, LaSolapaQueNoCubreLaToma) {
    const fs::path d = fx::carpeta_temporal("VionGrabadoraEleccion.LaSolapaQueNoCubreLaToma");
    constexpr double INICIO = 4.0, TOTAL = 44.0;
    const std::string voz = brindis();
    const double hasta = INICIO + largo_s(voz);
    const std::string sala_cam = mezcla("eleccion_sala_toma.wav", {{voz, INICIO, -6.0}}, TOTAL, 3, 0.00316, 0.003, true);
    const std::string lejos = mezcla("eleccion_lejos_toma.wav", {{sala_cam, 0.0, -8.0}}, TOTAL, 19, 0.003, 0.0, true);
    const std::string lav =
        mezcla("eleccion_lav_toma.wav", {{voz, INICIO, 0.0}, {sala_cam, 0.0, -16.0}}, TOTAL, 9, 0.0005, 0.0, false);
    // The room recorder hears the voice through the hall and the room's own tone, which the cameras hear too.
    const std::string salon = mezcla("eleccion_salon_toma.wav", {{voz, INICIO, -8.0}, {sala_cam, 0.0, -10.0}}, TOTAL,
                                     5, 0.002, 0.003, true);
    const fs::path m = d / "medios";
    camara(m / "LEJOS" / "B001.MP4", lejos, 2.0, 41.0, "25");
    camara(m / "CERCA" / "A001.MP4", sala_cam, 3.0, 39.0, "25");
    const Inicios inicios = {{"A001", 3.0}, {"B001", 2.0}};
    const fs::path audio = m / "AUDIO";
    grabadora(audio / "ZOOM" / "LAV0001.WAV", lav, 0.5, 20.0, 60.0);
    grabadora(audio / "ZOOM" / "LAV0002.WAV", lav, 21.5, 20.0, 60.0);
    grabadora(audio / "TASCAM" / "SALA0001.WAV", salon, 0.5, 43.0, -70.0);
    const std::vector<Debe> deben = {{INICIO + 0.1, 20.4, "LAV"}, {20.6, 21.4, "SALA"}, {21.6, hasta - 0.1, "LAV"}};
    std::vector<std::string> cortes;
    for (const char* proyecto : {"proyecto", "otra_vez"}) {
        SCOPED_TRACE(proyecto);
        const fs::path p = d / proyecto;
        analizar_y_armar(p, {{"LEJOS", m / "LEJOS"}, {"CERCA", m / "CERCA"}}, audio,
                         {m / "LEJOS" / "B001.MP4", m / "CERCA" / "A001.MP4"});
        cortes.push_back(comprobar_corte(p, inicios, deben));
        informes_dicen_el_corte(p);
    }
    EXPECT_EQ(cortes[0], cortes[1]);
}

// One camera's take written as two files (event seconds 1-28 and 28-64), speaker one's toast (36.4 s from event
// second 3) running 11.4 s past the split, speaker two (22.8 s) 0.8 s after it; each wears a lavalier (20 ppm fast,
// 30 ppm slow) that hears the other 30 dB down. In the second file each lavalier is as close to its own speaker:
// each answers for its speaker's words, so the toast runs on from the second file's first second, the take is one
// speech over both files with both speakers' words, and each speaker's lavalier plays under them. Both recorders
// write the same file name, each in its own folder: the progress names each by its folder too, the speech's
// figures are the same on its cards and in the review table, and the microphone bin counts what the cut plays.
TEST(VionGrabadoraEleccion, DosOradoresEnUnaTomaPartida) {
    const fs::path d = fx::carpeta_temporal("VionGrabadoraEleccion.DosOradoresEnUnaTomaPartida");
    constexpr double INICIO = 3.0, CORTE = 28.0;
    const std::string uno = brindis();
    const std::string otro = fx::hacer("eleccion_de.wav", {"sox", decir("eleccion_d.wav", "en-us+f3", TEXTO_D),
                                                          decir("eleccion_e.wav", "en-us+f3", TEXTO_E), "{salida}"});
    const double fin_uno = INICIO + largo_s(uno), turno = fin_uno + 0.8, fin = turno + largo_s(otro), total = fin + 3.0;
    ASSERT_GT(fin_uno - CORTE, vion::discursos::PAUSA_S + 1.0);
    const std::string sala_cam = mezcla("eleccion_sala_partida.wav", {{uno, INICIO, -6.0}, {otro, turno, -6.0}}, total,
                                        3, 0.00316, 0.003, true);
    const std::string lav1 =
        mezcla("eleccion_lav1_partida.wav", {{uno, INICIO, 0.0}, {otro, turno, -30.0}}, total, 9, 0.0005, 0.0, false);
    const std::string lav2 =
        mezcla("eleccion_lav2_partida.wav", {{otro, turno, 0.0}, {uno, INICIO, -30.0}}, total, 11, 0.0005, 0.0, false);
    const fs::path m = d / "medios", a1 = m / "CERCA" / "A001.MP4", a2 = m / "CERCA" / "A002.MP4";
    camara(a1, sala_cam, 1.0, CORTE - 1.0, "25");
    camara(a2, sala_cam, CORTE, fin + 1.0 - CORTE, "25");
    const fs::path z1 = m / "AUDIO" / "Lav 1 (best man)" / "TASCAM_0001.WAV",
                   z2 = m / "AUDIO" / "Lav 2 (maid of honour)" / "TASCAM_0001.WAV";
    grabadora(z1, lav1, 0.5, total - 1.0, 20.0);
    grabadora(z2, lav2, 0.8, total - 1.2, -30.0);
    const fs::path p = d / "proyecto";
    std::string eventos;
    analizar_y_armar(p, {{"CERCA", m / "CERCA"}}, m / "AUDIO", {a1, a2}, &eventos);

    // The progress names each recorder by its folder as well, never by the file name both share.
    std::set<std::string> nombrados;
    for (const Valor& e : vion::prueba::eventos_de(eventos))
        if (e.obtener("tipo") == Valor("progreso"))
            if (const std::string n = e.obtener("detalle").texto_o(""); n.find("TASCAM_0001") != std::string::npos)
                nombrados.insert(n);
    EXPECT_FALSE(nombrados.empty()) << eventos;
    for (const std::string& n : nombrados)
        EXPECT_TRUE(n == "TASCAM_0001.WAV [Lav 1 (best man)]" || n == "TASCAM_0001.WAV [Lav 2 (maid of honour)]") << n;

    // The words of the second file: each speaker's from that speaker's own lavalier, speaker one's from the file's
    // first second, speaker two's over all of that turn.
    const auto palabras = palabras_por_solapa(p, a2, CORTE, {z1, z2});
    ASSERT_FALSE(palabras[0].empty() || palabras[1].empty());
    EXPECT_LT(palabras[0].front().first, CORTE + 1.0);
    EXPECT_LT(palabras[0].back().second, fin_uno + 1.0);
    EXPECT_NEAR(palabras[1].front().first, turno, 1.0);
    EXPECT_NEAR(palabras[1].back().second, fin, 1.0);

    // One speech over both files, spanning both toasts.
    const Valor cands = leer(p / "speech_candidates.json")["candidates"];
    std::vector<Valor> de_la_toma;
    for (const Valor& c : cands.elementos())
        if (c["video_file"] == Valor(a1.string()) || c["video_file"] == Valor(a2.string())) de_la_toma.push_back(c);
    ASSERT_EQ(de_la_toma.size(), 2u) << json(cands);
    for (const Valor& c : de_la_toma) {
        EXPECT_EQ(c["grupo"], Valor(a1.string())) << json(cands);
        EXPECT_NEAR(c["speech_duration"].como_real(), fin - INICIO, 2.0) << json(c);
    }
    // The review table gives the speech the figures its cards give (the clips' words as their closest microphone
    // heard them, not the camera's own).
    bool en_mesa = false;
    const Valor mesa = leer(p / "mesa.json");
    for (const Valor& s : mesa["discursos"].elementos()) {
        if (s["id"] != Valor(a1.string())) continue;
        en_mesa = true;
        EXPECT_EQ(s["dur"], de_la_toma[0]["speech_duration"]) << json(s);
        EXPECT_EQ(s["voz"], de_la_toma[0]["voice_seconds"]) << json(s);
    }
    EXPECT_TRUE(en_mesa);

    // Each recorder by its corrected copy, whose stretches put on the frame keep its name.
    const Valor sb = leer(p / "soundbench.json")["archivos"];
    const auto copia = [&](const fs::path& z) { return fs::path(sb[z.string()]["audio_corregido"].texto_o("")).stem().string(); };
    ASSERT_FALSE(copia(z1).empty() || copia(z2).empty() || copia(z1) == copia(z2)) << json(sb);
    comprobar_corte(p, {{"A001", 1.0}, {"A002", CORTE}},
                    {{INICIO + 0.1, fin_uno - 0.1, copia(z1)}, {turno + 0.1, fin - 0.1, copia(z2)}});

    // The microphone bin counts, and holds, the files the cut's sequence plays.
    const std::string xml = vion::plataforma::leer_texto(p / "timeline.xml");
    const std::string secuencia = xml.substr(xml.find("<sequence"));
    std::set<std::string> suenan;
    for (std::size_t k = secuencia.find("<file id=\"audio-"); k != std::string::npos;
         k = secuencia.find("<file id=\"audio-", k + 1))
        suenan.insert(secuencia.substr(k, secuencia.find('"', k + 10) - k));
    const std::string en_bin = xml.substr(0, xml.find("<sequence"));
    EXPECT_NE(en_bin.find("<name>usados (" + std::to_string(suenan.size()) + ")</name>"), std::string::npos) << xml;
    for (const std::string& f : suenan) EXPECT_NE(en_bin.find(f + "\">"), std::string::npos) << f;
}

// Under the toast a beat, a bass line that changes every second and a hi-hat (its RMS 5 dB over the voice's at the
// same gain).
TEST(VionGrabadoraEleccion, ElDjMasFuerteQueLaVoz) {
    dj("ElDjMasFuerteQueLaVoz",
       "0.5*sin(2*PI*55*t)*exp(-8*mod(t,0.5))+0.25*sin(2*PI*(220+110*floor(mod(t,4)))*t)*(0.6+0.4*sin(2*PI*0.5*t))+"
       "0.15*(random(0)*2-1)*exp(-30*mod(t+0.25,0.5))");
}

// Under the toast a sparse kick: four hard beats on the half second, then two seconds of nothing.
TEST(VionGrabadoraEleccion, ElDjConUnBombo) {
    dj("ElDjConUnBombo", "if(lt(mod(t,4),2),1.6*sin(2*PI*55*t)*exp(-12*mod(t,0.5))+0.3*(random(0)*2-1)*exp(-80*mod(t,0.5)),0)");
}
