// Profile keys, the measuring caches and their files in the data folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "analysis/shotsense.h"
#include "fixtures/fixtures.h"

namespace ss = vion::shotsense;
namespace fs = std::filesystem;
using vion::herramientas::Valor;

namespace {

std::string leer(const fs::path& f) {
  std::ifstream in(f, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

void escribir(const fs::path& f, const std::string& texto) { std::ofstream(f, std::ios::binary) << texto; }

std::vector<std::string> archivos(const fs::path& d) {
  std::vector<std::string> r;
  for (const auto& e : fs::directory_iterator(d)) r.push_back(e.path().filename().string());
  std::sort(r.begin(), r.end());
  return r;
}

Valor perfil(double nitidez) { return Valor::mapa({{"sharpness", nitidez}, {"shake", 1.5}}); }

class Almacen : public ::testing::Test {
 protected:
  void SetUp() override {
    ss::_wp_cache.vaciar();
    ss::_wp_fina.vaciar();
    ss::_pb_cache.vaciar();
    ss::mov_cache.vaciar();
    ss::_wp_disk_dirty = false;
    ss::_pb_dirty = false;
    dir = vion::fixtures::carpeta_temporal(std::string("ShotsenseAlmacen.") +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    perfiles = fs::path(dir) / "window_profiles.json";
    personas = fs::path(dir) / "person_boxes.json";
    clip = vion::fixtures::ruta("testsrc2_640x360_25_mudo.mp4");
  }
  std::string dir, clip;
  fs::path perfiles, personas;
};

}  // namespace

TEST(ShotsenseClaves, NombresDeEntradas) {
  EXPECT_EQ(ss::_wp_clave("/x/a.mp4", 10.004, 12.0), ss::_wp_clave("/y/a.mp4", 10.0, 12.0));
  EXPECT_EQ(ss::_wp_clave("/x/a.mp4", 10.005, 12.0), (ss::ClavePerfil{"a.mp4|r0", 10.01, 12.0}));  // 10.005 is held above the tie
  EXPECT_EQ(ss::_wp_clave("/x/a.mp4", 0.125, 0.375), (ss::ClavePerfil{"a.mp4|r0", 0.12, 0.38}));  // exact ties: even
  EXPECT_EQ(ss::_nombre_perfil({"a@b.mp4|1|2|r0", 3.0, 7.25}), "a@b.mp4|1|2|r0@3.0@7.25");
  EXPECT_EQ(ss::_clave_de_nombre("a@b.mp4|1|2|r0@3.0@7.25"), (ss::ClavePerfil{"a@b.mp4|1|2|r0", 3.0, 7.25}));
  EXPECT_EQ(ss::_clave_de_nombre("x|r0@12@13.5"), (ss::ClavePerfil{"x|r0", 12.0, 13.5}));  // 12 is 12.0
  EXPECT_EQ(ss::_nombre_persona({"a@b.mp4|1|2|r0", 12.5}), "a@b.mp4|1|2|r0@12.5");
  EXPECT_EQ(ss::_clave_persona_de_nombre("a@b.mp4|1|2|r0@12.34"), (ss::ClavePersona{"a@b.mp4|1|2|r0", 12.34}));
  EXPECT_EQ(ss::_clave_persona_de_nombre(ss::_nombre_persona({"k", 0.1 + 0.2})).second, 0.1 + 0.2);
  for (const char* malo : {"x|r0@1.0", "x|r0@a@2.0", "x|r0@1.0@NaN", "x|r0@1.0@"})
    EXPECT_THROW(ss::_clave_de_nombre(malo), std::invalid_argument) << malo;
  EXPECT_THROW(ss::_clave_persona_de_nombre("x|r0"), std::invalid_argument);
}

TEST_F(Almacen, CarpetaNueva) {
  EXPECT_EQ(ss::load_profile_cache(dir), 0);
  EXPECT_EQ(ss::_wp_disk_path(), perfiles.string());
  EXPECT_EQ(ss::_pb_disk_path(), personas.string());
  EXPECT_TRUE(archivos(dir).empty());

  // A missing file: its name and rotation as key, an empty record kept in memory only.
  Valor vacio = ss::window_profile("/no/existe/nada.mp4", 0.0, 1.0);
  EXPECT_TRUE(vacio.es_mapa() && vacio.vacio());
  EXPECT_TRUE(ss::_wp_cache.contiene({"nada.mp4|r0", 0.0, 1.0}));
  EXPECT_FALSE(ss::_wp_disk_dirty.load());
  ss::save_profile_cache();
  EXPECT_TRUE(archivos(dir).empty());

  // Bounds that round alike share one record.
  Valor p = ss::window_profile(clip, 1.004, 2.0);
  EXPECT_TRUE(ss::_wp_disk_dirty.load());
  EXPECT_TRUE(ss::window_profile(clip, 1.0, 2.0).mismo(p));
  ss::save_profile_cache();
  EXPECT_EQ(archivos(dir), std::vector<std::string>{"window_profiles.json"});  // no boxes measured: no box file
  auto doc = vion::herramientas::leer_json(perfiles);
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(doc->claves(), (std::vector<std::string>{"version", "profiles", "fina"}));
  EXPECT_EQ((*doc)["version"], Valor(6));
  ASSERT_EQ((*doc)["profiles"].tamano(), 1u);
  EXPECT_EQ((*doc)["profiles"][ss::_nombre_perfil(ss::_wp_clave(clip, 1.0, 2.0))], p);
  EXPECT_EQ((*doc)["fina"], Valor::lista());
}

TEST_F(Almacen, VersionYUmbralAjenos) {
  const std::string viejo = R"({"version":5,"profiles":{"x|r0@1.0@2.0":{"sharpness":9.0}},"fina":[]})";
  escribir(perfiles, viejo);
  EXPECT_EQ(ss::load_profile_cache(dir), 0);
  EXPECT_EQ(ss::_wp_cache.size(), 0u);
  ss::save_profile_cache();
  EXPECT_EQ(leer(perfiles), viejo);  // nothing measured: left as it was
  ss::window_profile(clip, 0.0, 0.5);
  ss::save_profile_cache();
  auto doc = vion::herramientas::leer_json(perfiles);
  EXPECT_EQ((*doc)["profiles"].claves(), std::vector<std::string>{ss::_nombre_perfil(ss::_wp_clave(clip, 0.0, 0.5))});

  for (const char* otro : {R"({"umbral":0.6,"cajas":{"x|r0@1.0":{"b":[],"s":[360,640]}}})",
                           R"({"cajas":{"x|r0@1.0":{"b":[],"s":[360,640]}}})",
                           R"({"umbral":"0.5","cajas":{"x|r0@1.0":{"b":[],"s":[360,640]}}})"}) {
    escribir(personas, otro);
    ss::load_profile_cache(dir);
    EXPECT_EQ(ss::_pb_cache.size(), 0u) << otro;
  }
  escribir(personas, R"({"umbral":0.5,"cajas":{"x|r0@1.0":{"b":[[1,2,3,4.5]],"s":[360,640]}}})");
  ss::load_profile_cache(dir);
  EXPECT_EQ(ss::_pb_cache.buscar({"x|r0", 1.0}), (ss::CajasPersona{{{1, 2, 3, 4.5}}, {360, 640}}));
}

TEST_F(Almacen, ArchivosEnOrdenYDeVuelta) {
  ss::load_profile_cache(dir);
  const std::string a = "a@b.mp4|1|2|r0", c = "c\xc3\xa1mara.mp4|5|6|r90";
  ss::_wp_cache.poner({c, 10.0, 12.0}, perfil(120.0));
  ss::_wp_cache.poner({c, 9.5, 12.0}, perfil(80.5));
  ss::_wp_cache.poner({a, 3.0, 7.25}, perfil(40.0));
  ss::_wp_cache.poner({"vacio|r0", 0.0, 1.0}, Valor::mapa());
  for (const ss::ClavePerfil& k : {ss::ClavePerfil{c, 10.0, 12.0}, ss::ClavePerfil{c, 9.5, 12.0},
                                   ss::ClavePerfil{"vacio|r0", 0.0, 1.0}, ss::ClavePerfil{"sin|r0", 1.0, 2.0}})
    ss::_wp_fina.poner(k);
  ss::_pb_cache.poner({a, 12.5}, {{{10.0, 20.0, 110.0, 220.5}}, {360, 640}});
  ss::_pb_cache.poner({c, 3.0}, {{}, {360, 640}});  // measured, nobody in frame
  ss::_pb_cache.poner({c, 4.0}, {{}, {1, 1}});      // the frame could not be read
  ss::_wp_disk_dirty = true;
  ss::_pb_dirty = true;
  ss::save_profile_cache();

  EXPECT_EQ(leer(perfiles),
            "{\"version\":6,\"profiles\":{"
            "\"a@b.mp4|1|2|r0@3.0@7.25\":{\"sharpness\":40.0,\"shake\":1.5},"
            "\"c\\u00e1mara.mp4|5|6|r90@9.5@12.0\":{\"sharpness\":80.5,\"shake\":1.5},"
            "\"c\\u00e1mara.mp4|5|6|r90@10.0@12.0\":{\"sharpness\":120.0,\"shake\":1.5}},"
            "\"fina\":[\"c\\u00e1mara.mp4|5|6|r90@9.5@12.0\",\"c\\u00e1mara.mp4|5|6|r90@10.0@12.0\"]}");
  EXPECT_EQ(leer(personas),
            "{\"umbral\":0.5,\"cajas\":{"
            "\"a@b.mp4|1|2|r0@12.5\":{\"b\":[[10.0,20.0,110.0,220.5]],\"s\":[360,640]},"
            "\"c\\u00e1mara.mp4|5|6|r90@3.0\":{\"b\":[],\"s\":[360,640]}}}");

  ss::_wp_cache.vaciar();
  ss::_wp_fina.vaciar();
  ss::_pb_cache.vaciar();
  EXPECT_EQ(ss::load_profile_cache(dir), 3);
  EXPECT_EQ(ss::_wp_cache.buscar({c, 10.0, 12.0}), perfil(120.0));
  EXPECT_EQ(ss::_wp_cache.buscar({a, 3.0, 7.25}), perfil(40.0));
  EXPECT_EQ(ss::_wp_fina.copia(), (std::set<ss::ClavePerfil>{{c, 9.5, 12.0}, {c, 10.0, 12.0}}));
  EXPECT_EQ(ss::_pb_cache.size(), 2u);
  EXPECT_EQ(ss::_pb_cache.buscar({a, 12.5}), (ss::CajasPersona{{{10.0, 20.0, 110.0, 220.5}}, {360, 640}}));
  // Loading leaves the flags alone.
  ss::_wp_disk_dirty = false;
  ss::load_profile_cache(dir);
  EXPECT_FALSE(ss::_wp_disk_dirty.load());
}

TEST_F(Almacen, PasadaFinaSinMedirLlegaAlArchivo) {
  escribir(perfiles, R"({"version":6,"profiles":{"nada.mp4|r0@3@7.25":{"sharpness":50.0,"shake":1.0}}})");
  ASSERT_EQ(ss::load_profile_cache(dir), 1);
  Valor fuera = ss::window_profile("/no/existe/nada.mp4", 3.0, 7.25);  // outside a fine pass: nothing new
  EXPECT_EQ(fuera["sharpness"], Valor(50.0));
  EXPECT_FALSE(ss::_wp_disk_dirty.load());
  {
    ss::pasada_fina f;
    ss::window_profile("/no/existe/nada.mp4", 3.0, 7.25);
  }
  EXPECT_TRUE(ss::_wp_disk_dirty.load());
  ss::save_profile_cache();
  auto doc = vion::herramientas::leer_json(perfiles);
  EXPECT_EQ((*doc)["fina"], Valor::lista({"nada.mp4|r0@3.0@7.25"}));
}

TEST_F(Almacen, ContenidoMalFormado) {
  const std::string mov = R"({"version":1,"muestras":{"m|r0@1.0@2.0@0.5":[[1,2,3]]}})";
  const std::string bien = R"({"version":6,"profiles":{"x|r0@1.0@2.0":{"sharpness":9.0}}})";
  for (const char* malo : {"[1]", R"({"version":6,"profiles":[]})", R"({"version":6,"profiles":{"x|r0@1.0":{}}})",
                           R"({"version":6,"profiles":{"x|r0@a@2.0":{}}})", R"({"version":6,"profiles":{"x|r0@1@2":7}})",
                           R"({"version":6,"fina":["x|r0@1.0@2.0",3]})", R"({"version":6,"fina":{}})"}) {
    ss::mov_cache.vaciar();
    escribir(perfiles, malo);
    escribir(fs::path(dir) / "movimiento.json", mov);
    EXPECT_THROW(ss::load_profile_cache(dir), std::invalid_argument) << malo;
    EXPECT_EQ(ss::mov_cache.size(), 1u) << malo;  // the motion samples still loaded
  }
  escribir(perfiles, bien);
  for (const char* malo : {"[1]", R"({"umbral":0.5,"cajas":[]})", R"({"umbral":0.5,"cajas":{"x|r0":{"b":[],"s":[1,1]}}})",
                           R"({"umbral":0.5,"cajas":{"x|r0@1":{"s":[1,1]}}})",
                           R"({"umbral":0.5,"cajas":{"x|r0@1":{"b":[[1,2,3]],"s":[1,1]}}})",
                           R"({"umbral":0.5,"cajas":{"x|r0@1":{"b":[],"s":[1]}}})"}) {
    ss::mov_cache.vaciar();
    ss::_wp_cache.vaciar();
    escribir(personas, malo);
    EXPECT_THROW(ss::load_profile_cache(dir), std::invalid_argument) << malo;
    EXPECT_EQ(ss::_wp_cache.size(), 0u) << malo;  // a fault in the boxes stops the whole load
    EXPECT_EQ(ss::mov_cache.size(), 0u) << malo;
  }
  // Entries read before a fault stay.
  escribir(personas, R"({"umbral":0.5,"cajas":{"x|r0@1":{"b":[],"s":[9,9]},"y":{}}})");
  EXPECT_THROW(ss::load_profile_cache(dir), std::invalid_argument);
  EXPECT_TRUE(ss::_pb_cache.contiene({"x|r0", 1.0}));
}

TEST_F(Almacen, MovimientoIlegibleSeDescarta) {
  escribir(perfiles, R"({"version":6,"profiles":{"x|r0@1.0@2.0":{"sharpness":9.0},"x|r0@2.0@3.0":{}}})");
  escribir(fs::path(dir) / "movimiento.json", R"({"version":1,"muestras":{"sin arrobas":[]}})");
  ss::mov_cache.poner({"antes|r0", 0.0, 1.0, 0.5}, {{1, 2, 3}});
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ss::load_profile_cache(dir), 2);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("WARNING shotsense: Caché de movimiento ilegible, se descarta: movimiento.json"), std::string::npos)
      << err;
  EXPECT_EQ(ss::mov_cache.size(), 0u);  // also what was there before
  EXPECT_EQ(ss::_wp_cache.size(), 2u);
}

TEST_F(Almacen, CarpetaQueNoSePuedeEscribir) {
  fs::path sub = fs::path(dir) / "datos";
  fs::create_directories(sub);
  ss::load_profile_cache(sub.string());
  fs::remove_all(sub);
  ss::_wp_cache.poner({"x|r0", 1.0, 2.0}, perfil(9.0));
  ss::_pb_cache.poner({"x|r0", 1.0}, {{}, {360, 640}});
  ss::_wp_disk_dirty = true;
  ss::_pb_dirty = true;
  ::testing::internal::CaptureStderr();
  EXPECT_NO_THROW(ss::save_profile_cache());
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("No se pudo guardar el caché de personas: "), std::string::npos) << err;
  EXPECT_NE(err.find("No se pudo guardar el caché de perfiles: "), std::string::npos) << err;
  EXPECT_TRUE(ss::_wp_disk_dirty.load());  // the next save tries again
}

