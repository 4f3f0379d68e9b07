#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "analysis/curvas.h"
#include "analysis/curvas_prueba.h"
#include "analysis/shotsense.h"
#include "core/herramientas.h"
#include "core/plataforma.h"

namespace cv_ = vion::curvas;
namespace fs = std::filesystem;
using vion::npz::Arreglo;

namespace {

cv_::Curva registro(const std::string& clave, int version = 2, double paso = 0.1) {
    cv_::Curva c;
    c.poner("version", Arreglo::escalar<std::int64_t>(version));
    c.poner("clave", Arreglo::texto(clave));
    c.poner("paso", Arreglo::escalar<double>(paso));
    c.poner("fps", Arreglo::escalar<double>(25.0));
    c.poner("idx", Arreglo::vector(std::vector<std::int32_t>{0, 2, 5, 8, 10}));
    for (auto n : cv_::POR_MUESTRA) c.poner(n, Arreglo::vector(std::vector<double>{1, 2, 3, 4, 5}));
    c.poner("dx1", Arreglo::vector(std::vector<double>{0.5, 0.5, 0.5, 0.5}));
    c.poner("dy1", Arreglo::vector(std::vector<double>{0, 0, 0, 0}));
    c.poner("dx4", Arreglo::vector(std::vector<double>{2.0}));
    c.poner("dy4", Arreglo::vector(std::vector<double>{-1.0}));
    c.poner("motion4", Arreglo::vector(std::vector<double>{0.25}));
    if (version == 1)
        c.poner("zoomlog4", Arreglo::vector(std::vector<double>{0.3}));
    else
        c.poner("zoom4", Arreglo::vector(std::vector<double>{-0.3}));
    return c;
}

// Debian's Python on a script; its exit status, what it printed going to the test's log.
int python(const std::string& codigo) {
    std::string f = fs::temp_directory_path() / ("curvas_py_" + std::to_string(::getpid()) + ".py");
    std::ofstream(f) << codigo;
    const auto r = vion::plataforma::ejecutar({"/usr/bin/python3", f}, 120.0);
    fs::remove(f);
    std::cout << r.salida << r.errores;
    return r.codigo;
}

std::vector<std::string> nombres(const std::string& dir) {
    std::vector<std::string> r;
    for (const auto& e : fs::directory_iterator(dir)) r.push_back(e.path().filename().string());
    std::sort(r.begin(), r.end());
    return r;
}

}  // namespace

TEST(CurvasAlmacen, GuardarCargarYNumPy) {
    std::string dir = vion::fixtures::carpeta_temporal("curvas.almacen.numpy") + "/datos";
    std::string v = curvas_prueba::clip50();
    std::string clave = vion::shotsense::_wp_file_key(v);
    EXPECT_TRUE(cv_::_leer(dir)->empty());
    EXPECT_FALSE(cv_::cargar_curva(dir, v));
    cv_::Curva c = cv_::con_zoomlog(registro(clave));
    cv_::guardar_curva(dir, c);
    cv_::guardar_curva(dir, registro("cámara ñandú|1|2|r0"));
    EXPECT_EQ(nombres(dir), std::vector<std::string>{"curvas.npz"});

    auto r = cv_::cargar_curva(dir, v, 0.1);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->reales("zoomlog4"), (std::vector<double>{0.3}));
    EXPECT_EQ((*r)["version"].tipo(), vion::npz::Tipo::i8);
    EXPECT_FALSE(cv_::cargar_curva(dir, v, 0.05));
    ASSERT_TRUE(cv_::cargar_curva(dir, v, std::nullopt));
    EXPECT_EQ(cv_::_h(clave).size(), 16u);

    // NumPy opens it with the keys and dtypes, writes a container of its own that we read back.
    std::string h = cv_::_h(clave), h2 = cv_::_h("cámara ñandú|1|2|r0");
    std::string py = "import numpy as np\n"
                     "z = np.load('" + dir + "/curvas.npz', allow_pickle=False)\n"
                     "h, h2 = '" + h + "', '" + h2 + "'\n"
                     "assert h + '/zoomlog4' not in z.files\n"
                     "assert z[h + '/idx'].dtype == np.int32 and z[h + '/idx'].tolist() == [0, 2, 5, 8, 10]\n"
                     "assert z[h + '/version'].shape == () and int(z[h + '/version']) == 2\n"
                     "assert z[h + '/sharp'].dtype == np.float64 and z[h + '/paso'].dtype == np.float64\n"
                     "assert str(z[h2 + '/clave']) == 'cámara ñandú|1|2|r0'\n"
                     "assert z.files[0] == h + '/version'\n"
                     "d = {k: z[k] for k in z.files}\n"
                     "d[h + '/version'] = np.int16(2)\n"
                     "np.savez('" + dir + "/curvas.npz', **d)\n";
    ASSERT_EQ(python(py), 0);
    auto t = cv_::_leer(dir);
    ASSERT_EQ(t->size(), 2u);
    ASSERT_TRUE(cv_::cargar_curva(dir, v));
    EXPECT_EQ(cv_::cargar_curva(dir, v)->version(), 2);
}

