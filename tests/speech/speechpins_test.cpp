// Hand-marked speeches: the records file, the edit context, the continuation chain, the gaps after an edit,
// marking and exact setting (with a clock of the test's own), and laying the records over a build's plan.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/herramientas.h"
#include "fixtures/fixtures.h"
#include "layers/sync.h"
#include "layers/sync_medios.h"
#include "speech/speechpins.h"
#include "speech/speechpins/interno.h"

namespace fs = std::filesystem;
namespace sp = vion::speechpins;
using vion::herramientas::Valor;

namespace vion::herramientas {
// Failures print the records, not their bytes.
inline void PrintTo(const Valor& v, std::ostream* os) { *os << repr(v); }
}  // namespace vion::herramientas

namespace {

Valor lista(std::initializer_list<Valor> xs) { return Valor::lista(xs); }
Valor mapa(std::initializer_list<std::pair<std::string, Valor>> xs) { return Valor::mapa(xs); }

Valor video(Valor cam, Valor inicio, Valor dur) {
    Valor e = mapa({{"type", "video"}, {"recording_start_time", inicio}});
    if (!dur.es_nulo()) e.poner("metadata", mapa({{"duration_seconds", dur}}));
    if (!cam.es_nulo()) e.poner("camera_id", cam);
    return e;
}

std::string texto(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}
void escribir(const fs::path& p, const std::string& t) { std::ofstream(p, std::ios::binary) << t; }
void escribir(const fs::path& p, const Valor& v) { escribir(p, vion::herramientas::json_texto(v)); }
void escribir(const fs::path& p, const char* t) { escribir(p, std::string(t)); }

Valor pieza(const char* vf, const char* por) { return mapa({{"video_file", vf}, {"por", por}}); }
Valor cont(const char* vf, const char* regla, double hueco, bool antes = false) {
    Valor p = mapa({{"video_file", vf}, {"por", "continua"}, {"regla", regla}, {"hueco_s", hueco}});
    if (antes) p.poner("antes", true);
    return p;
}
Valor registro(const char* id, std::initializer_list<Valor> piezas) {
    return mapa({{"id", id}, {"ts", 1}, {"piezas", Valor::lista(piezas)}});
}

// The test's clock: every read gives the time it holds.
double hora = 0.0;
double reloj_fijo() { return hora; }
struct Reloj {
    explicit Reloj(double t) {
        hora = t;
        sp::reloj = &reloj_fijo;
    }
    ~Reloj() { sp::reloj = nullptr; }
};

}  // namespace

static_assert(std::is_base_of_v<std::invalid_argument, sp::Invalido>);
static_assert(std::is_base_of_v<std::invalid_argument, sp::SinAnalizar>);
static_assert(!std::is_base_of_v<sp::Invalido, sp::SinAnalizar> && !std::is_base_of_v<sp::SinAnalizar, sp::Invalido>);
static_assert(!std::is_base_of_v<std::invalid_argument, sp::Ilegible>);

