// What covers a piece of the cut, the chains of one recorder's files, the piece records, and the placeable files.
#include <gtest/gtest.h>

#include "audio/soundbench.h"

using namespace vion;
namespace sb = vion::soundbench;
using herramientas::Valor;

namespace {

sb::Usable usable(std::optional<double> epoch, double largo, std::optional<std::set<std::string>> camaras,
                  std::map<std::string, double> propios = {}, std::string ruta = "/mic/LAV.WAV") {
    sb::Usable u;
    u.epoch = epoch;
    u.propios = std::move(propios);
    u.largo = largo;
    u.archivo = ruta + ".copia.wav";
    u.nivel = -20.0;
    u.ruta = ruta;
    u.camaras = std::move(camaras);
    return u;
}

// A piece from second 5 to 15 of /cam/A001.mp4, starting at 1000.0 on the day's clock.
Valor plano(Valor absoluto = 1000.0, double start = 5.0, double end = 15.0) {
    return Valor::mapa({{"video_file", "/cam/A001.mp4"}, {"start", start}, {"end", end}, {"absolute_start", absoluto}});
}

Valor json(const char* t) { return herramientas::json_leer(t); }

}  // namespace

TEST(SoundbenchCobertura, DondeCaeUnArchivo) {
    const std::set<std::string> a001 = {"A001"};
    const struct {
        const char* que;
        sb::Usable u;
        std::optional<double> p0;  // none: the file does not fall on the piece
        double cub;
    } casos[] = {
        {"por posición", usable(990.0, 300.0, a001), 10.0, 10.0},
        {"el archivo acaba antes", usable(990.0, 14.0, a001), 10.0, 4.0},
        {"el archivo empieza dentro", usable(1003.0, 300.0, a001), -3.0, 7.0},
        {"medida propia", usable(1.0, 300.0, a001, {{"/cam/A001.mp4", 42.0}}), 47.0, 10.0},
        {"propia sin posición", usable(std::nullopt, 300.0, std::set<std::string>{}, {{"/cam/A001.mp4", 42.0}}), 47.0,
         10.0},
        {"la línea no cerró con este clip", usable(990.0, 300.0, std::set<std::string>{"B001"}), std::nullopt, 0},
        {"aproximado: cualquier clip", usable(990.0, 300.0, std::nullopt), 10.0, 10.0},
        {"solape bajo 0.005 s", usable(1009.996, 300.0, a001), std::nullopt, 0},
        {"acaba antes del plano", usable(900.0, 50.0, a001), std::nullopt, 0},
    };
    for (const auto& k : casos) {
        const auto [dur, cob] = sb::cobertura(plano(), {k.u});
        EXPECT_EQ(dur, 10.0) << k.que;
        if (!k.p0) {
            EXPECT_TRUE(cob.empty()) << k.que;
            continue;
        }
        ASSERT_EQ(cob.size(), 1u) << k.que;
        EXPECT_NEAR(cob[0].p0, *k.p0, 1e-9) << k.que;
        EXPECT_EQ(cob[0].cub, k.cub) << k.que;
        EXPECT_EQ(cob[0].archivo, k.u.archivo);
        EXPECT_EQ(cob[0].ruta, k.u.ruta);
        EXPECT_EQ(cob[0].nivel, -20.0);
    }
}

TEST(SoundbenchCobertura, PlanosQueNoSeUbican) {
    const auto propio = usable(990.0, 300.0, std::nullopt, {{"/cam/A001.mp4", 42.0}});
    // No day clock: nothing, not even the clip's own measurement.
    EXPECT_TRUE(sb::cobertura(plano(Valor()), {propio}).second.empty());
    const auto [d0, c0] = sb::cobertura(plano(1000.0, 15.0, 15.0), {propio});
    EXPECT_EQ(d0, 0.0);
    EXPECT_TRUE(c0.empty());
    EXPECT_EQ(sb::cobertura(plano(1000.0, 15.0, 12.0), {propio}).first, -3.0);
    Valor sin_fin = plano();
    sin_fin.borrar("end");
    EXPECT_TRUE(sb::cobertura(sin_fin, {propio}).second.empty());
    // The clip's last frame bounds the piece.
    Valor cuadros = plano(1000.0, 0.0, 12.0);
    cuadros.poner("frame_count", 300);
    cuadros.poner("fps", 30.0);
    EXPECT_EQ(sb::cobertura(cuadros, {propio}).first, 10.0);

    EXPECT_TRUE(sb::cubre(10.0, 9.0));
    EXPECT_FALSE(sb::cubre(10.0, 8.99));
    EXPECT_TRUE(sb::cubre(10.0, 12.0));
}