TEST(CurvasAlmacen, CacheSinAbrirElArchivo) {
    std::string dir = vion::fixtures::carpeta_temporal("curvas.almacen.cache");
    cv_::guardar_curva(dir, registro("a|1|1|r0"));
    cv_::_olvidar_cache();
    auto t1 = cv_::_leer(dir);
    auto t2 = cv_::_leer(dir);
    EXPECT_EQ(t1.get(), t2.get());
    // Garbage of the same size with the old times: the signature is unchanged, so the cache answers.
    std::string ruta = cv_::_ruta(dir);
    struct stat st {};
    ASSERT_EQ(::stat(ruta.c_str(), &st), 0);
    { std::ofstream(ruta, std::ios::binary) << std::string(static_cast<std::size_t>(st.st_size), 'x'); }
    struct timespec ts[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, ruta.c_str(), ts, 0), 0);
    EXPECT_EQ(cv_::_leer(dir).get(), t1.get());
    // Another writer's change (new time): read again, now a damaged container, which reads as empty.
    ts[1].tv_nsec = (ts[1].tv_nsec + 1000) % 1000000000;
    ASSERT_EQ(::utimensat(AT_FDCWD, ruta.c_str(), ts, 0), 0);
    EXPECT_TRUE(cv_::_leer(dir)->empty());
}

// A save takes the cached table over instead of copying it, but never one a reader still holds: that reader
// keeps seeing the store as it was, and the next read sees every record.
TEST(CurvasAlmacen, GuardarNoCambiaLaTablaDeUnLector) {
    std::string dir = vion::fixtures::carpeta_temporal("curvas.almacen.lector");
    cv_::guardar_curva(dir, registro("a|1|1|r0"));
    auto lector = cv_::_leer(dir);
    cv_::guardar_curva(dir, registro("b|1|1|r0"));
    cv_::guardar_curva(dir, registro("c|1|1|r0"));
    ASSERT_EQ(lector->size(), 1u);
    ASSERT_TRUE(lector->buscar(cv_::_h("a|1|1|r0")));
    EXPECT_EQ(lector->buscar(cv_::_h("a|1|1|r0"))->clave(), "a|1|1|r0");
    auto ahora = cv_::_leer(dir);
    EXPECT_EQ(ahora->size(), 3u);
    // Replaced in place, the others kept, and the same after a fresh decode of the container.
    cv_::guardar_curva(dir, registro("b|1|1|r0", 1));
    ahora.reset();
    lector.reset();
    cv_::guardar_curva(dir, registro("d|1|1|r0"));
    for (bool de_disco : {false, true}) {
        if (de_disco) cv_::_olvidar_cache();
        auto t = cv_::_leer(dir);
        ASSERT_EQ(t->size(), 4u);
        EXPECT_EQ(t->filas()[1].second.entero("version"), 1);
        EXPECT_EQ(t->filas()[3].second.clave(), "d|1|1|r0");
    }
}