TEST(Speechpins, ArchivoDeRegistros) {
    const fs::path d = vion::fixtures::carpeta_temporal("Speechpins.ArchivoDeRegistros");
    int avisos = 0;
    const auto avisar = [&](const std::string& c) {
        EXPECT_EQ(c, "discursos_ilegibles");
        ++avisos;
    };

    // No file: no records, no warning; the first write makes it, accents as they are, in the writer's layout.
    EXPECT_EQ(sp::leer(d, avisar), Valor::lista());
    EXPECT_EQ(sp::rotos(d), 0);
    EXPECT_EQ(avisos, 0);
    const Valor uno = lista({mapa({{"id", "m1"}, {"ts", 0}, {"piezas", lista({pieza("/v/canción.mp4", "usuario")})}})});
    EXPECT_TRUE(&sp::_guardar(d, uno) == &uno);
    EXPECT_EQ(texto(d / "speechpins.json"), R"({
  "version": 1,
  "discursos": [
    {
      "id": "m1",
      "ts": 0,
      "piezas": [
        {
          "video_file": "/v/canción.mp4",
          "por": "usuario"
        }
      ]
    }
  ]
})");
    EXPECT_EQ(sp::leer(d), uno);
    EXPECT_EQ(sp::archivos(sp::leer(d)), std::set<std::string>{"/v/canción.mp4"});

    escribir(d / "speechpins.json", R"({"discursos": []})");
    EXPECT_EQ(sp::leer(d, avisar), Valor::lista());
    escribir(d / "speechpins.json", R"({"version": 7, "discursos": [{"id": "a", "piezas": [{"video_file": "/v/a"}]}]})");
    EXPECT_EQ(sp::leer(d, avisar).tamano(), 1u);
    EXPECT_EQ(avisos, 0);

    // A file unreadable as a whole: no records and one warning, counted as one, never overwritten.
    for (const std::string& malo : {std::string("[]"), std::string(R"({"discursos": {}})"), std::string(""),
                                   std::string("{roto"),
                                   std::string(R"({"version": 1})")}) {
        escribir(d / "speechpins.json", malo);
        avisos = 0;
        EXPECT_EQ(sp::leer(d, avisar), Valor::lista()) << malo;
        EXPECT_EQ(avisos, 1) << malo;
        EXPECT_EQ(sp::rotos(d), 1) << malo;
        EXPECT_THROW(sp::_guardar(d, uno), sp::Ilegible) << malo;
        EXPECT_EQ(texto(d / "speechpins.json"), malo);
    }
    try {
        escribir(d / "speechpins.json", "{roto");
        sp::_cargar(d);
        ADD_FAILURE();
    } catch (const sp::Ilegible& e) {
        EXPECT_EQ(std::string(e.what()), (d / "speechpins.json").string());
        EXPECT_THROW(std::rethrow_if_nested(e), std::exception);  // the parse failure is its cause
    }
    fs::remove(d / "speechpins.json");
    fs::create_directory(d / "speechpins.json");
    EXPECT_THROW(sp::_cargar(d), sp::Ilegible);
    fs::remove(d / "speechpins.json");

    // Which records are broken.
    const std::vector<std::pair<Valor, bool>> validez = {
        {mapa({{"id", "a"}, {"piezas", lista({mapa({{"video_file", "/v/a"}})})}}), true},  // no ts
        {mapa({{"id", ""}, {"piezas", lista({mapa({{"video_file", "/v/a"}})})}}), false},
        {mapa({{"id", 5}, {"piezas", lista({mapa({{"video_file", "/v/a"}})})}}), false},
        {mapa({{"id", "a"}, {"piezas", Valor::lista()}}), false},
        {mapa({{"id", "a"}}), false},
        {mapa({{"id", "a"}, {"piezas", lista({"/v/a"})}}), false},
        {mapa({{"id", "a"}, {"piezas", lista({Valor::mapa()})}}), false},
        {mapa({{"id", "a"}, {"piezas", lista({mapa({{"video_file", ""}})})}}), false},
        {lista({"a"}), false},
    };
    for (const auto& [r, ok] : validez) EXPECT_EQ(sp::_valido(r), ok) << vion::herramientas::repr(r);

    // A valid, B broken, C valid: the readers skip B, the write keeps it after the records it is given.
    const Valor a = registro("A", {pieza("/v/a", "usuario")});
    const Valor b = mapa({{"id", "B"}, {"piezas", lista({"/v/b"})}});
    const Valor c = registro("C", {pieza("/v/c", "usuario")});
    escribir(d / "speechpins.json", mapa({{"version", 1}, {"discursos", lista({a, b, c})}}));
    EXPECT_EQ(sp::leer(d), lista({a, c}));
    EXPECT_EQ(sp::rotos(d), 1);
    const Valor c2 = registro("C", {pieza("/v/c", "usuario"), pieza("/v/d", "usuario")});
    sp::_guardar(d, lista({c2}));
    EXPECT_EQ(vion::herramientas::json_leer(texto(d / "speechpins.json"))["discursos"], lista({c2, b}));
    EXPECT_EQ(sp::archivos(lista({a, c2, c})), (std::set<std::string>{"/v/a", "/v/c", "/v/d"}));
}

TEST(Speechpins, ContextoYRutas) {
    const fs::path d = vion::fixtures::carpeta_temporal("Speechpins.ContextoYRutas");
    escribir(d / "provisorios.json", mapa({{"/v/a.mp4", Valor::lista()}}));
    try {
        sp::_contexto(d);
        ADD_FAILURE();
    } catch (const sp::SinAnalizar& e) {
        EXPECT_STREQ(e.what(), "footage_analysis.json");
    }
    const Valor fa = mapa({{"/v/a.mp4", video("A", 1.0, 10)}, {"/v/f.jpg", mapa({{"type", "photo"}})}});
    escribir(d / "footage_analysis.json", fa);
    EXPECT_TRUE(sp::_contexto(d).second.empty());
    escribir(d / "speech_overrides.json",
             mapa({{"files", mapa({{"/v/a.mp4", false}, {"/v/b.mp4", true}, {"/v/c.mp4", Valor()}, {"/v/d.mp4", 0}})}}));
    const auto [fa_leido, negados] = sp::_contexto(d);
    EXPECT_EQ(fa_leido, fa);
    EXPECT_EQ(negados, std::set<std::string>{"/v/a.mp4"});
    escribir(d / "speech_overrides.json", "{roto");
    EXPECT_TRUE(sp::_contexto(d).second.empty());

    escribir(d / "cola_meta.json", mapa({{"/v/a.mp4", Valor::mapa()}, {"/v/q.mp4", Valor::mapa()}}));
    escribir(d / "provisorios.json", "[\"/v/q.mp4\"]");  // not an object: as none, the queue is read next
    struct Caso {
        Valor v;
        bool con_carpeta;
        const char* falla;  // nullptr: accepted; "I" Invalido, "S" SinAnalizar
        std::string texto;
    };
    const std::vector<Caso> casos = {
        {"/v/a.mp4", true, nullptr, ""},
        {"/v/f.jpg", true, "I", "/v/f.jpg"},
        {"/v/q.mp4", true, "S", "/v/q.mp4"},
        {"/v/q.mp4", false, "I", "/v/q.mp4"},
        {5, true, "I", "5"},
        {"/V/A.mp4", true, "I", "/V/A.mp4"},
        {"/v//a.mp4", true, "I", "/v//a.mp4"},
    };
    for (const auto& c : casos) {
        const auto carpeta = c.con_carpeta ? std::optional<fs::path>(d) : std::nullopt;
        try {
            sp::_es_video(fa, c.v, carpeta);
            EXPECT_EQ(c.falla, nullptr) << c.texto;
        } catch (const sp::Invalido& e) {
            EXPECT_STREQ(c.falla, "I");
            EXPECT_EQ(e.what(), c.texto);
        } catch (const sp::SinAnalizar& e) {
            EXPECT_STREQ(c.falla, "S");
            EXPECT_EQ(e.what(), c.texto);
        }
    }
    escribir(d / "provisorios.json", mapa({{"/v/p.mp4", Valor::lista()}}));
    EXPECT_THROW(sp::_es_video(fa, Valor("/v/p.mp4"), d), sp::SinAnalizar);
}

