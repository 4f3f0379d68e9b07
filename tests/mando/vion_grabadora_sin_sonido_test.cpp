// Speech a camera cannot hear, found and played from the recorder that holds it.
#include <gtest/gtest.h>

#include <cstring>

#include "mando/grabadoras_medios.h"

using namespace grabadoras_medios;

// Camera A, the close-up, records no sound; camera B hears the last 9 s of the toast; the lavalier holds all of it.
// The lavalier is placed by B and plays under A's picture: the toast is a speech found from the lavalier's sound,
// whole in the cut, no moment silent or shown twice.
TEST(VionGrabadoraSinSonido, CamaraSinSonido) {
    const fs::path d = fx::carpeta_temporal("VionGrabadoraSinSonido.CamaraSinSonido");
    constexpr double INICIO = 5.0, TOTAL = 55.0, PPM = -25.0;
    const std::string voz = situar("medida_muda_voz.wav", brindis(), INICIO, TOTAL);
    const std::string cerca = sala("medida_muda_cerca.wav", voz, CERCA, 3);
    const std::string medio = sala("medida_muda_medio.wav", voz, MEDIO, 5);
    const std::string lav = solapa("medida_muda_solapa.wav", voz, cerca);
    const fs::path m = d / "medios";
    const fs::path a = m / "A" / "A001.MP4", b = m / "B" / "B001.MP4";
    camara(a, cerca, 3.0, 46.0, "25", 0.0, false, true);
    camara(b, medio, 33.0, 15.0, "25");
    const fs::path z = m / "AUDIO" / "ZOOM0001.WAV";
    grabadora(z, lav, 1.0, TOTAL - 3.0, PPM);
    const fs::path p = d / "proyecto";
    analizar_y_armar(p, {{"A", m / "A"}, {"B", m / "B"}}, m / "AUDIO");

    const Valor s = leer(p / "soundbench.json")["archivos"][z.string()]["sincronia"];
    EXPECT_EQ(s["estado"], Valor("fino")) << json(s);
    EXPECT_NEAR(s["por_clip"][b.string()]["pos_s"].numero_o(0.0), verdad(33.0, 1.0, PPM), 0.001) << json(s);
    // A is placed by the clocks, the lavalier's sound the only one its picture has.
    EXPECT_FALSE(s["por_clip"].obtener(a.string()).obtener("ok").verdad()) << json(s);
    EXPECT_NEAR(s["por_reloj"][a.string()].numero_o(0.0), verdad(3.0, 1.0, PPM), 0.001) << json(s);
    EXPECT_GE(piezas_a_tiempo(p), 3);
    // The clocks of both cameras hold whole seconds here: under A's picture the lavalier is its own moment.
    const auto bajo_a = piezas_bajo_la_muda(p, a, 3.0, cerca);
    EXPECT_GE(bajo_a.size(), 6u);
    for (double x : bajo_a) EXPECT_LT(std::abs(x), 0.001);

    // The toast is A's speech, whole; B's stretch of it is an angle over it, not shown again.
    const Valor plan = leer(p / "edit_plan.json");
    std::vector<std::pair<double, double>> base;
    bool discurso = false;
    for (const Valor& x : plan["timeline"].elementos()) {
        if (x.obtener("track").entero_o(0) != 0) continue;
        const double t0 = x["absolute_start"].como_real();
        base.emplace_back(t0, t0 + x["end"].como_real() - x["start"].como_real());
        discurso |= x["video_file"] == Valor(a.string()) && x["is_speech"].verdad() &&
                    x["end"].como_real() - x["start"].como_real() >= 45.0;
    }
    EXPECT_TRUE(discurso) << json(plan["timeline"]);
    std::sort(base.begin(), base.end());
    for (std::size_t i = 1; i < base.size(); ++i)
        EXPECT_GE(base[i].first, base[i - 1].second - 0.05) << "the moment at " << base[i].first - E0 << " s shown twice";
    // Under A's picture the lavalier sounds all through: no frame of it silent.
    const auto t = timeline_medida::leer(p / "timeline.xml");
    long long cuadros = 0;
    for (const auto& x : t.camaras) {
        if (x.archivo != a.string() || x.pista != 1) continue;
        cuadros += x.end - x.start;
        EXPECT_EQ(timeline_medida::cuadros_mudos(t, x.start, x.end).size(), 0u)
            << x.id << ": " << vion::plataforma::leer_texto(p / "timeline.xml");
    }
    EXPECT_GE(cuadros, 45 * 25);

    // The build measured the close-up against the lavalier and wrote the lavalier's copy for itself: the next build
    // of the same project makes the same cut (but for the run's number in the sequence's and bins' names).
    const auto sin_corrida = [](std::string x) {
        for (const char* n : {"Seleccionados ", "Sin usar ", "Rechazados "})
            for (std::size_t i = x.find(n); i != std::string::npos; i = x.find(n, i + 1)) x.replace(i + std::strlen(n), 2, "NN");
        return x;
    };
    EXPECT_TRUE(leer(p / "soundbench.json")["archivos"][z.string()]["sincronia"]["por_clip"].contiene(a.string()));
    const std::string primero = vion::plataforma::leer_texto(p / "timeline.xml");
    armar(p);
    EXPECT_EQ(sin_corrida(vion::plataforma::leer_texto(p / "timeline.xml")), sin_corrida(primero));
}