TEST(CurvasAlmacen, ContenedoresDanadosYRegistrosInvalidos) {
    std::string dir = vion::fixtures::carpeta_temporal("curvas.almacen.danado");
    std::string ruta = cv_::_ruta(dir);
    for (const std::string& contenido : {std::string("no es un zip"), std::string()}) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        if (contenido.empty()) {
            // A truncated archive.
            cv_::guardar_curva(dir, registro("a|1|1|r0"));
            auto tam = fs::file_size(ruta);
            fs::resize_file(ruta, tam / 2);
        } else {
            std::ofstream(ruta) << contenido;
        }
        EXPECT_TRUE(cv_::_leer(dir)->empty());
        cv_::guardar_curva(dir, registro("b|1|1|r0"));
        EXPECT_EQ(cv_::_leer(dir)->size(), 1u);
        // The unreadable container is kept aside, not destroyed.
        int copias = 0;
        for (const auto& n : nombres(dir)) copias += n.rfind("curvas.npz.ilegible-", 0) == 0;
        EXPECT_EQ(copias, 1);
    }

    // Version 3, version 2 without zoom4, version 1 with zoom4 only, a record without motion4: dropped.
    fs::remove_all(dir);
    cv_::Tabla t;
    t.poner("v3", registro("v3|1|1|r0", 3));
    cv_::Curva sin_zoom = registro("s|1|1|r0");
    sin_zoom.quitar("zoom4");
    sin_zoom.poner("zoomlog4", Arreglo::vector(std::vector<double>{0.3}));
    t.poner("s", sin_zoom);
    cv_::Curva uno = registro("u|1|1|r0", 1);
    uno.quitar("zoomlog4");
    uno.poner("zoom4", Arreglo::vector(std::vector<double>{0.3}));
    t.poner("u", uno);
    cv_::Curva sin_m = registro("m|1|1|r0");
    sin_m.quitar("motion4");
    t.poner("m", sin_m);
    t.poner("ok1", registro("ok1|1|1|r0", 1));
    t.poner("ok2", registro("ok2|1|1|r0", 2));
    cv_::_escribir(dir, t);
    cv_::_olvidar_cache();
    auto leido = cv_::_leer(dir);
    ASSERT_EQ(leido->size(), 2u);
    EXPECT_TRUE(leido->buscar("ok1"));
    EXPECT_EQ(leido->buscar("ok1")->reales("zoomlog4"), (std::vector<double>{0.3}));
    EXPECT_TRUE(leido->buscar("ok2"));
}

TEST(CurvasAlmacen, MigracionDelFormatoViejo) {
    std::string dir = vion::fixtures::carpeta_temporal("curvas.almacen.migra");
    fs::create_directories(dir + "/curvas");
    for (const char* k : {"x|1|1|r0", "y|1|1|r0", "z|1|1|r0"}) {
        vion::npz::Entradas e;
        cv_::Curva r = registro(k, 1);
        for (const auto& [n, a] : r.campos()) e.emplace_back(n, a);
        vion::npz::escribir_npz(dir + "/curvas/" + std::string(1, k[0]) + ".npz", e);
    }
    std::ofstream(dir + "/curvas/roto.npz") << "basura";
    cv_::_olvidar_cache();
    auto t = cv_::_leer(dir);
    EXPECT_EQ(t->size(), 3u);
    EXPECT_FALSE(fs::exists(dir + "/curvas"));
    cv_::_olvidar_cache();
    EXPECT_EQ(cv_::_leer(dir)->size(), 3u);
    EXPECT_TRUE(cv_::_leer(dir)->buscar(cv_::_h("y|1|1|r0")));
}

