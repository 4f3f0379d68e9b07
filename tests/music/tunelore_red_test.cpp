// The song-knowledge cache and the look-ups, against loopback stand-ins of MusicBrainz and LRCLIB.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "core/herramientas.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"
#include "music/servidor.h"
#include "music/tunelore/interno.h"

namespace fs = std::filesystem;

namespace vion::tunelore {
namespace {

using fixtures::Entorno;

// Reads the bytes as they are; a file that is not there gives an empty string, so existence has to
// be checked separately.
std::string leer(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Opening a stream does not create folders, and the cache folder does not exist when a test
// begins.
void escribir(const fs::path& p, const std::string& s) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << s;
}

class TuneloreCache : public ::testing::Test {
protected:
    // The cache is shared by the whole process. reiniciar ties it to a path in this test's own
    // folder, where no file exists yet, so each test starts with nothing stored.
    void SetUp() override {
        dir_ = fixtures::carpeta_temporal(std::string("tunelore.") +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
        ruta_ = fs::path(dir_) / "vionworks" / "tunelore.json";
        detail::reiniciar(ruta_);
    }
    // Detaches the shared cache from this test's file before the next test.
    void TearDown() override { detail::reiniciar(); }
    std::string dir_;
    fs::path ruta_;
};

// A request function answering no lyrics, counting its calls.
Pedido sin_letras(int* llamadas) {
    // An empty list is a valid answer with no hits, which is stored as a negative; a failed
    // request is not. The counter is held by pointer and must outlive the returned function.
    return [llamadas](const std::string&, double) {
        ++*llamadas;
        return Valor::lista();
    };
}

TEST_F(TuneloreCache, CargaYEscrituraCadaVeinte) {
    Valor c = _load();
    EXPECT_EQ(c.claves(), (std::vector<std::string>{"artists", "lyrics"}));
    // With nothing new to save, a flush creates neither the file nor its folder.
    flush_cache();
    EXPECT_FALSE(fs::exists(ruta_.parent_path()));
    int n = 0;
    // Nineteen new answers stay in memory; the twentieth, just below, triggers the write and sets
    // the unsaved count back to 0.
    for (int i = 0; i < 19; ++i) EXPECT_FALSE(get_lyrics("a", "t" + std::to_string(i), sin_letras(&n)));
    EXPECT_EQ(n, 19);
    EXPECT_FALSE(fs::exists(ruta_));
    get_lyrics("a", "t19", sin_letras(&n));
    ASSERT_TRUE(fs::exists(ruta_));
    EXPECT_EQ(detail::sucios(), 0);
    // Songs t20 to t38 make nineteen more, one short of the next write, so only the explicit flush
    // saves them.
    for (int i = 20; i < 39; ++i) get_lyrics("a", "t" + std::to_string(i), sin_letras(&n));
    EXPECT_EQ(detail::sucios(), 19);
    // Stored answers, negative ones included, spare the request.
    EXPECT_FALSE(get_lyrics("A", "T3", sin_letras(&n)));
    EXPECT_EQ(n, 39);
    flush_cache();
    EXPECT_EQ(detail::sucios(), 0);
    const std::string antes = leer(ruta_);
    flush_cache();
    EXPECT_EQ(leer(ruta_), antes);
    const Valor leido = herramientas::json_leer(antes);
    EXPECT_EQ(leido["lyrics"].tamano(), 39u);
    // A negative answer is stored as null under its key, which is different from the key being
    // absent.
    EXPECT_TRUE(leido["lyrics"]["a|t7"].es_nulo());
}

TEST_F(TuneloreCache, ArchivoExistenteYTextoNoAscii) {
    // Keys the program does not know are kept, in their place, and the two it needs are added
    // after them.
    escribir(ruta_, "{\"otro\": [1, 2]}");
    EXPECT_EQ(_load().claves(), (std::vector<std::string>{"otro", "artists", "lyrics"}));
    const Pedido letra = [](const std::string&, double) {
        return herramientas::json_leer(R"([{"artistName": "Árbol Azul", "plainLyrics": "\n\n  Canción del «sol» ☀\n"}])");
    };
    // The artist comparison ignores accents, so "Árbol Azul" answers for "arbol azul". The lyrics
    // lose their outer blank space.
    EXPECT_EQ(get_lyrics("arbol azul", "Día", letra), "Canción del «sol» ☀");
    flush_cache();
    const std::string texto = leer(ruta_);
    // The key is only lower-cased: "día" keeps its accent. Non-ASCII text is written as UTF-8 and
    // not as escapes.
    EXPECT_EQ(texto, "{\"otro\": [1, 2], \"artists\": {}, \"lyrics\": {\"arbol azul|día\": \"Canción del «sol» ☀\"}}");
}

TEST_F(TuneloreCache, ArchivoCortadoEsCacheVacia) {
    // The file ends inside a string and in the middle of a two-byte character, as an interrupted
    // write could leave it. It loads as an empty cache, and the next flush replaces it whole.
    escribir(ruta_, "{\"artists\": {\"a\": \"m\xc3");
    EXPECT_TRUE(_load()["artists"].vacio());
    int n = 0;
    get_lyrics("a", "b", sin_letras(&n));
    flush_cache();
    EXPECT_EQ(leer(ruta_), "{\"artists\": {}, \"lyrics\": {\"a|b\": null}}");
}

// Builds a MusicBrainz answer with a single artist; a null gender pointer becomes a JSON null.
Valor mb(int score, const char* gender, std::initializer_list<const char*> tags) {
    Valor a = Valor::mapa({{"score", score}, {"gender", gender ? Valor(gender) : Valor()}});
    Valor ts = Valor::lista();
    for (const char* t : tags) ts.agregar(Valor::mapa({{"name", t}}));
    a["tags"] = ts;
    return Valor::mapa({{"artists", Valor::lista({a})}});
}

TEST_F(TuneloreCache, ArtistasConPuntajeYCache) {
    std::vector<std::string> urls;
    Valor respuestas = Valor::lista();
    // Hands out the queued answers one by one, each used once, and notes every address asked.
    const Pedido f = [&](const std::string& url, double timeout) {
        EXPECT_EQ(timeout, 10.0);
        urls.push_back(url);
        return respuestas.sacar_en(0);
    };
    // The quotes are part of the name, to show that they are left out of the search but kept in
    // the cache key. The candidates are tried in turn: Luna "Roja", then Mar Abierto; the channel
    // is not reached because the second is accepted.
    const Valor e = Valor::mapa({{"title", "Luna \"Roja\" - Mar Abierto"}, {"channel", "Canal"}});
    // 94 is refused (stored negative, next candidate asked), 95 accepted.
    respuestas.agregar(mb(94, "female", {}));
    respuestas.agregar(mb(95, "female", {}));
    auto a = artist_info(e, f);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->gender, "female");
    ASSERT_EQ(urls.size(), 2u);
    // The address decodes to artist:"Luna Roja" OR alias:"Luna Roja", limited to one hit.
    EXPECT_EQ(urls[0], detail::base_musicbrainz() +
                           "/ws/2/artist/?query=artist%3A%22Luna%20Roja%22%20OR%20alias%3A%22Luna%20Roja%22"
                           "&fmt=json&limit=1");
    // This value refers to the cache's own map: the entries put into it further down are found by
    // artist_info without a reload.
    Valor artists = _load()["artists"];
    EXPECT_EQ(artists.claves(), (std::vector<std::string>{"luna \"roja\"", "mar abierto"}));
    EXPECT_EQ(herramientas::json_texto(artists["luna \"roja\""]), "{\"gender\": null, \"tags\": []}");
    // Now stored: no request.
    EXPECT_EQ(artist_info(e, f)->gender, "female");
    EXPECT_EQ(urls.size(), 2u);

