// The transcript search index: the start of a long segment, the doubtful bounds, camera and microphone sources
// with and without clarity, what is left out, and the files caught half-written.
#include <gtest/gtest.h>

#include <fstream>

#include "core/herramientas.h"
#include "fixtures/fixtures.h"
#include "mando/mando.h"
#include "speech/dicho.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;
namespace dicho = vion::dicho;

namespace {

Valor lista(std::initializer_list<Valor> xs) { return Valor::lista(xs); }
Valor mapa(std::initializer_list<std::pair<std::string, Valor>> xs) { return Valor::mapa(xs); }
void escribir(const fs::path& p, const std::string& t) { std::ofstream(p, std::ios::binary) << t; }
void json(const fs::path& p, const Valor& v) {
    vion::herramientas::OpcionesJson op;
    op.ensure_ascii = false;
    escribir(p, vion::herramientas::json_texto(v, op));
}
Valor seg(double a, double b, const char* t, Valor nsp = Valor(), Valor lp = Valor()) {
    Valor s = mapa({{"start", a}, {"end", b}, {"text", t}});
    if (!nsp.es_nulo()) s.poner("no_speech_prob", nsp);
    if (!lp.es_nulo()) s.poner("avg_logprob", lp);
    return s;
}
Valor fr(int i, double a, double b, const char* t, bool dudosa) { return lista({i, a, b, t, dudosa}); }

class Dicho : public ::testing::Test {
protected:
    void SetUp() override {
        d = vion::fixtures::carpeta_temporal(std::string("dicho.") +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    fs::path d;
};

const std::string CUARENTA = "Queridos amigos, bienvenidos a la fiesta";  // 40 characters

}  // namespace

TEST(DichoTiempos, EsperadaEInicio) {
    EXPECT_EQ(CUARENTA.size(), 40u);
    EXPECT_DOUBLE_EQ(dicho::_esperada(CUARENTA), 6.0);
    EXPECT_DOUBLE_EQ(dicho::_esperada(""), 2.0);
    EXPECT_DOUBLE_EQ(dicho::_esperada("ñandú"), 2.5);  // characters, not bytes
    EXPECT_DOUBLE_EQ(dicho::_inicio(10.0, 30.0, CUARENTA), 24.0);
    EXPECT_DOUBLE_EQ(dicho::_inicio(10.0, 22.0, CUARENTA), 10.0);
    EXPECT_DOUBLE_EQ(dicho::_r(1.23456), 1.235);
    EXPECT_EQ(dicho::_nombre("C:\\a/b\\c.mp4"), "c.mp4");
    EXPECT_EQ(dicho::_nombre("a/"), "");
}

TEST_F(Dicho, NadaQueLeer) {
    EXPECT_EQ(vion::herramientas::json_texto(dicho::generar(d)),
              "{\"version\": 1, \"camaras\": \"no\", \"videos_con_texto\": 0, \"videos_transcritos\": 0, \"fuentes\": [], "
              "\"frases\": []}");
}

TEST_F(Dicho, CamarasYMicrofonos) {
    json(d / "transcripts.json",
         mapa({{"/v/vacio.mp4", mapa({{"segments", lista({seg(0, 1, "  \n "), seg(1, 2, "")})}, {"language", "es"}})},
               {"/v/A001.mp4", mapa({{"language", "es"},
                                     {"segments", lista({seg(10.0, 30.0, CUARENTA.c_str()), seg(10.0, 22.0, CUARENTA.c_str()),
                                                         seg(30.0, 31.0, "  límite \n", 0.6, -1.0),
                                                         seg(31.0, 32.12345, "ruido", 0.61, -0.1),
                                                         seg(32.0, 33.0, "baja", Valor(), -1.2)})}})},
               {"/v/B.mp4", mapa({{"segments", Valor::lista()}, {"language", "unknown"}, {"error", "x"}})}}));
    auto ficha = [](Valor mas) {
        Valor f = mapa({{"clase", "voz"},
                        {"idioma", "es"},
                        {"segmentos", lista({lista({5.0, "hola"}), lista({9.5, "  "}), lista({12.0, "quince letras.."})})},
                        {"sincronia", mapa({{"epoch", Valor()},
                                            {"por_clip", mapa({{"/v/A001.mp4", mapa({{"ok", true}, {"pos_s", 0}})},
                                                               {"/v/B.mp4", mapa({{"ok", false}, {"pos_s", 4.0}})},
                                                               {"/v/C.mp4", mapa({{"ok", true}, {"pos_s", Valor()}})}})}})},
                        {"anclaje", mapa({{"estado", "anclado"}, {"epoch", 1700000000.5}})}});
        for (const auto& [k, v] : mas.entradas()) f.poner(k, v);
        return f;
    };
    json(d / "soundbench.json",
         mapa({{"version", 5},
               {"archivos",
                mapa({{"/m/sin.WAV", ficha(Valor::mapa())},
                      {"/m/con.WAV", ficha(mapa({{"claridad", lista({lista({5.0, 8.0, -0.3}), lista({9.5, 9.6, -2.0}),
                                                                      lista({12.0, 30.0, -1.5})})},
                                                 {"anclaje", mapa({{"estado", "libre"}})}}))},
                      {"/m/musica.WAV", ficha(mapa({{"clase", "sin_voz"}}))},
                      {"/m/copia.WAV", ficha(mapa({{"duplicado_de", "/m/sin.WAV"}}))},
                      {"/m/blanco.WAV", ficha(mapa({{"segmentos", lista({lista({1.0, " "})})}}))}})}}));
    json(d / "proyecto.json", mapa({{"nombre", "x"}}));

    const Valor r = dicho::generar(d);
    EXPECT_EQ(r.claves(), (std::vector<std::string>{"version", "camaras", "videos_con_texto", "videos_transcritos",
                                                    "fuentes", "frases"}));
    EXPECT_EQ(r["camaras"], Valor("si"));
    EXPECT_EQ(r["videos_con_texto"], Valor(1));
    EXPECT_EQ(r["videos_transcritos"], Valor(3));
    const Valor& f = r["fuentes"];
    ASSERT_EQ(f.tamano(), 3u);
    EXPECT_EQ(f[0], mapa({{"k", "cam"}, {"ruta", "/v/A001.mp4"}, {"n", "A001.mp4"}, {"idioma", "es"}}));
    EXPECT_EQ(f[1], mapa({{"k", "mic"}, {"ruta", "/m/sin.WAV"}, {"n", "sin.WAV"}, {"idioma", "es"},
                          {"clips", lista({lista({"/v/A001.mp4", 0})})}, {"epoch", 1700000000.5}, {"ubicado", true}}));
    EXPECT_EQ(f[2]["ubicado"], Valor(false));
    EXPECT_EQ(f[2]["clips"][0][1].tipo(), Valor::Tipo::entero);
    EXPECT_EQ(r["frases"], lista({fr(0, 24.0, 30.0, CUARENTA.c_str(), false), fr(0, 10.0, 22.0, CUARENTA.c_str(), false),
                                  fr(0, 30.0, 31.0, "límite", false), fr(0, 31.0, 32.123, "ruido", true),
                                  fr(0, 32.0, 33.0, "baja", true),
                                  // Without clarity: up to the next segment's start, the last one its expected length.
                                  fr(1, 5.0, 9.5, "hola", false), fr(1, 12.0, 15.5, "quince letras..", false),
                                  fr(2, 5.0, 8.0, "hola", false), fr(2, 26.5, 30.0, "quince letras..", true)}));

    // A project that does not transcribe says so though older camera phrases are listed.
    json(d / "proyecto.json", mapa({{"transcribir", false}}));
    const Valor sin = dicho::generar(d);
    EXPECT_EQ(sin["camaras"], Valor("no"));
    EXPECT_EQ(sin["videos_con_texto"], Valor(1));
}

// Two lavaliers whose recorders write the same file names: the search names each microphone as the summary and the
// trust report do, with its folder; a recording no other shares its name with keeps its file name.
TEST_F(Dicho, DosGrabacionesDelMismoNombre) {
    vion::mando::conectar();
    const auto ficha = [] {
        return mapa({{"clase", "voz"}, {"idioma", "es"}, {"segmentos", lista({lista({5.0, "queridos novios"})})}});
    };
    json(d / "soundbench.json", mapa({{"version", 5},
                                      {"archivos", mapa({{"/m/Lav 1 (best man)/TASCAM_0001.WAV", ficha()},
                                                         {"/m/Lav 2 (maid of honour)/TASCAM_0001.WAV", ficha()},
                                                         {"/m/Sala/ZOOM0001.WAV", ficha()}})}}));
    json(d / "proyecto.json", mapa({{"nombre", "x"}}));
    const Valor r = dicho::generar(d);
    std::map<std::string, std::string> n;
    for (const Valor& f : r["fuentes"].elementos()) n[f["ruta"].como_texto()] = f["n"].como_texto();
    EXPECT_EQ(n, (std::map<std::string, std::string>{
                     {"/m/Lav 1 (best man)/TASCAM_0001.WAV", "TASCAM_0001.WAV [Lav 1 (best man)]"},
                     {"/m/Lav 2 (maid of honour)/TASCAM_0001.WAV", "TASCAM_0001.WAV [Lav 2 (maid of honour)]"},
                     {"/m/Sala/ZOOM0001.WAV", "ZOOM0001.WAV"}}));
}

// A project in a language this machine has no recogniser for (only English is installed): the index says so, and a
// microphone the English recogniser heard is left out, its words a guess of another language; in English it stays.
TEST_F(Dicho, SinReconocedorDelIdiomaDelProyecto) {
    json(d / "transcripts.json",
         mapa({{"/v/A.mp4", mapa({{"segments", Valor::lista()}, {"language", "unknown"},
                                  {"error", "no hay modelo de reconocimiento instalado para el idioma es"}})}}));
    json(d / "soundbench.json",
         mapa({{"version", 5},
               {"archivos", mapa({{"/m/R.WAV", mapa({{"clase", "voz"},
                                                     {"idioma", "en"},
                                                     {"segmentos", lista({lista({4.0, "welcome everyone"})})},
                                                     {"anclaje", mapa({{"estado", "anclado"}, {"epoch", 1700000000}})}})}})}}));
    json(d / "proyecto.json", mapa({{"idioma", "es"}}));
    const Valor es = dicho::generar(d);
    EXPECT_EQ(es["sin_reconocedor"], Valor("es"));
    EXPECT_TRUE(es["fuentes"].vacio());
    EXPECT_TRUE(es["frases"].vacio());
    for (const Valor& p : {mapa({{"idioma", "en"}}), mapa({{"idioma", "es"}, {"transcribir", false}})}) {
        json(d / "proyecto.json", p);
        const Valor r = dicho::generar(d);
        EXPECT_FALSE(r.contiene("sin_reconocedor")) << vion::herramientas::json_texto(p);
        EXPECT_EQ(r["fuentes"].tamano(), 1u);
    }
}

// Word starts one per word of a phrase's text go with it into the index, from a camera or a microphone; a list
// that does not fit its words stays out.
TEST_F(Dicho, InicioDeCadaPalabra) {
    Valor con = seg(4.0, 29.0, "on a bicycle near"), mal = seg(30.0, 31.0, "coffee at");
    con.poner("word_starts", lista({4.0, 4.4, 17.6, 18.1234}));
    mal.poner("word_starts", lista({30.0}));
    json(d / "transcripts.json", mapa({{"/v/A001.mp4", mapa({{"language", "en"}, {"segments", lista({con, mal})}})}}));
    json(d / "soundbench.json",
         mapa({{"version", 5},
               {"archivos", mapa({{"/m/grab.WAV",
                                   mapa({{"clase", "voz"},
                                         {"segmentos", lista({lista({50.0, "a coffee", lista({50.0, 54.2})})})},
                                         {"claridad", lista({lista({50.0, 55.0, -0.3})})}})}})}}));
    const Valor r = dicho::generar(d);
    ASSERT_EQ(r["frases"].tamano(), 3u);
    EXPECT_EQ(r["frases"][0], lista({0, 4.0, 29.0, "on a bicycle near", false, lista({4.0, 4.4, 17.6, 18.123})}));
    EXPECT_EQ(r["frases"][1].tamano(), 5u);
    EXPECT_EQ(r["frases"][2][5], lista({50.0, 54.2}));
}

TEST_F(Dicho, ArchivosAMedioEscribir) {
    json(d / "transcripts.json", mapa({{"/v/A.mp4", mapa({{"segments", lista({seg(0, 1, "hola")})}})}}));
    const std::string sb = vion::herramientas::json_texto(
        mapa({{"version", 5}, {"archivos", mapa({{"/m/a.WAV", mapa({{"clase", "voz"}, {"segmentos", lista({lista({0, "x"})})}})}})}}));
    escribir(d / "soundbench.json", sb.substr(0, 30));
    const Valor r = dicho::generar(d);
    EXPECT_EQ(r["fuentes"].tamano(), 1u);
    EXPECT_EQ(r.claves().back(), "incompleto");
    EXPECT_EQ(r["incompleto"], Valor(true));
    EXPECT_EQ(r["camaras"], Valor("si"));
    fs::remove(d / "soundbench.json");
    EXPECT_FALSE(dicho::generar(d).contiene("incompleto"));
    // Versions outside the readable ones, or written as text, give no microphones and no incompleteness.
    for (const Valor& v : {Valor(1), Valor(6), Valor("5"), Valor()}) {
        Valor doc = vion::herramientas::json_leer(sb);
        doc["version"] = v;
        json(d / "soundbench.json", doc);
        const Valor x = dicho::generar(d);
        EXPECT_EQ(x["fuentes"].tamano(), 1u) << vion::herramientas::repr(v);
        EXPECT_FALSE(x.contiene("incompleto"));
    }
    escribir(d / "proyecto.json", "{roto");
    EXPECT_EQ(dicho::generar(d)["incompleto"], Valor(true));
    EXPECT_EQ(dicho::generar(d)["camaras"], Valor("si"));
}
