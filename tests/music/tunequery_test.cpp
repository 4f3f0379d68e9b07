// The song source against a stand-in yt-dlp first on PATH (it logs its arguments, answers canned listings and
// "downloads" a generated song with a cover picture) and the real ffmpeg.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include <gtest/gtest.h>

#include "core/herramientas.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"
#include "music/tunequery.h"
#include "music/tunequery/interno.h"
#include "music/ytdlp_falso.h"

namespace fs = std::filesystem;

namespace vion::tunequery {
namespace {

using fixtures::Entorno;

// Gives the shared fixture this module's name. The tests use its scratch folder dir_, lista() to
// can a listing for a query, and corridas() to read back the arguments of the yt-dlp runs. An
// empty file dir_/falla/<id> makes the download of that id fail.
class Tunequery : public pruebas::SitioFalso {};

TEST_F(Tunequery, BusquedaDeMetadatos) {
    // The four entries without a usable id, {}, the one with only a title, the one with an empty
    // id and null, must be dropped without spoiling the three good ones around them. The
    // fractional view count and the nulls exercise the conversions checked below.
    lista("bien", R"({"entries": [
        {"id": "a1", "title": "Uno", "uploader": "U", "channel": "C", "url": "https://x/a1", "duration": 200, "view_count": 12.9},
        {}, {"title": "sin id"}, {"id": ""}, null,
        {"id": "b2", "channel": "Solo Canal", "duration": null, "view_count": null},
        {"id": "c3"}]})");
    YouTubeSource s;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // "mala" has no canned listing, so its search fails. That costs a warning on stderr, and the
    // results of "bien" still come back.
    const auto r = s.search_metadata({"mala", "bien"}, 5);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "Buscando (metadata): 2 queries en paralelo…\n");
    EXPECT_NE(err.find("WARNING tunequery: Search failed \"mala\": ERROR: [youtube] no hay listado"), std::string::npos)
        << err;
    ASSERT_EQ(r.size(), 3u);
    // Numbers are brought to fixed types: a duration of 200 becomes 200.0 and 12.9 views are cut
    // to 12. The query that found the entry is added last.
    EXPECT_EQ(herramientas::json_texto(r[0]),
              "{\"id\": \"a1\", \"title\": \"Uno\", \"uploader\": \"U\", \"channel\": \"C\", \"url\": \"https://x/a1\", "
              "\"duration\": 200.0, \"view_count\": 12, \"query\": \"bien\"}");
    // Gaps are filled from what the entry does have: the title from the id, the uploader from the
    // channel, and the url from the watch address of the id. Null duration and views become zero.
    EXPECT_EQ(herramientas::json_texto(r[1]),
              "{\"id\": \"b2\", \"title\": \"b2\", \"uploader\": \"Solo Canal\", \"channel\": \"Solo Canal\", "
              "\"url\": \"https://www.youtube.com/watch?v=b2\", \"duration\": 0.0, \"view_count\": 0, \"query\": \"bien\"}");
    EXPECT_EQ(r[2]["uploader"], Valor(""));
    bool visto = false;
    // The queries run in parallel, so the order of the logged runs is not fixed; the loop looks
    // for the good query in whichever run carries it.
    for (const auto& c : corridas()) {
        EXPECT_EQ(std::vector<std::string>(c.begin(), c.begin() + 6),
                  (std::vector<std::string>{"--ignore-config", "--quiet", "--no-warnings", "--flat-playlist", "-J",
                                            "--no-playlist"}));
        if (c.back() == "ytsearch5:bien") visto = true;
        // "--" ends the options, so a query that begins with a dash is still read as a search.
        EXPECT_EQ(c[c.size() - 2], "--");
    }
    EXPECT_TRUE(visto);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(s.search_metadata({}).empty());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Buscando (metadata): 0 queries en paralelo…\n");
}

TEST_F(Tunequery, MixSinSemilla) {
    lista("s33d", R"({"entries": [{"id": "s33d"}, {"id": "m1"}, {"id": "m2"}]})", "mix");
    YouTubeSource s;
    // The listing contains the seed itself, which has to be left out because the caller already
    // has that song.
    const auto r = s.mix_entries("s33d");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0]["id"], Valor("m1"));
    EXPECT_EQ(r[1]["query"], Valor("mix:s33d"));
    const auto c = corridas().back();
    // A mix is a playlist, so the place where a search passes "--no-playlist" holds the range of
    // items instead. With no count given, the range is 1-26.
    EXPECT_EQ(c[5], "--playlist-items");
    EXPECT_EQ(c[6], "1-26");
    EXPECT_EQ(c.back(), "https://www.youtube.com/watch?v=s33d&list=RDs33d");
    testing::internal::CaptureStdout();
    // A mix that cannot be listed is reported on stdout and gives an empty result, not an
    // exception.
    EXPECT_TRUE(s.mix_entries("nada", 3).empty());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "  Mix no disponible para nada (ERROR: [youtube] no hay listado)\n");
}

