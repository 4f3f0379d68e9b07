// Listening: features, the real-word share, the class table, the backup-twin tests and voice per second.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "audio/soundbench/interno.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"

namespace {

namespace fs = std::filesystem;
namespace sb = vion::soundbench;
using vion::herramientas::json_leer;
using vion::herramientas::Valor;

std::vector<float> seno(double s, double hz, double amp, int fs = sb::FS) {
    std::vector<float> a(static_cast<std::size_t>(std::llround(s * fs)));
    for (std::size_t i = 0; i < a.size(); ++i)
        a[i] = static_cast<float>(amp * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / fs));
    return a;
}

// Quiet noise with a loud burst in every fourth 20 ms frame: peaky, as speech is.
std::vector<float> a_rafagas(double s) {
    std::mt19937 g(7);
    std::normal_distribution<float> d(0.0f, 0.01f);
    std::vector<float> a(static_cast<std::size_t>(s * sb::FS));
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = d(g) * ((i / 320) % 4 == 0 ? 30.0f : 1.0f);
    return a;
}

// `a` scaled by `k`, 5 s into `total_s` seconds of digital silence.
std::vector<float> en_silencio(const std::vector<float>& a, float k, double total_s) {
    std::vector<float> out(static_cast<std::size_t>(total_s * sb::FS), 0.0f);
    for (std::size_t i = 0; i < a.size() && 5 * sb::FS + i < out.size(); ++i) out[5 * sb::FS + i] = k * a[i];
    return out;
}

void correr(const std::vector<std::string>& orden) {
    const auto r = vion::plataforma::ejecutar(orden, 120.0);
    ASSERT_TRUE(r.ok()) << orden[0] << ": " << r.errores;
}

TEST(SoundbenchEscucha, RasgosYNiveles) {
    EXPECT_EQ(sb::_db(0.0), -180.0);
    EXPECT_EQ(sb::_db(1.0), 0.0);
    EXPECT_EQ(sb::rasgos_de_muestras({}),
              json_leer(R"({"duracion_s": 0.0, "nivel_db": -999.0, "pico_db": -999.0, "actividad": 0.0})"));
    // Fewer samples than one frame: one value, never above three times itself.
    EXPECT_EQ(sb::rasgos_de_muestras(std::vector<float>(100, 0.5f))["actividad"], Valor(0.0));
    // Steady sound has no peaks however loud; the bursts do.
    EXPECT_EQ(sb::rasgos_de_muestras(std::vector<float>(32000, 0.25f))["actividad"], Valor(0.0));
    const Valor s = sb::rasgos_de_muestras(seno(2.0, 440.0, 0.5));
    EXPECT_EQ(s["actividad"], Valor(0.0));
    EXPECT_NEAR(s["pico_db"].como_real(), -6.02, 0.01);
    EXPECT_NEAR(s["nivel_db"].como_real(), -9.03, 0.01);
    EXPECT_NEAR(sb::rasgos_de_muestras(a_rafagas(2.0))["actividad"].como_real(), 0.25, 1e-9);
    // The tail under one frame counts for the level and the duration, not for the activity.
    std::vector<float> cola(640, 0.0f);
    cola.insert(cola.end(), 100, 1.0f);
    const Valor c = sb::rasgos_de_muestras(cola);
    EXPECT_EQ(c["actividad"], Valor(0.0));
    EXPECT_EQ(c["pico_db"], Valor(0.0));
    EXPECT_DOUBLE_EQ(c["duracion_s"].como_real(), 740.0 / 16000.0);
}