TEST(Speechpins, CadenaDeContinuacion) {
    const Valor fa = mapa({
        {"/v/n1.mp4", video(Valor(), 2000.0, 10)},  // camera-less: one camera of their own
        {"/v/n2.mp4", video(Valor(), 2011.0, 10)},
        {"/v/k.mp4", video("K", 2021.5, 10)},
        {"/v/e_b.mp4", video("E", 3000.0, 1.0)},  // equal starts: by path
        {"/v/e_a.mp4", video("E", 3000.0, 1.0)},
        {"/v/v1.mp4", video("V", 4000.0, 10)},  // 10 s files: the voice windows are their lengths
        {"/v/v2.mp4", video("V", 4015.0, 10)},
        {"/v/g1.mp4", video("G", 5000.0, 10)},
        {"/v/g2.mp4", video("G", 5017.996, 10)},  // 7.996 s: joins, shown as 8.0
        {"/v/h1.mp4", video("H", 6000.0, 10)},
        {"/v/h2.mp4", video("H", 6011.0, 10)},
        {"/v/h3.mp4", video("H", 6022.0, 10)},
        {"/v/i1.mp4", video("I", 7000.0, 10)},
        {"/v/i2.mp4", video("I", 7011.0, Valor())},
        {"/v/i3.mp4", video("I", 7022.0, 10)},
        {"/v/j1.mp4", video("J", 8000.0, 10)},
        {"/v/jx.mp4", video("J", Valor(), 10)},
        {"/v/j2.mp4", video("J", 8011.0, 10)},
    });
    sp::VozDelDia voz;
    voz.cam["/v/v2.mp4"] = {1.0};
    voz.mic = {3998.0};  // before v1 starts
    voz.cam["/v/g1.mp4"] = {5.0};
    voz.cam["/v/g2.mp4"] = {1.0};
    const auto rutas = [&](const char* vf, const std::set<std::string>& negados = {}) {
        std::vector<std::string> r;
        const Valor cadena = sp::vecinos(vf, fa, voz, negados);
        for (const Valor& p : cadena.elementos()) r.push_back(p["video_file"].como_texto());
        return r;
    };
    using R = std::vector<std::string>;
    EXPECT_EQ(rutas("/v/n1.mp4"), (R{"/v/n1.mp4", "/v/n2.mp4"}));
    EXPECT_EQ(sp::vecinos("/v/e_b.mp4", fa, voz, {}),
              lista({cont("/v/e_a.mp4", "pegado", -1.0, true), pieza("/v/e_b.mp4", "usuario")}));
    EXPECT_EQ(rutas("/v/v1.mp4"), (R{"/v/v1.mp4"}));
    EXPECT_EQ(sp::vecinos("/v/g1.mp4", fa, voz, {}),
              lista({pieza("/v/g1.mp4", "usuario"), cont("/v/g2.mp4", "voz", 8.0)}));
    EXPECT_EQ(rutas("/v/h1.mp4", {"/v/h2.mp4"}), (R{"/v/h1.mp4"}));
    EXPECT_EQ(rutas("/v/h3.mp4", {"/v/h2.mp4"}), (R{"/v/h3.mp4"}));
    EXPECT_EQ(rutas("/v/h2.mp4", {"/v/h2.mp4"}), (R{"/v/h1.mp4", "/v/h2.mp4", "/v/h3.mp4"}));
    EXPECT_EQ(rutas("/v/i1.mp4"), (R{"/v/i1.mp4"}));
    EXPECT_EQ(rutas("/v/j1.mp4"), (R{"/v/j1.mp4", "/v/j2.mp4"}));
    EXPECT_EQ(rutas("/v/jx.mp4"), (R{"/v/jx.mp4"}));

    Valor lejos = fa.copia();
    lejos.poner("/v/g2.mp4", video("G", 5018.004, 10));  // the test takes the gap unrounded
    EXPECT_EQ(sp::vecinos("/v/g1.mp4", lejos, voz, {}).tamano(), 1u);
    EXPECT_THROW(sp::vecinos("/v/nada.mp4", mapa({{"/v/nada.mp4", mapa({{"recording_start_time", 1.0}})}}), voz, {}),
                 std::invalid_argument);
}

