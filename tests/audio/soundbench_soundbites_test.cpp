// Key moments and soundbites: what a transcript and the reactions heard give, and the rerun over stored results.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/cheerdetect.h"
#include "audio/soundbench.h"
#include "core/herramientas.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"

namespace sb = vion::soundbench;
namespace fs = std::filesystem;
using vion::herramientas::Valor;

namespace {

// Each row is [start in seconds, text], with no end time and no word times, so every moment the
// tests expect is placed from a segment's start alone.
Valor segs(std::initializer_list<std::pair<double, const char*>> s) {
    Valor r = Valor::lista();
    for (const auto& [t, x] : s) r.agregar(Valor::lista({t, x}));
    return r;
}

// Comparing serialised text rather than values also pins the order of the keys and the spelling of
// the numbers, such as 2.0 and not 2.
std::string texto(const Valor& v) { return vion::herramientas::json_texto(v); }

Valor leer(const fs::path& p) { return vion::herramientas::json_leer(vion::plataforma::leer_texto(p)); }

// The reaction slot answers these events for the path "con_aplauso.wav", none for any other.
struct ConReacciones {
    // The slot is global to the process, so the stub lives in an object: whatever way a test ends,
    // the destructor empties the slot and the next test doesn't inherit these events.
    ConReacciones() {
        sb::poner_reacciones([](const std::string& r) {
            if (r != "con_aplauso.wav") return Valor::lista();
            // The last two events are incomplete on purpose. One without "kind" is labelled
            // "reaccion"; one without "start" counts as second 0, which gives the piece from 0.0
            // to 3.0.
            return Valor::lista({Valor::mapa({{"start", 20.0}, {"kind", "aplauso"}}), Valor::mapa({{"start", 40.0}}),
                                 Valor::mapa({{"kind", "reaccion"}})});
        });
    }
    ~ConReacciones() { sb::poner_reacciones({}); }
};

}  // namespace

