// Backup twins: the lag between the two files of a take, the inheritance of the main file's placement and sync, and
// the clipping count of both files of a pair.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "audio/soundbench/interno.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"

namespace {

namespace fs = std::filesystem;
namespace sb = vion::soundbench;
using vion::herramientas::json_leer;
using vion::herramientas::json_texto;
using vion::herramientas::Valor;

void correr(const std::vector<std::string>& orden) {
    const auto r = vion::plataforma::ejecutar(orden, 120.0);
    ASSERT_TRUE(r.ok()) << orden[0] << ": " << r.errores;
}

// A 32-bit float WAV of interleaved samples.
void wav_real(const fs::path& p, const std::vector<float>& x, int tasa, int canales = 1) {
    std::ofstream f(p, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    const std::uint32_t datos = static_cast<std::uint32_t>(x.size() * 4);
    f.write("RIFF", 4), u32(36 + datos), f.write("WAVEfmt ", 8), u32(16), u16(3), u16(static_cast<std::uint16_t>(canales));
    u32(static_cast<std::uint32_t>(tasa)), u32(static_cast<std::uint32_t>(tasa * canales * 4));
    u16(static_cast<std::uint16_t>(canales * 4)), u16(32), f.write("data", 4), u32(datos);
    f.write(reinterpret_cast<const char*>(x.data()), datos);
}

TEST(SoundbenchGemelos, Retardo) {
    const fs::path d = vion::fixtures::carpeta_temporal("sb_gemelos.retardo");
    const std::string principal = (d / "REC.wav").string();
    correr({"sox", "-R", "-D", vion::fixtures::ruta("habla_en.wav"), "-r", "16000", principal, "pad", "0", "1",
            "repeat", "10", "trim", "0", "60"});
    const std::string baja = (d / "REC_D.wav").string(), tarde = (d / "tarde.wav").string(),
                      rota = (d / "rota.wav").string();
    correr({"sox", "-R", "-D", principal, baja, "vol", "-23dB"});
    correr({"sox", "-R", "-D", baja, tarde, "pad", "0.25", "0"});
    // The twin lost 0.1 s after second 40: its last piece disagrees with the other two.
    const std::string p1 = (d / "p1.wav").string(), p2 = (d / "p2.wav").string();
    correr({"sox", "-R", "-D", baja, p1, "trim", "0", "40"});
    correr({"sox", "-R", "-D", baja, p2, "trim", "40.1"});
    correr({"sox", "-R", "-D", p1, p2, rota});

    const auto igual = sb::retardo_entre_copias(principal, baja, 60.0);
    ASSERT_TRUE(igual);
    EXPECT_DOUBLE_EQ(*igual, 0.0);
    const auto lag = sb::retardo_entre_copias(principal, tarde, 60.0);
    ASSERT_TRUE(lag);
    EXPECT_NEAR(*lag, 0.25, 1.0 / 16000);
    EXPECT_EQ(sb::retardo_entre_copias(principal, rota, 60.0), std::nullopt);
    // No duration: the three pieces all start at 0 and the lag is the delay itself.
    const auto sin_dur = sb::retardo_entre_copias(principal, tarde, 0.0);
    ASSERT_TRUE(sin_dur);
    EXPECT_NEAR(*sin_dur, 0.25, 1.0 / 16000);
    EXPECT_EQ(sb::retardo_entre_copias(principal, (d / "no_existe.wav").string(), 60.0), std::nullopt);
}

TEST(SoundbenchGemelos, Herencia) {
    // The lag comes from the memo, so no audio is read.
    const auto fichas_de = [] {
        return json_leer(R"({
          "M/REC.wav": {"clase": "voz", "duracion_s": 100.0, "idioma": "es", "claridad": [[1.0, 2.5, -0.3]],
            "anclaje": {"estado": "anclado", "epoch": 1000.0, "metodos": ["gcc"]},
            "sincronia": {"estado": "fino", "epoch": 1000.5, "deriva_ppm": 3.0, "camaras": ["C1"],
              "por_clip": {"c1": {"pos_s": 10.0, "ok": true, "tramos": [[0, 5, 10.0], [5, 9, 10.5]]},
                           "c2": {"ok": false, "tramos": [[0, 1, 20.0]]}, "c3": {"pos_s": null, "ok": false}},
              "saltos": [[40.0, 0.5]]}},
          "M/REC_D.wav": {"clase": "vacio", "duracion_s": 100.0, "duplicado_de": "M/REC.wav", "motivo": "copia",
                          "rms_db": -40.0},
          "M/OTRO_D.wav": {"clase": "vacio", "duplicado_de": "M/nadie.wav"}})");
    };
    Valor memo = Valor::mapa({{json_texto(Valor::lista({"lag", "M/REC.wav", "M/REC_D.wav"})), 0.25}});
    Valor fichas = fichas_de();
    const Valor principal = fichas["M/REC.wav"].profunda();
    sb::heredar_copias(fichas, &memo);
    const Valor t = fichas["M/REC_D.wav"];
    EXPECT_EQ(t, json_leer(R"({"clase": "voz", "duracion_s": 100.0, "duplicado_de": "M/REC.wav",
        "motivo": "copia de seguridad de REC.wav: va al corte en su propia pista", "rms_db": -40.0,
        "anclaje": {"estado": "anclado", "epoch": 999.75, "metodos": ["gcc"]},
        "sincronia": {"estado": "fino", "epoch": 1000.25, "deriva_ppm": 3.0, "camaras": ["C1"],
          "por_clip": {"c1": {"pos_s": 10.25, "ok": true, "tramos": [[0, 5, 10.25], [5, 9, 10.75]]},
                       "c2": {"ok": false, "tramos": [[0, 1, 20.25]]}, "c3": {"pos_s": null, "ok": false}},
          "saltos": [[40.25, 0.5]]},
        "idioma": "es", "claridad": [[1.25, 2.75, -0.3]]})")) << json_texto(t);
    EXPECT_EQ(fichas["M/REC.wav"], principal);  // deep copies: the main file is untouched
    EXPECT_EQ(fichas["M/OTRO_D.wav"], fichas_de()["M/OTRO_D.wav"]);
    // Twice gives the same records.
    const Valor una = fichas.profunda();
    sb::heredar_copias(fichas, &memo);
    EXPECT_EQ(fichas, una);

    // A memo holding null for the pair: nothing measured, nothing inherited.
    Valor nulo = Valor::mapa({{json_texto(Valor::lista({"lag", "M/REC.wav", "M/REC_D.wav"})), Valor()}});
    Valor otra = fichas_de();
    sb::heredar_copias(otra, &nulo);
    EXPECT_EQ(otra, fichas_de());
    // A main file that does not go to the cut, or is not voice: the twin stays.
    for (const char* cambio : {R"({"sincronia": {"estado": "aproximado"}})", R"({"clase": "sin_voz"})"}) {
        Valor f = fichas_de();
        f["M/REC.wav"].actualizar(json_leer(cambio));
        Valor m = memo.profunda();
        sb::heredar_copias(f, &m);
        EXPECT_EQ(f["M/REC_D.wav"], fichas_de()["M/REC_D.wav"]) << cambio;
    }
    // Without its own `sincronia`, the main file gives the twin an empty one; clips confirmed one by one suffice.
    Valor f = json_leer(R"({"M/REC.wav": {"clase": "voz", "anclaje": {"estado": "anclado", "epoch": null},
        "sincronia": {"por_clip": {"c": {"pos_s": 1.0, "ok": true}}}},
        "M/REC_D.wav": {"clase": "vacio", "duplicado_de": "M/REC.wav", "claridad": [[0, 1, 0.5]]}})");
    Valor m = memo.profunda();
    sb::heredar_copias(f, &m);
    EXPECT_EQ(f["M/REC_D.wav"]["anclaje"]["epoch"], Valor());
    EXPECT_EQ(f["M/REC_D.wav"]["sincronia"]["por_clip"]["c"]["pos_s"], Valor(1.25));
    EXPECT_EQ(f["M/REC_D.wav"]["claridad"], json_leer("[[0, 1, 0.5]]"));  // the main file has none
    EXPECT_EQ(f["M/REC_D.wav"]["idioma"], Valor());
}