TEST(Speechpins, HuecosTrasEditar) {
    const Valor fa = mapa({{"/v/A", video("C", 900.0, 99)},
                           {"/v/B", video("C", 1000.0, 100)},
                           {"/v/C", video("C", 1100.4, 50)},
                           {"/v/D", video("C", 1153.6, 50)},
                           {"/v/P", video("C", 1101.5, 10)},
                           {"/v/Q", video("C", 1101.51, 10)},
                           {"/v/S", video("C", 1099.0, 10)}});
    const Valor A = cont("/v/A", "pegado", 1.0, true), B = pieza("/v/B", "usuario"), C = cont("/v/C", "pegado", 0.4),
                D = cont("/v/D", "voz", 3.2);
    const Valor guardadas = lista({A, B, C, D});

    // C removed: A keeps its values; D now stands next to B and is measured from B's end.
    const Valor sin_c = sp::_rehuecos(fa, sp::_orden(fa, lista({A, B, D})), sp::_vecinos_de(guardadas));
    EXPECT_EQ(sin_c, lista({A, B, cont("/v/D", "voz", 53.6)}));
    // C put back with its old map: its gap still measures 0.4; D is measured from C's end again.
    const Valor de_nuevo = sp::_rehuecos(fa, sp::_orden(fa, lista({sin_c[0], sin_c[1], sin_c[2], C})),
                                         sp::_vecinos_de(sin_c));
    EXPECT_EQ(de_nuevo, guardadas);
    EXPECT_EQ(D, cont("/v/D", "voz", 3.2));  // the maps given are left as they were

    // The rule of a measured gap; an equal gap changes nothing, a stored "voz" included.
    const auto regla = [&](const char* vf, Valor hueco) {
        Valor x = mapa({{"video_file", vf}, {"por", "continua"}, {"regla", "voz"}});
        if (!hueco.es_nulo()) x.poner("hueco_s", hueco);
        const Valor r = sp::_rehuecos(fa, lista({B, x}), {});
        return std::make_pair(r[1]["regla"].como_texto(), r[1]["hueco_s"].como_real());
    };
    EXPECT_EQ(regla("/v/P", Valor()), std::make_pair(std::string("pegado"), 1.5));
    EXPECT_EQ(regla("/v/Q", Valor()), std::make_pair(std::string("voz"), 1.51));
    EXPECT_EQ(regla("/v/S", Valor()), std::make_pair(std::string("pegado"), -1.0));
    EXPECT_EQ(regla("/v/P", 1.5), std::make_pair(std::string("voz"), 1.5));

    // No chosen piece: no `antes`, every continuation looks back, the first keeps its values.
    const Valor sin_usuario = sp::_rehuecos(fa, lista({A, C}), {});
    EXPECT_EQ(sin_usuario, lista({cont("/v/A", "pegado", 1.0), cont("/v/C", "voz", 101.4)}));
    // `antes` follows the chosen piece's place, whatever the pieces carried.
    const Valor vueltas = sp::_rehuecos(fa, lista({cont("/v/A", "pegado", 1.0), B, cont("/v/C", "pegado", 0.4, true)}),
                                        sp::_vecinos_de(lista({A, B, C})));
    EXPECT_EQ(vueltas, lista({A, B, C}));
    // A file the analysis does not time keeps its stored gap.
    EXPECT_EQ(sp::_rehuecos(fa, lista({B, cont("/v/fuera", "voz", 2.0)}), {})[1], cont("/v/fuera", "voz", 2.0));

    // Order: by start, then by path; a file without start first.
    const Valor orden = sp::_orden(mapa({{"/v/b", video("X", 5.0, 1)}, {"/v/a", video("X", 5.0, 1)}}),
                                   lista({pieza("/v/b", "usuario"), pieza("/v/a", "usuario"), pieza("/v/z", "usuario"),
                                          pieza("/v/y", "usuario")}));
    std::vector<std::string> rutas;
    for (const Valor& p : orden.elementos()) rutas.push_back(p["video_file"].como_texto());
    EXPECT_EQ(rutas, (std::vector<std::string>{"/v/y", "/v/z", "/v/a", "/v/b"}));
}

namespace {

// A project of three cameras: a1 and a2 continue each other (1 s apart), a3 is far; b1, c1, c2 stand alone; the
// d files continue one another.
fs::path proyecto_marcas(const std::string& etiqueta) {
    const fs::path d = vion::fixtures::carpeta_temporal(etiqueta);
    escribir(d / "footage_analysis.json",
             mapa({{"/v/a1.mp4", video("A", 1000.0, 100)},
                   {"/v/a2.mp4", video("A", 1101.0, 100)},
                   {"/v/a3.mp4", video("A", 1300.0, 100)},
                   {"/v/b1.mp4", video("B", 1000.0, 300)},
                   {"/v/c1.mp4", video("C", 5000.0, 10)},
                   {"/v/c2.mp4", video("C", 9000.0, 10)},
                   {"/v/d1.mp4", video("D", 2000.0, 10)},
                   {"/v/d2.mp4", video("D", 2011.0, 10)},
                   {"/v/d3.mp4", video("D", 2022.0, 10)}}));
    return d;
}

}  // namespace