TEST(SoundbenchSoundbites, MomentosYPiezas) {
    ConReacciones con;
    // The last two entries hold no words and must match nothing; if they matched as empty phrases,
    // the cases expecting "[]" would fail. Results name a phrase in lower case, whatever its
    // spelling here.
    const std::vector<std::string> frases = {"Mazal Tov", "salud", "un brindis", "  ", "!!"};
    // A dur of 0.0 means the length is unknown, so nothing is cut. With 10.0, the moment at 9.8
    // ends at 10.0 and the one at 10.8 is dropped, since it starts past the end; otherwise the
    // label would be "salud + salud".
    const struct {
        const char* caso;
        Valor segmentos;
        const char* ruta;
        double dur;
        const char* esperado;
    } casos[] = {
        {"capitals and !", segs({{3.0, "¡MAZAL TOV a todos!"}}), "x.wav", 0.0,
         R"([{"inicio": 2.0, "fin": 6.0, "que": "mazal tov", "por": "frase"}])"},
        {"one word", segs({{3.0, "mazaltov"}}), "x.wav", 0.0, "[]"},
        {"only the start of a word", segs({{3.0, "saludos"}}), "x.wav", 0.0, "[]"},
        {"across two segments", segs({{3.0, "un"}, {4.0, "brindis"}}), "x.wav", 0.0, "[]"},
        {"2.0 and 5.0 merge", segs({{2.0, "salud"}, {5.0, "salud"}}), "x.wav", 0.0,
         R"([{"inicio": 1.0, "fin": 8.0, "que": "salud + salud", "por": "frase"}])"},
        {"2.0 and 6.0 stay apart", segs({{2.0, "salud"}, {6.0, "salud"}}), "x.wav", 0.0,
         R"([{"inicio": 1.0, "fin": 5.0, "que": "salud", "por": "frase"}, {"inicio": 5.0, "fin": 9.0, "que": "salud", "por": "frase"}])"},
        {"near the end", segs({{9.8, "salud"}, {10.8, "salud"}}), "x.wav", 10.0,
         R"([{"inicio": 8.8, "fin": 10.0, "que": "salud", "por": "frase"}])"},
        {"no length: not cut", segs({{9.8, "salud"}}), "x.wav", 0.0,
         R"([{"inicio": 8.8, "fin": 12.8, "que": "salud", "por": "frase"}])"},
        {"at 0.5", segs({{0.5, "salud"}}), "x.wav", 0.0,
         R"([{"inicio": 0.0, "fin": 3.5, "que": "salud", "por": "frase"}])"},
        {"three laughs", segs({{1.0, "jajaja"}, {2.0, "(risas)"}, {3.0, "JAJAJAJA"}}), "x.wav", 0.0,
         R"([{"inicio": 0.0, "fin": 6.0, "que": "risa + risa + risa", "por": "risa"}])"},
        {"two phrases, one segment", segs({{4.0, "un brindis, salud, salud"}}), "x.wav", 0.0,
         R"([{"inicio": 3.0, "fin": 7.0, "que": "salud + un brindis", "por": "frase"}])"},
        {"phrase and laugh", segs({{4.0, "salud jaja"}}), "x.wav", 0.0,
         R"([{"inicio": 3.0, "fin": 7.0, "que": "risa + salud", "por": "risa"}])"},
        {"reactions", segs({{21.0, "salud"}}), "con_aplauso.wav", 60.0,
         R"([{"inicio": 0.0, "fin": 3.0, "que": "reaccion", "por": "energia"}, {"inicio": 19.0, "fin": 24.0, "que": "aplauso + salud", "por": "energia"}, {"inicio": 39.0, "fin": 43.0, "que": "reaccion", "por": "energia"}])"},
        {"no segments", Valor(), "x.wav", 0.0, "[]"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(texto(sb::soundbites_de_archivo(c.segmentos, c.ruta, frases, c.dur)), c.esperado) << c.caso;

    // Without the detector only the transcript speaks; a file the real detector cannot decode gives no moments.
    sb::poner_reacciones({});
    // Same path as the "reactions" case, now with an empty slot: the laugh at 21.0 is the sole
    // source left.
    EXPECT_EQ(texto(sb::soundbites_de_archivo(segs({{21.0, "jaja"}}), "con_aplauso.wav", frases, 60.0)),
              R"([{"inicio": 20.0, "fin": 24.0, "que": "risa", "por": "risa"}])");
    sb::poner_reacciones([](const std::string& r) { return vion::cheerdetect::extract_reactions(r); });
    EXPECT_TRUE(sb::momentos_por_reaccion("/no/existe.wav").empty());
    EXPECT_TRUE(sb::momentos_por_frase(segs({{1.0, "salud"}}), {}).empty());
}

// The steps share one folder and depend on their order: nothing stored, then stored results with
// no phrase list saved, then an empty list saved.
TEST(SoundbenchSoundbites, SoloSoundbites) {
    ConReacciones con;
    const fs::path d = vion::fixtures::carpeta_temporal("SoundbenchSoundbites.solo");
    testing::internal::CaptureStdout();
    EXPECT_EQ(sb::solo_soundbites(d), Valor::mapa());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[audio] todavía no hay nada medido: primero corre el audio profesional\n");
    EXPECT_FALSE(fs::exists(d / sb::ARCHIVO_RESULTADOS));

    // An old moment that no segment below would produce, so finding it afterwards shows that an
    // entry was left alone.
    const Valor viejo = Valor::lista({Valor::mapa({{"inicio", 1.0}, {"fin", 5.0}, {"que", "salud"}, {"por", "frase"}})});
    Valor archivos = Valor::mapa();
    // The phrases at 5.0 span 4-8 and the laugh at 8.0 spans 7-11, so they merge into a single
    // piece from 4.0 to 11.0.
    archivos["/a/voz.wav"] = Valor::mapa({{"clase", "voz"},
                                          {"duracion_s", 30.0},
                                          {"segmentos", segs({{5.0, "un brindis por los novios"}, {8.0, "jaja"}})},
                                          {"soundbites", viejo.profunda()}});
    // "vacio" entries are skipped and keep their old list, while "sin_voz" ones are recomputed
    // and, having no segments or reactions, end up with an empty one.
    archivos["/a/vacio.wav"] = Valor::mapa({{"clase", "vacio"}, {"soundbites", viejo.profunda()}});
    archivos["/a/callado.wav"] = Valor::mapa({{"clase", "sin_voz"}, {"soundbites", viejo.profunda()}});
    sb::guardar_soundbench(d, archivos, "/a", 4);

    testing::internal::CaptureStdout();
    const Valor r = sb::solo_soundbites(d);
    // The total counts only recomputed moments: the one kept in vacio.wav isn't added, and files
    // without new moments get no line.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[audio]   voz.wav: 1 momento(s)\n[audio] 1 momento(s) clave en total\n");
    const Valor doc = leer(d / sb::ARCHIVO_RESULTADOS);
    EXPECT_EQ(doc["version"], Valor(4));
    EXPECT_EQ(doc["carpeta_audio"], Valor("/a"));
    EXPECT_EQ(doc["archivos"], r);
    // Both phrases are found although no list was saved in this folder, so a missing list falls
    // back to built-in phrases.
    EXPECT_EQ(texto(r["/a/voz.wav"]["soundbites"]),
              R"([{"inicio": 4.0, "fin": 11.0, "que": "por los novios + un brindis + risa", "por": "frase"}])");
    EXPECT_EQ(r["/a/vacio.wav"]["soundbites"], viejo);
    EXPECT_EQ(r["/a/callado.wav"]["soundbites"], Valor::lista());
    EXPECT_EQ(r["/a/voz.wav"]["segmentos"], archivos["/a/voz.wav"]["segmentos"]);
    std::size_t respaldos = 0;
    // The iterator throws if the backup folder doesn't exist, which fails the test too.
    for (const auto& e : fs::directory_iterator(d / "respaldo")) respaldos += e.is_regular_file();
    EXPECT_EQ(respaldos, 1u);

    // An emptied phrase list: laughs and reactions only, and the closing notice says why.
    sb::guardar_frases_clave(d, {});
    testing::internal::CaptureStdout();
    // A saved empty list is not the same as a missing one: the built-in phrases don't return, and
    // only the laugh at 8.0 remains, from 7.0 to 11.0.
    const Valor r2 = sb::solo_soundbites(d);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[audio]   voz.wav: 1 momento(s)\n[audio] 1 momento(s) clave en total (sólo energía: no declaraste frases)\n");
    EXPECT_EQ(texto(r2["/a/voz.wav"]["soundbites"]), R"([{"inicio": 7.0, "fin": 11.0, "que": "risa", "por": "risa"}])");
}
