// Damaged project records: on copies of a small analysed project, each record damaged one way at a time (cut
// short, a flipped byte, empty, a folder, missing, another JSON type, deep nesting, bytes that are not UTF-8, a
// FIFO, a link to /dev/zero, values of the wrong types inside, numbers of 1e29), and the locks with a folder or a
// FIFO in their place: every command that reads it ends by itself and soon, with no internal fault: `ok`, or a
// catalogued error. The user's files are byte for byte as they were.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <sstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/eventos.h"
#include "core/herramientas.h"
#include "fixtures/fixtures.h"
#include "proyecto_analizado.h"
#include "vion_motor.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;
using vion::prueba::base;
using vion::prueba::bytes_de;
using vion::prueba::correr;
using vion::prueba::Corrida;
using vion::prueba::LIMITE_S;

namespace {

const std::vector<std::string> USUARIO = {"ajustes.json", "rescates.json", "speech_overrides.json", "cola_meta.json"};

// One way of damaging a record.
struct Dano {
    const char* nombre;
    void (*aplicar)(const fs::path& p, const std::string& antes);
};

void escribir(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

// The record with every value below its top changed by `cambio` (leaves or containers), written back; a record
// that does not parse is left as it was.
Valor cambiado(const Valor& v, bool ramas, int hondo) {
    if (v.es_mapa() || v.es_lista()) {
        if (ramas && hondo > 0) return v.es_mapa() ? Valor::lista({1}) : Valor::mapa({{"a", 1}});
        Valor r = v.es_mapa() ? Valor::mapa() : Valor::lista();
        if (v.es_mapa())
            for (const auto& [k, x] : v.entradas()) r.poner(k, cambiado(x, ramas, hondo + 1));
        else
            for (const Valor& x : v.elementos()) r.agregar(cambiado(x, ramas, hondo + 1));
        return r;
    }
    if (ramas) return v;
    return v.es_texto() ? Valor(7) : Valor("x");
}
void reescribir(const fs::path& p, const std::string& a, Valor (*cambio)(const Valor&)) {
    try {
        escribir(p, vion::herramientas::json_texto(cambio(vion::herramientas::json_leer(a))));
    } catch (const std::exception&) {
        escribir(p, a);
    }
}
Valor enormes(const Valor& v) {
    if (v.es_numero() && !v.es_bool()) return Valor(1e29);
    if (!v.es_mapa() && !v.es_lista()) return v;
    Valor r = v.es_mapa() ? Valor::mapa() : Valor::lista();
    if (v.es_mapa())
        for (const auto& [k, x] : v.entradas()) r.poner(k, enormes(x));
    else
        for (const Valor& x : v.elementos()) r.agregar(enormes(x));
    return r;
}

const std::vector<Dano> DANOS = {
    {"truncado", [](const fs::path& p, const std::string& a) { escribir(p, a.substr(0, a.size() / 2)); }},
    {"byte_cambiado",
     [](const fs::path& p, const std::string& a) {
         std::string b = a;
         if (!b.empty()) b[b.size() / 3] = static_cast<char>(b[b.size() / 3] ^ 0x5a);
         escribir(p, b);
     }},
    {"vacio", [](const fs::path& p, const std::string&) { escribir(p, ""); }},
    {"carpeta", [](const fs::path& p, const std::string&) { fs::create_directory(p); }},
    {"ausente", [](const fs::path&, const std::string&) {}},
    {"otro_tipo",
     [](const fs::path& p, const std::string& a) { escribir(p, !a.empty() && a.front() == '[' ? "{\"a\": 1}" : "-1"); }},
    {"hondo", [](const fs::path& p, const std::string&) { escribir(p, std::string(10000, '[') + std::string(10000, ']')); }},
    {"no_utf8", [](const fs::path& p, const std::string&) { escribir(p, "{\"a\": \"\xff\xfe\"}"); }},
    {"fifo", [](const fs::path& p, const std::string&) { ::mkfifo(p.c_str(), 0644); }},
    {"dev_zero", [](const fs::path& p, const std::string&) { fs::create_symlink("/dev/zero", p); }},
    // Sound JSON of the wrong shape: every leaf of another type, every inner container of the other kind, every
    // number far beyond any real measure.
    {"tipos_hojas",
     [](const fs::path& p, const std::string& a) { reescribir(p, a, [](const Valor& v) { return cambiado(v, false, 0); }); }},
    {"tipos_ramas",
     [](const fs::path& p, const std::string& a) { reescribir(p, a, [](const Valor& v) { return cambiado(v, true, 0); }); }},
    {"enormes", [](const fs::path& p, const std::string& a) { reescribir(p, a, enormes); }},
};

// The damages that make sense for a file that holds no record (a lock) or no JSON.
const std::vector<std::string> DE_LUGAR = {"carpeta", "fifo", "dev_zero"};
const std::vector<std::string> SIN_JSON = {"truncado", "byte_cambiado", "vacio", "carpeta", "ausente", "no_utf8",
                                           "fifo", "dev_zero"};

// Each record and the commands that read it.
struct Registro {
    std::string archivo;
    std::vector<std::string> ordenes;
    std::vector<std::string> danos = {};  // empty: every damage
};

const std::vector<Registro> REGISTROS = {
    {"proyecto.json", {"estado", "mesa", "armar --rapido", "hoja", "espacio", "detener"}},
    {"footage_analysis.json",
     {"estado", "mesa", "armar --rapido", "armar", "hoja", "miniaturas", "enviar --espera 0", "analizar",
      "reloj --hora auto", "discursos", "confianza"}},
    {"speech_overrides.json", {"estado", "mesa", "armar --rapido", "hoja", "miniaturas"}},
    {"ajustes.json", {"estado", "armar --rapido"}},
    {"rescates.json", {"mesa", "armar --rapido", "enviar --espera 0"}},
    {"mesa.json", {"estado", "mesa", "armar --rapido"}},
    {"edit_plan.json", {"estado", "hoja", "armar --rapido", "enviar --espera 0", "mesa", "medios", "miniaturas", "confianza"}},
    {"speech_candidates.json", {"estado", "armar --rapido", "analizar", "discursos"}},
    {"transcripts.json", {"armar --rapido", "armar", "analizar"}},
    {"run_number.json", {"armar --rapido"}},
    {"sellos.json", {"estado", "analizar"}},
    {"relojes.json", {"estado", "mesa", "armar --rapido", "reloj --hora auto", "confianza"}},
    {"curvas.npz", {"armar --rapido", "armar", "analizar"}, SIN_JSON},
    {"medios.json", {"estado", "mesa", "medios"}},
    {"session_report.json", {"estado", "confianza"}},
    {"sincronia.json", {"estado", "mesa", "armar --rapido", "confianza"}},
    {"likejournal.jsonl", {"armar --rapido", "armar"}, SIN_JSON},
    // Locks: only what stands in their place matters.
    {".vion.lock", {"armar --rapido", "analizar", "liberar", "estado", "detener", "medios"}, DE_LUGAR},
    {"mesa.lock", {"mesa", "armar --rapido"}, DE_LUGAR},
    {"medios.lock", {"medios", "miniaturas", "liberar"}, DE_LUGAR},
};

// The verdict of one run, empty when sound.
std::string juzgar(const Corrida& c, const std::map<std::string, std::string>& antes, const fs::path& dir) {
    if (!c.a_tiempo) return "sin terminar tras " + std::to_string(LIMITE_S) + " s";
    if (c.estado < 0) return "señal " + std::to_string(-c.estado);
    Valor fin, error;
    for (const Valor& e : vion::prueba::eventos_de(c.salida)) {
        if (e.obtener("tipo") == Valor("fin")) fin = e;
        if (e.obtener("tipo") == Valor("error")) error = e;
    }
    if (fin.es_nulo()) return "sin fin: " + c.salida.substr(c.salida.size() > 400 ? c.salida.size() - 400 : 0);
    if (!error.es_nulo()) {
        const std::string codigo = error.obtener("codigo").texto_o("");
        if (codigo == "interno" || !vion::eventos::en_catalogo(codigo))
            return "error " + codigo + ": " + error.obtener("detalle").texto_o("");
    } else if (fin.obtener("estado") != Valor("ok")) {
        return "fin " + vion::herramientas::json_texto(fin);
    }
    for (const auto& [nombre, bytes] : antes)
        if (bytes_de(dir / nombre) != bytes) return nombre + " cambió";
    return "";
}

void PrintTo(const Registro& r, std::ostream* os) { *os << r.archivo; }

class Danados : public ::testing::TestWithParam<Registro> {};

TEST_P(Danados, CadaOrdenTerminaConSuRespuesta) {
    const Registro& r = GetParam();
    const fs::path& origen = base();
    std::string etiqueta = r.archivo;
    for (char& ch : etiqueta)
        if (ch == '.') ch = '_';
    const fs::path raiz = vion::fixtures::carpeta_temporal("vion_danados." + etiqueta);
    vion::fixtures::Entorno datos("XDG_DATA_HOME", (raiz / "datos").c_str());
    vion::fixtures::Entorno buzon("VION_CONECTOR_DIR", (raiz / "buzon").c_str());
    const std::string antes_registro = bytes_de(origen / r.archivo);

    struct Caso {
        std::string dano, orden;
    };
    std::vector<Caso> casos;
    for (const Dano& d : DANOS) {
        if (!r.danos.empty() && std::find(r.danos.begin(), r.danos.end(), d.nombre) == r.danos.end()) continue;
        for (const std::string& o : r.ordenes) casos.push_back({d.nombre, o});
    }
    std::vector<std::string> fallos(casos.size());
    vion::prueba::en_paralelo(casos.size(), [&](std::size_t i) {
        const Caso& c = casos[i];
        const fs::path dir = raiz / (std::to_string(i) + "_" + c.dano);
        fs::copy(origen, dir, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        fs::remove_all(dir / r.archivo);
        for (const Dano& d : DANOS)
            if (c.dano == d.nombre) d.aplicar(dir / r.archivo, antes_registro);
        std::map<std::string, std::string> antes;
        for (const auto& u : USUARIO)
            if (fs::is_regular_file(fs::symlink_status(dir / u))) antes[u] = bytes_de(dir / u);
        std::vector<std::string> args;
        std::string palabra;
        for (char ch : c.orden + " ") {
            if (ch != ' ') {
                palabra.push_back(ch);
            } else if (!palabra.empty()) {
                args.push_back(palabra);
                palabra.clear();
            }
        }
        args.insert(args.begin() + 1, {"--proyecto", dir.string()});
        const Corrida corrida = correr(args, raiz / (std::to_string(i) + ".salida"));
        const std::string v = juzgar(corrida, antes, dir);
        if (!v.empty()) fallos[i] = c.dano + " · " + c.orden + ": " + v;
        fs::remove_all(dir);
    });
    for (const auto& f : fallos)
        if (!f.empty()) ADD_FAILURE() << r.archivo << " " << f;
}

INSTANTIATE_TEST_SUITE_P(Registros, Danados, ::testing::ValuesIn(REGISTROS),
                         [](const ::testing::TestParamInfo<Registro>& i) {
                             std::string n;
                             for (char ch : i.param.archivo) n.push_back(std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_');
                             return n;
                         });

}  // namespace

namespace {

// A UNIX socket at `p`, bound through its folder's descriptor: a socket's address has room for about a hundred
// bytes, fewer than a tree at a long path gives its test folders.
void socket_en(const fs::path& p) {
    fs::remove(p);  // in its place, as a rename over it would be
    const int dir = ::open(p.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0) << p;
    const std::string corto = "/proc/self/fd/" + std::to_string(dir) + "/" + p.filename().string();
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    ASSERT_LT(corto.size(), sizeof a.sun_path) << corto;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", corto.c_str());
    const int r = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::close(s);
    ::close(dir);
    ASSERT_EQ(r, 0) << p;
    ASSERT_TRUE(fs::is_socket(p)) << p;
}

// Every clip's entry of the footage analysis changed by `cambio`.
void cada_entrada(const fs::path& dir, void (*cambio)(Valor& entrada)) {
    Valor fa = *vion::herramientas::leer_json(dir / "footage_analysis.json");
    for (const auto& [k, e] : fa.entradas()) {
        Valor entrada = e;  // shares the entry: the change lands in `fa`
        cambio(entrada);
    }
    vion::herramientas::escribir_json(dir / "footage_analysis.json", fa);
}

// The transcripts with one segment of clip A, `segmento` its JSON.
void transcripcion(const fs::path& dir, const std::string& segmento) {
    const std::string a = (base().parent_path() / "medios" / "CamA" / "A001.mp4").string();
    escribir(dir / "transcripts.json", "{" + vion::herramientas::json_texto(Valor(a)) +
                                           R"(: {"language": "en", "segments": [)" + segmento + "]}}");
}

// The transcripts with clip A's `segments` the JSON text `segmentos`.
std::function<void(const fs::path&)> con_segmentos(std::string segmentos) {
    return [segmentos](const fs::path& dir) {
        const std::string a = (base().parent_path() / "medios" / "CamA" / "A001.mp4").string();
        escribir(dir / "transcripts.json", "{" + vion::herramientas::json_texto(Valor(a)) +
                                               R"(: {"language": "en", "segments": )" + segmentos + "}}");
    };
}

// transcripts.json replaced by `bytes`.
std::function<void(const fs::path&)> transcripciones(std::string bytes) {
    return [bytes](const fs::path& dir) { escribir(dir / "transcripts.json", bytes); };
}

// The microphone results with one voice recording placed on clip A, `segmento` its JSON.
void microfono(const fs::path& dir, const std::string& segmento) {
    const std::string a = vion::herramientas::json_texto(Valor((base().parent_path() / "medios" / "CamA" / "A001.mp4").string()));
    escribir(dir / "soundbench.json",
             R"({"version": 5, "archivos": {"/m/voz.wav": {"clase": "voz", "segmentos": [)" + segmento +
                 R"(], "sincronia": {"modo": "entrevista", "estado": "fino", "camaras": ["A001"], "por_clip": {)" + a +
                 R"(: {"pos_s": 0.0}}}}}})");
}

// proyecto.json with its key `clave` set to the JSON text `valor`.
std::function<void(const fs::path&)> en_proyecto(std::string clave, std::string valor) {
    return [clave, valor](const fs::path& d) {
        Valor p = vion::herramientas::json_leer(bytes_de(d / "proyecto.json"));
        p.poner(clave, vion::herramientas::json_leer(valor));
        escribir(d / "proyecto.json", vion::herramientas::json_texto(p));
    };
}

}  // namespace

// What used to end as an internal fault: the speech search on a damaged or missing analysis, values of the wrong
// kind in the analysis or in another record the plan step reads, a folder where a record is written, a socket where a lock is: each answers its code and
// names the file.
TEST(Danados, CadaCasoConSuCodigo) {
    struct Caso {
        const char* que;
        const char* orden;
        std::function<void(const fs::path& dir)> preparar;
        const char* codigo;
        const char* archivo;  // the file the error names, or none
        const char* clave = nullptr;  // the key it names, when one is the fault
    };
    static const fs::path fa = "footage_analysis.json";
    const Caso casos[] = {
        {"análisis vacío", "discursos", [](const fs::path& d) { escribir(d / fa, ""); }, "proyecto_danado", "footage_analysis.json"},
        {"análisis truncado", "discursos",
         [](const fs::path& d) { escribir(d / fa, bytes_de(d / fa).substr(0, 100)); }, "proyecto_danado", "footage_analysis.json"},
        {"análisis en lista", "discursos", [](const fs::path& d) { escribir(d / fa, "[1]"); }, "proyecto_danado",
         "footage_analysis.json"},
        {"análisis carpeta", "discursos",
         [](const fs::path& d) {
             fs::remove(d / fa);
             fs::create_directory(d / fa);
         },
         "proyecto_danado", "footage_analysis.json"},
        {"análisis sin clips", "discursos", [](const fs::path& d) { escribir(d / fa, "{}"); }, "sin_analisis", nullptr},
        {"sin análisis", "discursos", [](const fs::path& d) { fs::remove(d / fa); }, "sin_analisis", nullptr},
        {"fps en texto", "armar",
         [](const fs::path& d) { cada_entrada(d, [](Valor& e) { e.obtener("metadata").poner("fps", "x"); }); },
         "proyecto_danado", "footage_analysis.json"},
        {"inicio de escena en texto", "armar",
         [](const fs::path& d) {
             cada_entrada(d, [](Valor& e) { e.obtener("scenes").como_lista()[0].poner("start_time", "x"); });
         },
         "proyecto_danado", "footage_analysis.json"},
        {"sesión en texto", "armar",
         [](const fs::path& d) { cada_entrada(d, [](Valor& e) { e.poner("session_index", "x"); }); }, "proyecto_danado",
         "footage_analysis.json"},
        {"informe de sesiones carpeta", "analizar",
         [](const fs::path& d) {
             fs::remove(d / "session_report.json");
             fs::create_directory(d / "session_report.json");
         },
         "proyecto_danado", "session_report.json"},
        {"sincronía carpeta", "reloj --hora auto",
         [](const fs::path& d) {
             fs::remove(d / "sincronia.json");
             fs::create_directory(d / "sincronia.json");
         },
         "proyecto_danado", "sincronia.json"},
        // Camera folders that hold nothing to analyse: the speech search found no analysis and said `interno`.
        {"cámaras vacías", "analizar",
         [](const fs::path& d) {
             fs::create_directory(d / "vacia");
             Valor p = vion::herramientas::json_leer(bytes_de(d / "proyecto.json"));
             for (Valor& c : p["camaras"].elementos()) c.poner("carpeta", (d / "vacia").string());
             escribir(d / "proyecto.json", vion::herramientas::json_texto(p));
         },
         "sin_videos", nullptr},
        {"segmento con inicio en texto", "armar",
         [](const fs::path& d) { transcripcion(d, R"({"start": "7", "end": 9, "text": "hola"})"); }, "proyecto_danado",
         "transcripts.json"},
        {"segmento con texto numérico", "discursos",
         [](const fs::path& d) { transcripcion(d, R"({"start": 1, "end": 2, "text": 7})"); }, "proyecto_danado",
         "transcripts.json", "text"},
        // A time that is no finite number, a text or a time that is null: the speech readers' fault was internal.
        {"segmento con inicio NaN", "analizar",
         [](const fs::path& d) { transcripcion(d, R"({"start": NaN, "end": 9, "text": "hola"})"); }, "proyecto_danado",
         "transcripts.json", "start"},
        {"segmento con fin infinito", "armar",
         [](const fs::path& d) { transcripcion(d, R"({"start": 1, "end": Infinity, "text": "hola"})"); },
         "proyecto_danado", "transcripts.json", "end"},
        {"segmento con texto nulo", "armar",
         [](const fs::path& d) { transcripcion(d, R"({"start": 1, "end": 2, "text": null})"); }, "proyecto_danado",
         "transcripts.json", "text"},
        {"segmento con inicio nulo", "discursos",
         [](const fs::path& d) { transcripcion(d, R"({"start": null, "end": 2, "text": "hola"})"); },
         "proyecto_danado", "transcripts.json", "start"},
        // The footage the record names: no cameras and no days, or days that are no manifest, made the analysis look
        // for a folder beside the program; a sequence size the builder refuses ended internal.
        {"sin cámaras", "analizar", en_proyecto("camaras", "[]"), "proyecto_danado", "proyecto.json", "camaras"},
        {"días en texto", "analizar", en_proyecto("dias", R"("x")"), "proyecto_danado", "proyecto.json", "dias"},
        {"días 1e308", "analizar", en_proyecto("dias", "1e308"), "proyecto_danado", "proyecto.json", "dias"},
        {"días 10**25", "analizar", en_proyecto("dias", "10000000000000000000000000"), "proyecto_danado",
         "proyecto.json", "dias"},
        {"días -1", "analizar", en_proyecto("dias", "-1"), "proyecto_danado", "proyecto.json", "dias"},
        {"días [{}]", "analizar", en_proyecto("dias", "[{}]"), "proyecto_danado", "proyecto.json", "dias"},
        {"secuencia en texto", "armar", en_proyecto("secuencia", R"("x")"), "proyecto_danado", "proyecto.json",
         "secuencia"},
        {"secuencia numérica", "armar --rapido", en_proyecto("secuencia", "7"), "proyecto_danado", "proyecto.json",
         "secuencia"},
        // A value of the wrong kind in another record the plan step reads was blamed on the analysis.
        {"frase del micrófono con tiempo en texto", "armar",
         [](const fs::path& d) { microfono(d, R"(["x", "hola"])"); }, "proyecto_danado", "soundbench.json"},
        {"frase del micrófono con texto numérico", "discursos",
         [](const fs::path& d) { microfono(d, R"([0.5, 7])"); }, "proyecto_danado", "soundbench.json"},
        // Values the status hands on to the page, or adds up, of another type: `interno`, or a name the page
        // cannot draw, or a count read as 0.
        {"tiempo del armado nulo", "estado", en_proyecto("tiempos", R"({"armar": null})"), "proyecto_danado",
         "proyecto.json", "tiempos.armar"},
        {"tiempo del armado en texto", "estado", en_proyecto("tiempos", R"({"armar": "x"})"), "proyecto_danado",
         "proyecto.json", "tiempos.armar"},
        {"tiempo del análisis en lista", "estado", en_proyecto("tiempos", R"({"analizar": [1]})"), "proyecto_danado",
         "proyecto.json", "tiempos.analizar"},
        {"tiempo del análisis en objeto", "confianza", en_proyecto("tiempos", R"({"analizar": {}})"),
         "proyecto_danado", "proyecto.json", "tiempos.analizar"},
        {"nombre en lista", "estado", en_proyecto("nombre", "[1]"), "proyecto_danado", "proyecto.json", "nombre"},
        {"nombre en objeto", "armar --rapido", en_proyecto("nombre", R"({"a": 1})"), "proyecto_danado", "proyecto.json",
         "nombre"},
        {"videos en texto", "estado", en_proyecto("videos_total", R"("x")"), "proyecto_danado", "proyecto.json",
         "videos_total"},
        // A clip's segments that are no list of segments.
        {"segmentos nulos", "armar", con_segmentos("null"), "proyecto_danado", "transcripts.json", "segments"},
        {"segmentos en texto", "confianza", con_segmentos(R"("x")"), "proyecto_danado", "transcripts.json",
         "segments"},
        {"segmentos numéricos", "confianza", con_segmentos("7"), "proyecto_danado", "transcripts.json", "segments"},
        {"segmentos que no son objetos", "confianza", con_segmentos("[[1]]"), "proyecto_danado", "transcripts.json",
         "segments"},
        // Transcripts that cannot be read were taken for a project where nobody spoke, and the build said ok.
        {"transcripciones a medias", "armar",
         [](const fs::path& d) {
             const std::string b = bytes_de(d / "transcripts.json");
             escribir(d / "transcripts.json", b.substr(0, b.size() / 2));
         },
         "proyecto_danado", "transcripts.json"},
        {"transcripciones en lista", "armar --rapido", transcripciones("[]"), "proyecto_danado", "transcripts.json"},
        {"transcripciones en texto", "armar", transcripciones(R"("x")"), "proyecto_danado", "transcripts.json"},
        {"transcripciones hondas", "armar", transcripciones(std::string(300000, '[') + std::string(300000, ']')),
         "proyecto_danado", "transcripts.json"},
        {"transcripciones de 3 GB", "armar",
         [](const fs::path& d) {
             escribir(d / "transcripts.json", "{}");
             fs::resize_file(d / "transcripts.json", std::uintmax_t(3) << 30);
         },
         "proyecto_danado", "transcripts.json"},
        {"bloqueo del trabajo socket", "armar --rapido", [](const fs::path& d) { socket_en(d / ".vion.lock"); },
         "proyecto_danado", ".vion.lock"},
        {"bloqueo del registro socket", "armar --rapido",
         [](const fs::path& d) {
             fs::remove(d / "proyecto.json.lock");
             socket_en(d / "proyecto.json.lock");
         },
         "proyecto_danado", "proyecto.json.lock"},
    };
    const fs::path& origen = base();
    const fs::path raiz = vion::fixtures::carpeta_temporal("vion_danados.codigos");
    vion::fixtures::Entorno datos("XDG_DATA_HOME", (raiz / "datos").c_str());
    vion::fixtures::Entorno buzon("VION_CONECTOR_DIR", (raiz / "buzon").c_str());
    const std::size_t total = std::size(casos);
    std::vector<std::string> fallos(total);
    vion::prueba::en_paralelo(total, [&](std::size_t i) {
        const Caso& c = casos[i];
        const fs::path dir = raiz / std::to_string(i);
        fs::copy(origen, dir, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        // The speech search runs only while no candidates are stored.
        if (std::string(c.orden) == "discursos") fs::remove(dir / "speech_candidates.json");
        c.preparar(dir);
        std::vector<std::string> args;
        std::istringstream palabras(c.orden);
        for (std::string w; palabras >> w;) args.push_back(w);
        args.insert(args.begin() + 1, {"--proyecto", dir.string()});
        const Corrida corrida = correr(args, raiz / (std::to_string(i) + ".salida"));
        Valor error;
        for (const Valor& e : vion::prueba::eventos_de(corrida.salida))
            if (e.obtener("tipo") == Valor("error")) error = e;
        const Valor archivo = c.archivo ? Valor(c.archivo) : Valor();
        if (!corrida.a_tiempo || corrida.estado != 1 || error.obtener("codigo") != Valor(c.codigo) ||
            error.obtener("archivo") != archivo || (c.clave && error.obtener("clave") != Valor(c.clave)))
            fallos[i] = std::string(c.que) + " · " + c.orden + ": " + std::to_string(corrida.estado) + " " +
                        vion::herramientas::json_texto(error);
        fs::remove_all(dir);
    });
    for (const auto& f : fallos)
        if (!f.empty()) ADD_FAILURE() << f;
}

// A link among the footage that leads back to itself (loop.MP4 -> loop.MP4): the analysis leaves it out, and so
// does the plan step, which ended internal on the link's "too many levels of symbolic links".
TEST(Danados, UnEnlaceEnBucleEntreLosVideos) {
    const fs::path raiz = vion::fixtures::carpeta_temporal("vion_danados.bucle");
    vion::fixtures::Entorno datos("XDG_DATA_HOME", (raiz / "datos").c_str());
    const fs::path dir = raiz / "proyecto", camara = raiz / "CamA";
    fs::create_directories(camara);
    fs::copy_file(vion::fixtures::ruta("testsrc2_640x360_25.mp4"), camara / "A001.mp4");
    fs::create_symlink("loop.MP4", camara / "loop.MP4");
    ASSERT_EQ(correr({"crear", "--proyecto", dir.string(), "--nombre", "Bucle", "--idioma", "en", "--camara",
                      "CamA=" + camara.string()},
                     raiz / "crear.salida")
                  .estado,
              0);
    for (const char* orden : {"analizar", "armar"}) {
        const Corrida c = correr({orden, "--proyecto", dir.string()}, raiz / (std::string(orden) + ".salida"));
        Valor fin;
        for (const Valor& e : vion::prueba::eventos_de(c.salida))
            if (e.obtener("tipo") == Valor("fin")) fin = e;
        EXPECT_EQ(fin.obtener("estado"), Valor("ok")) << orden << ": " << c.salida.substr(c.salida.size() > 600 ? c.salida.size() - 600 : 0);
    }
    EXPECT_TRUE(fs::exists(dir / "timeline.xml"));
}

namespace {

// The event of type `tipo` of a run (the last one), null when none.
Valor evento(const Corrida& c, const char* tipo) {
    Valor r;
    for (const Valor& e : vion::prueba::eventos_de(c.salida))
        if (e.obtener("tipo") == Valor(tipo)) r = e;
    return r;
}

}  // namespace

// The support report copies the last logs: a log name in registros/ linked to a file outside (a late date puts it
// last) and a FIFO there are left out, and registros/ itself a link is the project's damage, named as every
// command names it; nothing outside reaches the report.
TEST(Danados, ElInformeNoLeeNadaDeAfueraDelProyecto) {
    const fs::path raiz = vion::fixtures::carpeta_temporal("vion_danados.informe");
    vion::fixtures::Entorno datos("XDG_DATA_HOME", (raiz / "datos").c_str());
    const fs::path secreto = raiz / "casa" / "clave";
    fs::create_directories(secreto.parent_path());
    escribir(secreto, "CLAVE-PRIVADA-DEL-USUARIO\n");

    const fs::path dir = raiz / "enlace_en_registros";
    fs::copy(base(), dir, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    fs::create_directories(dir / "registros");
    fs::create_symlink(secreto, dir / "registros" / "2099-01-01-00-00-00-analizar.log");
    ::mkfifo((dir / "registros" / "2099-01-01-00-00-01-armar.log").c_str(), 0644);
    Corrida c = correr({"informe", "--proyecto", dir.string()}, raiz / "uno.salida");
    ASSERT_TRUE(c.a_tiempo);
    EXPECT_EQ(evento(c, "fin").obtener("estado"), Valor("ok")) << c.salida;
    const std::string texto = evento(c, "resultado").obtener("texto").texto_o("");
    EXPECT_NE(texto.find("Proyecto: "), std::string::npos) << c.salida;
    EXPECT_EQ(texto.find("CLAVE-PRIVADA"), std::string::npos);
    EXPECT_EQ(texto.find("2099-01-01"), std::string::npos);

    const fs::path otro = raiz / "registros_enlazados";
    fs::copy(base(), otro, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    const fs::path afuera = raiz / "afuera";
    fs::create_directories(afuera);
    fs::copy_file(secreto, afuera / "2099-01-01-00-00-00-analizar.log");
    fs::remove_all(otro / "registros");
    fs::create_directory_symlink(afuera, otro / "registros");
    c = correr({"informe", "--proyecto", otro.string()}, raiz / "dos.salida");
    ASSERT_TRUE(c.a_tiempo);
    EXPECT_EQ(evento(c, "error").obtener("codigo"), Valor("proyecto_danado")) << c.salida;
    EXPECT_EQ(evento(c, "error").obtener("archivo"), Valor("registros")) << c.salida;
    EXPECT_EQ(c.salida.find("CLAVE-PRIVADA"), std::string::npos);
}

// An approved song that is no song file of the project's own: a FIFO (or a link to one), a link to a device that
// never ends, a link to a song elsewhere. The build ends by itself and soon, ok, with the music's notice, and the
// music timeline is not written (it would point at the link).
TEST(Danados, UnaCancionAprobadaQueNoEsSuyaNoDetieneElArmado) {
    const fs::path raiz = vion::fixtures::carpeta_temporal("vion_danados.canciones");
    vion::fixtures::Entorno datos("XDG_DATA_HOME", (raiz / "datos").c_str());
    vion::fixtures::Entorno buzon("VION_CONECTOR_DIR", (raiz / "buzon").c_str());
    vion::fixtures::Entorno musica("VION_MUSICA", "1");
    const fs::path cancion = vion::fixtures::hacer(
        "danados_cancion.wav", {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=330:duration=20",
                                "{salida}"});
    struct Caso {
        const char* que;
        std::function<void(const fs::path& lugar, const fs::path& caso)> poner;
    };
    const Caso casos[] = {
        {"FIFO", [](const fs::path& l, const fs::path&) { ::mkfifo(l.c_str(), 0644); }},
        {"enlace a un FIFO",
         [](const fs::path& l, const fs::path& c) {
             ::mkfifo((c / "tubo").c_str(), 0644);
             fs::create_symlink(c / "tubo", l);
         }},
        {"enlace a /dev/zero", [](const fs::path& l, const fs::path&) { fs::create_symlink("/dev/zero", l); }},
        {"enlace a una canción de afuera",
         [&cancion](const fs::path& l, const fs::path&) { fs::create_symlink(cancion, l); }},
    };
    std::vector<std::string> fallos(std::size(casos));
    vion::prueba::en_paralelo(std::size(casos), [&](std::size_t i) {
        const fs::path caso = raiz / std::to_string(i);
        const fs::path dir = caso / "proyecto";
        fs::create_directories(caso);
        fs::copy(base(), dir, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        fs::create_directories(dir / "music_candidates");
        const fs::path lugar = dir / "music_candidates" / "cancion.wav";
        casos[i].poner(lugar, caso);
        escribir(dir / "music_selection.json", R"({"approved": ["a"]})");
        escribir(dir / "music_candidates.json",
                 R"({"candidates": [{"id": "a", "title": "A", "file": )" +
                     vion::herramientas::json_texto(Valor(lugar.string())) + "}]}");
        const Corrida c = correr({"armar", "--proyecto", dir.string()}, caso / "salida");
        bool avisada = false;
        for (const Valor& e : vion::prueba::eventos_de(c.salida))
            avisada |= e.obtener("tipo") == Valor("aviso") && e.obtener("codigo") == Valor("musica_no_aplicada");
        if (!c.a_tiempo || evento(c, "fin").obtener("estado") != Valor("ok") || !avisada ||
            fs::exists(dir / "timeline_music.xml"))
            fallos[i] = std::string(casos[i].que) + ": " + c.salida.substr(c.salida.size() > 600 ? c.salida.size() - 600 : 0);
        fs::remove_all(caso);
    });
    for (const auto& f : fallos)
        if (!f.empty()) ADD_FAILURE() << f;
}
