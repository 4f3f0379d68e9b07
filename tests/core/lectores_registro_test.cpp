// The shared readers take only a regular file within the records' bound: a sparse file past it, a folder, a FIFO
// and a link to an endless device are refused at once, never read; a writer of a record sets aside what stands
// in its place.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "core/herramientas.h"
#include "core/npz.h"
#include "core/plataforma.h"
#include "core/proyecto.h"
#include "fixtures/fixtures.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;
namespace plataforma = vion::plataforma;

namespace {

// What stands where a record belongs.
struct Lugar {
    const char* nombre;
    std::function<void(const fs::path&)> poner;
    int errno_esperado;
};

const std::vector<Lugar>& lugares() {
    static const std::vector<Lugar> l = {
        {"carpeta", [](const fs::path& p) { fs::create_directory(p); }, EISDIR},
        {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, EINVAL},
        {"dev_zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, EINVAL},
        // Sparse: 2 GiB that take no room on the disk.
        {"disperso_2gib",
         [](const fs::path& p) {
             std::ofstream(p).close();
             fs::resize_file(p, std::uintmax_t(2) << 30);
         },
         EFBIG},
    };
    return l;
}

}  // namespace

TEST(LectoresRegistro, RefusanLoQueNoEsUnArchivoComunDentroDelTope) {
    const fs::path base = vion::fixtures::carpeta_temporal("lectores_registro.refusan");
    for (const Lugar& l : lugares()) {
        SCOPED_TRACE(l.nombre);
        const fs::path p = base / (std::string(l.nombre) + ".json");
        l.poner(p);
        try {
            plataforma::leer_bytes(p);
            ADD_FAILURE() << "leído";
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code().value(), l.errno_esperado) << e.what();
            EXPECT_TRUE(plataforma::registro_danado(e.code()));
        }
        EXPECT_THROW(plataforma::leer_texto(p), std::system_error);
        // The JSON readers: unreadable, not a failure of the system.
        bool ilegible = false;
        EXPECT_FALSE(vion::herramientas::leer_json(p, &ilegible).has_value());
        EXPECT_TRUE(ilegible);
        EXPECT_EQ(vion::herramientas::leer_json_o(p, Valor("defecto")), Valor("defecto"));
        // The array readers say what failed.
        EXPECT_THROW(vion::npz::leer_npz(p.string()), vion::npz::ErrorNpz);
        EXPECT_THROW(vion::npz::leer_npy(p.string()), vion::npz::ErrorNpz);
    }
    // What is missing stays "missing", and a small regular file is read whole.
    try {
        plataforma::leer_bytes(base / "no_esta.json");
        ADD_FAILURE();
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), ENOENT);
        EXPECT_FALSE(plataforma::registro_danado(e.code()));
    }
    std::ofstream(base / "bien.json") << "{\"a\": 1}\r\n";
    EXPECT_EQ(plataforma::leer_bytes(base / "bien.json"), "{\"a\": 1}\r\n");
    EXPECT_EQ(plataforma::leer_texto(base / "bien.json"), "{\"a\": 1}\n");
}

// Each record's own bound, far below the gigabyte any file may hold: a sparse file one byte past it is refused
// at once (its size, never its bytes, is read); one at the bound opens.
TEST(LectoresRegistro, CadaRegistroTieneSuTope) {
    const fs::path base = vion::fixtures::carpeta_temporal("lectores_registro.topes");
    for (const char* nombre : {"proyecto.json", "footage_analysis.json", "transcripts.json", "mesa.json",
                               "edit_plan.json", "medios.json", "speech_candidates.json", "ajustes.json",
                               "likejournal.jsonl"}) {
        SCOPED_TRACE(nombre);
        const fs::path p = base / nombre;
        const std::uint64_t tope = plataforma::tope_registro(p);
        EXPECT_LT(tope, plataforma::TOPE_REGISTRO / 2);
        std::ofstream(p).close();
        fs::resize_file(p, tope + 1);
        try {
            plataforma::leer_bytes(p);
            ADD_FAILURE() << "leído";
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code().value(), EFBIG) << e.what();
        }
        fs::resize_file(p, tope);
        std::uint64_t tam = 0;
        EXPECT_GE(::close(plataforma::abrir_registro(p, &tam)), 0);
        EXPECT_EQ(tam, tope);
        fs::remove(p);
    }
    // A file that is no record of the project keeps the general bound.
    EXPECT_EQ(plataforma::tope_registro(base / "otra_cosa.json"), plataforma::TOPE_REGISTRO);
}