TEST(Speechpins, MarcarYDeshacer) {
    const fs::path d = proyecto_marcas("Speechpins.MarcarYDeshacer");
    const fs::path archivo = d / "speechpins.json";
    Reloj reloj(1700000000.123);
    const std::string id = "m1700000000123";

    const sp::Marcado m = sp::marcar(d, {"/v/a2.mp4"});
    const Valor hecho = mapa({{"id", id}, {"ts", 1700000000},
                              {"piezas", lista({cont("/v/a1.mp4", "pegado", 1.0, true), pieza("/v/a2.mp4", "usuario")})}});
    EXPECT_EQ(m.registros, lista({hecho}));
    EXPECT_EQ(m.cambiados, lista({id}));
    EXPECT_EQ(m.sumados, lista({mapa({{"id", id}, {"video_file", "/v/a1.mp4"}, {"regla", "pegado"}, {"hueco_s", 1.0}})}));
    EXPECT_EQ(sp::leer(d), m.registros);

    // Marking again, or marking a continuation, writes nothing.
    const std::string antes = texto(archivo);
    fs::last_write_time(archivo, fs::file_time_type::clock::now() - std::chrono::hours(1));
    const auto hora_archivo = fs::last_write_time(archivo);
    for (const char* v : {"/v/a2.mp4", "/v/a1.mp4"}) {
        const sp::Marcado otra = sp::marcar(d, {v, v});
        EXPECT_EQ(otra.registros, lista({hecho}));
        EXPECT_EQ(otra.cambiados, Valor::lista());
        EXPECT_EQ(otra.sumados, Valor::lista());
    }
    EXPECT_EQ(sp::marcar(d, {}).cambiados, Valor::lista());
    EXPECT_EQ(fs::last_write_time(archivo), hora_archivo);
    EXPECT_EQ(texto(archivo), antes);

    // One invalid path among valid ones: nothing marked.
    EXPECT_THROW(sp::marcar(d, {"/v/b1.mp4", "/v/nada.mp4"}), sp::Invalido);
    EXPECT_EQ(texto(archivo), antes);

    // Two new records in one millisecond; the second crosses a second.
    hora = 1700000000.9995;
    const sp::Marcado dos = sp::marcar(d, {"/v/b1.mp4", "/v/c1.mp4"});
    EXPECT_EQ(dos.cambiados, lista({"m1700000000999", "m1700000001000"}));
    EXPECT_EQ(dos.registros[1]["ts"], Valor(1700000000));
    EXPECT_EQ(dos.registros[2]["ts"], Valor(1700000001));
    EXPECT_EQ(dos.registros[2]["piezas"], lista({pieza("/v/c1.mp4", "usuario")}));
    hora = 1700000000.9995;  // an id already taken moves on
    EXPECT_EQ(sp::marcar(d, {"/v/c2.mp4"}).cambiados, lista({"m1700000001001"}));

    // Undo of the first mark, then redo with the maps marking returned: the record comes back exactly (moved to
    // the end), its time stamp from its id.
    hora = 1800000000.0;
    Valor r = sp::poner(d, lista({mapa({{"id", id}, {"piezas", Valor::lista()}})}));
    EXPECT_EQ(r.tamano(), 3u);
    EXPECT_FALSE(sp::archivos(r).count("/v/a1.mp4"));
    r = sp::poner(d, lista({mapa({{"id", id}, {"piezas", hecho["piezas"].copia()}})}));
    EXPECT_EQ(r[3], hecho);
    // Bare paths keep what the record held; a bare path from another record leaves it as the user's.
    r = sp::poner(d, lista({mapa({{"id", id}, {"piezas", lista({"/v/a2.mp4", "/v/a1.mp4", "/v/c1.mp4"})}})}));
    EXPECT_EQ(r.tamano(), 3u);  // the record of c1 is left without pieces and goes
    EXPECT_EQ(r[2]["piezas"], lista({cont("/v/a1.mp4", "pegado", 1.0, true), pieza("/v/a2.mp4", "usuario"),
                                     pieza("/v/c1.mp4", "usuario")}));
    EXPECT_EQ(r[2]["ts"], Valor(1700000000));
    // Keys other than the five are dropped; time stamps of new ids.
    r = sp::poner(d, lista({mapa({{"id", "x"}, {"piezas", lista({mapa({{"video_file", "/v/a3.mp4"}, {"otra", 1}})})}}),
                            mapa({{"id", "m999"}, {"piezas", lista({"/v/d1.mp4"})}}),
                            mapa({{"id", "m12a"}, {"piezas", lista({"/v/d2.mp4"})}})}));
    EXPECT_EQ(r[r.tamano() - 3], mapa({{"id", "x"}, {"ts", 1800000000}, {"piezas", lista({pieza("/v/a3.mp4", "usuario")})}}));
    EXPECT_EQ(r[r.tamano() - 2]["ts"], Valor(0));
    EXPECT_EQ(r[r.tamano() - 1]["ts"], Valor(1800000000));
    // Two changes of one id: the second wins over the first's result.
    r = sp::poner(d, lista({mapa({{"id", "x"}, {"piezas", lista({"/v/a3.mp4", "/v/d3.mp4"})}}),
                            mapa({{"id", "x"}, {"piezas", lista({"/v/d3.mp4"})}})}));
    EXPECT_EQ(r[r.tamano() - 1], mapa({{"id", "x"}, {"ts", 1800000000}, {"piezas", lista({pieza("/v/d3.mp4", "usuario")})}}));

    // Bad changes and paths: nothing written.
    const std::string ahora = texto(archivo);
    for (const Valor& malo : {lista({mapa({{"id", ""}, {"piezas", Valor::lista()}})}), lista({mapa({{"id", "x"}})}),
                              lista({"x"}), lista({mapa({{"id", "x"}, {"piezas", lista({5})}})}),
                              lista({mapa({{"id", "y"}, {"piezas", Valor::lista()}}),
                                     mapa({{"id", "x"}, {"piezas", lista({mapa({{"por", "usuario"}})})}})})})
        EXPECT_THROW(sp::poner(d, malo), sp::Invalido) << vion::herramientas::repr(malo);
    EXPECT_EQ(texto(archivo), ahora);
    // A file already in a record passes even when the analysis no longer lists it.
    escribir(d / "footage_analysis.json", Valor::mapa());
    EXPECT_NO_THROW(sp::poner(d, lista({mapa({{"id", "x"}, {"piezas", lista({"/v/d3.mp4"})}})})));
    EXPECT_THROW(sp::marcar(d, {"/v/d3.mp4"}), sp::Invalido);

    // An unreadable file: both edits fail after their checks and leave it byte for byte.
    escribir(archivo, "{roto");
    EXPECT_THROW(sp::poner(d, Valor::lista()), sp::Ilegible);
    fs::remove(d / "footage_analysis.json");
    EXPECT_THROW(sp::poner(d, Valor::lista()), sp::SinAnalizar);
    EXPECT_EQ(texto(archivo), "{roto");
}