// Measures the integrated loudness of a whole file. The ebur128 filter reports to stderr, with
// running values during the pass and a summary at the end, so only the last "I:" value covers all
// of the audio.
double lufs(const fs::path& archivo) {
    const auto r = plataforma::ejecutar(
        {"ffmpeg", "-nostdin", "-hide_banner", "-i", archivo.string(), "-af", "ebur128", "-f", "null", "-"}, 120.0);
    std::smatch m;
    const std::regex re(R"(I:\s+(-?[0-9.]+) LUFS)");
    std::string texto = r.errores, ultimo;
    for (auto it = std::sregex_iterator(texto.begin(), texto.end(), re); it != std::sregex_iterator(); ++it)
        ultimo = (*it)[1];
    // When nothing matched, the text is empty and stod throws, so a file ffmpeg could not read
    // fails the test instead of passing as some loudness.
    return std::stod(ultimo);
}

// Builds an entry as a search would hand it over. Without a url it gets the watch address of its
// id.
Valor enlace(const std::string& id, const std::string& url = "") {
    Valor e = Valor::mapa({{"id", id}, {"title", "T " + id}, {"url", url.empty() ? watch_url(id) : url},
                           {"origin", "search"}});
    return e;
}

TEST_F(Tunequery, DescargasNormalizadas) {
    // The percent sign is deliberate: yt-dlp output templates and ffmpeg file name patterns both
    // give it a meaning, so a folder named this way must still be taken literally.
    const fs::path out = fs::path(dir_) / "100%" / "music_candidates";
    std::ofstream(fs::path(dir_) / "falla" / "b2");
    YouTubeSource s;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Five entries, two results: "-abc" looks like an option but downloads, b2 fails, c3 has a
    // foreign address, the second "-abc" is a repeat, and "x/y" would leave the folder if it were
    // used as a file name.
    const auto r = s.download_entries(
        {enlace("-abc"), enlace("b2"), enlace("c3", "http://otro.sitio/c3"), enlace("-abc"), enlace("x/y")}, out);
    const std::string so = testing::internal::GetCapturedStdout();
    const std::string se = testing::internal::GetCapturedStderr();
    ASSERT_EQ(r.size(), 2u) << so << se;
    EXPECT_EQ(r[0]["id"], Valor("-abc"));
    EXPECT_EQ(r[1]["id"], Valor("c3"));
    // The result is the entry with its keys in the same order and "file" added at the end.
    EXPECT_EQ(r[1].claves(), (std::vector<std::string>{"id", "title", "url", "origin", "file"}));
    EXPECT_EQ(r[1]["file"], Valor((out / "c3.m4a").string()));
    EXPECT_NE(se.find("Download failed https://www.youtube.com/watch?v=b2: ERROR: [youtube] b2: Video unavailable"),
              std::string::npos);
    // Only the finished files stay; the duplicate and the id with a separator touched nothing.
    std::vector<std::string> nombres;
    for (const auto& e : fs::directory_iterator(out)) nombres.push_back(e.path().filename().string());
    // directory_iterator gives no fixed order, so the names are sorted before comparing.
    std::sort(nombres.begin(), nombres.end());
    EXPECT_EQ(nombres, (std::vector<std::string>{"-abc.m4a", "c3.m4a"}));
    // Confirms on the real output that the song was brought close to -14 LUFS.
    EXPECT_NEAR(lufs(out / "c3.m4a"), -14.0, 1.5);
    // The address off the site was replaced by the watch address; "--" came before it.
    int descargas = 0;
    for (const auto& c : corridas())
        if (std::find(c.begin(), c.end(), "--print") != c.end()) {
            ++descargas;
            EXPECT_EQ(c[c.size() - 2], "--");
            // rfind with position 0 can only match at the start, so this tests the prefix.
            EXPECT_EQ(c.back().rfind("https://www.youtube.com/watch?v=", 0), 0u) << c.back();
            // Into a folder of its own outside the project, never music_candidates/ by name.
            const fs::path p = c[std::find(c.begin(), c.end(), "-P") - c.begin() + 1];
            EXPECT_NE(p.parent_path(), out) << p;
            EXPECT_NE(p.string().rfind(dir_, 0), 0u) << p;
        }
    // The downloads are "-abc", b2 and c3. The repeat and "x/y" must be turned away before yt-dlp
    // runs, otherwise the count would be higher.
    EXPECT_EQ(descargas, 3);
    // Done files come back at once, without a download line.
    testing::internal::CaptureStdout();
    EXPECT_EQ(s.download_entries({enlace("c3")}, out).size(), 1u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // With nothing to download the output folder is still created.
    EXPECT_TRUE(s.download_entries({}, fs::path(dir_) / "vacia").empty());
    EXPECT_TRUE(fs::is_directory(fs::path(dir_) / "vacia"));
}

TEST_F(Tunequery, UnEnlacePuestoEnLugarDeLaCarpetaDuranteLaDescargaNoSeSigue) {
    // While the download runs, music_candidates/ is moved aside and a link to the user's folder takes its name:
    // the download never lands there, and the normalised copy is refused as the project's damage.
    const fs::path proyecto = fs::path(dir_) / "proyecto", afuera = fs::path(dir_) / "afuera";
    const fs::path out = proyecto / "music_candidates";
    fs::create_directories(out);
    fs::create_directories(afuera);
    // Replaces the fake yt-dlp with a script that stages the swap. It picks up the folder given
    // after -P, moves music_candidates/ aside, puts a link to the outside folder in its place,
    // then delivers the song and prints its path as a finished download would. Overwriting the
    // existing file keeps its execute permission.
    std::ofstream(fs::path(dir_) / "bin" / "yt-dlp")
        << "#!/bin/bash\n"
           "for a; do [ \"$prev\" = -P ] && dir=$a; prev=$a; done\n"
           "mv \"$PROYECTO/music_candidates\" \"$PROYECTO/apartada\"\n"
           "ln -s \"$AFUERA\" \"$PROYECTO/music_candidates\"\n"
           "cp \"$FALSO_CANCION\" \"$dir/x1.raw.mka\"\n"
           "echo \"$dir/x1.raw.mka\"\n";
    // The script takes both folders from these variables, which therefore have to be set before
    // the download starts.
    Entorno p("PROYECTO", proyecto.c_str()), a("AFUERA", afuera.c_str());
    plataforma::poner_proyecto(proyecto);
    // The project folder is process-wide state, so it is cleared on scope exit, also when an
    // exception leaves the test early; otherwise later tests would run against this folder.
    struct Quitar {
        ~Quitar() { plataforma::poner_proyecto({}); }
    } quitar;
    YouTubeSource s;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Unlike a video that fails to download, which is logged and passed over, a link found in
    // place of the project's folder stops the whole call.
    EXPECT_THROW(s.download_entries({enlace("x1")}, out), plataforma::EnlaceEnProyecto);
    // The texts are not needed, but the captures must be ended: googletest does not allow a second
    // capture of the same stream while one is open.
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(fs::is_empty(afuera));
}

TEST_F(Tunequery, NormalizacionDetenidaNoDejaArchivo) {
    const fs::path ff = fs::path(dir_) / "ffmpeg";
    fs::create_directories(ff);
    // Writes some of its output, then hangs.
    std::ofstream(ff / "ffmpeg") << "#!/bin/bash\no=\"${@: -1}\"\necho parcial > \"${o#file:}\"\nexec sleep 60\n";
    fs::permissions(ff / "ffmpeg", fs::perms::owner_all);
    Entorno d("VION_FFMPEG_DIR", ff.c_str());
    // Lowers the time limit to one second, since the script would hang for sixty. exchange hands
    // back the old limit, which is restored below because the variable is shared with the other
    // tests.
    const double antes = detail::limite_normalizar_s.exchange(1.0);
    const fs::path norm = fs::path(dir_) / "n.m4a";
    // Running out of time throws, while an ffmpeg that ends with an error makes the function
    // return false, as the second half shows.
    EXPECT_THROW(normalize_audio(fixtures::ruta("rafaga_a.wav"), norm), std::runtime_error);
    detail::limite_normalizar_s = antes;
    std::vector<std::string> nombres;
    for (const auto& e : fs::directory_iterator(dir_))
        if (e.is_regular_file()) nombres.push_back(e.path().filename().string());
    // Neither n.m4a nor a partial temporary may be left beside it. front() is evaluated only when
    // the check fails, and then the list has at least one name.
    EXPECT_TRUE(nombres.empty()) << nombres.front();
    // A failed conversion logs the end of ffmpeg's error output and leaves no file.
    std::ofstream(ff / "ffmpeg") << "#!/bin/bash\nprintf 'mal \\xff fin' >&2\nexit 1\n";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(normalize_audio(fixtures::ruta("rafaga_a.wav"), norm));
    // The script prints a byte that is not valid UTF-8, and the log must carry the replacement
    // character U+FFFD in its place so that the line stays valid text.
    EXPECT_NE(testing::internal::GetCapturedStderr().find("loudnorm failed for " +
                                                          fixtures::ruta("rafaga_a.wav") + ": mal \xef\xbf\xbd fin"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(norm));
}

// Hard links to a file outside planted at every name this process's earlier conversions would have used for the
// normalised song's temporary (.<stem>.<pid>-<n>.tmp<ext>): the conversion makes its own under a name no one can
// plant ahead, so the outside file keeps its bytes and the song is whole.
TEST_F(Tunequery, NormalizacionNoEscribePorUnNombrePlantado) {
    const fs::path suyo = fs::path(dir_) / "suyo";
    std::ofstream(suyo) << "del usuario\n";
    const std::string pid = std::to_string(::getpid());
    // A hard link shares its content with the original, so writing through even one of these 256
    // names would change the outside file.
    for (int n = 0; n < 256; ++n) fs::create_hard_link(suyo, fs::path(dir_) / (".n." + pid + "-" + std::to_string(n) + ".tmp.m4a"));
    const fs::path norm = fs::path(dir_) / "n.m4a";
    ASSERT_TRUE(normalize_audio(fixtures::ruta("rafaga_a.wav"), norm));
    std::ifstream in(suyo);
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == "del usuario\n") << "el archivo de afuera cambió";
    const auto r = plataforma::ejecutar({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0",
                                         norm.string()},
                                        30.0);
    // atof gives 0 for text that is not a number, so a missing or unreadable song fails here too.
    EXPECT_GT(std::atof(r.salida.c_str()), 0.0) << r.salida;
}

// A killed conversion's temporary goes at the next sweep; a running writer's, other names and links stay.
TEST_F(Tunequery, BarridoDeTemporalesDeConversionesMuertas) {
    // The child ends at once and is then waited for, which leaves a process id that no longer
    // belongs to a running process. Without the wait it would remain as a zombie and could still
    // look alive. _exit keeps the child from running the parent's exit handlers and the remaining
    // tests.
    const pid_t hijo = ::fork();
    if (hijo == 0) ::_exit(0);
    ASSERT_GT(hijo, 0);
    ::waitpid(hijo, nullptr, 0);
    const fs::path c = fs::path(dir_) / "music_candidates";
    fs::create_directories(c);
    const std::string muerto = std::to_string(hijo), vivo = std::to_string(::getpid());
    const std::vector<std::string> van = {".local_ab12." + muerto + "-7.tmp.m4a", ".yt1." + muerto + "-281474976710655.tmp.m4a"};
    // Each of these misses one condition for removal: its process is running, it is a finished
    // song, its counter is not a number, it lacks the leading dot and the ending, or it has
    // something after the extension.
    const std::vector<std::string> quedan = {".local_ab12." + vivo + "-8.tmp.m4a", "local_ab12.m4a",
                                             ".local_ab12." + muerto + "-x.tmp.m4a", "local_ab12." + muerto + ".tmp",
                                             ".otra." + muerto + "-3.tmp.m4a.lnk"};
    for (const auto& n : van) std::ofstream(c / n) << "x";
    for (const auto& n : quedan) std::ofstream(c / n) << "x";
    // The name fits and its process is dead, but it is a link, so the sweep must leave it alone.
    fs::create_symlink(c / "local_ab12.m4a", c / (".enlace." + muerto + "-4.tmp.m4a"));
    barrer_normalizadas(c);
    // A folder that does not exist is no error.
    barrer_normalizadas(fs::path(dir_) / "no-existe");
    for (const auto& n : van) EXPECT_FALSE(fs::exists(fs::symlink_status(c / n))) << n;
    for (const auto& n : quedan) EXPECT_TRUE(fs::exists(c / n)) << n;
    EXPECT_TRUE(fs::is_symlink(c / (".enlace." + muerto + "-4.tmp.m4a")));
}

TEST_F(Tunequery, LineaDeOrdenes) {
    // Writes one listing entry as JSON. The title defaults to "Canción <id>", which also puts a
    // non-ASCII letter through the whole program.
    auto e = [](const std::string& id, double d, const std::string& title = "") {
        return "{\"id\": \"" + id + "\", \"title\": \"" + (title.empty() ? "Canción " + id : title) +
               "\", \"duration\": " + std::to_string(d) + "}";
    };
    // Six that pass and one of each failing kind; the first four passing are skipped by --offset 4.
    lista("uno", "{\"entries\": [" + e("p1", 100) + ", " + e("p2", 90) + ", " + e("corta", 89.5) + ", " +
                     e("p3", 480) + ", " + e("larga", 480.5) + ", " + e("p4", 200) + ", " +
                     e("viva", 200, "Alive song") + ", " + e("f5", 200) + ", " + e("p6", 213) + ", " + e("p7", 300) +
                     "]}");
    lista("dos", "{\"entries\": [" + e("p6", 213) + ", " + e("f5", 200) + ", " + e("q1", 150) + ", " + e("q2", 150) +
                     ", " + e("q3", 150) + ", " + e("q4", 150) + ", " + e("q5", 150) + ", " + e("q6", 150) + "]}");
    std::ofstream(fs::path(dir_) / "falla" / "f5");
    const std::string out = (fs::path(dir_) / "out").string();
    // Runs the built program itself. 90 and 480 are within bounds while 89.5 and 480.5 are not,
    // and "Alive song" falls to the avoid term "live", which matches inside words here. The blank
    // term must not drop everything.
    const auto r = plataforma::ejecutar(
        {std::string(VION_BUILD_DIR) + "/tunequery", "uno", "dos", "--out", out, "--per", "2", "--offset", "4",
         "--avoid", "live", "  "},
        600.0);
    ASSERT_EQ(r.codigo, 0) << r.errores;
    for (const auto& c : corridas())
        if (std::find(c.begin(), c.end(), "-J") != c.end()) {
            // Ten entries are requested although four skipped and two taken make six, which leaves
            // room for those that are filtered out or fail.
            EXPECT_EQ(c.back().rfind("ytsearch10:", 0), 0u);
        }
    // uno: p1 p2 p3 p4 skipped, f5 fails (not counted), p6 and p7 taken; dos: p6 and f5 seen, q1-q4 skipped.
    const std::size_t inicio = r.salida.find("[\n");
    ASSERT_NE(inicio, std::string::npos) << r.salida;
    const std::string progreso = r.salida.substr(0, inicio);
    // The line is printed before the download, so f5 appears although it fails. In the second
    // search it is not tried again.
    EXPECT_EQ(progreso,
              "[1/2] Buscando: uno\n  Descargando: Canción f5\n  Descargando: Canción p6\n  Descargando: Canción p7\n"
              "[2/2] Buscando: dos\n  Descargando: Canción q5\n  Descargando: Canción q6\n");
    const Valor lista_json = herramientas::json_leer(r.salida.substr(inicio));
    ASSERT_EQ(lista_json.tamano(), 4u);
    EXPECT_EQ(lista_json[0].claves(),
              (std::vector<std::string>{"id", "title", "uploader", "url", "duration", "file", "query"}));
    EXPECT_NE(r.salida.find("\"duration\": 213.0,"), std::string::npos);
    EXPECT_NE(r.salida.find("\"title\": \"Canción p6\""), std::string::npos);  // unescaped
    EXPECT_EQ(lista_json[3]["query"], Valor("dos"));
    // Searches that yield nothing print [] last.
    const auto vacio = plataforma::ejecutar({std::string(VION_BUILD_DIR) + "/tunequery", "nada", "--out", out}, 60.0);
    EXPECT_EQ(vacio.salida, "[1/1] Buscando: nada\n[]\n");
    // A bad option value ends the program with code 2 and a message on stderr before any search.
    const auto mal = plataforma::ejecutar({std::string(VION_BUILD_DIR) + "/tunequery", "x", "--out", out, "--per", "a"}, 60.0);
    EXPECT_EQ(mal.codigo, 2);
    EXPECT_NE(mal.errores.find("invalid int value: 'a'"), std::string::npos);
}

}  // namespace
}  // namespace vion::tunequery
