// build/tunescout end to end: the stand-in yt-dlp, loopback MusicBrainz and LRCLIB, a temporary user data folder.
// Pages and --more, the dislike list, the closing warnings, a missing or unreadable brief, the taste profile.
#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include "core/plataforma.h"
#include "music/servicios_falsos.h"
#include "music/tunescout.h"
#include "music/ytdlp_falso.h"

namespace vion::tunescout {
namespace {

namespace fs = std::filesystem;
using fixtures::Entorno;

std::string leer(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

class Descubrir : public pruebas::SitioFalso {
protected:
    void SetUp() override {
        SitioFalso::SetUp();
        proyecto_ = fs::path(dir_) / "proyecto";
        fs::create_directories(proyecto_);
        datos_ = fs::path(dir_) / "datos";
        xdg_ = std::make_unique<Entorno>("XDG_DATA_HOME", datos_.c_str());
        hf_ = std::make_unique<Entorno>("HF_HOME", (dir_ + "/hf").c_str());
        mb_ = std::make_unique<Entorno>("VION_MUSICBRAINZ", srv_.base().c_str());
        lr_ = std::make_unique<Entorno>("VION_LRCLIB", srv_.base().c_str());
    }
    // 25 uploads for the empty brief's first search (each with lyrics), none for the second.
    void listados(int n = 25) {
        std::string entradas;
        for (int i = 0; i < n; ++i) {
            const std::string id = "v" + std::to_string(10 + i);
            entradas += std::string(i ? ", " : "") + "{\"id\": \"" + id + "\", \"title\": \"Canción " + id +
                        "\", \"channel\": \"Art " + id + "\", \"duration\": 200, \"view_count\": " +
                        std::to_string(1000 + 37 * i) + "}";
            srv_.letras["Canción " + id] = pruebas::LETRA_ES;
        }
        lista("wedding song", "{\"entries\": [" + entradas + "]}");
        lista("wedding official video", "{\"entries\": []}");
    }
    void brief(const std::string& json) { std::ofstream(proyecto_ / "music_brief.json") << json; }
    plataforma::Resultado correr(bool mas = false) {
        std::vector<std::string> args{std::string(VION_BUILD_DIR) + "/tunescout", proyecto_.string()};
        if (mas) args.push_back("--more");
        return plataforma::ejecutar(args, 120.0);
    }
    Valor links_json() { return herramientas::json_leer(leer(proyecto_ / "music_links.json")); }
    static std::vector<std::string> ids(const Valor& rec) {
        std::vector<std::string> r;
        for (const Valor& l : rec["links"].elementos()) r.push_back(l["id"].como_texto());
        return r;
    }

    pruebas::ServiciosFalsos srv_;
    fs::path proyecto_, datos_;
    std::unique_ptr<Entorno> xdg_, hf_, mb_, lr_;
};

TEST_F(Descubrir, PaginasYMas) {
    listados();
    brief(R"({"nota": "a", "zeta": 1})");
    auto r = correr();
    ASSERT_EQ(r.codigo, 0) << r.errores;
    EXPECT_NE(r.salida.find("25 candidatas tras filtros\n"), std::string::npos) << r.salida;
    EXPECT_NE(r.salida.find("Buscando letras (LRCLIB) para top 25\u2026\n"), std::string::npos);
    const std::string ok = "OK: 20 links \u2192 music_links.json\n";
    EXPECT_EQ(r.salida.substr(r.salida.size() - std::min(r.salida.size(), ok.size())), ok);
    Valor p0 = links_json();
    EXPECT_EQ(p0.claves(), (std::vector<std::string>{"generated", "page", "search_offset", "brief_hash", "raw_count",
                                                     "drops", "shown_ids", "brief", "warnings", "links"}));
    EXPECT_EQ(p0["page"], Valor(0));
    EXPECT_EQ(p0["search_offset"], Valor(0));
    EXPECT_EQ(p0["raw_count"], Valor(25));
    EXPECT_FALSE(p0["drops"].contiene("disliked"));
    std::vector<std::string> vistos = ids(p0);
    std::sort(vistos.begin(), vistos.end());
    EXPECT_EQ(p0["shown_ids"], Valor::lista_de(vistos));
    EXPECT_EQ(p0["links"][0].claves(), (std::vector<std::string>{"id", "title", "channel", "duration", "view_count",
                                                                 "url", "origin", "score", "score_parts"}));
    EXPECT_EQ(p0["warnings"],
              Valor::lista({"sin referencias — agrega una canción o artista para mejores resultados"}));
    // Non-ASCII text written as it is; the score's origin part as configured.
    const std::string texto = leer(proyecto_ / "music_links.json");
    EXPECT_NE(texto.find("\"title\": \"Canción v"), std::string::npos);
    EXPECT_NE(texto.find("\"origin\": 0.3,"), std::string::npos);
    // The taste profile gained one shown event per link; the lyrics answers are in the shared cache.
    const Valor perfil = herramientas::json_leer(leer(datos_ / "vionworks" / "taste_profile.json"));
    ASSERT_EQ(perfil["events"].tamano(), 20u);
    EXPECT_EQ(perfil["events"][0]["kind"], Valor("shown"));
    const Valor cache = herramientas::json_leer(leer(datos_ / "vionworks" / "tunelore.json"));
    EXPECT_EQ(cache["lyrics"].tamano(), 25u);

    // --more with the same brief: page 1, none of the shown ids, every id shown so far; the site gives nothing new.
    r = correr(true);
    ASSERT_EQ(r.codigo, 0) << r.errores;
    Valor p1 = links_json();
    EXPECT_EQ(p1["page"], Valor(1));
    EXPECT_EQ(p1["search_offset"], Valor(20));
    EXPECT_EQ(ids(p1).size(), 5u);
    for (const std::string& id : ids(p1)) EXPECT_FALSE(std::binary_search(vistos.begin(), vistos.end(), id)) << id;
    EXPECT_EQ(p1["shown_ids"].tamano(), 25u);
    EXPECT_EQ(p1["warnings"].elementos().back(),
              Valor("YouTube no da más para estas queries — cambiá qué música quieres, el idioma o agrega una referencia"));
    // Deeper searches: 240 per query on page 1.
    EXPECT_EQ(corridas().back().back().rfind("ytsearch240:", 0), 0u);

    // A disliked link is left out of a new search (a changed field the search does not read: page 0 again).
    ASSERT_EQ(plataforma::ejecutar({std::string(VION_BUILD_DIR) + "/likevault", "vote", proyecto_.string(),
                                    ids(p1)[0], "disliked"},
                                   60.0)
                  .codigo,
              0);
    brief(R"({"nota": "b", "zeta": 1})");
    r = correr(true);
    ASSERT_EQ(r.codigo, 0) << r.errores;
    Valor p2 = links_json();
    EXPECT_EQ(p2["page"], Valor(0));
    EXPECT_EQ(p2["drops"]["disliked"], Valor(1));
    EXPECT_EQ(p2["drops"].claves().back(), "disliked");
    EXPECT_EQ(ids(p2).size(), 20u);
    for (const std::string& id : ids(p2)) EXPECT_NE(id, ids(p1)[0]);
    // The same brief with its keys in another order: the search goes on.
    brief(R"({"zeta": 1, "nota": "b"})");
    r = correr(true);
    ASSERT_EQ(r.codigo, 0) << r.errores;
    EXPECT_EQ(links_json()["page"], Valor(1));
    EXPECT_EQ(links_json()["brief_hash"], p2["brief_hash"]);
}

TEST_F(Descubrir, SinRespuestasYBriefMalo) {
    // The site answers nothing: the file is still written, with the first closing warning.
    brief(R"({"wants": ["algo"]})");
    auto r = correr();
    ASSERT_EQ(r.codigo, 0) << r.errores;
    const Valor rec = links_json();
    EXPECT_EQ(rec["raw_count"], Valor(0));
    EXPECT_TRUE(rec["links"].vacio());
    EXPECT_EQ(rec["warnings"].elementos().back(),
              Valor("YouTube no devolvió nada — problema de red o de yt-dlp, no del brief"));
    const std::string antes = leer(proyecto_ / "music_links.json");
    // A brief that is not JSON, or holds a field of another kind: status 1, the old page kept byte for byte.
    for (const char* malo : {"{\"wants\": [", R"({"wants": "una sola"})", R"({"avoid": ["x", 3]})",
                             R"({"language": 5})", "[1]"}) {
        brief(malo);
        const std::size_t corridas_antes = corridas().size();
        r = correr();
        EXPECT_EQ(r.codigo, 1) << malo;
        EXPECT_FALSE(r.errores.empty()) << malo;
        EXPECT_EQ(leer(proyecto_ / "music_links.json"), antes) << malo;
        EXPECT_EQ(corridas().size(), corridas_antes) << malo;  // nothing searched
    }
    // No brief: the ERROR line with its path.
    fs::remove(proyecto_ / "music_brief.json");
    r = correr();
    EXPECT_EQ(r.codigo, 1);
    EXPECT_EQ(r.salida, "ERROR: falta music_brief.json (llenar formulario en el panel): " +
                            (proyecto_ / "music_brief.json").string() + "\n");
    EXPECT_EQ(leer(proyecto_ / "music_links.json"), antes);
}

TEST_F(Descubrir, PocosLinksLlamanAlRescate) {
    // Hits wanted: five uploads pass the floor, twenty are near misses; the rescue fills up to the page.
    std::string entradas;
    for (int i = 0; i < 25; ++i) {
        const std::string id = "h" + std::to_string(10 + i);
        const std::int64_t vistas = i < 5 ? 3000000 + i : 1000 + i;
        entradas += std::string(i ? ", " : "") + "{\"id\": \"" + id + "\", \"title\": \"Canción " + id +
                    "\", \"channel\": \"Art " + id + "\", \"duration\": 200, \"view_count\": " + std::to_string(vistas) +
                    "}";
    }
    lista("wedding hits", "{\"entries\": [" + entradas + "]}");
    brief(R"({"popularity": "hits"})");
    const auto r = correr();
    ASSERT_EQ(r.codigo, 0) << r.errores;
    const Valor rec = links_json();
    ASSERT_EQ(rec["links"].tamano(), 20u) << r.salida;
    for (int i = 0; i < 20; ++i) EXPECT_EQ(rec["links"][i].contiene("law_warning"), i >= 5) << i;
    EXPECT_EQ(rec["links"][5]["law_warning"].como_texto().rfind("no verificada como hit (1,0", 0), 0u);
    const Valor& avisos = rec["warnings"];
    EXPECT_EQ(avisos[avisos.tamano() - 1],
              Valor("15 casi-aprobada(s) con \u26a0 para completar la lista \u2014 no cumplen todo lo pedido"));
}

}  // namespace
}  // namespace vion::tunescout
