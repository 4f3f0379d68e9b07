// Voice shots on project files: speech-only footage and its shot test, and the videos that may become voice shots.
#include <fstream>

#include <gtest/gtest.h>

#include "audio/soundbench.h"
#include "fixtures/fixtures.h"

using namespace vion;
namespace sb = vion::soundbench;
using herramientas::Valor;
namespace fs = std::filesystem;

namespace {

Valor json(const std::string& t) { return herramientas::json_leer(t); }

void escribir(const fs::path& d, const std::string& nombre, const std::string& texto) {
    std::ofstream(d / nombre) << texto;
}

Valor video(double dur) {
    return Valor::mapa({{"type", "video"}, {"metadata", Valor::mapa({{"duration_seconds", dur}})}});
}
Valor seg(double a, double b, const char* texto = "hola a todos") {
    return Valor::mapa({{"start", a}, {"end", b}, {"text", texto}});
}
Valor transcripcion(std::initializer_list<Valor> segs) { return Valor::mapa({{"segments", Valor::lista(segs)}}); }

// A project folder holding the given footage analysis and transcripts.
fs::path proyecto(const std::string& etiqueta, const Valor& fa, const Valor& tr) {
    const fs::path d = fixtures::carpeta_temporal("SoundbenchVoz." + etiqueta);
    herramientas::escribir_json(d / "footage_analysis.json", fa);
    herramientas::escribir_json(d / "transcripts.json", tr);
    return d;
}

Valor toma(const std::string& v, double a, double b) {
    return Valor::mapa({{"video_file", v}, {"start", a}, {"end", b}});
}

}  // namespace

TEST(SoundbenchVoz, MaterialSoloDeHabla) {
    // The share of speech in the whole footage: exactly 0.6 qualifies, 59.9 s of 100 does not.
    const Valor fa = Valor::mapa({{"/p/a.mp4", video(50.0)}, {"/p/b.mp4", video(50.0)}, {"/p/foto.jpg", Valor::mapa({{"type", "photo"}})}});
    EXPECT_TRUE(sb::voz_sin_musica(proyecto("seis", fa, Valor::mapa({{"/p/a.mp4", transcripcion({seg(0, 50)})},
                                                                       {"/p/b.mp4", transcripcion({seg(0, 10)})}}))));
    EXPECT_FALSE(sb::voz_sin_musica(proyecto("casi", fa, Valor::mapa({{"/p/a.mp4", transcripcion({seg(0, 50)})},
                                                                        {"/p/b.mp4", transcripcion({seg(0, 9.9)})}}))));
    // A video never adds more speech than it lasts (80 s of segments over 50 s count 50), and one-word segments
    // count nowhere.
    EXPECT_FALSE(sb::voz_sin_musica(
        proyecto("largo", fa, Valor::mapa({{"/p/a.mp4", transcripcion({seg(0, 40), seg(10, 50)})}}))));
    EXPECT_FALSE(sb::voz_sin_musica(proyecto(
        "palabra", fa, Valor::mapa({{"/p/a.mp4", transcripcion({seg(0, 50)})}, {"/p/b.mp4", transcripcion({seg(0, 50, "hola")})}}))));
    // Photos only, or no known video length: nothing to measure.
    EXPECT_FALSE(sb::voz_sin_musica(proyecto("fotos", Valor::mapa({{"/p/foto.jpg", Valor::mapa({{"type", "photo"}})}, {"/p/c.mp4", video(0)}}),
                                             Valor::mapa({{"/p/c.mp4", transcripcion({seg(0, 50)})}}))));
    // Files that do not read, or hold another kind of JSON.
    const fs::path d = proyecto("roto", fa, Valor::mapa());
    escribir(d, "transcripts.json", "{no");
    EXPECT_FALSE(sb::voz_sin_musica(d));
    escribir(d, "transcripts.json", "[]");
    EXPECT_FALSE(sb::voz_sin_musica(d));
    fs::remove(d / "transcripts.json");
    EXPECT_FALSE(sb::voz_sin_musica(d));
    // The footage analysis handed in is not read again.
    const fs::path sin_fa = proyecto("dada", Valor::mapa(), Valor::mapa({{"/p/a.mp4", transcripcion({seg(0, 50)})}}));
    fs::remove(sin_fa / "footage_analysis.json");
    EXPECT_FALSE(sb::voz_sin_musica(sin_fa));
    EXPECT_TRUE(sb::voz_sin_musica(sin_fa, Valor::mapa({{"/p/a.mp4", video(50.0)}})));
    EXPECT_FALSE(sb::voz_sin_musica(sin_fa, Valor::lista()));
}

TEST(SoundbenchVoz, VozDeUnPlano) {
    const Valor fa = Valor::mapa({{"/p/a.mp4", video(100.0)}, {"/p/b.mp4", video(100.0)}});
    const Valor tr = Valor::mapa({{"/p/a.mp4", transcripcion({seg(0, 3.0), seg(20, 22.9), seg(40, 60), seg(70, 71, "sí"), {}})},
                                  {"/p/b.mp4", transcripcion({seg(0, 100)})}});
    const auto con_voz = sb::voz_sin_musica(proyecto("plano", fa, tr));
    ASSERT_TRUE(con_voz);
    EXPECT_TRUE(con_voz(toma("/p/a.mp4", 0, 10)));     // 3.0 s of 10
    EXPECT_FALSE(con_voz(toma("/p/a.mp4", 20, 30)));   // 2.9 s of 10
    EXPECT_FALSE(con_voz(toma("/p/a.mp4", 61, 80)));   // speech outside the shot, a one-word segment
    EXPECT_TRUE(con_voz(toma("/p/a.mp4", 55, 58)));
    EXPECT_FALSE(con_voz(toma("/p/a.mp4", 50, 50)));
    EXPECT_FALSE(con_voz(Valor::mapa({{"video_file", "/p/a.mp4"}})));
    EXPECT_FALSE(con_voz(toma("/p/otro.mp4", 0, 10)));
}