    // The other gender and tags Pop, "" and Latin Pop.
    respuestas.agregar(mb(100, "other", {"Pop", "", "Latin Pop"}));
    a = artist_info(Valor::mapa({{"channel", "Solista"}}), f);
    // A gender of "other" is treated as no gender, but the record still counts for its tags, which
    // are lower-cased and rid of empty ones.
    EXPECT_FALSE(a->gender);
    EXPECT_EQ(a->tags, (std::vector<std::string>{"pop", "latin pop"}));

    // Older layout values: a gender text is the record; null is negative.
    artists["viejo"] = "male";
    artists["nulo"] = Valor();
    EXPECT_EQ(artist_info(Valor::mapa({{"channel", "Viejo"}}), f)->gender, "male");
    // The negative entry for Nulo passes the question on to Viejo. Both are stored, and the answer
    // queue is empty by now.
    EXPECT_EQ(artist_gender(Valor::mapa({{"title", "Nulo - Viejo"}}), f), "male");

    // A failed request: none, nothing stored, the same candidate asked again.
    const std::size_t antes = urls.size();
    int fallos = 0;
    const Pedido roto = [&](const std::string&, double) -> Valor {
        ++fallos;
        throw std::runtime_error("sin red");
    };
    EXPECT_FALSE(artist_info(Valor::mapa({{"channel", "Nadie"}}), roto));
    EXPECT_FALSE(artist_info(Valor::mapa({{"channel", "Nadie"}}), roto));
    EXPECT_EQ(fallos, 2);
    EXPECT_EQ(urls.size(), antes);
    // No candidate: the negative record without a request.
    const auto vacio = artist_info(Valor::mapa(), roto);
    // An empty record and no record mean different things: here there was nobody to ask about,
    // above the request failed and may be tried again.
    ASSERT_TRUE(vacio);
    EXPECT_TRUE(!vacio->gender && vacio->tags.empty());
}

TEST_F(TuneloreCache, LetrasPrimerAcierto) {
    // Makes a request function that answers with a fixed body whatever the address.
    auto una = [](const char* cuerpo) {
        return [cuerpo](const std::string&, double) { return herramientas::json_leer(cuerpo); };
    };
    // Without a track title nothing is looked up or stored.
    EXPECT_FALSE(get_lyrics("Luna", "", una("[]")));
    EXPECT_TRUE(_load()["lyrics"].vacio());
    // One name containing the other is enough, in either direction: "Luna Roja feat. Sol" here,
    // the shorter "Luna" next.
    EXPECT_EQ(get_lyrics("Luna Roja", "x", una(R"([{"artistName": "Luna Roja feat. Sol", "plainLyrics": "la"}])")),
              "la");
    EXPECT_EQ(get_lyrics("Luna Roja", "y", una(R"([{"artistName": "Luna", "plainLyrics": "lo"}])")), "lo");
    EXPECT_FALSE(get_lyrics("Luna Roja", "z", una(R"([{"plainLyrics": "lo"}])")));
    // Only the first hit is considered; the second would match, but the answer is still negative.
    EXPECT_FALSE(get_lyrics("Luna Roja", "w",
                            una(R"([{"artistName": "Otro", "plainLyrics": "a"}, {"artistName": "Luna Roja", "plainLyrics": "b"}])")));
    EXPECT_FALSE(get_lyrics("Luna Roja", "v", una(R"({"artistName": "Luna Roja"})")));
    EXPECT_FALSE(get_lyrics("Luna Roja", "u", una(R"([{"artistName": "Luna Roja", "plainLyrics": " \n\t "}])")));
    // Trimming comes before the cut to 800 characters; the other way round, the two line breaks
    // would leave only 798.
    Valor largo = Valor::lista({Valor::mapa({{"artistName", "Luna Roja"},
                                             {"plainLyrics", "\n\n" + std::string(1000, 'x')}})});
    const auto cortada = get_lyrics("Luna Roja", "t", [&](const std::string&, double) { return largo; });
    EXPECT_EQ(*cortada, std::string(800, 'x'));
    // Answers that arrived but were refused are stored as negatives, so they are not requested
    // again.
    for (const char* k : {"luna roja|z", "luna roja|w", "luna roja|v", "luna roja|u"})
        EXPECT_TRUE(_load()["lyrics"].contiene(k)) << k;
}

TEST_F(TuneloreCache, ServiciosDeLoopback) {
    pruebas::Servidor s;
    std::mutex m;
    std::vector<double> horas;
    // The handler runs on the server's thread, so the list of times is guarded by a mutex. The
    // score of 50 is too low to be accepted, which forces a request for the next candidate as
    // well.
    s->Get("/ws/2/artist/", [&](const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard<std::mutex> l(m);
            horas.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count());
        }
        EXPECT_EQ(req.get_header_value("User-Agent"), UA);
        EXPECT_EQ(req.get_param_value("fmt"), "json");
        res.set_content(R"({"artists": [{"score": 50}]})", "application/json");
    });
    // Three behaviours by track name: "caido" fails with status 503, "binario" answers with a byte
    // that is not valid UTF-8, and the rest echo the artist asked for, so that the name check
    // passes.
    s->Get("/api/search", [&](const httplib::Request& req, httplib::Response& res) {
        if (req.get_param_value("track_name") == "caido") {
            res.status = 503;
            res.set_content("no es json", "text/plain");
            return;
        }
        if (req.get_param_value("track_name") == "binario") {
            res.set_content(std::string("[\"\xff\"]"), "application/json");
            return;
        }
        res.set_content("[{\"artistName\": \"" + req.get_param_value("artist_name") +
                            "\", \"plainLyrics\": \"  hola  \"}]",
                        "application/json");
    });
    s.iniciar();
    Entorno mb_base("VION_MUSICBRAINZ", s.base().c_str());
    Entorno lr_base("VION_LRCLIB", s.base().c_str());
    // An empty request function means the real HTTP one, which reads its base addresses from the
    // two variables set above.
    EXPECT_EQ(get_lyrics("Luna Roja", "Mar", {}), "hola");
    EXPECT_THROW(_http_json(s.base() + "/api/search?artist_name=a&track_name=caido", 5), std::runtime_error);
    // get_lyrics turns the exception into no result and stores nothing, so a service that is down
    // does not become a lasting negative.
    EXPECT_FALSE(get_lyrics("Luna Roja", "caido", {}));
    EXPECT_FALSE(_load()["lyrics"].contiene("luna roja|caido"));
    // Bad bytes in a good response raise another type of exception than a failed status.
    EXPECT_THROW(_http_json(s.base() + "/api/search?artist_name=a&track_name=binario", 5), std::invalid_argument);
    // Two names not stored: the second request waits the MusicBrainz spacing after the first answer.
    const auto a = artist_info(Valor::mapa({{"title", "Uno - Dos"}}), {});
    EXPECT_TRUE(a && !a->gender);
    ASSERT_EQ(horas.size(), 2u);
    // The spacing is 1.1 s, less 0.01 s of tolerance for measuring on the server's side.
    EXPECT_GE(horas[1] - horas[0], 1.1 - 0.01);
}