// How close a microphone is to the voice: a dry voice's pauses fall to the hiss, a room's stay full; judged where
// the file is loudest, so that minutes of hiss around a speech and digital silence change nothing.
TEST(SoundbenchEscucha, VozSobreSuTono) {
    auto cercania = [](const std::vector<float>& a) { return sb::rasgos_de_muestras(a)["voz_sobre_tono_db"].como_real(); };
    const double seca = cercania(a_rafagas(20.0));
    EXPECT_NEAR(seca, 29.5, 1.0);
    std::mt19937 g(3);
    std::normal_distribution<float> d(0.0f, 0.01f);
    std::vector<float> sala(20 * sb::FS);
    for (std::size_t i = 0; i < sala.size(); ++i) sala[i] = d(g) * ((i / 320) % 4 == 0 ? 30.0f : 10.0f);
    EXPECT_GT(seca - cercania(sala), sb::TOL_CERCANIA_DB);
    std::vector<float> larga(600 * sb::FS);
    for (std::size_t i = 0; i < larga.size(); ++i) larga[i] = d(g);
    const auto r = a_rafagas(30.0);
    std::copy(r.begin(), r.end(), larga.begin() + 300 * sb::FS);
    EXPECT_NEAR(cercania(larga), seca, 1.0);
    EXPECT_NEAR(cercania(en_silencio(a_rafagas(20.0), 1.0f, 60.0)), seca, 1.0);
}

// How far the voice stands over what else the microphone hears, from 20 ms frames and the recogniser's phrases: a
// lavalier at a DJ's party hears the voice (a syllable every 0.2 s) 12 dB over the music, the recorder by the
// speakers the music 10 dB over the voice; only what lies near a phrase counts as what it hears beside it (a louder
// dance a minute later, the dead input), and the rest is the median (a word between two phrases changes little).
TEST(SoundbenchEscucha, VozSobreLoDemas) {
    // 120 s: the phrases over 10-40 s; a dance three times louder from 60 s; dead from 110 s.
    const auto env = [](double voz, double musica) {
        std::vector<float> e(6000);
        for (std::size_t i = 0; i < e.size(); ++i) {
            const double t = static_cast<double>(i) * 0.02;
            const double v = t >= 10.0 && t < 40.0 && i % 10 < 6 ? voz : 0.0;
            const double m = t < 60.0 ? musica : 3.0 * musica;
            e[i] = t >= 110.0 ? 0.0f : static_cast<float>(std::sqrt(v * v + m * m));
        }
        // A word the recogniser left between its two phrases.
        for (std::size_t i = 1250; i < 1260; ++i) e[i] = static_cast<float>(voz);
        return e;
    };
    const Valor frases = json_leer("[[10.0, 25.0, -0.5], [26.0, 40.0, -0.6]]");
    const auto solapa = sb::voz_sobre_resto(env(0.1, 0.025), 0.02, frases);
    ASSERT_TRUE(solapa);
    EXPECT_NEAR(solapa->voz_db, 12.3, 0.1);
    EXPECT_NEAR(solapa->resto_db, 20.0 * std::log10(0.025), 0.01);
    const auto sala = sb::voz_sobre_resto(env(0.03, 0.1), 0.02, frases);
    ASSERT_TRUE(sala);
    EXPECT_NEAR(sala->voz_db, 0.4, 0.1);
    EXPECT_GT(solapa->voz_db - sala->voz_db, sb::TOL_CERCANIA_DB);
    // Nothing to stand over: no phrase, or phrases over all there is.
    EXPECT_FALSE(sb::voz_sobre_resto(env(0.1, 0.025), 0.02, json_leer("[]")));
    EXPECT_FALSE(sb::voz_sobre_resto(env(0.1, 0.025), 0.02, json_leer("[[0.0, 200.0, -0.5]]")));
    // A room recorder that hears no voice reads its floor, never less.
    EXPECT_EQ(sb::voz_sobre_resto(std::vector<float>(6000, 0.1f), 0.02, frases)->voz_db, 0.0);
    std::vector<float> mas_fuerte_fuera(6000, 10.0f);
    std::fill(mas_fuerte_fuera.begin() + 500, mas_fuerte_fuera.begin() + 2000, 0.1f);
    EXPECT_EQ(sb::voz_sobre_resto(mas_fuerte_fuera, 0.02, frases)->voz_db, sb::MIN_VOZ_SOBRE_RESTO_DB);
}

