// Finding the saved editor project: candidates and their times, the bounded walk (levels, links, folders that
// cannot be listed, the entry cap), the name test across chunk edges, and files that inflate without end.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "fixtures/fixtures.h"
#include "plan/likejournal.h"
#include "plan/likejournal/interno.h"
#include "plan/premiere_prueba.h"

namespace fs = std::filesystem;
namespace lj = vion::likejournal;

namespace {

constexpr double T0 = 1700000000.0;

// base/Disco/Boda/Vionworks: the project folder; the roots are Boda and Disco, and "Boda" is the name looked for.
struct Arbol {
    fs::path base, disco, boda, datos;
    explicit Arbol(const std::string& etiqueta)
        : base(vion::fixtures::carpeta_temporal("likejournal.busqueda." + etiqueta)),
          disco(base / "Disco"),
          boda(disco / "Boda"),
          datos(boda / "Vionworks") {
        fs::create_directories(datos);
    }
    // A project at `p` (relative to Boda unless absolute) modified at T0 + dt, mentioning the event or not.
    fs::path poner(const fs::path& p, double dt, bool menciona = true) const {
        const fs::path r = p.is_absolute() ? p : boda / p;
        prueba::escribir_gz(r, prueba::proyecto({{{"A001 [cam_1]", 1.0, 2.0}}}, menciona ? "Boda" : "Otra"));
        prueba::fijar_mtime(r, T0 + dt);
        return r;
    }
    std::optional<fs::path> buscar(double despues = T0, const lj::LimitesBusqueda& l = {}) const {
        return lj::find_project(datos, despues, l);
    }
};

std::string rel(const std::optional<fs::path>& p, const fs::path& desde) {
    return p ? p->lexically_relative(desde).string() : std::string("(nada)");
}

// A gzip member inflating to `bytes` zeros, deflated as it streams (never held whole).
std::string bomba(std::size_t bytes) {
    z_stream z{};
    deflateInit2(&z, 1, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_RLE);
    const std::string ceros(std::size_t{1} << 20, '\0');
    std::string out;
    char buf[1 << 16];
    for (std::size_t hecho = 0; hecho < bytes;) {
        const std::size_t n = std::min(ceros.size(), bytes - hecho);
        hecho += n;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(ceros.data()));
        z.avail_in = static_cast<uInt>(n);
        const int flush = hecho == bytes ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = reinterpret_cast<Bytef*>(buf);
            z.avail_out = sizeof buf;
            deflate(&z, flush);
            out.append(buf, sizeof buf - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return out;
}

}  // namespace

TEST(LikejournalBusqueda, CandidatosYTiempos) {
    struct Caso {
        const char* nombre;
        std::function<void(const Arbol&)> poner;
        const char* esperado;  // relative to Boda's parent (Disco)
    };
    const Caso casos[] = {
        {"punto_guion_nunca",
         [](const Arbol& a) {
             a.poner("cut.prproj", 5);
             a.poner("._cut.prproj", 50);
         },
         "Boda/cut.prproj"},
        {"tiempo_igual_no_cuenta", [](const Arbol& a) { a.poner("cut.prproj", 0); }, "(nada)"},
        {"un_segundo_despues", [](const Arbol& a) { a.poner("cut.prproj", 1); }, "Boda/cut.prproj"},
        {"autoguardado_mas_nuevo",
         [](const Arbol& a) {
             a.poner("Premiere/cut.prproj", 5);
             a.poner("Premiere/Adobe Premiere Pro Auto-Save/cut--3.prproj", 9);
         },
         "Boda/Premiere/Adobe Premiere Pro Auto-Save/cut--3.prproj"},
        {"siete_y_solo_el_mas_viejo_menciona",
         [](const Arbol& a) {
             a.poner("viejo.prproj", 1);
             for (int i = 0; i < 6; ++i) a.poner("n" + std::to_string(i) + ".prproj", 10 + i, false);
         },
         "(nada)"},
        {"seis_y_el_mas_viejo_menciona",
         [](const Arbol& a) {
             a.poner("viejo.prproj", 1);
             for (int i = 0; i < 5; ++i) a.poner("n" + std::to_string(i) + ".prproj", 10 + i, false);
         },
         "Boda/viejo.prproj"},
        // Everything under Boda is under Disco too: counted twice, six files would hide the seventh.
        {"de_ambas_raices_una_vez",
         [](const Arbol& a) {
             a.poner("x/viejo.prproj", 1);
             for (int i = 0; i < 5; ++i) a.poner("x/n" + std::to_string(i) + ".prproj", 10 + i, false);
         },
         "Boda/x/viejo.prproj"},
        {"carpeta_hermana", [](const Arbol& a) { a.poner(a.disco / "Edicion" / "final.prproj", 3); },
         "Edicion/final.prproj"},
        {"otro_evento_no",
         [](const Arbol& a) {
             a.poner(a.disco / "Edicion" / "otra.prproj", 9, false);
             a.poner("cut.prproj", 2);
         },
         "Boda/cut.prproj"},
        {"no_gzip_se_salta",
         [](const Arbol& a) {
             a.poner("bueno.prproj", 2);
             prueba::escribir(a.boda / "roto.prproj", "<PremiereData>Boda</PremiereData>");
             prueba::fijar_mtime(a.boda / "roto.prproj", T0 + 9);
             const std::string gz = prueba::gzip(std::string(5000, 'x') + "Boda");
             prueba::escribir(a.boda / "corto.prproj", gz.substr(0, gz.size() / 2));
             prueba::fijar_mtime(a.boda / "corto.prproj", T0 + 8);
         },
         "Boda/bueno.prproj"},
        {"iguales_en_orden_del_recorrido",
         [](const Arbol& a) {
             a.poner("b/uno.prproj", 4);
             a.poner("z.prproj", 4);
             a.poner("a.prproj", 4);
         },
         "Boda/a.prproj"},
        {"cuatro_niveles_si", [](const Arbol& a) { a.poner("1/2/3/4/x.prproj", 4); }, "Boda/1/2/3/4/x.prproj"},
        {"cinco_niveles_no", [](const Arbol& a) { a.poner("1/2/3/4/5/x.prproj", 4); }, "(nada)"},
        {"otra_extension_no", [](const Arbol& a) { a.poner("cut.PRPROJ", 4); }, "(nada)"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        const Arbol a(c.nombre);
        c.poner(a);
        EXPECT_EQ(rel(a.buscar(), a.disco), c.esperado);
    }
}

TEST(LikejournalBusqueda, EnlacesSinSeguirCarpetas) {
    const Arbol a("enlaces");
    a.poner("Premiere/cut.prproj", 2);
    // A loop back to the root, a link into a folder holding a newer project, a dangling link and a link to a file.
    fs::create_directory_symlink(a.boda, a.boda / "Premiere" / "bucle");
    fs::create_directories(a.base / "fuera");
    a.poner(a.base / "fuera" / "nuevo.prproj", 9);
    fs::create_directory_symlink(a.base / "fuera", a.boda / "atajo");
    fs::create_symlink(a.boda / "no_existe.prproj", a.boda / "roto.prproj");
    EXPECT_EQ(rel(a.buscar(), a.disco), "Boda/Premiere/cut.prproj");
    fs::create_symlink(a.base / "fuera" / "nuevo.prproj", a.boda / "enlazado.prproj");
    EXPECT_EQ(rel(a.buscar(), a.disco), "Boda/enlazado.prproj");
}

// As root every folder can be listed, so the search runs in a child that gave up root.
TEST(LikejournalBusqueda, CarpetaQueNoSeListaSeSalta) {
    const Arbol a("cerrada");
    a.poner("cerrada/nuevo.prproj", 9);
    a.poner("Premiere/cut.prproj", 2);
    fs::create_directories(a.disco / "lost+found");
    fs::permissions(a.boda / "cerrada", fs::perms::none);
    fs::permissions(a.disco / "lost+found", fs::perms::owner_all);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        const auto p = a.buscar();
        _exit(p && *p == a.boda / "Premiere" / "cut.prproj" ? 0 : 1);
    }
    int estado = 0;
    waitpid(pid, &estado, 0);
    fs::permissions(a.boda / "cerrada", fs::perms::owner_all);
    ASSERT_TRUE(WIFEXITED(estado)) << estado;
    EXPECT_EQ(WEXITSTATUS(estado), 0);
}

TEST(LikejournalBusqueda, TopeDeEntradas) {
    const Arbol a("tope");
    a.poner("cut.prproj", 2);
    // Level by level: the deep, newer project lies past the cap; the one beside the event is ranked.
    for (int i = 0; i < 30; ++i) prueba::escribir(a.boda / "relleno" / ("f" + std::to_string(i)), "");
    a.poner("relleno/z/nuevo.prproj", 9);
    ::testing::internal::CaptureStdout();
    const auto p = a.buscar(T0, {.niveles = 4, .entradas = 20});
    const std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(rel(p, a.disco), "Boda/cut.prproj");
    EXPECT_EQ(log, "  [Vazor] búsqueda del proyecto de Premiere cortada tras 20 entradas bajo " + a.disco.string() +
                       ": se elige entre los 1 hallados\n");
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(rel(a.buscar(), a.disco), "Boda/relleno/z/nuevo.prproj");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST(LikejournalBusqueda, NombreEntreTrozos) {
    const fs::path d = vion::fixtures::carpeta_temporal("likejournal.busqueda.trozos");
    // The inflater hands over 256 KiB at a time: the name is placed across that edge at every offset.
    constexpr std::size_t BORDE = std::size_t{1} << 18;
    const std::string aguja = "Boda é";
    for (std::size_t desde = BORDE - aguja.size(); desde <= BORDE; ++desde) {
        SCOPED_TRACE(desde);
        std::string texto(desde, 'x');
        texto += aguja;
        texto.append(1000, 'y');
        const fs::path f = d / ("p" + std::to_string(desde) + ".prproj");
        prueba::escribir_gz(f, texto);
        EXPECT_TRUE(lj::detail::contiene(f, aguja, lj::TOPE_INFLADO));
        EXPECT_FALSE(lj::detail::contiene(f, "Boda ée", lj::TOPE_INFLADO));
    }
    // Across the edge of two gzip members, at every cut inside the name.
    for (std::size_t corte = 1; corte < aguja.size(); ++corte) {
        SCOPED_TRACE(corte);
        const std::string texto = "<a>" + aguja + "</a>";
        const fs::path f = d / ("m" + std::to_string(corte) + ".prproj");
        prueba::escribir(f, prueba::gzip(texto.substr(0, 3 + corte)) + prueba::gzip(texto.substr(3 + corte)));
        EXPECT_TRUE(lj::detail::contiene(f, aguja, lj::TOPE_INFLADO));
        EXPECT_EQ(lj::inflar_todo(f), texto);
    }
    // The folder name searched is the decoded text's: an invalid byte before it never hides it.
    const fs::path f = d / "invalido.prproj";
    prueba::escribir_gz(f, "<a>\xe2" "Boda</a>");
    EXPECT_TRUE(lj::detail::contiene(f, "Boda", lj::TOPE_INFLADO));
}

TEST(LikejournalBusqueda, BombaGzipRechazada) {
    const Arbol a("bomba");
    const std::string b = bomba(std::size_t{200} << 20);
    prueba::escribir(a.boda / "bomba.prproj", b);
    prueba::fijar_mtime(a.boda / "bomba.prproj", T0 + 9);
    a.poner("cut.prproj", 2);
    const lj::LimitesBusqueda l{.niveles = 4, .entradas = 50000, .tope = std::size_t{1} << 20};
    EXPECT_EQ(rel(a.buscar(T0, l), a.disco), "Boda/cut.prproj");
    try {
        lj::_sequence_tracks(a.boda / "bomba.prproj", std::size_t{1} << 20);
        ADD_FAILURE() << "no Excedido";
    } catch (const lj::Excedido& e) {
        EXPECT_NE(std::string(e.what()).find("pasa de 1 MiB"), std::string::npos) << e.what();
    }
}