// The same close-up with no sound, but the camera with sound hears only the toast's last 5 s, too little to align on
// and to measure the lavalier's clock against: the camera with sound gives the time all the same, and the lavalier,
// placed on it, plays under all of the close-up's picture by the clocks, no frame of it silent.
TEST(VionGrabadoraSinSonido, LaOtraCamaraOyePoco) {
    const fs::path d = fx::carpeta_temporal("VionGrabadoraSinSonido.LaOtraCamaraOyePoco");
    constexpr double INICIO = 5.0, PPM = -25.0;
    const double fin = INICIO + largo_s(brindis()), TOTAL = fin + 20.0;
    const std::string voz = situar("poco_voz.wav", brindis(), INICIO, TOTAL);
    const std::string cerca = sala("poco_cerca.wav", voz, CERCA, 3);
    const std::string medio = sala("poco_medio.wav", voz, MEDIO, 5);
    const std::string lav = solapa("poco_solapa.wav", voz, cerca);
    const fs::path m = d / "medios";
    const fs::path a = m / "A" / "A001.MP4", b = m / "B" / "B001.MP4";
    camara(a, cerca, 3.0, fin + 9.0, "25", 0.0, false, true);
    camara(b, medio, fin - 5.0, 22.0, "25");
    const fs::path z = m / "AUDIO" / "ZOOM0001.WAV";
    grabadora(z, lav, 1.0, TOTAL - 3.0, PPM);
    const fs::path p = d / "proyecto";
    analizar_y_armar(p, {{"A", m / "A"}, {"B", m / "B"}}, m / "AUDIO");

    EXPECT_EQ(leer(p / "sincronia.json")["camara_hora"], Valor("cam_b"));
    const auto t = timeline_medida::leer(p / "timeline.xml");
    long long cuadros = 0;
    for (const auto& x : t.camaras) {
        if (x.archivo != a.string() || x.pista != 1) continue;
        cuadros += x.end - x.start;
        EXPECT_EQ(timeline_medida::cuadros_mudos(t, x.start, x.end).size(), 0u)
            << x.id << ": " << vion::plataforma::leer_texto(p / "timeline.xml");
    }
    EXPECT_GE(cuadros, 45 * 25);
}