TEST(LectoresRegistro, ElRegistroDelProyectoDanadoEsProyectoDanado) {
    const fs::path base = vion::fixtures::carpeta_temporal("lectores_registro.danado");
    // A record that a command needs: missing is absent, damaged is the catalogued error naming it; the tolerant
    // form reads a damaged one as absent.
    struct Caso {
        const char* nombre;
        std::function<void(const fs::path&)> poner;
        bool danado;
    };
    const std::vector<Caso> casos = {
        {"ausente", [](const fs::path&) {}, false},
        {"truncado", [](const fs::path& p) { std::ofstream(p) << "{\"a\": [1, "; }, true},
        {"vacio", [](const fs::path& p) { std::ofstream(p).close(); }, true},
        {"otro_tipo", [](const fs::path& p) { std::ofstream(p) << "[1, 2]"; }, true},
        {"nulo", [](const fs::path& p) { std::ofstream(p) << "null"; }, true},
        {"hondo", [](const fs::path& p) { std::ofstream(p) << std::string(10000, '[') << std::string(10000, ']'); }, true},
        {"no_utf8", [](const fs::path& p) { std::ofstream(p) << "{\"a\": \"\xff\xfe\"}"; }, true},
        {"carpeta", lugares()[0].poner, true},
        {"fifo", lugares()[1].poner, true},
        {"dev_zero", lugares()[2].poner, true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        const fs::path dir = base / c.nombre;
        fs::create_directories(dir);
        c.poner(dir / "footage_analysis.json");
        if (c.danado) {
            try {
                vion::proyecto::leer_registro(dir.string(), "footage_analysis.json");
                ADD_FAILURE() << "sin error";
            } catch (const vion::eventos::ErrorMotor& e) {
                EXPECT_EQ(e.codigo, "proyecto_danado");
                EXPECT_EQ(e.datos.obtener("archivo"), Valor("footage_analysis.json"));
            }
        } else {
            EXPECT_FALSE(vion::proyecto::leer_registro(dir.string(), "footage_analysis.json").has_value());
        }
        EXPECT_FALSE(vion::proyecto::leer_registro_o(dir.string(), "footage_analysis.json").has_value());
    }
    std::ofstream(base / "ausente" / "footage_analysis.json") << "{\"x\": {}}";
    EXPECT_EQ(vion::proyecto::leer_registro(base.string() + "/ausente", "footage_analysis.json")->claves(),
              std::vector<std::string>{"x"});
}

TEST(LectoresRegistro, ElEscritorApartaLoQueOcupaElLugarDelRegistro) {
    const fs::path base = vion::fixtures::carpeta_temporal("lectores_registro.aparta");
    for (const Lugar& l : lugares()) {
        if (l.errno_esperado == EFBIG) continue;  // a regular file: the rename replaces it
        SCOPED_TRACE(l.nombre);
        const fs::path dir = base / l.nombre;
        fs::create_directories(dir);
        l.poner(dir / "mesa.json");
        if (fs::is_directory(dir / "mesa.json")) std::ofstream(dir / "mesa.json" / "dentro.txt") << "de alguien";
        vion::herramientas::apartar_si_ocupado(dir / "mesa.json");
        vion::herramientas::escribir_json(dir / "mesa.json", Valor::mapa({{"rev", 1}}));
        EXPECT_EQ(vion::herramientas::leer_json(dir / "mesa.json"), Valor::mapa({{"rev", 1}}));
        // What stood there is kept beside, whole.
        std::vector<fs::path> apartados;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename().string().rfind("mesa.json.ilegible-", 0) == 0) apartados.push_back(e.path());
        ASSERT_EQ(apartados.size(), 1u);
        if (l.errno_esperado == EISDIR) {
            std::ifstream in(apartados[0] / "dentro.txt");
            std::string t;
            std::getline(in, t);
            EXPECT_EQ(t, "de alguien");
        }
    }
}