TEST(Speechpins, MarcarUneRegistros) {
    const fs::path d = proyecto_marcas("Speechpins.MarcarUneRegistros");
    sp::_guardar(d, lista({registro("r0", {pieza("/v/b1.mp4", "usuario")}), registro("r1", {pieza("/v/d1.mp4", "usuario")}),
                           registro("r2", {pieza("/v/d3.mp4", "usuario")})}));
    const sp::Marcado m = sp::marcar(d, {"/v/d2.mp4"});
    EXPECT_EQ(m.cambiados, lista({"r1", "r2"}));
    EXPECT_EQ(m.sumados, Valor::lista());
    ASSERT_EQ(m.registros.tamano(), 2u);
    EXPECT_EQ(m.registros[1]["id"], Valor("r1"));
    EXPECT_EQ(m.registros[1]["ts"], Valor(1));
    EXPECT_EQ(m.registros[1]["piezas"],
              lista({pieza("/v/d1.mp4", "usuario"), pieza("/v/d2.mp4", "usuario"), pieza("/v/d3.mp4", "usuario")}));
    EXPECT_EQ(sp::leer(d), m.registros);
}

// Two engine processes marking different videos of one project at once: every record survives.
TEST(Speechpins, DosProcesosMarcan) {
    const fs::path d = vion::fixtures::carpeta_temporal("Speechpins.DosProcesosMarcan");
    Valor fa = Valor::mapa();
    for (int i = 0; i < 20; ++i) fa.poner("/v/" + std::to_string(i) + ".mp4", video("C" + std::to_string(i), 1000.0 * i, 10));
    escribir(d / "footage_analysis.json", fa);
    std::vector<pid_t> hijos;
    for (int k = 0; k < 2; ++k) {
        const pid_t p = ::fork();
        ASSERT_GE(p, 0);
        if (p == 0) {
            int rc = 0;
            try {
                for (int i = k; i < 20; i += 2) sp::marcar(d, {"/v/" + std::to_string(i) + ".mp4"});
            } catch (...) {
                rc = 1;
            }
            ::_exit(rc);
        }
        hijos.push_back(p);
    }
    for (pid_t p : hijos) {
        int st = 0;
        ASSERT_EQ(::waitpid(p, &st, 0), p);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    }
    const Valor r = sp::leer(d);
    EXPECT_EQ(r.tamano(), 20u);
    EXPECT_EQ(sp::archivos(r).size(), 20u);
    std::set<std::string> ids;
    for (const Valor& x : r.elementos()) ids.insert(x["id"].como_texto());
    EXPECT_EQ(ids.size(), 20u);
}

namespace {

sp::FilaPlan fila(const std::string& vf, double a, double b, Valor extra = Valor::mapa()) {
    Valor clip = mapa({{"video_file", vf}, {"is_speech", false}, {"scene_type", "talk"}, {"score", 0.7}});
    clip.actualizar(extra);
    return {clip, mapa({{"start", a}, {"end", b}, {"reason", "scored"}})};
}
Valor descarte(const std::string& vf, double a, double b) {
    return mapa({{"video_file", vf}, {"start", a}, {"end", b}, {"reason", "sin_candidatos"}});
}

}  // namespace