TEST(SoundbenchCobertura, Cadenas) {
    auto e = [](double p0, double cub, const char* ruta) { return sb::Cobertura{cub, -20.0, p0, std::string(ruta) + ".c", ruta, std::nullopt}; };
    const char* A = "/r/ZOOM0001.WAV";
    const char* B = "/r/ZOOM0002.WAV";
    const char* C = "/r/ZOOM0003.WAV";

    auto cadena = sb::encadenadas(100.0, {e(50.0, 40.0, A), e(-40.02, 59.98, B)});
    ASSERT_EQ(cadena.size(), 1u);
    EXPECT_EQ(cadena[0].cubierto, 100.0);
    EXPECT_EQ(cadena[0].p0, 50.0);
    EXPECT_EQ(cadena[0].ruta, A);
    EXPECT_EQ(cadena[0].archivo, std::string(A) + ".c");
    ASSERT_TRUE(cadena[0].cadena);
    const auto& l = *cadena[0].cadena;
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0].desde, 0.0);
    EXPECT_EQ(l[0].hasta, 40.0);
    EXPECT_EQ(l[0].ruta, A);
    EXPECT_NEAR(l[1].desde, 40.02, 1e-9);
    EXPECT_NEAR(l[1].hasta, 100.0, 1e-9);
    EXPECT_EQ(l[1].p0, -40.02);
    EXPECT_EQ(l[1].ruta, B);

    // A recorder that lost 0.3 s at its split goes on in its next file, the camera playing the moment lost: only
    // the chain's edges count against its cover, so a first file 0.8 s in with a 0.3 s loss still chains, and so
    // does a take split three ways losing 0.3 s and 0.8 s; 1.2 s or 2.5 s lost are left to the camera as well.
    // A later file overlapping takes over where the earlier ends.
    cadena = sb::encadenadas(100.0, {e(50.0, 40.0, A), e(-40.3, 59.7, B)});
    ASSERT_EQ(cadena.size(), 1u);
    EXPECT_EQ(cadena[0].cubierto, 99.7);
    EXPECT_NEAR((*cadena[0].cadena)[1].desde, 40.3, 1e-9);
    EXPECT_EQ((*cadena[0].cadena)[1].p0, -40.3);
    cadena = sb::encadenadas(100.0, {e(-0.8, 40.0, A), e(-41.1, 58.9, B)});
    ASSERT_EQ(cadena.size(), 1u);
    EXPECT_EQ(cadena[0].cubierto, 98.9);
    cadena = sb::encadenadas(75.0, {e(3.7, 22.0, A), e(-22.3, 24.7, B), e(-47.8, 27.2, C)});
    ASSERT_EQ(cadena.size(), 1u);
    ASSERT_EQ(cadena[0].cadena->size(), 3u);
    EXPECT_EQ(cadena[0].cubierto, 73.9);
    EXPECT_NEAR((*cadena[0].cadena)[2].desde, 47.8, 1e-9);
    EXPECT_EQ((*cadena[0].cadena)[2].ruta, C);
    cadena = sb::encadenadas(100.0, {e(50.0, 40.0, A), e(-41.2, 58.8, B)});
    ASSERT_EQ(cadena.size(), 1u);
    EXPECT_EQ(cadena[0].cubierto, 98.8);
    cadena = sb::encadenadas(100.0, {e(50.0, 40.0, A), e(-42.5, 57.5, B)});
    ASSERT_EQ(cadena.size(), 1u);
    EXPECT_EQ(cadena[0].cubierto, 97.5);
    EXPECT_EQ((*cadena[0].cadena)[0].hasta, 40.0);
    EXPECT_NEAR((*cadena[0].cadena)[1].desde, 42.5, 1e-9);
    EXPECT_EQ((*cadena[0].cadena)[1].p0, -42.5);
    EXPECT_TRUE(sb::encadenadas(100.0, {e(50.0, 40.0, A), e(-42.5, 56.0, B)}).empty());
    cadena = sb::encadenadas(100.0, {e(50.0, 40.0, A), e(-30.0, 70.0, B)});
    ASSERT_EQ(cadena.size(), 1u);
    EXPECT_EQ((*cadena[0].cadena)[1].desde, 40.0);
    EXPECT_EQ((*cadena[0].cadena)[1].p0, -30.0);
    // A third file inside A's stretch adds nothing; three files end to end make one chain.
    cadena = sb::encadenadas(100.0, {e(50.0, 40.0, A), e(-10.0, 20.0, C), e(-40.02, 59.98, B)});
    ASSERT_EQ(cadena.size(), 1u);
    EXPECT_EQ(cadena[0].cadena->size(), 2u);
    cadena = sb::encadenadas(100.0, {e(0.0, 35.0, A), e(-35.0, 35.0, B), e(-70.0, 30.0, C)});
    ASSERT_EQ(cadena.size(), 1u);
    EXPECT_EQ(cadena[0].cadena->size(), 3u);
    EXPECT_EQ(cadena[0].cubierto, 100.0);

    // The recorder's own split, measured 3 ms apart on each side: the second file plays from its first sample where
    // the first ends (the unrounded end, not the hundredths); 20 ms apart is a gap and stays.
    {
        const sb::Cobertura z1{16.0, -20.0, 284.0, "z1.c", A, 16.00421};
        cadena = sb::encadenadas(40.0, {z1, sb::Cobertura{24.0, -20.0, -16.00721, "z2.c", B, 40.0}});
        ASSERT_EQ(cadena.size(), 1u);
        const auto& z = *cadena[0].cadena;
        EXPECT_EQ(z[0].hasta, 16.00421);
        EXPECT_EQ(z[1].desde, 16.00421);
        EXPECT_EQ(z[1].p0, -16.00421);
        EXPECT_EQ(z[1].hasta, 40.0);
        cadena = sb::encadenadas(40.0, {z1, sb::Cobertura{24.0, -20.0, -16.02421, "z2.c", B, 40.0}});
        ASSERT_EQ(cadena.size(), 1u);
        EXPECT_NEAR((*cadena[0].cadena)[1].desde, 16.02421, 1e-9);
        EXPECT_EQ((*cadena[0].cadena)[1].p0, -16.02421);
    }

    // What forms no chain: a first file 1.2 s in, two lanes, a lane one file covers, 1.2 s left in all.
    EXPECT_TRUE(sb::encadenadas(100.0, {e(-1.2, 40.0, A), e(-41.2, 58.8, B)}).empty());
    EXPECT_TRUE(sb::encadenadas(100.0, {e(50.0, 40.0, A), e(-40.02, 59.98, "/otra/LAV0002.WAV")}).empty());
    EXPECT_TRUE(sb::encadenadas(100.0, {e(50.0, 40.0, A), e(-40.0, 60.0, B), e(10.0, 99.5, C)}).empty());
    EXPECT_TRUE(sb::encadenadas(100.0, {e(-0.6, 40.0, A), e(-40.6, 58.8, B)}).empty());
}

