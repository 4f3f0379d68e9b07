// The taste profile: the store on temporary files, the command line on a temporary XDG_DATA_HOME, and the niche
// scores with a small sentence encoder.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "core/herramientas.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"
#include "music/likevault.h"
#include "music/modelo_prueba.h"
#include "music/wordvectors/interno.h"

namespace fs = std::filesystem;

namespace vion::likevault {
namespace {

using fixtures::Entorno;

// Keyed by the running test's name, so tests do not share files. It must be called inside a
// running test or SetUp, as current_test_info() is null elsewhere.
std::string carpeta() {
    return fixtures::carpeta_temporal(std::string("likevault.") +
                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
}

// The temporary stream closes at the end of the statement, so the bytes can be read back on the
// next line. It truncates an existing file but creates no parent folder: callers make it first.
void escribir(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }
std::string leer(const fs::path& p) { return wordvectors::leer(p); }

Valor lista(std::initializer_list<const char*> xs) {
    Valor l = Valor::lista();
    for (const char* x : xs) l.agregar(x);
    return l;
}

// No model for the store tests: events carry no emb.
class Likevault : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = carpeta();
        // The vionworks folder is not created here, so the first save of RegistrosYArchivo also
        // has to create it.
        ruta_ = fs::path(dir_) / "vionworks" / "taste_profile.json";
        hf_ = std::make_unique<Entorno>("HF_HOME", dir_.c_str());
        // gtest allows one stderr capture at a time: a test of this class cannot open its own, and
        // TearDown must close this one.
        testing::internal::CaptureStderr();
        wordvectors::detail::reiniciar();
    }
    void TearDown() override {
        testing::internal::GetCapturedStderr();
        wordvectors::detail::reiniciar();
    }
    std::string dir_;
    fs::path ruta_;
    // Keeps HF_HOME redirected until the fixture object is destroyed, which happens after
    // TearDown, so both resets run under the override.
    std::unique_ptr<Entorno> hf_;
};

TEST_F(Likevault, RegistrosYArchivo) {
    // An empty list of shown songs must not even create the file.
    record_shown({}, Valor::mapa(), ruta_);
    EXPECT_FALSE(fs::exists(ruta_));
    // The two wants are later expected joined by a space, and their text is also where the genre
    // comes from: "salsa romántica" gives salsa, "para bailar" gives none.
    const Valor brief = Valor::mapa({{"event_type", "boda"}, {"language", "Español"},
                                     {"wants", lista({"salsa romántica", "para bailar"})}});
    record_shown({Valor::mapa({{"id", "a"}, {"title", "Canción ñ"}, {"channel", "C"}}),
                  Valor::mapa({{"id", "b"}, {"title", "Dos"}})},
                 brief, ruta_);
    // A null clap_emb counts as absent: the stored event drops the key, while the bpm that has a
    // value is kept.
    record_analyzed({Valor::mapa({{"id", "c"}, {"title", "Tres"}, {"bpm", 120.0}, {"clap_emb", Valor()}})},
                    Valor::mapa(), ruta_);
    const std::string texto = leer(ruta_);
    EXPECT_EQ(texto.find('\n'), std::string::npos);
    EXPECT_NE(texto.find("Canci\\u00f3n \\u00f1"), std::string::npos);
    const Valor d = _load(ruta_);
    EXPECT_EQ(d.claves(), (std::vector<std::string>{"version", "events", "votes"}));
    ASSERT_EQ(d["events"].tamano(), 3u);
    const Valor& a = d["events"][0];
    // claves() is compared as a vector, so the order of the keys is part of the file format, with
    // ts last.
    EXPECT_EQ(a.claves(), (std::vector<std::string>{"kind", "weight", "id", "title", "channel", "event_type",
                                                    "language", "genres", "wants", "ts"}));
    EXPECT_EQ(a["title"], Valor("Canción ñ"));
    EXPECT_EQ(a["weight"], Valor(0.0));
    EXPECT_EQ(herramientas::json_texto(a["genres"]), "[\"salsa\"]");
    EXPECT_EQ(a["wants"], Valor("salsa romántica para bailar"));
    // A missing channel is stored as an empty text, unlike missing measurements such as
    // tempo_stability, whose key is left out.
    EXPECT_EQ(d["events"][1]["channel"], Valor(""));
    const Valor& c = d["events"][2];
    EXPECT_EQ(c["kind"], Valor("analyzed"));
    EXPECT_EQ(c["bpm"], Valor(120.0));
    EXPECT_FALSE(c.contiene("clap_emb") || c.contiene("tempo_stability") || c.contiene("emb"));
    EXPECT_EQ(c["wants"], Valor(""));
}

TEST_F(Likevault, ArchivosInservibles) {
    fs::create_directories(ruta_.parent_path());
    // Four ways to be unusable: another version, events that are a map, a top level that is a
    // list, and JSON cut short. Each loads as an empty profile without throwing.
    for (const char* malo : {R"({"version": 2, "events": [{"kind": "liked"}], "votes": {}})",
                             R"({"version": 1, "events": {}})", "[1, 2]", "{\"version\": 1, \"ev"}) {
        escribir(ruta_, malo);
        EXPECT_TRUE(_load(ruta_)["events"].vacio()) << malo;
    }
    // The version-2 history is kept aside before the first save replaces it.
    escribir(ruta_, R"({"version": 2, "events": [{"kind": "liked"}], "votes": {}})");
    record_shown({Valor::mapa({{"id", "n"}})}, Valor::mapa(), ruta_);
    EXPECT_EQ(_load(ruta_)["events"].tamano(), 1u);
    bool apartado = false;
    // The end of the kept file's name varies, so it is found by its prefix; rfind with position 0
    // matches only at the start.
    for (const auto& e : fs::directory_iterator(ruta_.parent_path()))
        if (e.path().filename().string().rfind("taste_profile.json.ilegible-", 0) == 0) {
            apartado = true;
            EXPECT_NE(leer(e.path()).find("\"version\": 2"), std::string::npos);
        }
    EXPECT_TRUE(apartado);
    // Forgetting an unknown id still rewrites the file. The votes of the wrong type become an
    // empty map, while the unknown key extra survives in its place.
    escribir(ruta_, R"({"version": 1, "events": [], "votes": [], "extra": 7})");
    forget("x", ruta_);
    EXPECT_EQ(leer(ruta_), R"({"version": 1, "events": [], "votes": {}, "extra": 7})");
}

// Of 502 events, number 1 has no vector, which leaves 501 carriers for a limit of 500: the oldest,
// number 0, loses both vectors. Number 2 has only clap_emb and must count too, or there would be
// just 500 carriers and nothing to prune. No event is removed, only its vectors.
TEST_F(Likevault, PodaDeEmbeddings) {
    Valor d = Valor::mapa({{"version", 1}, {"events", Valor::lista()}, {"votes", Valor::mapa()}});
    for (int i = 0; i < 502; ++i) {
        Valor ev = Valor::mapa({{"kind", "analyzed"}, {"id", std::to_string(i)}});
        if (i == 1) {
            // neither: not counted
        } else if (i == 2) {
            ev["clap_emb"] = Valor::lista({0.5});
        } else {
            ev["emb"] = Valor::lista({0.1});
            ev["clap_emb"] = Valor::lista({0.2});
        }
        d["events"].agregar(ev);
    }
    _save(d, ruta_);
    const Valor r = _load(ruta_);
    EXPECT_EQ(r["events"].tamano(), 502u);
    EXPECT_FALSE(r["events"][0].contiene("emb") || r["events"][0].contiene("clap_emb"));
    EXPECT_TRUE(r["events"][2].contiene("clap_emb"));
    EXPECT_TRUE(r["events"][3].contiene("emb"));
}

TEST_F(Likevault, VotosYAplicados) {
    const fs::path p = fs::path(dir_) / "proyecto";
    fs::create_directories(p);
    escribir(p / "music_brief.json", R"({"event_type": "boda", "language": "es", "wants": ["fiesta con salsa", "ceremonia"]})");
    escribir(p / "music_candidates.json",
             R"({"candidates": [{"id": "a", "title": "A", "channel": "CA", "bpm": 100}, {"id": "c", "title": "C"}, {"id": "d", "title": "D"}]})");
    escribir(p / "music_links.json", R"({"links": [{"id": "a", "title": "A link"}, {"id": "l", "title": "L", "channel": "CL"}]})");
    // The id zz is in no candidate list, so it is skipped without stopping c after it: two events,
    // in the order of approval.
    escribir(p / "music_selection.json", R"({"approved": ["a", "zz", "c"]})");
    record_applied(p, ruta_);
    Valor d = _load(ruta_);
    ASSERT_EQ(d["events"].tamano(), 2u);
    EXPECT_EQ(d["events"][0]["id"], Valor("a"));
    EXPECT_EQ(d["events"][0]["weight"], Valor(3.0));
    EXPECT_EQ(d["events"][1]["id"], Valor("c"));
    // Without "approved", every text member is an approved id.
    escribir(p / "music_selection.json", R"({"uno": "d", "n": 3, "dos": "a"})");
    record_applied(p, ruta_);
    d = _load(ruta_);
    ASSERT_EQ(d["events"].tamano(), 4u);
    EXPECT_EQ(d["events"][2]["id"], Valor("d"));
    EXPECT_EQ(d["events"][3]["id"], Valor("a"));

    // The exact comparison below also proves that the three valid votes print nothing; only the
    // unknown id does.
    testing::internal::CaptureStdout();
    record_vote(p, "a", "liked", ruta_);
    record_vote(p, "a", "liked", ruta_);
    record_vote(p, "l", "disliked", ruta_);
    record_vote(p, "nadie", "none", ruta_);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "taste: id nadie no está en links/candidatas\n");
    d = _load(ruta_);
    // Four applied events plus one: the repeated like does not add a second event, and the dislike
    // lives only in votes.
    EXPECT_EQ(d["events"].tamano(), 5u);
    EXPECT_EQ(d["events"][4]["kind"], Valor("liked"));
    EXPECT_EQ(d["events"][4]["bpm"], Valor(100));  // taken from the candidates
    // The contexts come from the brief's wants: "fiesta con salsa" gives fiesta and "ceremonia"
    // gives espiritual, stored in alphabetical order.
    EXPECT_EQ(herramientas::json_texto(d["votes"]["a"]["contexts"]), "[\"espiritual\", \"fiesta\"]");
    EXPECT_EQ(d["votes"]["l"]["title"], Valor("L"));
    EXPECT_EQ(blacklist_ids(ruta_), (std::set<std::string>{"l"}));
    EXPECT_EQ(taste_confidence("boda", ruta_), 1);
    // Withdrawing the vote removes both its entry in votes and the liked event it had added,
    // taking the total from 5 to 4.
    record_vote(p, "a", "none", ruta_);
    d = _load(ruta_);
    EXPECT_EQ(d["events"].tamano(), 4u);  // the applied events stay
    EXPECT_FALSE(d["votes"].contiene("a"));