// The marked pieces enter whole; other cameras become angles over the shared stretch when the audio agrees.
TEST(Speechpins, AplicarAlPlan) {
    const fs::path d = vion::fixtures::carpeta_temporal("Speechpins.AplicarAlPlan");
    const auto ruta = [&](const char* n) { return (d / n).string(); };
    for (const char* n : {"m.mp4", "m2.mp4", "o1.mp4", "o2.mp4", "o3.mp4", "o4.mp4", "o5.mp4", "s.mp4", "foto.jpg",
                          "cero.mp4", "sin_t.mp4"})
        escribir(d / n, "x");
    Valor m_meta = video("A", 1000.0, 100);
    m_meta["metadata"].poner("width", 1280);
    const Valor fa = mapa({{ruta("m.mp4"), m_meta},
                           {ruta("m2.mp4"), video("A", 1000.0, 100)},
                           {ruta("o1.mp4"), video("B", 990.0, 100)},       // shares 1000-1090: 10-100 of its own
                           {ruta("o2.mp4"), video("C", 1095.0, 100)},      // shares exactly 5.0 s
                           {ruta("o3.mp4"), video("D", 1095.001, 100)},    // 4.999 s
                           {ruta("o4.mp4"), video("G", 1000.0, 100)},
                           {ruta("o5.mp4"), video("E", 1000.0, 100)},      // already a speech of the engine
                           {ruta("s.mp4"), video("A", 1010.0, 50)},        // the marked file's own camera
                           {ruta("ido.mp4"), video("H", Valor(), 100)},    // gone from disk
                           {ruta("foto.jpg"), mapa({{"type", "photo"}})},
                           {ruta("cero.mp4"), video("H", 1000.0, 0)},
                           {ruta("sin_t.mp4"), video("I", Valor(), 100)}});
    const std::vector<sp::FilaPlan> filas = {
        fila(ruta("m.mp4"), 0, 10), fila(ruta("m.mp4"), 20, 30),   fila(ruta("o1.mp4"), 0, 10),
        fila(ruta("o1.mp4"), 5, 15), fila(ruta("o1.mp4"), 40, 50), fila(ruta("o5.mp4"), 0, 50, mapa({{"is_speech", true}})),
        fila(ruta("ido.mp4"), 0, 10)};
    Valor descartes = lista({descarte(ruta("m.mp4"), 40, 50), descarte(ruta("o1.mp4"), 20, 30),
                             descarte(ruta("o1.mp4"), 95, 120), descarte(ruta("ido.mp4"), 20, 30),
                             mapa({{"reason", "sin_archivo"}})});
    const Valor descartes_antes = descartes;
    const Valor registros = lista({registro("r1", {pieza(ruta("ido.mp4").c_str(), "usuario"), pieza(ruta("foto.jpg").c_str(), "usuario"),
                                                   pieza(ruta("cero.mp4").c_str(), "usuario"), pieza(ruta("m.mp4").c_str(), "usuario")}),
                                   registro("r2", {pieza(ruta("m2.mp4").c_str(), "usuario"), pieza(ruta("sin_t.mp4").c_str(), "usuario")})});

    std::vector<std::string> avisos;
    const sp::Avisar avisar = [&](std::string_view codigo, const vion::eventos::Campos& datos) {
        EXPECT_EQ(codigo, "discurso_pieza_falta");
        ASSERT_EQ(datos.size(), 1u);
        EXPECT_EQ(datos[0].first, "archivo");
        avisos.push_back(datos[0].second.como_texto());
    };
    std::vector<std::string> medidos;
    const sp::Sincronia medir = [&](const std::string& ref, double t_ref, const std::string& otro, double t_otro,
                                    double dur) {
        const std::string par = fs::path(ref).filename().string() + "/" + fs::path(otro).filename().string();
        medidos.push_back(par);
        if (par == "m.mp4/o1.mp4") {
            EXPECT_EQ(t_ref, 0.0);
            EXPECT_EQ(t_otro, 10.0);
            EXPECT_EQ(dur, 90.0);
        }
        vion::sync::Fina f;
        f.confianza = par == "m.mp4/o2.mp4" ? 0.5 : par == "m.mp4/o4.mp4" ? 0.4996 : 0.9;
        return f;
    };

    const sp::Aplicado a = sp::aplicar(filas, registros, fa, descartes, avisar, medir);
    EXPECT_EQ(avisos, (std::vector<std::string>{"ido.mp4", "foto.jpg", "cero.mp4"}));
    // The cheap tests come first: the same camera, a short overlap and an engine speech are never measured.
    EXPECT_EQ(medidos, (std::vector<std::string>{"m.mp4/o1.mp4", "m.mp4/o2.mp4", "m.mp4/o4.mp4", "m2.mp4/o4.mp4"}));
    EXPECT_EQ(filas.size(), 7u);  // the caller's rows are untouched

    std::vector<std::string> resumen;
    for (const auto& [clip, seg] : a.filas)
        resumen.push_back(fs::path(clip["video_file"].como_texto()).filename().string() + " " +
                          vion::herramientas::repr(seg["start"]) + "-" + vion::herramientas::repr(seg["end"]) + " " +
                          clip.obtener("reason").texto_o("") + " " + seg.obtener("discurso_usuario").texto_o(""));
    EXPECT_EQ(resumen, (std::vector<std::string>{
                           "o1.mp4 0.0-10.0  ",  // ends exactly where the stretch starts: not overlapped
                           "o5.mp4 0.0-50.0  ", "ido.mp4 0.0-10.0  ",
                           "m.mp4 0.0-100.0 discurso_usuario r1", "m2.mp4 0.0-100.0 discurso_usuario r2",
                           "sin_t.mp4 0.0-100.0 discurso_usuario r2",  // no start: placed, no angles
                           "o1.mp4 5.0-100.0 discurso_angulo r1", "o2.mp4 0.0-5.0 discurso_angulo r1",
                           "o4.mp4 0.0-100.0 discurso_angulo r2"}));
    const auto& [m_clip, m_seg] = a.filas[3];
    EXPECT_EQ(m_clip, mapa({{"video_file", ruta("m.mp4")}, {"scene_type", "speech"}, {"is_speech", true},
                            {"reason", "discurso_usuario"}, {"score", Valor()}, {"video_rotation", 0},
                            {"clip_width", 1280}, {"clip_height", 1080}}));
    EXPECT_EQ(m_seg, mapa({{"start", 0.0}, {"end", 100.0}, {"reason", "full_speech"}, {"discurso_usuario", "r1"}}));
    EXPECT_EQ(m_clip.claves(), (std::vector<std::string>{"video_file", "scene_type", "is_speech", "reason", "score",
                                                         "video_rotation", "clip_width", "clip_height"}));
    // An angle over shots carries the first shot's kind and score; without shots, a plain speech.
    EXPECT_EQ(a.filas[6].first["scene_type"], Valor("talk"));
    EXPECT_EQ(a.filas[6].first["score"], Valor(0.7));
    EXPECT_EQ(a.filas[6].first["is_speech"], Valor(true));
    EXPECT_EQ(a.filas[7].first["scene_type"], Valor("speech"));
    EXPECT_TRUE(a.filas[7].first["score"].es_nulo());
    EXPECT_EQ(a.filas[7].first["clip_width"], Valor(1920));

    EXPECT_EQ(a.informe["angulos"], lista({ruta("o1.mp4"), ruta("o2.mp4"), ruta("o4.mp4")}));
    EXPECT_EQ(a.informe["sin_angulo"], lista({mapa({{"video_file", ruta("o4.mp4")}, {"sync_confianza", 0.5}})}));
    // The log lost the marked file's discards and the angle's inner one, in place; the rest stay.
    EXPECT_TRUE(descartes.mismo(descartes_antes));
    EXPECT_EQ(descartes, lista({descarte(ruta("o1.mp4"), 95, 120), descarte(ruta("ido.mp4"), 20, 30),
                                mapa({{"reason", "sin_archivo"}})}));

    // No measurer: no angles. Two pieces of one file: one row, the later record's.
    Valor sin_log = Valor::lista();
    const Valor dobles = lista({registro("r1", {pieza(ruta("m.mp4").c_str(), "usuario")}),
                                registro("r2", {pieza(ruta("m.mp4").c_str(), "usuario")})});
    const sp::Aplicado b = sp::aplicar(filas, dobles, fa, sin_log, avisar, nullptr);
    EXPECT_EQ(b.informe, mapa({{"angulos", Valor::lista()}, {"sin_angulo", Valor::lista()}}));
    ASSERT_EQ(b.filas.size(), 6u);
    EXPECT_EQ(b.filas.back().second["discurso_usuario"], Valor("r2"));
}