// Where a recorder heard nothing at all: digital silence for half a second or more, up to the file's end when it
// reaches the last frame; a shorter dead moment and a quiet room are sound.
TEST(SoundbenchEscucha, TramosSinSenal) {
    auto sin_senal = [](const std::vector<float>& a) { return sb::rasgos_de_muestras(a).obtener("sin_senal"); };
    EXPECT_EQ(sin_senal(en_silencio(a_rafagas(25.0), 0.1f, 600.0)), json_leer("[[0.0, 5.0], [30.0, 600.0]]"));
    std::vector<float> hueco = a_rafagas(3.0);
    std::fill(hueco.begin() + sb::FS, hueco.begin() + sb::FS + sb::FS * 4 / 10, 0.0f);  // 0.4 s dead
    EXPECT_TRUE(sin_senal(hueco).es_nulo());
    std::fill(hueco.begin() + sb::FS, hueco.begin() + sb::FS * 3 / 2, 0.0f);  // 0.5 s dead
    EXPECT_EQ(sin_senal(hueco), json_leer("[[1.0, 1.5]]"));
    // A room 80 dB below full scale is still a live input.
    EXPECT_TRUE(sin_senal(seno(3.0, 440.0, 1e-4)).es_nulo());
    // Hours read a stretch at a time come through the envelope alone.
    std::vector<double> env(50 * 100, 0.1);
    std::fill(env.begin() + 50 * 40, env.end(), 0.0);
    EXPECT_EQ(sb::rasgos_de_envolvente(env, 100.01, 0.05, 0.5).obtener("sin_senal"), json_leer("[[40.0, 100.01]]"));
}

TEST(SoundbenchEscucha, CalidadDelTexto) {
    const struct {
        const char* texto;
        double calidad;
    } casos[] = {
        {"hola qué tal", 1.0},  {"123 --- !!!", 0.0}, {"sí 123", 0.5},       {"ab12", 0.0},
        {"¡hola!", 1.0},        {"a1", 0.0},          {"", 0.0},             {" \t\n ", 0.0},
        {"¿Qué tal, señora?", 1.0}, {"שלום לכולם 2024", 2.0 / 3.0}, {"こんにちは 世界 ---", 2.0 / 3.0},
    };
    for (const auto& c : casos) EXPECT_DOUBLE_EQ(sb::calidad_texto(Valor(c.texto)), c.calidad) << c.texto;
    EXPECT_EQ(sb::calidad_texto(Valor()), 0.0);
}