    // Without a selection file the call reports on stdout and does not throw. Only the start of
    // the message is compared, as the reason after it may vary.
    fs::remove(p / "music_selection.json");
    testing::internal::CaptureStdout();
    record_applied(p, ruta_);
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("taste: no se pudo registrar applied (music_selection.json: ", 0),
              0u);
    reset(ruta_);
    EXPECT_EQ(leer(ruta_), R"({"version": 1, "events": [], "votes": {}})");
}

TEST_F(Likevault, LineaDeOrdenesYDosEscritores) {
    const std::string datos = (fs::path(dir_) / "datos").string();
    // Set before any program starts, because the child processes take their profile path from this
    // environment.
    Entorno xdg("XDG_DATA_HOME", datos.c_str());
    const std::string lv = std::string(VION_BUILD_DIR) + "/likevault";
    // In order: no command, applied without its folder, reset with an extra argument, a vote with
    // an unknown value, and an unknown command. All end with code 1 and the usage on stdout.
    for (const std::vector<std::string>& mal :
         {std::vector<std::string>{lv}, {lv, "applied"}, {lv, "reset", "x"}, {lv, "vote", "d", "i", "quizas"}, {lv, "otro"}}) {
        const auto r = plataforma::ejecutar(mal, 60.0);
        EXPECT_EQ(r.codigo, 1);
        EXPECT_EQ(r.salida, "uso: likevault applied <dir> | vote <dir> <id> <liked|disliked|none> | forget <id> | reset\n");
    }
    const auto r = plataforma::ejecutar({lv, "reset"}, 60.0);
    EXPECT_EQ(r.codigo, 0) << r.errores;
    const fs::path perfil = fs::path(datos) / "vionworks" / "taste_profile.json";
    EXPECT_EQ(leer(perfil), R"({"version": 1, "events": [], "votes": {}})");
    // Two processes recording at once: the lock keeps every event.
    const std::string carga = std::string(VION_BUILD_DIR) + "/tests/likevault_carga";
    // Both processes start before either is awaited; waiting for the first one here would make
    // them run in turn and never compete. The reset above left the profile empty, so 50 + 50 must
    // give exactly 100.
    plataforma::Proceso a = plataforma::iniciar({carga, perfil.string(), "a", "50"});
    plataforma::Proceso b = plataforma::iniciar({carga, perfil.string(), "b", "50"});
    EXPECT_EQ(a.esperar(120.0), 0);
    EXPECT_EQ(b.esperar(120.0), 0);
    EXPECT_EQ(_load(perfil)["events"].tamano(), 100u);
}