// The only camera far at the back of a hall whose reverberation lasts 1.6 s (its direct sound 12 dB under it), whose
// own transcript holds little of a 48 s toast, and a lavalier 40 ppm slow over all of it: the lavalier is placed on
// that one take and is its microphone, so the toast is a speech found from the lavalier's words, in the cut whole,
// the lavalier under all of it within 1 ms of the picture.
TEST(VionGrabadoraSinSonido, SalaReverberanteSola) {
    const fs::path d = fx::carpeta_temporal("VionGrabadoraSinSonido.SalaReverberanteSola");
    constexpr double INICIO = 3.0, PPM = -40.0;
    const std::string toast = fx::hacer("medida_sala_brindis.wav", {"sox", brindis(), decir("medida_d.wav", "en-gb", TEXTO_D), "{salida}"});
    const double fin = INICIO + largo_s(toast), total = fin + 6.0;
    const std::string voz = situar("medida_sala_voz.wav", toast, INICIO, total);
    // 1 at 0 and a diffuse tail of 1.6 s whose energy is 12 dB over the direct sound's.
    const std::string ir = fx::hacer(
        "medida_sala_ir.wav",
        {"ffmpeg", "-v", "error", "-y", "-nostdin", "-f", "lavfi", "-i",
         "aevalsrc='if(eq(n,0),10.8,if(lt(t,0.005),0,(random(0)*2-1)*exp(-6.9078*t/1.6)))':s=48000:d=2.5", "-ac", "1",
         "-c:a", "pcm_f32le", "{salida}"});
    const std::string rev = fx::hacer(
        "medida_sala_rev.wav",
        {"ffmpeg", "-v", "error", "-y", "-nostdin", "-i", voz, "-i", ir, "-filter_complex",
         "[0:a]apad=pad_dur=3[a];[a][1:a]afir=dry=10:wet=10:gtype=peak,volume=-8dB,atrim=0:" + texto(total) +
             "[x];anoisesrc=seed=3:color=pink:amplitude=0.003:r=48000:d=" + texto(total) +
             "[n];[x][n]amix=inputs=2:duration=first:normalize=0,atrim=0:" + texto(total) + "[s]",
         "-map", "[s]", "-ac", "1", "-ar", "48000", "-c:a", "pcm_f32le", "{salida}"});
    const std::string lav = solapa("medida_sala_solapa.wav", voz, rev);
    const fs::path m = d / "medios";
    const fs::path c = m / "CAM" / "C0001.MP4";
    camara(c, rev, 1.0, fin + 1.5 - 1.0, "30000/1001");
    const fs::path z = m / "ZOOM" / "ZOOM0001.WAV";
    grabadora(z, lav, 0.0, total - 1.0, PPM);
    const fs::path p = d / "proyecto";
    analizar_y_armar(p, {{"CAM", m / "CAM"}}, m / "ZOOM");

    const Valor s = leer(p / "soundbench.json")["archivos"][z.string()]["sincronia"];
    EXPECT_EQ(s["estado"], Valor("fino")) << json(s);
    EXPECT_NEAR(s["por_clip"][c.string()]["pos_s"].numero_o(0.0), verdad(1.0, 0.0, PPM), 0.001) << json(s);
    const Valor plan = leer(p / "edit_plan.json");
    bool discurso = false;
    for (const Valor& x : plan["timeline"].elementos()) discurso |= x["video_file"] == Valor(c.string()) && x["is_speech"].verdad();
    EXPECT_TRUE(discurso) << json(plan["timeline"]);
    const auto t = timeline_medida::leer(p / "timeline.xml");
    long long cuadros = 0;
    for (const auto& x : t.camaras)
        if (x.archivo == c.string() && x.id.rfind("seq-v", 0) == 0) cuadros += x.end - x.start;
    EXPECT_GE(static_cast<double>(cuadros) / t.fps, fin - INICIO) << vion::plataforma::leer_texto(p / "timeline.xml");
    EXPECT_GE(piezas_a_tiempo(p), 3);
}