TEST(SoundbenchCobertura, Piezas) {
    const std::map<std::string, double> largos = {{"/c/a.wav", 300.0}, {"/c/b.wav", 20.0}, {"/c/z.wav", 25.0}};
    auto una = [](double p0, const char* archivo) { return sb::Candidata{30.0, -20.0, p0, archivo, "/mic/LAV001.WAV", {}}; };
    sb::Candidata cadena{30.0, -20.0, 12.5, "/c/a.wav", "/r/ZOOM0001.WAV",
                         std::vector<sb::Eslabon>{{0.0, 18.0, 12.5, "/c/a.wav", "/r/ZOOM0001.WAV"},
                                                  {18.0, 30.0, -18.0, "/c/b.wav", "/r/ZOOM0002.WAV"}}};
    const auto p = sb::_piezas({una(12.5, "/c/a.wav"), una(-0.7, "/c/a.wav"), una(1.23456789, "/c/z.wav"), cadena},
                               largos, 30.0);
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(herramientas::json_texto(p[0]),
              R"({"archivo": "/c/a.wav", "inicio_en_archivo": 12.5, "duracion": 30.0, "desde": 0.0, "pista": "mic/LAV#"})");
    EXPECT_EQ(p[1]["desde"], Valor(0.7));
    EXPECT_EQ(p[1]["inicio_en_archivo"], Valor(0.0));
    EXPECT_EQ(p[1]["duracion"], Valor(29.3));
    // The file ends first: 25 - 1.23456789 seconds of it play.
    EXPECT_EQ(p[2]["inicio_en_archivo"], Valor(1.234568));
    EXPECT_EQ(p[2]["duracion"], Valor(23.765432));
    EXPECT_EQ(herramientas::json_texto(p[3]),
              R"({"archivo": "/c/a.wav", "inicio_en_archivo": 12.5, "duracion": 18.0, "desde": 0.0, "pista": "r/ZOOM#", )"
              R"("siguen": [{"archivo": "/c/b.wav", "inicio_en_archivo": 0.0, "duracion": 12.0, "desde": 18.0, )"
              R"("pista": "r/ZOOM#"}]})");
}

TEST(SoundbenchUsables, ArchivosColocables) {
    // Every record has a copy unless it says otherwise.
    const struct {
        const char* que;
        const char* ficha;
        bool colocable;
        std::optional<double> epoch;
        std::set<std::string> camaras;
    } casos[] = {
        {"sin copia", R"({"sincronia": {"estado": "fino", "epoch": 900.0, "camaras": ["A001", "A002"]}})", false, {}, {}},
        {"línea fina", R"({"audio_corregido": "/c.wav", "sincronia": {"estado": "fino", "epoch": 900.0, "camaras": ["A001", "A002"]}})",
         true, 900.0, {"A001", "A002"}},
        {"posición del anclaje", R"({"audio_corregido": "/c.wav", "anclaje": {"epoch": 500.0}, "sincronia": {"estado": "fino", "camaras": ["A001"]}})",
         true, 500.0, {"A001"}},
        {"perdió audio", R"({"audio_corregido": "/c.wav", "sincronia": {"estado": "fino", "epoch": 900.0, "camaras": ["A001"], "saltos": [[10.0, 0.5]]}})",
         true, {}, {}},
        {"aproximado con un clip propio", R"({"audio_corregido": "/c.wav", "sincronia": {"estado": "aproximado", "epoch": 900.0, "camaras": ["A001"],
              "por_clip": {"/cam/A001.mp4": {"ok": true, "pos_s": 3.0}}}})", true, {}, {}},
        {"aproximado sin clips", R"({"audio_corregido": "/c.wav", "anclaje": {"estado": "anclado", "epoch": 900.0}, "sincronia": {"estado": "aproximado"}})",
         false, {}, {}},
        {"fino sin cámaras", R"({"audio_corregido": "/c.wav", "sincronia": {"estado": "fino", "epoch": 900.0, "camaras": []}})", true, {}, {}},
        {"copia vacía", R"({"audio_corregido": "", "sincronia": {"estado": "fino", "epoch": 900.0, "camaras": ["A001"]}})", false, {}, {}},
    };
    for (const auto& k : casos) {
        const auto u = sb::audios_usables(Valor::mapa({{"/mic/a.wav", json(k.ficha)}}));
        ASSERT_EQ(u.size(), k.colocable ? 1u : 0u) << k.que;
        if (!k.colocable) continue;
        EXPECT_EQ(u[0].epoch, k.epoch) << k.que;
        EXPECT_EQ(u[0].camaras, k.camaras) << k.que;
        EXPECT_EQ(u[0].archivo, "/c.wav");
        EXPECT_EQ(u[0].ruta, "/mic/a.wav");
        EXPECT_EQ(u[0].nivel, -99.0);  // no level
        EXPECT_EQ(u[0].largo, 0.0);    // no length
    }
    const auto u = sb::audios_usables(json(R"({"/m/a.wav": {"audio_corregido": "/c.wav", "nivel_db": -18.5, "duracion_s": 600,
        "factor_copia": 1.0002, "sincronia": {"estado": "aproximado", "saltos": [[50.0, 1.5], [108.2, 0.6]],
        "por_clip": {"/cam/A.mp4": {"ok": true, "pos_s": 100.0, "tramos": [[0.0, 8.0, 100.0]]}, "/cam/B.mp4": {"ok": false, "pos_s": 3.0}}}}})"));
    ASSERT_EQ(u.size(), 1u);
    EXPECT_EQ(u[0].nivel, -18.5);
    // The copy's length, as its positions: 2.1 s of lost audio back, slowed by the factor.
    EXPECT_NEAR(u[0].largo, 602.1 / 1.0002, 1e-9);
    ASSERT_EQ(u[0].propios.size(), 1u);
    EXPECT_NEAR(u[0].propios.at("/cam/A.mp4"), 101.4797, 5e-5);
    EXPECT_TRUE(sb::audios_usables(Valor()).empty());
    EXPECT_TRUE(sb::audios_usables(Valor::mapa()).empty());
}