TEST(SoundbenchVoz, PalabrasDeMusica) {
    // Every video lies under "Fiesta 2024": the word there tells no part from another and vetoes nothing.
    const std::string raiz = "/media/ana/Fiesta 2024/";
    Valor fa = Valor::mapa(), tr = Valor::mapa();
    for (const char* v : {"CamA/a.mp4", "CamB/b.mp4", "Ceremonia/c.mp4", "Baile/d.mp4", "CamA/Party.mp4",
                          "DANCE Floor/e.mp4"}) {
        fa.poner(raiz + v, video(100.0));
        tr.poner(raiz + v, transcripcion({seg(0, 100)}));
    }
    const auto con_voz = sb::voz_sin_musica(proyecto("musica", fa, tr));
    ASSERT_TRUE(con_voz);
    EXPECT_TRUE(con_voz(toma(raiz + "CamA/a.mp4", 0, 10)));
    EXPECT_TRUE(con_voz(toma(raiz + "CamB/b.mp4", 0, 10)));
    EXPECT_TRUE(con_voz(toma(raiz + "Ceremonia/c.mp4", 0, 10)));
    EXPECT_FALSE(con_voz(toma(raiz + "Baile/d.mp4", 0, 10)));
    EXPECT_FALSE(con_voz(toma(raiz + "CamA/Party.mp4", 0, 10)));
    EXPECT_FALSE(con_voz(toma(raiz + "DANCE Floor/e.mp4", 0, 10)));

    // The same test picks the speaking videos before any cut.
    const fs::path d = proyecto("musica_clips", fa, tr);
    const auto clips = sb::clips_de_voz(d);
    ASSERT_TRUE(clips);
    EXPECT_EQ(*clips, (std::set<std::string>{raiz + "CamA/a.mp4", raiz + "CamB/b.mp4", raiz + "Ceremonia/c.mp4"}));
}

TEST(SoundbenchVoz, ClipsQuePuedenSerPlanosDeVoz) {
    const Valor fa = json(R"({"/p/a.mp4": {"type": "video", "metadata": {"duration_seconds": 100}},
        "/p/Reception/b.mp4": {"type": "video", "metadata": {"duration_seconds": 100}},
        "/p/c.mp4": {"type": "video", "metadata": {"duration_seconds": 100}}})");
    const Valor tr = Valor::mapa({{"/p/a.mp4", transcripcion({seg(0, 90, "dos palabras")})},
                                  {"/p/Reception/b.mp4", transcripcion({seg(0, 100)})},
                                  {"/p/c.mp4", transcripcion({seg(0, 100, "uno")})}});
    const fs::path d = proyecto("clips", fa, tr);
    escribir(d, "speech_candidates.json", R"({"candidates": [{"video_file": "/p/cand.mp4"}, {"otro": 1}, 7]})");
    escribir(d, "speech_overrides.json", R"({"files": {"/p/si.mp4": true, "/p/no.mp4": false, "/p/uno.mp4": 1}})");
    escribir(d, "edit_plan.json",
             R"({"timeline": [{"video_file": "/p/plan.mp4", "is_speech": true}, {"video_file": "/p/x.mp4"}, "z"]})");
    const std::set<std::string> base = {"/p/cand.mp4", "/p/si.mp4", "/p/plan.mp4"};
    auto con = base;
    con.insert("/p/a.mp4");  // two words are enough; a music folder is not
    EXPECT_EQ(sb::clips_de_voz(d), con);
    EXPECT_EQ(sb::clips_de_voz(d, false), base);

    // A file of another JSON kind adds nothing; one that does not read adds nothing either.
    escribir(d, "speech_candidates.json", "[1, 2]");
    escribir(d, "speech_overrides.json", "{roto");
    fs::remove(d / "edit_plan.json");
    EXPECT_EQ(sb::clips_de_voz(d, false), std::set<std::string>{});
    // Without footage analysis or transcripts nothing is known, whatever the candidates.
    escribir(d, "speech_candidates.json", R"({"candidates": [{"video_file": "/p/cand.mp4"}]})");
    escribir(d, "transcripts.json", "no es json");
    EXPECT_FALSE(sb::clips_de_voz(d));
    fs::remove(d / "transcripts.json");
    EXPECT_FALSE(sb::clips_de_voz(d));
    escribir(d, "transcripts.json", "[]");  // another kind: an empty map
    EXPECT_EQ(sb::clips_de_voz(d), std::set<std::string>{"/p/cand.mp4"});
    fs::remove(d / "footage_analysis.json");
    EXPECT_FALSE(sb::clips_de_voz(d));

    EXPECT_TRUE(sb::_habla(Valor()).empty());
    const auto h = sb::_habla(json(R"([{"start": 1, "end": 2, "text": " a\tb "}, {"start": 3, "text": "c"},
        {"end": 4, "text": "d e"}, {"start": 5, "end": 6}, 7])"));
    EXPECT_EQ(h, (std::vector<std::pair<double, double>>{{1, 2}, {0, 4}}));
}