TEST(CurvasAlmacen, PasoDelProyecto) {
    using vion::herramientas::Valor;
    EXPECT_EQ(cv_::paso_de(Valor::mapa({{"precision", "fina"}})), 0.05);
    EXPECT_EQ(cv_::paso_de(Valor::mapa({{"precision", "rapida"}})), 0.2);
    EXPECT_EQ(cv_::paso_de(Valor::mapa()), 0.1);
    EXPECT_THROW(cv_::paso_de(Valor::mapa({{"precision", "ultra"}})), std::invalid_argument);
    std::string dir = vion::fixtures::carpeta_temporal("curvas.almacen.paso");
    EXPECT_EQ(cv_::paso_carpeta(dir), 0.1);
    std::ofstream(dir + "/proyecto.json") << "{roto";
    EXPECT_EQ(cv_::paso_carpeta(dir), 0.1);
}

// The store is read member by member: a member that belongs to no record is never inflated (a damaged one there
// costs nothing), and a field that claims more than a real curve holds makes the store unreadable, not gigabytes.
TEST(CurvasAlmacen, SoloSeLeeLoQueFormaUnRegistro) {
    std::string dir = vion::fixtures::carpeta_temporal("curvas.almacen.perezoso");
    fs::create_directories(dir);
    cv_::guardar_curva(dir, registro("a|1|1|r0"));
    // A member of no record whose stated shape does not match its bytes: reading it would fail.
    const std::string ruta = cv_::_ruta(dir);
    ASSERT_EQ(python("import zipfile, struct\n"
                     "d = \"{'descr': '<f8', 'fortran_order': False, 'shape': (1000,), }\"\n"
                     "d += ' ' * ((64 - (10 + len(d) + 1) % 64) % 64) + '\\n'\n"
                     "with zipfile.ZipFile('" + ruta + "', 'a') as z:\n"
                     "    z.writestr('suelto.npy', b'\\x93NUMPY\\x01\\x00' + struct.pack('<H', len(d)) + d.encode() + bytes(8))\n"),
              0);
    cv_::_olvidar_cache();
    auto leido = cv_::_leer(dir);
    ASSERT_EQ(leido->size(), 1u);
    EXPECT_TRUE(leido->buscar(cv_::_h("a|1|1|r0")));

    // A field of 65 MiB: more than a day of video at the finest step could fill.
    cv_::Curva enorme = registro("b|1|1|r0");
    enorme.poner("sharp", Arreglo::vector(std::vector<double>((std::size_t(65) << 20) / 8)));
    cv_::Tabla t;
    t.poner(cv_::_h("b|1|1|r0"), enorme);
    cv_::_escribir(dir, t);
    cv_::_olvidar_cache();
    EXPECT_TRUE(cv_::_leer(dir)->empty());
}