TEST_F(Almacen, ArchivoTruncadoQuedaAparte) {
  const std::string truncado = R"({"version":6,"profiles":{"x|r0@1.0@2.0":{"sharp)";
  escribir(perfiles, truncado);
  escribir(personas, R"({"umbral":0.5,"ca)");
  EXPECT_EQ(ss::load_profile_cache(dir), 0);
  ss::window_profile(clip, 0.0, 0.5);
  ss::_pb_cache.poner({"x|r0", 1.0}, {{}, {360, 640}});
  ss::_pb_dirty = true;
  ss::save_profile_cache();
  std::vector<std::string> hay = archivos(dir);
  ASSERT_EQ(hay.size(), 4u);
  EXPECT_EQ(hay[0], "person_boxes.json");
  EXPECT_EQ(hay[1].rfind("person_boxes.json.ilegible-", 0), 0u);
  EXPECT_EQ(hay[2], "window_profiles.json");
  EXPECT_EQ(hay[3].rfind("window_profiles.json.ilegible-", 0), 0u);
  EXPECT_EQ(leer(fs::path(dir) / hay[3]), truncado);
  EXPECT_TRUE(vion::herramientas::leer_json(perfiles).has_value());
  // Kept aside once: the next save just replaces the file it wrote.
  ss::save_profile_cache();
  EXPECT_EQ(archivos(dir).size(), 4u);
}