// The only camera far at the back of a reverberant hall, its sound dull and quiet (its recogniser gets little of the
// words right), stopped and started twice through a toast of 72 s: shots of `primera`, 14 s and the rest, a second
// apart, each from a whole second. A lavalier 50 ppm slow runs from before the toast to four minutes after it, so
// that a line on one shot is no interview's. It is placed under every shot and its words are theirs: each shot is
// the speech, and the cut holds every spoken moment the camera filmed.
namespace {
void tres_tomas(const std::string& nombre, double primera) {
    const fs::path d = fx::carpeta_temporal("VionGrabadoraSinSonido." + nombre);
    constexpr double INICIO = 13.0, DESPUES = 240.0, HUECO = 1.0, PPM = -50.0;
    const std::vector<double> largos = {primera, 14.0, 0.0};  // 0: to the toast's end
    const std::string toast = fx::hacer("tres_tomas_brindis.wav", {"sox", brindis(), decir("medida_d.wav", "en-gb", TEXTO_D),
                                                             decir("medida_e.wav", "en-gb", TEXTO_E),
                                                             decir("tres_tomas_a.wav", "en-us", TEXTO_A), "{salida}"});
    const double fin = INICIO + largo_s(toast), total = fin + DESPUES;
    const std::string voz = situar("tres_tomas_voz.wav", toast, INICIO, total);
    const std::string lejos = sala("tres_tomas_lejos.wav", voz,
                                   {"reverb", "95", "50", "100", "lowpass", "1500", "gain", "-22"}, 5);
    const std::string lav = solapa("tres_tomas_solapa.wav", voz, lejos);
    const fs::path m = d / "medios";
    // Each shot from a whole second of the event (the camera's clock holds whole seconds).
    struct Toma {
        fs::path clip;
        double desde, largo;
    };
    std::vector<Toma> tomas;
    double desde = INICIO - 1.0;
    for (std::size_t i = 0; i < largos.size(); ++i) {
        const double largo = i + 1 == largos.size() ? fin + 1.5 - desde : largos[i];
        tomas.push_back({m / "CAM" / ("C000" + std::to_string(i + 1) + ".MP4"), desde, largo});
        desde += largo + HUECO;
    }
    for (const Toma& t : tomas) camara(t.clip, lejos, t.desde, t.largo, "30000/1001");
    const fs::path z = m / "ZOOM" / "ZOOM0001.WAV";
    grabadora(z, lav, 0.0, total - 1.0, PPM);
    const fs::path p = d / "proyecto";
    analizar_y_armar(p, {{"CAM", m / "CAM"}}, m / "ZOOM");

    const Valor s = leer(p / "soundbench.json")["archivos"][z.string()]["sincronia"];
    EXPECT_EQ(s["estado"], Valor("fino")) << json(s);
    const Valor plan = leer(p / "edit_plan.json");
    for (const Toma& t : tomas) {
        EXPECT_NEAR(s["por_clip"][t.clip.string()]["pos_s"].numero_o(0.0), verdad(t.desde, 0.0, PPM), 0.001) << json(s);
        bool discurso = false;
        for (const Valor& x : plan["timeline"].elementos())
            discurso |= x["video_file"] == Valor(t.clip.string()) && x["is_speech"].verdad();
        EXPECT_TRUE(discurso) << t.clip.filename() << ": " << json(plan["timeline"]);
    }
    // Each shot's spoken stretch is in the cut, but for a frame or two at its edges.
    const auto tl = timeline_medida::leer(p / "timeline.xml");
    for (const Toma& t : tomas) {
        std::vector<std::pair<double, double>> visto;  // event seconds the cut shows of this shot
        for (const auto& x : tl.camaras)
            if (x.archivo == t.clip.string() && x.pista == 1)
                visto.emplace_back(t.desde + static_cast<double>(x.in) / tl.fps, t.desde + static_cast<double>(x.out) / tl.fps);
        std::sort(visto.begin(), visto.end());
        const double a = std::max(INICIO, t.desde), b = std::min(fin, t.desde + t.largo);
        double falta = 0.0, hasta = a;
        for (const auto& [x0, x1] : visto) {
            if (x0 > hasta) falta += std::min(x0, b) - hasta;
            hasta = std::max(hasta, x1);
            if (hasta >= b) break;
        }
        if (hasta < b) falta += b - hasta;
        EXPECT_LT(falta, 0.2) << t.clip.filename() << ": " << falta << " s of its speech left out of the cut\n"
                              << vion::plataforma::leer_texto(p / "timeline.xml");
    }
    EXPECT_GE(piezas_a_tiempo(p), 3);
}
}  // namespace