TEST(SoundbenchEscucha, TablaDeClases) {
    const auto rafagas = a_rafagas(21.0);
    const struct {
        const char* caso;
        std::vector<float> a;
        Valor transcripcion;
        double voz_vad;
        Valor clase;
        std::string motivo;
    } casos[] = {
        {"12.4 s", a_rafagas(12.4), Valor(), 0.0, Valor("vacio"), "dura 12.4 s, el mínimo es 20 s"},
        {"19.6 s", a_rafagas(19.6), Valor(), 0.0, Valor("vacio"), "dura 19.6 s, el mínimo es 20 s"},
        {"19.99 s", a_rafagas(19.99), Valor(), 0.0, Valor("vacio"), "dura 19.9 s, el mínimo es 20 s"},
        {"-52.3 dB", seno(21.0, 440.0, std::pow(10.0, -52.3 / 20.0) * std::sqrt(2.0)), Valor(), 0.0, Valor("vacio"),
         "nivel de -52 dB"},
        {"parejo", seno(21.0, 440.0, 0.3), Valor(), 0.0, Valor("sin_voz"),
         "suena parejo todo el tiempo (0.0% de picos): ruido de sala, no voz"},
        {"parejo con voz", seno(21.0, 440.0, 0.3), Valor(), 0.2, Valor(), ""},
        {"candidato", rafagas, Valor(), 0.0, Valor(), ""},
        // Ten minutes of digital silence with 25 s of quiet speech: -50 dB and 1% of peaks over the whole file, and
        // a recording with voice where it has it.
        {"poca voz en mucho silencio", en_silencio(a_rafagas(25.0), 0.1f, 600.0), Valor(), 0.0, Valor(), ""},
        {"silencio largo", en_silencio({}, 1.0f, 600.0), Valor(), 0.0, Valor("vacio"), "nivel de -180 dB"},
        {"vacía", rafagas, Valor::mapa(), 0.0, Valor("sin_voz"), "lo transcripto no son palabras (0%)"},
        {"ruido y sin idioma", rafagas, json_leer(R"({"texto": "ya -- 12 ## ok", "confianza": 0.2})"), 0.0,
         Valor("sin_voz"), "lo transcripto no son palabras (40%)"},
        {"sin confianza", rafagas, json_leer(R"({"texto": "hola a todos", "idioma": "es", "confianza": null})"), 0.0,
         Valor("sin_voz"), "no reconoce el idioma (confianza 0.00)"},
        {"poca confianza", rafagas, json_leer(R"({"texto": "hola a todos", "confianza": 0.31})"), 0.0,
         Valor("sin_voz"), "no reconoce el idioma (confianza 0.31)"},
        {"voz", rafagas, json_leer(R"({"texto": "hola a todos 1", "idioma": "es", "confianza": 0.9})"), 0.0,
         Valor("voz"), ""},
    };
    for (const auto& c : casos) {
        const Valor r = sb::clasificar_muestras(c.a, sb::FS, c.transcripcion, c.voz_vad);
        EXPECT_EQ(r["clase"], c.clase) << c.caso;
        EXPECT_EQ(r["motivo"], Valor(c.motivo)) << c.caso;
        const auto claves = r.claves();
        ASSERT_GE(claves.size(), 7u);
        EXPECT_EQ(std::vector<std::string>(claves.begin(), claves.begin() + 4),
                  (std::vector<std::string>{"duracion_s", "nivel_db", "pico_db", "actividad"}));
        if (!c.transcripcion.es_nulo() && r["actividad"].como_real() >= 0.02) {
            EXPECT_EQ(std::vector<std::string>(claves.begin() + 4, claves.end()),
                      (std::vector<std::string>{"voz_sobre_tono_db", "idioma", "confianza", "calidad_texto",
                                                "necesita_transcripcion", "clase", "motivo"}))
                << c.caso;
        }
    }
    const Valor voz = sb::clasificar_muestras(rafagas, sb::FS, json_leer(R"({"texto": "uno dos tres", "idioma": "es",
        "confianza": 0.75})"));
    EXPECT_EQ(voz["idioma"], Valor("es"));
    EXPECT_EQ(voz["confianza"], Valor(0.75));
    EXPECT_EQ(voz["calidad_texto"], Valor(1.0));
    EXPECT_EQ(sb::clasificar_muestras(rafagas)["necesita_transcripcion"], Valor(true));
    // A file of a numbered series is judged by its sound however short; a lone short file is not.
    const Valor corto = sb::rasgos_de_muestras(a_rafagas(12.4));
    EXPECT_EQ(sb::clasificar_rasgos(corto, Valor(), 0.0, true)["necesita_transcripcion"], Valor(true));
    EXPECT_EQ(sb::clasificar_rasgos(corto, Valor(), 0.0, false)["clase"], Valor("vacio"));
}

TEST(SoundbenchEscucha, MismoAudio) {
    std::vector<float> env(3000);
    for (std::size_t i = 0; i < env.size(); ++i) env[i] = 0.1f + 0.05f * std::sin(i * 0.37f) * std::sin(i * 0.011f);
    std::vector<float> bajo(env), corrido(env);
    for (auto& x : bajo) x *= 0.5f;
    for (auto& x : corrido) x += 0.2f;
    EXPECT_TRUE(sb::son_el_mismo_audio(env, bajo, sb::SR_HUELLA));
    EXPECT_TRUE(sb::son_el_mismo_audio(corrido, env, sb::SR_HUELLA));
    std::vector<float> mas25(env), mas26(env);
    mas25.insert(mas25.end(), 25, 0.1f);
    mas26.insert(mas26.end(), 26, 0.1f);
    EXPECT_TRUE(sb::son_el_mismo_audio(env, mas25, sb::SR_HUELLA));
    EXPECT_FALSE(sb::son_el_mismo_audio(env, mas26, sb::SR_HUELLA));
    std::vector<float> tarde(env.begin() + 10, env.end());
    tarde.insert(tarde.end(), 10, 0.1f);
    EXPECT_FALSE(sb::son_el_mismo_audio(env, tarde, sb::SR_HUELLA));
    EXPECT_FALSE(sb::son_el_mismo_audio(std::vector<float>(100, 0.3f), std::vector<float>(100, 0.3f), 50));
    EXPECT_FALSE(sb::son_el_mismo_audio({}, env, 50));
}

TEST(SoundbenchEscucha, MismaToma) {
    const fs::path d = vion::fixtures::carpeta_temporal("sb_escucha.toma");
    const std::string src = (d / "src.wav").string(), main = (d / "main.wav").string(),
                      copia = (d / "copia.wav").string(), tarde = (d / "tarde.wav").string();
    // Loud peaks and quiet valleys; the main track limits its peaks, the copy is 23 dB lower and unlimited.
    correr({"sox", "-R", "-n", "-r", "16000", "-c", "1", "-b", "16", src, "synth", "25", "pinknoise", "vol", "0.7",
            "tremolo", "1.5", "95"});
    correr({"sox", "-R", src, main, "compand", "0.002,0.05", "-70,-70,-20,-20,0,-12", "0", "-90", "0"});
    correr({"sox", "-R", src, copia, "vol", "-23dB"});
    correr({"sox", "-R", copia, tarde, "pad", "0.5", "0"});
    EXPECT_TRUE(sb::misma_toma(main, copia, 25.0));
    EXPECT_FALSE(sb::misma_toma(main, tarde, 25.0));
    EXPECT_FALSE(sb::misma_toma(main, (d / "no_hay.wav").string(), 25.0));
    correr({"sox", "-D", "-n", "-r", "16000", "-c", "1", "-b", "16", (d / "mudo.wav").string(), "trim", "0", "25"});
    EXPECT_FALSE(sb::misma_toma((d / "mudo.wav").string(), (d / "mudo.wav").string(), 25.0));
}

TEST(SoundbenchEscucha, HuellaYTramoMasFuerte) {
    const fs::path d = vion::fixtures::carpeta_temporal("sb_escucha.huella");
    correr({"sox", "-n", "-r", "16000", "-c", "1", "-b", "16", (d / "un_segundo.wav").string(), "synth", "1.01",
            "sine", "440"});
    correr({"sox", "-n", "-r", "16000", "-c", "1", "-b", "16", (d / "corto.wav").string(), "synth", "100s", "sine",
            "440"});
    const sb::Huella h = sb::_huella((d / "un_segundo.wav").string());
    ASSERT_TRUE(h.env && h.muestras);
    EXPECT_EQ(h.env->size(), 50u);
    EXPECT_EQ(h.muestras->size(), 16160u);
    const sb::Huella corto = sb::_huella((d / "corto.wav").string());
    EXPECT_FALSE(corto.env);
    ASSERT_TRUE(corto.muestras);
    EXPECT_LT(corto.muestras->size(), 320u);
    const sb::Huella nada = sb::_huella((d / "no_hay.wav").string());
    EXPECT_FALSE(nada.env || nada.muestras);

    std::vector<float> env(4500, 1.0f);
    EXPECT_EQ(sb::tramo_mas_fuerte(&env, 90.0), (std::pair<double, std::optional<double>>{0.0, std::nullopt}));
    env.push_back(1.0f);
    EXPECT_EQ(sb::tramo_mas_fuerte(&env, 90.0), (std::pair<double, std::optional<double>>{0.0, 90.0}));
    std::vector<float> fuerte(10000, 0.1f);
    for (std::size_t i = 1234; i < 1234 + 4500; ++i) fuerte[i] = 1.0f;
    EXPECT_EQ(sb::tramo_mas_fuerte(&fuerte, 90.0), (std::pair<double, std::optional<double>>{24.68, 90.0}));
    EXPECT_EQ(sb::tramo_mas_fuerte(nullptr, 90.0).second, std::nullopt);
}

// The envelope the placement takes is the listening's while the file stays as it was read, and the new sound's once
// another recording takes its name (a shorter one, or one of the same length written later).
TEST(SoundbenchEscucha, EnvolventeGuardadaDelArchivo) {
    const fs::path d = vion::fixtures::carpeta_temporal("sb_escucha.guardada");
    const std::string f = (d / "grabacion.wav").string();
    const auto escribir = [&](const std::string& duracion, const std::string& vol) {
        const std::string tmp = (d / "nueva.wav").string();
        correr({"sox", "-n", "-r", "16000", "-c", "1", "-b", "16", tmp, "synth", duracion, "sine", "440", "vol", vol});
        fs::rename(tmp, f);
    };
    const auto media = [](const std::optional<std::vector<float>>& e) {
        double s = 0.0;
        for (float x : *e) s += x;
        return s / static_cast<double>(e->size());
    };
    escribir("4", "0.5");
    const sb::Huella h = sb::_huella(f);
    ASSERT_TRUE(h.env);
    const auto guardada = sb::envolvente_de_archivo(f);
    ASSERT_TRUE(guardada);
    EXPECT_EQ(*guardada, *h.env);

    escribir("3", "0.1");  // shorter
    const auto corta = sb::envolvente_de_archivo(f);
    ASSERT_TRUE(corta);
    EXPECT_EQ(corta->size(), 150u);
    EXPECT_NEAR(media(corta), 0.1 / std::sqrt(2.0), 0.01);

    // The same length, quieter, dated a second later.
    escribir("3", "0.05");
    const auto t = fs::last_write_time(f);
    fs::last_write_time(f, t + std::chrono::seconds(1));
    const auto igual = sb::envolvente_de_archivo(f);
    ASSERT_TRUE(igual);
    EXPECT_NEAR(media(igual), 0.05 / std::sqrt(2.0), 0.005);

    fs::remove(f);
    EXPECT_FALSE(sb::envolvente_de_archivo(f));
}

// A detector that answers fixed spans and counts its calls.
struct DetectorDePrueba {
    std::vector<vion::vad::Tramo> tramos;
    std::vector<std::size_t> llamadas;  // the sample count of each call
    DetectorDePrueba() {
        sb::_cargar_detector() = [this] {
            return [this](const float*, std::size_t n, int) {
                llamadas.push_back(n);
                return tramos;
            };
        };
    }
    ~DetectorDePrueba() { restaurar(); }
    static void restaurar();
};

void DetectorDePrueba::restaurar() {
    sb::_cargar_detector() = [] {
        return [](const float* a, std::size_t n, int fs) { return vion::vad::buscar_voz(a, n, {}, fs); };
    };
}

TEST(SoundbenchEscucha, VozPorSegundoConDetectorDePrueba) {
    const std::vector<float> diez(160000, 0.0f);
    {
        DetectorDePrueba det;
        det.tramos = {{15800, 16000}, {48000, 64000}};
        const auto voz = sb::voz_por_segundo(&diez, 16000);
        ASSERT_TRUE(voz);
        EXPECT_EQ(*voz, (std::vector<double>{1, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0}));
        // A voice array given is not measured again.
        std::vector<double> dado(91, 0.0);
        dado[90] = 1.0;  // only in the window that starts at second 1
        const auto t = sb::tramo_con_mas_voz(&diez, 90.7, 16000, dado);
        ASSERT_TRUE(t);
        EXPECT_EQ(*t, (std::pair<double, double>{1.0, 90.7}));
        EXPECT_EQ(det.llamadas.size(), 1u);
        dado.assign(91, 0.0);
        EXPECT_EQ(sb::tramo_con_mas_voz(&diez, 90.0, 16000, dado), (std::pair<double, double>{0.0, 90.0}));
        dado.pop_back();
        EXPECT_FALSE(sb::tramo_con_mas_voz(&diez, 90.0, 16000, dado));
        EXPECT_FALSE(sb::voz_por_segundo(nullptr, 16000));
    }
    // No detector: nothing, and the loudest span does not care.
    sb::_cargar_detector() = []() -> sb::BuscarVoz { throw std::runtime_error("no carga"); };
    EXPECT_FALSE(sb::voz_por_segundo(&diez, 16000));
    EXPECT_FALSE(sb::tramo_con_mas_voz(&diez, 5.0, 16000));
    DetectorDePrueba::restaurar();
    EXPECT_TRUE(sb::voz_por_segundo(&diez, 16000));
}

TEST(SoundbenchEscucha, VozPorSegundoDelArchivoEnPiezas) {
    const fs::path d = vion::fixtures::carpeta_temporal("sb_escucha.piezas");
    const std::string largo = (d / "largo.flac").string();
    correr({"sox", "-n", "-r", "16000", "-c", "1", "-b", "16", largo, "trim", "0", "1200.5"});
    DetectorDePrueba det;
    det.tramos = {{0, 100}};
    auto voz = sb::voz_por_segundo_archivo(largo, 1200.0);
    ASSERT_TRUE(voz);
    EXPECT_EQ(det.llamadas, (std::vector<std::size_t>{9600000, 9600000}));
    EXPECT_EQ(voz->size(), 1200u);  // each full piece gives its 600 seconds
    EXPECT_EQ((*voz)[600], 1.0);  // the second piece's first second
    EXPECT_EQ((*voz)[601], 0.0);
    det.llamadas.clear();
    voz = sb::voz_por_segundo_archivo(largo, 1200.5);
    ASSERT_TRUE(voz);
    EXPECT_EQ(det.llamadas.size(), 3u);
    EXPECT_EQ(det.llamadas[2], 8000u);
    EXPECT_EQ(voz->size(), 1201u);
    EXPECT_EQ((*voz)[1200], 1.0);
    // A duration that overstates the file by a piece gives nothing.
    EXPECT_FALSE(sb::voz_por_segundo_archivo(largo, 1900.0));
}

TEST(SoundbenchEscucha, VozPorSegundoConElDetectorPropio) {
    const fs::path d = vion::fixtures::carpeta_temporal("sb_escucha.propio");
    auto generar = [&](const std::string& nombre, std::vector<std::string> efecto) {
        const std::string f = (d / nombre).string();
        std::vector<std::string> o = {"sox", "-R", "-n", "-r", "16000", "-c", "1", "-b", "16", f};
        o.insert(o.end(), efecto.begin(), efecto.end());
        correr(o);
        return f;
    };
    const std::vector<std::pair<std::string, std::string>> sin_voz = {
        {"ruido rosa", generar("rosa.wav", {"synth", "8", "pinknoise", "vol", "0.3"})},
        {"acorde", generar("acorde.wav", {"synth", "8", "sine", "440", "sine", "660", "remix", "1-2", "vol", "0.3"})},
        {"zumbido", generar("zumbido.wav", {"synth", "8", "sine", "50", "vol", "0.5"})},
        {"silencio", generar("silencio.wav", {"trim", "0", "8"})},
    };
    for (const auto& [caso, f] : sin_voz) {
        const auto a = sb::pcm(f);
        ASSERT_TRUE(a) << caso;
        const auto voz = sb::voz_por_segundo(&*a, 16000);
        ASSERT_TRUE(voz) << caso;
        EXPECT_EQ(std::count(voz->begin(), voz->end(), 1.0), 0) << caso;
    }
    // Speech, four seconds of silence, speech again: the pause stays unmarked.
    const std::string voz1 = vion::fixtures::ruta("habla_en.wav");
    const auto h = sb::pcm(voz1);
    ASSERT_TRUE(h);
    std::vector<float> a(2 * 16000, 0.0f);
    a.insert(a.end(), h->begin(), h->end());
    a.insert(a.end(), 6 * 16000, 0.0f);
    a.insert(a.end(), h->begin(), h->end());
    a.insert(a.end(), 2 * 16000, 0.0f);
    const auto voz = sb::voz_por_segundo(&a, 16000);
    ASSERT_TRUE(voz);
    const double largo_h = static_cast<double>(h->size()) / 16000;
    EXPECT_EQ((*voz)[0], 0.0);
    EXPECT_EQ((*voz)[3], 1.0);
    EXPECT_EQ((*voz)[static_cast<std::size_t>(2 + largo_h + 3)], 0.0);  // the middle of the pause
    EXPECT_EQ((*voz)[static_cast<std::size_t>(2 + largo_h + 6 + 1)], 1.0);
}

}  // namespace