// With the engine's own measurer: the distant camera that heard the same speech 0.569 s late becomes an angle over
// the whole shared stretch; a camera that heard another speech does not, and says how sure the audio was.
TEST(Speechpins, AplicarConLaMedidaReal) {
    const sync_medios::Sala& sala = sync_medios::sala40();
    const Valor fa = mapa({{sala.a, video("A", 1000.0, 40)},
                           {sala.b_tarde, video("B", 1000.0, 40)},
                           {sala.otra, video("C", 1000.0, 40)}});
    Valor descartes = Valor::lista();
    const sp::Aplicado a = sp::aplicar({}, lista({registro("r1", {pieza(sala.a.c_str(), "usuario")})}), fa, descartes,
                                       [](std::string_view, const vion::eventos::Campos&) { ADD_FAILURE(); },
                                       vion::sync::modulo().sincronia_por_ventanas);
    ASSERT_EQ(a.filas.size(), 2u);
    EXPECT_EQ(a.filas[1].first["video_file"], Valor(sala.b_tarde));
    EXPECT_EQ(a.filas[1].first["reason"], Valor("discurso_angulo"));
    EXPECT_EQ(a.filas[1].second["start"], Valor(0.0));
    EXPECT_EQ(a.filas[1].second["end"], Valor(40.0));
    EXPECT_EQ(a.informe["angulos"], lista({sala.b_tarde}));
    ASSERT_EQ(a.informe["sin_angulo"].tamano(), 1u);
    EXPECT_EQ(a.informe["sin_angulo"][0]["video_file"], Valor(sala.otra));
    EXPECT_LT(a.informe["sin_angulo"][0]["sync_confianza"].como_real(), 0.5);
}