// The longest shot's line, confirmed by its take, places the lavalier.
TEST(VionGrabadoraSinSonido, SalaReverberanteEnTresTomas) { tres_tomas("SalaReverberanteEnTresTomas", 45.0); }

// Every shot too short for a line over the five minutes of the lavalier (30, 14 and 28 s): each shot's own line, the
// drift they share, places it all the same.
TEST(VionGrabadoraSinSonido, SalaReverberanteEnTomasCortas) { tres_tomas("SalaReverberanteEnTomasCortas", 30.0); }

// The close-up with no sound holds the whole toast; the wide camera, at 29.97 fps, rolls over its last 6 s and past
// it, inside the close-up's take by the clocks; the lavalier, 40 ppm fast, is placed by the wide camera's sound and by
// the clocks under the close-up. Its drift is measured on the 6 s of voice it shares with the wide camera, so that
// under the whole close-up it sounds within 1 ms of the close-up's own moment. The wide camera's stretch is the same
// moment as the close-up's: it is an angle over it where the lavalier's line puts it, never played again after it,
// and the trust report says the lavalier plays under the close-up by the clocks, not that it was measured there,
// and that the angle is tied through the lavalier, not matched by the cameras' own sound.
TEST(VionGrabadoraSinSonido, ElMismoMomentoNoSeVeDosVeces) {
    const fs::path d = fx::carpeta_temporal("VionGrabadoraSinSonido.ElMismoMomentoNoSeVeDosVeces");
    constexpr double INICIO = 5.0, PPM = 40.0;
    const double fin = INICIO + largo_s(brindis()), TOTAL = fin + 20.0;
    const std::string voz = situar("poco_voz.wav", brindis(), INICIO, TOTAL);
    const std::string cerca = sala("poco_cerca.wav", voz, CERCA, 3);
    const std::string medio = sala("poco_medio.wav", voz, MEDIO, 5);
    const std::string lav = solapa("poco_solapa.wav", voz, cerca);
    const fs::path m = d / "medios";
    const fs::path a = m / "A" / "A001.MP4", b = m / "B" / "B001.MP4";
    camara(a, cerca, 3.0, fin + 9.0, "25", 0.0, false, true);
    camara(b, medio, fin - 6.0, 17.0, "30000/1001");
    const fs::path z = m / "AUDIO" / "ZOOM0001.WAV";
    grabadora(z, lav, 1.0, TOTAL - 3.0, PPM);
    const fs::path p = d / "proyecto";
    analizar_y_armar(p, {{"A", m / "A"}, {"B", m / "B"}}, m / "AUDIO");

    const Valor sinc = leer(p / "soundbench.json")["archivos"][z.string()]["sincronia"];
    EXPECT_EQ(sinc["estado"], Valor("fino")) << json(sinc);
    EXPECT_NEAR(sinc["deriva_ppm"].numero_o(0.0), PPM, 5.0) << json(sinc);
    // B's recording time holds whole seconds and B's sound gives the lavalier its time, so under A it sits where A's
    // clock puts it against B's (a fraction of a second here); at the lavalier's drift it keeps that one place from
    // the toast's first word to its last (40 ppm over the 35 s before B's stretch would be 1.4 ms).
    const auto bajo_a = piezas_bajo_la_muda(p, a, 3.0, cerca);
    ASSERT_GE(bajo_a.size(), 6u);
    const auto [menor, mayor] = std::minmax_element(bajo_a.begin(), bajo_a.end());
    EXPECT_LT(*mayor - *menor, 0.0003);

    // B's stretch is an angle over A's speech, tied by the lavalier, and nowhere else in the plan.
    const Valor plan = leer(p / "edit_plan.json");
    int de_b = 0;
    for (const Valor& x : plan["timeline"].elementos()) {
        if (x["video_file"] != Valor(b.string())) continue;
        ++de_b;
        EXPECT_EQ(x.obtener("stack_ref"), Valor(a.string())) << json(plan["timeline"]);
        EXPECT_GE(x.obtener("track").entero_o(0), 1) << json(x);
        EXPECT_EQ(x.obtener("sync_metodo"), Valor("microfono")) << json(x);
        EXPECT_EQ(x.obtener("sync_grabadora"), Valor(z.string())) << json(x);
        EXPECT_EQ(x.obtener("sync_reloj"), Valor(a.string())) << json(x);
    }
    EXPECT_EQ(de_b, 1) << json(plan["timeline"]);
    // In the exported timeline B's picture lies only over A's and its own sound plays nowhere.
    const auto t = timeline_medida::leer(p / "timeline.xml");
    long long fin_a = 0;
    for (const auto& x : t.camaras)
        if (x.archivo == a.string() && x.pista == 1) fin_a = std::max(fin_a, x.end);
    EXPECT_GE(fin_a, 45 * 25);
    int imagenes_b = 0;
    for (const auto& x : t.camaras) {
        if (x.archivo != b.string()) continue;
        if (x.pista == 0) {
            EXPECT_FALSE(x.activo) << x.id << ": B's own sound plays";
            continue;
        }
        ++imagenes_b;
        EXPECT_GT(x.pista, 1) << x.id;
        EXPECT_LE(x.end, fin_a) << x.id << " plays after the close-up: " << vion::plataforma::leer_texto(p / "timeline.xml");
    }
    EXPECT_EQ(imagenes_b, 1);

    Motor confianza({"confianza", "--proyecto", p.string(), "--idioma", "en"});
    ASSERT_EQ(confianza.terminar(), 0) << confianza.leido;
    std::string filas, fila_lav, angulos;
    Valor informe;
    for (const Valor& e : vion::prueba::eventos_de(confianza.leido))
        if (e.obtener("tipo") == Valor("resultado")) {
            informe = e;
            for (const Valor& s : e["secciones"].elementos()) {
                if (s["id"] == Valor("microfonos"))
                    for (const Valor& f : s["filas"].elementos()) {
                        filas += f["texto"]["en"].como_texto() + "\n";
                        if (f.obtener("a") == Valor("ZOOM0001.WAV")) fila_lav = f["estado"].como_texto();
                    }
                if (s["id"] == Valor("angulos"))
                    for (const Valor& f : s["filas"].elementos())
                        angulos += f["estado"].como_texto() + ": " + f["texto"]["en"].como_texto() + " | " +
                                   f["texto"]["es"].como_texto() + " | " + f.obtener("detalle").obtener("en").texto_o("") + "\n";
            }
        }
    // Placed to the second there, the lavalier's row asks for a look, and the workbench's review list says so: the
    // report counts what the Review button counts.
    EXPECT_EQ(fila_lav, "atento") << filas;
    const Valor revisar = leer(p / "mesa.json")["revisar"];
    EXPECT_TRUE(revisar.contiene(Valor::mapa({{"c", "mic_por_reloj"}, {"n", "ZOOM0001.WAV"}}))) << json(revisar);
    EXPECT_EQ(informe["datos"]["revisar"], Valor(static_cast<std::int64_t>(revisar.tamano()))) << json(informe["datos"]);
    // The angle is tied through the lavalier, not matched by the cameras' sound.
    EXPECT_NE(angulos.find("atento: Speech in Camera A (A001.MP4): 2 angles stacked. 1 of them through ZOOM0001.WAV, not by the "
                           "cameras' own sound: the recording is placed by its sound under that angle and by the clock "
                           "under A001.MP4, to the second, not to the frame."),
              std::string::npos)
        << angulos;
    EXPECT_NE(angulos.find("1 de ellos por ZOOM0001.WAV, no por el sonido de las cámaras"), std::string::npos) << angulos;
    EXPECT_EQ(angulos.find("Lowest match"), std::string::npos) << angulos;
    EXPECT_NE(filas.find("ZOOM0001.WAV: synced in 1 of 1 measured shot."), std::string::npos) << filas;
    EXPECT_NE(filas.find("Under A001.MP4 it plays where the cameras' clocks put it, to the second"), std::string::npos)
        << filas;
}