TEST(LikevaultNicho, LeyesYContexto) {
    // A null tipo leaves event_type out altogether, which differs from an empty text.
    auto ev = [](const char* lang, std::initializer_list<const char*> genres, const char* tipo, const char* wants) {
        Valor e = Valor::mapa({{"language", lang}, {"genres", lista(genres)}, {"wants", wants}});
        if (tipo) e["event_type"] = tipo;
        return e;
    };
    const std::vector<Valor> evs = {ev("castellano", {"cumbia"}, "boda", "baile"), ev("english", {"rock"}, "boda", ""),
                                    ev("", {}, "bar mitzva", "balada"), ev("  CATALÁN ", {"salsa"}, nullptr, "")};
    // Translates the selected events back to their positions in evs, so that the expectations can
    // be written as indexes.
    auto ids = [&](const std::vector<Valor>& xs) {
        std::vector<int> r;
        for (const Valor& x : xs)
            for (std::size_t i = 0; i < evs.size(); ++i)
                if (x.mismo(evs[i])) r.push_back(static_cast<int>(i));
        return r;
    };
    using V = std::vector<int>;
    EXPECT_EQ(ids(_scope(evs, Valor::mapa({{"language", "todos"}}))), (V{0, 1, 2, 3}));
    EXPECT_EQ(ids(_scope(evs, Valor::mapa({{"language", "Español"}}))), (V{0}));
    EXPECT_EQ(ids(_scope(evs, Valor::mapa({{"language", "catalán"}}))), (V{3}));
    // Genres match by family: salsa also brings in the cumbia of event 0. When the same genre is
    // both wanted and avoided, as in the next check, it filters nothing.
    EXPECT_EQ(ids(_scope(evs, Valor::mapa({{"wants", lista({"salsa"})}}))), (V{0, 3}));
    EXPECT_EQ(ids(_scope(evs, Valor::mapa({{"wants", lista({"salsa"})}, {"avoid", lista({"salsa"})}}))),
              (V{0, 1, 2, 3}));
    EXPECT_EQ(ids(_scope(evs, Valor::mapa({{"event_type", "boda"}}))), (V{0, 1}));
    // No event has this type, and an empty selection would leave nothing to learn from, so the
    // whole history comes back.
    EXPECT_EQ(ids(_scope(evs, Valor::mapa({{"event_type", "quinceañera"}}))), (V{0, 1, 2, 3}));
    // A genre with no known family stands as its own.
    EXPECT_EQ(_families({"salsa", "viejo"}), (std::set<std::string>{"tropical", "viejo"}));
    // Only "baile" shares the fiesta context and keeps full weight; events of another context or
    // of none drop to 0.4. A brief that suggests no context, as in the next check, lowers nothing.
    EXPECT_EQ(_context_mults(evs, Valor::mapa({{"wants", lista({"Fiesta"})}})),
              (std::vector<float>{1.0f, 0.4f, 0.4f, 0.4f}));
    EXPECT_EQ(_context_mults(evs, Valor::mapa({{"wants", lista({"nada"})}})), (std::vector<float>(4, 1.0f)));
    EXPECT_TRUE(infer_contexts(Valor("bailarines")).empty());
    EXPECT_EQ(infer_contexts(lista({"Ceremonia", "BAILE"})), (std::set<std::string>{"espiritual", "fiesta"}));
}