// Saving new records appends them to the container there instead of writing the store again: the container holds
// what the whole store written at once holds, byte for byte, through saves of one and of several records, a
// replaced record (written whole) and a new process (whose first save writes whole).
TEST(CurvasAlmacen, GuardarAgregaLoNuevo) {
    const std::string dir = vion::fixtures::carpeta_temporal("curvas.almacen.agrega");
    const auto bytes = [](const std::string& p) {
        std::ifstream f(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    };
    const auto clave = [](int i) { return "clip" + std::to_string(i) + "|1|1|r0"; };
    int n = 0;
    for (int tanda : {1, 1, 3, 0, 2, -1, 4}) {
        if (tanda == 0) {
            cv_::_olvidar_cache();  // another run of the analysis
            continue;
        }
        std::vector<std::pair<std::string, cv_::Curva>> nuevas;
        if (tanda < 0) {
            nuevas.emplace_back(cv_::_h(clave(1)), registro(clave(1), 1));  // replaced
        } else {
            for (int i = 0; i < tanda; ++i, ++n) nuevas.emplace_back(cv_::_h(clave(n)), registro(clave(n)));
        }
        cv_::_agregar(dir, std::move(nuevas));
        cv_::Tabla entera = *cv_::_leer(dir);
        const std::string otra = dir + "/entera";
        cv_::_escribir(otra, entera);
        ASSERT_TRUE(bytes(cv_::_ruta(dir)) == bytes(cv_::_ruta(otra))) << "after " << n << " records";
    }
    cv_::_olvidar_cache();
    auto t = cv_::_leer(dir);
    ASSERT_EQ(t->size(), 11u);
    EXPECT_EQ(t->filas()[1].second.entero("version"), 1);
    EXPECT_EQ(t->filas()[10].second.clave(), clave(10));
}

// The store keeps each record packed: what a lookup gives back is the record put in, field by field, with its own
// types, shapes and bytes (a float32 stays float32, a NaN keeps its bits), in its field order.
TEST(CurvasAlmacen, RegistroEmpacadoDevuelveLoMismo) {
    const float nan_propio = [] {
        std::uint32_t bits = 0x7fc00123u;
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }();
    struct Caso {
        const char* nombre;
        cv_::Curva c;
    };
    cv_::Curva raros;
    raros.poner("f4", Arreglo::vector(std::vector<float>{0.1f, -0.0f, nan_propio, 1e-45f, 3.4e38f}));
    raros.poner("f8", Arreglo::vector(std::vector<double>{0.1, 1.0 / 3.0, -0.0, 5e-324}));
    raros.poner("escalar", Arreglo::escalar<double>(0.1));
    raros.poner("i2", Arreglo::vector(std::vector<std::int16_t>{-32768, 0, 32767}));
    raros.poner("i8", Arreglo::vector(std::vector<std::int64_t>{INT64_MIN, 7}));
    raros.poner("u1", Arreglo::vector(std::vector<std::uint8_t>{0, 255}));
    raros.poner("b1", Arreglo::vector(std::vector<bool>{true, false, true}));
    raros.poner("cajas", Arreglo::matriz(std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8}, 2, 4));
    raros.poner("vacio", Arreglo::vector(std::vector<float>{}));
    raros.poner("sin_filas", Arreglo::matriz(std::vector<float>{}, 0, 4));
    raros.poner("texto", Arreglo::texto("cámara ñ/\xe2\x82\xac|r90"));
    raros.poner("textos", Arreglo::textos({"a", "", "largo largo"}));
    // A name longer than a short string and a field after the odd-sized ones (alignment of what follows).
    raros.poner("un_nombre_de_campo_largo", Arreglo::vector(std::vector<double>{2.5}));
    const std::vector<Caso> casos = {{"un registro de siempre", registro("a|1|1|r0")},
                                     {"version 1", registro("b|1|1|r0", 1)},
                                     {"tipos y formas", raros},
                                     {"sin campos", cv_::Curva()}};
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        const cv_::Curva vuelta = cv_::Tabla::desempacar(cv_::Tabla::empacar(caso.c));
        ASSERT_EQ(vuelta.size(), caso.c.size());
        for (std::size_t i = 0; i < vuelta.size(); ++i) {
            const auto& [n0, a0] = caso.c.campos()[i];
            const auto& [n1, a1] = vuelta.campos()[i];
            EXPECT_EQ(n1, n0);
            EXPECT_EQ(a1.descr(), a0.descr()) << n0;
            EXPECT_EQ(a1.forma(), a0.forma()) << n0;
            EXPECT_TRUE(std::equal(a1.bytes().begin(), a1.bytes().end(), a0.bytes().begin(), a0.bytes().end())) << n0;
            // Typed views of the packed bytes are aligned for their type.
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a1.bytes().data()) % 8, 0u) << n0;
        }
        EXPECT_TRUE(vuelta == caso.c);
    }
    EXPECT_EQ(cv_::Tabla::desempacar(cv_::Tabla::empacar(raros))["texto"].texto(), "cámara ñ/\xe2\x82\xac|r90");

    // A record put again replaces the old one in its place; a lookup of a missing hash gives none.
    cv_::Tabla t;
    t.poner("h1", registro("a|1|1|r0"));
    t.poner("h2", registro("b|1|1|r0"));
    t.poner("h1", raros);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t.hash_en(0), "h1");
    EXPECT_TRUE(t.en(0) == raros);
    EXPECT_TRUE(*t.buscar("h2") == registro("b|1|1|r0"));
    EXPECT_FALSE(t.buscar("h3"));
    EXPECT_FALSE(t.contiene("h3"));
}