// A CA, and a certificate for 127.0.0.1 signed by it, made by openssl.
void hacer_ca(const fs::path& d) {
    auto correr = [](const std::vector<std::string>& args) {
        const auto r = plataforma::ejecutar(args, 60.0);
        ASSERT_TRUE(r.ok()) << r.errores;
    };
    const std::string ca = (d / "ca.pem").string(), cak = (d / "ca.key").string();
    const std::string crt = (d / "srv.pem").string(), key = (d / "srv.key").string(), csr = (d / "srv.csr").string();
    const std::string ext = (d / "ext.cnf").string();
    std::ofstream(ext) << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n";
    // The order matters: the CA's key and certificate, then the server's key and request, and last
    // the signing that uses all of them. With -nodes the keys have no passphrase, so nothing waits
    // for input.
    correr({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", cak, "-out", ca, "-days", "2",
            "-subj", "/CN=Prueba CA"});
    correr({"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr, "-subj", "/CN=127.0.0.1"});
    correr({"openssl", "x509", "-req", "-in", csr, "-CA", ca, "-CAkey", cak, "-CAcreateserial", "-out", crt, "-days",
            "2", "-extfile", ext});
}

TEST_F(TuneloreCache, HttpsConCaPropia) {
    // Must come before the server is built, which is given the certificate and key files.
    hacer_ca(dir_);
    pruebas::Servidor s((fs::path(dir_) / "srv.pem").string(), (fs::path(dir_) / "srv.key").string());
    s->Get("/x", [](const httplib::Request&, httplib::Response& res) { res.set_content("{\"ok\": 1}", "application/json"); });
    s.iniciar();
    {
        // The variable holds only inside this block, so the second request starts without it.
        Entorno ca("VION_CA_MUSICA", (fs::path(dir_) / "ca.pem").c_str());
        EXPECT_EQ(_http_json(s.base("https") + "/x", 5)["ok"], Valor(1));
    }
    // The system's list does not know this CA: refused.
    Entorno ca("VION_CA_MUSICA", nullptr);
    // The server and its certificate are unchanged; only the trusted CA differs, so the failure
    // comes from the certificate check.
    EXPECT_THROW(_http_json(s.base("https") + "/x", 5), std::runtime_error);
}

}  // namespace
}  // namespace vion::tunelore
