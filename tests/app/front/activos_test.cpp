// The page's asset table against the built page it was made from.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "core/plataforma.h"
#include "front/activos.h"
#include "front/configuracion.h"

namespace fs = std::filesystem;
using namespace corvelle;

namespace {

const fs::path PAGINA = fs::path(VION_BUILD_DIR) / "front" / "pagina";

std::string leer(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream o;
  o << f.rdbuf();
  return o.str();
}

std::map<std::string, fs::path> archivos_de_la_pagina() {
  std::map<std::string, fs::path> r;
  for (const auto& e : fs::recursive_directory_iterator(PAGINA)) {
    if (e.is_regular_file()) r["/" + fs::relative(e.path(), PAGINA).generic_string()] = e.path();
  }
  return r;
}

// What a program prints, its line end taken off.
std::string salida_de(const std::vector<std::string>& argumentos) {
  std::string r = vion::plataforma::ejecutar(argumentos, 60.0).salida;
  while (!r.empty() && (r.back() == '\n' || r.back() == '\r')) r.pop_back();
  return r;
}

}  // namespace

TEST(Activos, CadaArchivoDeLaPaginaSeSirveConSusBytesYSuTipo) {
  const std::map<std::string, std::string> tipos = {{".html", "text/html"}, {".js", "text/javascript"},
                                                    {".css", "text/css"},   {".woff2", "font/woff2"},
                                                    {".wav", "audio/wav"}};
  auto archivos = archivos_de_la_pagina();
  ASSERT_EQ(archivos.size(), 13u);
  ASSERT_EQ(activos::TABLA.size(), 13u);
  std::size_t crudo = 0, guardado = 0;
  for (const auto& [ruta, archivo] : archivos) {
    SCOPED_TRACE(ruta);
    auto a = activos::buscar_activo(ruta);
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->cuerpo, leer(archivo));
    EXPECT_EQ(a->tipo, tipos.at(archivo.extension().string()));
    const auto* e = activos::entrada(ruta);
    ASSERT_NE(e, nullptr);
    crudo += e->tamano;
    guardado += e->comprimido.size();
  }
  EXPECT_LT(guardado, crudo);
  for (std::size_t i = 1; i < activos::TABLA.size(); ++i) EXPECT_LT(activos::TABLA[i - 1].ruta, activos::TABLA[i].ruta);
}

TEST(Activos, SoloLaRutaExactaSeEncuentra) {
  std::string bundle;
  for (const auto& e : activos::TABLA)
    if (e.tipo == "text/javascript") bundle = std::string(e.ruta);
  ASSERT_FALSE(bundle.empty());
  std::string mayusculas = bundle;
  for (auto& c : mayusculas) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (std::string r : {std::string(""), std::string("/"), std::string("/assets/"), std::string("/assets"),
                        std::string("index.html"), std::string("/index.html/"), std::string("//index.html"),
                        std::string("/INDEX.HTML"), std::string("/Index.html"), std::string("/assets/../index.html"),
                        std::string("/./index.html"), std::string("/index.html?x=1"), bundle + "/", mayusculas,
                        bundle.substr(0, bundle.size() - 1), std::string("/assets/nada.js"),
                        std::string("/index.html").append(1, '\0')}) {
    SCOPED_TRACE(r);
    EXPECT_FALSE(activos::buscar_activo(r).has_value());
    EXPECT_EQ(activos::entrada(r), nullptr);
  }
}

TEST(Activos, LaPoliticaLlevaElHashDelBundle) {
  std::string bundle;
  for (const auto& [ruta, archivo] : archivos_de_la_pagina())
    if (archivo.extension() == ".js") bundle = archivo.string();
  ASSERT_FALSE(bundle.empty());
  // Recomputed by another implementation of SHA-256 and base64.
  std::string hash = salida_de(
      {"/usr/bin/python3", "-c",
       "import base64,hashlib,sys; print(base64.b64encode(hashlib.sha256(open(sys.argv[1],'rb').read()).digest()).decode())",
       bundle});
  ASSERT_EQ(hash.size(), 44u);
  EXPECT_EQ(activos::HASH_SCRIPT, "'sha256-" + hash + "'");
  EXPECT_EQ(configuracion::politica_contenido(),
            "default-src 'self'; script-src 'self' 'sha256-" + hash +
                "'; style-src 'self' 'unsafe-inline'; img-src 'self' blob: data: http://127.0.0.1:*; media-src "
                "'self' blob: http://127.0.0.1:*; connect-src 'self' http://127.0.0.1:*; font-src 'self' data:; "
                "object-src 'none'; base-uri 'none'; frame-src 'none'; form-action 'none'");
  ASSERT_EQ(activos::HASHES_EN_LINEA.size(), 1u);
  EXPECT_EQ(activos::HASHES_EN_LINEA[0].pagina, "/index.html");
  EXPECT_TRUE(activos::HASHES_EN_LINEA[0].hashes.empty());
}