TEST(SoundbenchGemelos, RecortesPorMinuto) {
    const fs::path d = vion::fixtures::carpeta_temporal("sb_gemelos.recortes");
    constexpr int R = 1000;
    // 30 s of quiet noise with one run of `n` samples at `v` from second 10.
    const auto archivo = [&](const std::string& nombre, int n, float v, int canales = 1, int canal = 0) {
        std::vector<float> x(static_cast<std::size_t>(30 * R * canales));
        for (std::size_t i = 0; i < x.size(); ++i) x[i] = 0.01f * static_cast<float>((i * 7919) % 13) - 0.06f;
        for (int k = 0; k < n; ++k) x[static_cast<std::size_t>((10 * R + k) * canales + canal)] = v;
        const fs::path p = d / nombre;
        wav_real(p, x, R, canales);
        return p.string();
    };
    const struct {
        std::string archivo;
        std::optional<double> esperado;
    } casos[] = {
        {archivo("dos.wav", 2, 1.0f), 0.0},
        {archivo("tres.wav", 3, 1.0f), 2.0},  // one plateau in 30 s
        {archivo("diez.wav", 10, 1.0f), 2.0},
        {archivo("casi.wav", 10, 0.998f), 0.0},
        {archivo("negativo.wav", 5, -1.0f), 2.0},
        {archivo("estereo.wav", 6, 1.0f, 2, 1), 2.0},  // only the second channel clipped
    };
    for (const auto& c : casos) EXPECT_EQ(sb::recortes_por_minuto(c.archivo, 30.0), c.esperado) << c.archivo;

    // A float file beyond full scale without equal samples lost nothing.
    std::vector<float> alto(30 * R);
    for (std::size_t i = 0; i < alto.size(); ++i) alto[i] = 1.2f + 0.001f * static_cast<float>(i % 50);
    wav_real(d / "alto.wav", alto, R);
    EXPECT_EQ(sb::recortes_por_minuto((d / "alto.wav").string(), 30.0), std::optional<double>(0.0));

    // 660 s: windows at 60, 270 and 480 s; plateaus outside them are not read.
    std::vector<float> largo(660 * R, 0.0f);
    for (int s : {10, 65, 200, 275, 485, 600})
        for (int k = 0; k < 4; ++k) largo[static_cast<std::size_t>(s * R + k)] = 1.0f;
    wav_real(d / "largo.wav", largo, R);
    EXPECT_EQ(sb::recortes_por_minuto((d / "largo.wav").string(), 660.0), std::optional<double>(1.0));

    // Speech pushed into clipping.
    const std::string fuerte = (d / "fuerte.wav").string();
    correr({"sox", "-R", "-D", vion::fixtures::ruta("habla_en.wav"), fuerte, "repeat", "5", "gain", "20"});
    const auto r = sb::recortes_por_minuto(fuerte, 0.0);
    ASSERT_TRUE(r);
    EXPECT_GT(*r, sb::MAX_RECORTES_MIN);

    // Nothing read: null, not 0.
    std::ofstream(d / "basura.wav") << std::string(5000, 'x');
    EXPECT_EQ(sb::recortes_por_minuto((d / "basura.wav").string(), 30.0), std::nullopt);
    EXPECT_EQ(sb::recortes_por_minuto((d / "falta.wav").string(), 30.0), std::nullopt);

    // Where it clipped: plateaus within a second of each other are one stretch of loud words; only the seconds
    // asked are read.
    std::vector<float> partes(20 * R, 0.0f);
    for (double t : {5.0, 5.5, 8.0, 15.0})
        for (int k = 0; k < 3; ++k) partes[static_cast<std::size_t>(t * R) + static_cast<std::size_t>(k)] = -1.0f;
    wav_real(d / "partes.wav", partes, R);
    const auto tramos = sb::recortes_en((d / "partes.wav").string(), 0.0, 12.0);
    ASSERT_TRUE(tramos);
    EXPECT_EQ(tramos->tramos, (std::vector<std::pair<double, double>>{{5.002, 5.502}, {8.002, 8.002}}));
    EXPECT_EQ(tramos->por_minuto, 15.0);  // three plateaus in 12 s

    // Every recording that goes to the cut, twin or not, over the seconds the cameras cover with handles (the whole
    // file when that is not known): plateaus per minute and where it clipped, through the memo.
    Valor fichas = Valor::mapa();
    const auto fino = json_leer(R"({"estado": "anclado", "epoch": 1.0})");
    fichas.poner(casos[1].archivo, Valor::mapa({{"clase", "voz"}, {"duracion_s", 30.0}, {"anclaje", fino},
                                                {"sincronia", json_leer(R"({"estado": "fino"})")}}));
    fichas.poner(casos[0].archivo, Valor::mapa({{"clase", "voz"}, {"duracion_s", 30.0}, {"anclaje", fino},
                                                {"sincronia", json_leer(R"({"estado": "fino"})")},
                                                {"duplicado_de", casos[1].archivo}}));
    const std::string en_largo = (d / "largo.wav").string();
    fichas.poner(en_largo, Valor::mapa({{"clase", "voz"}, {"duracion_s", 660.0}, {"anclaje", fino},
                                        {"sincronia", json_leer(R"({"estado": "fino", "cubierto_s": [300, 320]})")}}));
    Valor memo = Valor::mapa();
    sb::medir_recortes(fichas, &memo);
    EXPECT_EQ(fichas[casos[1].archivo]["recortes_min"], Valor(2.0));
    EXPECT_EQ(fichas[casos[1].archivo]["recortes"], json_leer("[[10.002, 10.002]]"));
    EXPECT_EQ(fichas[casos[0].archivo]["recortes_min"], Valor(0.0));
    EXPECT_FALSE(fichas[casos[0].archivo].contiene("recortes"));
    // Seconds 270 to 350 read: only the plateau at 275 s, one in 80 s.
    EXPECT_EQ(fichas[en_largo]["recortes_min"], Valor(0.75));
    EXPECT_EQ(fichas[en_largo]["recortes"], json_leer("[[275.002, 275.002]]"));
    EXPECT_EQ(memo.tamano(), 3u);
    memo[json_texto(Valor::lista({"recortes_tramos", casos[1].archivo, 0.0, 30.0}))] = Valor();
    sb::medir_recortes(fichas, &memo);
    EXPECT_EQ(fichas[casos[1].archivo]["recortes_min"], Valor());
    EXPECT_FALSE(fichas[casos[1].archivo].contiene("recortes"));
}

}  // namespace