TEST(SoundbenchUsables, ListaAproximada) {
    const Valor fichas = json(R"({
        "/m/sin_voz.wav": {"clase": "sin_voz", "nivel_db": 0, "duracion_s": 300, "anclaje": {"estado": "anclado", "epoch": 500.0,
                           "correccion_camaras": {"2": 12.5}}},
        "/m/vacio.wav": {"clase": "vacio", "anclaje": {"estado": "anclado", "epoch": 500.0}},
        "/m/dup.wav": {"clase": "voz", "duplicado_de": "/m/sin_voz.wav", "anclaje": {"estado": "anclado", "epoch": 500.0}},
        "/m/dudoso.wav": {"clase": "voz", "anclaje": {"estado": "dudoso", "epoch": 500.0}},
        "/m/cero.wav": {"clase": "voz", "anclaje": {"estado": "anclado", "epoch": 0}}})");
    const Valor footage = json(R"({"/cam/c2.mp4": {"camera_id": 2, "recording_start_time": 600.0},
        "/cam/c3.mp4": {"camera_id": 3, "recording_start_time": 600.0}, "/cam/c2b.mp4": {"camera_id": "2"}, "/cam/x": 7})");
    const auto a = sb::audios_aproximados(fichas, footage);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].ruta, "/m/sin_voz.wav");
    EXPECT_EQ(a[0].archivo, "/m/sin_voz.wav");
    EXPECT_EQ(a[0].epoch, 500.0);
    EXPECT_FALSE(a[0].camaras);
    EXPECT_EQ(a[0].nivel, -99.0);
    EXPECT_EQ(a[0].largo, 300.0);
    EXPECT_EQ(a[0].propios, (std::map<std::string, double>{{"/cam/c2.mp4", 112.5}}));
    EXPECT_TRUE(sb::audios_aproximados(fichas)[0].propios.empty());

    const Valor frases = json("[[0, 10, -0.2], [10, 20, -0.6]]");
    EXPECT_NEAR(sb::_claridad_en(frases, {{5, 15}}), -0.4, 1e-12);
    EXPECT_NEAR(sb::_claridad_en(frases, {{5, 15}, {5, 15}}), -0.4, 1e-12);
    EXPECT_NEAR(sb::_claridad_en(frases, {{5, 15}, {20, 30}}), -0.4, 1e-12);  // touching at one instant adds nothing
    EXPECT_EQ(sb::_claridad_en(frases, {{30, 40}}), -99.0);
    EXPECT_EQ(sb::_claridad_en(Valor::lista(), {{5, 15}}), -99.0);
}