// Scores with the small encoder: event vectors built at chosen cosines from the entry's own vector.
TEST(LikevaultPuntaje, NichoConModelo) {
    const fs::path d = carpeta();
    const fs::path spm = wordvectors::modelo_spm(d);
    const auto tok = imagen_texto::Tokenizador::de_modelo(leer(spm));
    wordvectors::carpeta_modelo(d / "hf", spm, tok.piezas().size() + 1);
    Entorno hf("HF_HOME", (d / "hf").c_str());
    // Must follow the change of HF_HOME and precede the first embed, so that the vectors come from
    // the small model and not from state left by an earlier test.
    wordvectors::detail::reiniciar();
    const fs::path ruta = d / "perfil.json";
    const Valor enlace = Valor::mapa({{"id", "x"}, {"title", "amor"}, {"channel", "C"}});
    // "amor C" is the title and channel of enlace joined by a space. It has to be the text that
    // score_links embeds for the entry, or the cosines chosen below would not hold.
    const std::vector<float> v = (*wordvectors::embed({"amor C"}))[0];
    // u: a unit vector orthogonal to v.
    std::vector<float> u{v[1], -v[0], 0.0f};
    const float nu = std::sqrt(u[0] * u[0] + u[1] * u[1]);
    for (float& x : u) x /= nu;
    // With v and u orthogonal and of length 1, c*v + s*u has length 1 and cosine c with v: for c =
    // 0.8, s is 0.6. The max keeps rounding at c = -1 from giving the root of a negative number.
    auto evento = [&](double c, const char* wants, const char* canal = "otro", const char* kind = "analyzed") {
        Valor emb = Valor::lista();
        const double s = std::sqrt(std::max(0.0, 1 - c * c));
        for (int i = 0; i < 3; ++i) emb.agregar(c * v[i] + s * u[i]);
        return Valor::mapa({{"kind", kind}, {"weight", std::string(kind) == "shown" ? 0.0 : 1.0}, {"channel", canal},
                            {"wants", wants}, {"emb", emb}});
    };
    // Each call overwrites the profile with only its own events, so no case depends on the one
    // before it.
    auto puntaje = [&](std::vector<Valor> evs, const Valor& brief, const Valor& e) {
        Valor perfil = Valor::mapa({{"version", 1}, {"events", Valor::lista()}, {"votes", Valor::mapa()}});
        for (Valor& x : evs) perfil["events"].agregar(x);
        _save(perfil, ruta);
        return score_links({e}, brief, ruta).at("x");
    };
    const Valor fiesta = Valor::mapa({{"wants", lista({"fiesta"})}});
    // A cosine maps to (1 + cosine) / 2, so 0.8 gives 0.9. Out of context it is first multiplied
    // by 0.4: 0.8 becomes 0.32 and scores 0.66, and -1 becomes -0.4 and scores 0.3.
    EXPECT_DOUBLE_EQ(puntaje({evento(0.8, "baile")}, fiesta, enlace), 0.9);
    EXPECT_DOUBLE_EQ(puntaje({evento(0.8, "balada")}, fiesta, enlace), 0.66);
    EXPECT_DOUBLE_EQ(puntaje({evento(-1, "baile")}, fiesta, enlace), 0.0);
    EXPECT_DOUBLE_EQ(puntaje({evento(-1, "")}, fiesta, enlace), 0.3);
    // The closest event decides, not the average: 0.6 gives 0.8, whereas the mean of 0.2 and 0.6
    // would give 0.7.
    EXPECT_DOUBLE_EQ(puntaje({evento(0.2, ""), evento(0.6, "")}, Valor::mapa(), enlace), 0.8);
    // The same channel lifts 0.9 to 1.0, and a cosine of 0.9, already at 0.95, stops at 1.0 as
    // well. An empty channel or one that differs in case gets no lift.
    EXPECT_DOUBLE_EQ(puntaje({evento(0.8, "", "C")}, Valor::mapa(), enlace), 1.0);
    EXPECT_DOUBLE_EQ(puntaje({evento(0.9, "", "C")}, Valor::mapa(), enlace), 1.0);
    EXPECT_DOUBLE_EQ(puntaje({evento(0.8, "", "")}, Valor::mapa(), enlace), 0.9);
    EXPECT_DOUBLE_EQ(puntaje({evento(0.8, "", "c")}, Valor::mapa(), enlace), 0.9);
    // A shown event weighs 0, so neither its cosine nor its matching channel moves the score from
    // the neutral 0.5.
    EXPECT_DOUBLE_EQ(puntaje({evento(0.8, "", "C", "shown")}, Valor::mapa(), enlace), 0.5);
    // A vector of another length is skipped; the comparable one still speaks.
    Valor otro = evento(0.9, "");
    otro["emb"] = Valor::lista({1.0, 0.0});
    EXPECT_DOUBLE_EQ(puntaje({otro, evento(0.6, "")}, Valor::mapa(), enlace), 0.8);
    EXPECT_TRUE(score_links({}, Valor::mapa(), ruta).empty());
    // An entry without an id is an error, since the scores are returned by id.
    EXPECT_THROW(score_links({Valor::mapa({{"title", "t"}})}, Valor::mapa(), ruta), std::invalid_argument);
    // Audio: only candidates with a vector, no channel boost.
    Valor perfil = Valor::mapa({{"version", 1}, {"events", Valor::lista({Valor::mapa(
                                     {{"kind", "liked"}, {"weight", 2.0}, {"channel", "C"},
                                      {"clap_emb", Valor::lista({0.6, 0.8})}})})}, {"votes", Valor::mapa()}});
    _save(perfil, ruta);
    const auto a = score_audio({Valor::mapa({{"id", "p"}, {"clap_emb", Valor::lista({1.0, 0.0})}}),
                                Valor::mapa({{"id", "q"}, {"clap_emb", Valor()}})},
                               Valor::mapa(), ruta);
    // The cosine of (1, 0) and (0.6, 0.8) is 0.6, which gives 0.8; the event's weight of 2.0 does
    // not stretch it. A candidate with a null vector still gets an entry, at 0.0 rather than the
    // neutral 0.5.
    EXPECT_DOUBLE_EQ(a.at("p"), 0.8);
    EXPECT_DOUBLE_EQ(a.at("q"), 0.0);
    // This test has no fixture to do it, so it resets the word vectors itself before later tests
    // run.
    wordvectors::detail::reiniciar();
}

}  // namespace
}  // namespace vion::likevault