// A hand nudge of one camera's clock moves that camera's clips in a recording that the sound also placed on a camera
// left as measured (on the recording's clock); a recording placed on moved cameras alone, or a camera brought into
// place by hand (further than the sound's reach), moves nothing.
TEST(SoundbenchUsables, RelojesAMano) {
    const Valor ficha = json(R"({"audio_corregido": "/c.wav", "sincronia": {"estado": "fino", "epoch": 900.0,
        "camaras": ["A"], "deriva_ppm": 50.0, "por_clip": {"/cam/A.mp4": {"ok": true, "pos_s": 10.0},
        "/cam/B.mp4": {"ok": true, "pos_s": 20.0}, "/cam/C.mp4": {"ok": false, "pos_s": 30.0}}}})");
    const auto footage = [](double a, double b) {
        return Valor::mapa({{"/cam/A.mp4", Valor::mapa({{"sync_corrimiento_s", a}})},
                            {"/cam/B.mp4", Valor::mapa({{"sync_corrimiento_s", b}})},
                            {"/cam/C.mp4", Valor::mapa({{"sync_corrimiento_s", 1.0}})}});
    };
    const struct {
        const char* que;
        Valor footage;
        double a, b;
    } casos[] = {
        {"B un segundo más tarde", footage(0.0, 1.0), 10.0, 21.00005},
        {"B medio segundo antes", footage(0.0, -0.5), 10.0, 19.499975},
        {"las dos corridas", footage(1.0, 1.0), 10.0, 20.0},
        {"B puesta a mano", footage(0.0, 60.0), 10.0, 20.0},
        {"sin corrimientos", Valor::mapa(), 10.0, 20.0},
    };
    for (const auto& k : casos) {
        const Valor fichas = Valor::mapa({{"/mic/a.wav", ficha}});
        const Valor r = sb::con_relojes_a_mano(fichas, k.footage);
        const Valor pc = r["/mic/a.wav"]["sincronia"]["por_clip"];
        EXPECT_NEAR(pc["/cam/A.mp4"]["pos_s"].como_real(), k.a, 1e-9) << k.que;
        EXPECT_NEAR(pc["/cam/B.mp4"]["pos_s"].como_real(), k.b, 1e-9) << k.que;
        EXPECT_EQ(pc["/cam/C.mp4"]["pos_s"], Valor(30.0)) << k.que;  // not placed: nothing to move
        const auto u = sb::audios_usables(r);
        ASSERT_EQ(u.size(), 1u) << k.que;
        EXPECT_EQ(u[0].corridos.count("/cam/B.mp4"), k.b != 20.0 ? 1u : 0u) << k.que;
        EXPECT_EQ(fichas["/mic/a.wav"]["sincronia"]["por_clip"]["/cam/B.mp4"]["pos_s"], Valor(20.0)) << k.que;
    }
}
