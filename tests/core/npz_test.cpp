// .npy/.npz files: NumPy opens ours, we open NumPy's (stored, deflated, ZIP64), refusals, archive damage.
#include "core/npz.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "fixtures/fixtures.h"

extern char** environ;

namespace npz = vion::npz;
namespace fs = std::filesystem;
using npz::Arreglo;

namespace {

std::string leer(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void escribir(const std::string& p, const std::string& t) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << t;
}

// Debian's own interpreter: another python3 first on PATH may lack NumPy.
int python(const std::string& script, const std::vector<std::string>& args, std::string& salida,
           const std::string& dir) {
  std::vector<std::string> argv = {"/usr/bin/python3", "-c", script};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> a;
  for (auto& s : argv) a.push_back(s.data());
  a.push_back(nullptr);
  const std::string log = dir + "/python.log";
  posix_spawn_file_actions_t acc;
  posix_spawn_file_actions_init(&acc);
  posix_spawn_file_actions_addopen(&acc, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&acc, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&acc, 1, 2);
  pid_t pid;
  int rc = posix_spawn(&pid, argv[0].c_str(), &acc, nullptr, a.data(), environ);
  posix_spawn_file_actions_destroy(&acc);
  if (rc != 0) return -1;
  int st = 0;
  waitpid(pid, &st, 0);
  salida = leer(log);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// The same arrays, built on both sides.
const char* MUESTRA_PY = R"PY(
import sys, zipfile, numpy as np
def muestra():
    d = {}
    d["f8"] = np.array([0.5, -1.25, 1e300, np.inf, -0.0, np.nan], dtype='<f8')
    d["f4"] = np.array([1.5, -2.0, 3.25], dtype='<f4')
    d["i2"] = np.array([-32768, 32767, 0], dtype='<i2')
    d["i8"] = np.array([-2**63, 2**63 - 1], dtype='<i8')
    d["u1"] = np.array([0, 7, 255], dtype='|u1')
    d["b1"] = np.array([True, False, True], dtype='|b1')
    d["paso"] = np.array(0.25)
    d["version"] = np.array(2, dtype='<i8')
    d["clave"] = np.array("C0001.MP4|1700000000|123|90")
    d["acentos"] = np.array("ca\u00f1\u00f3n \u2713 \U0001d11e")
    d["nombres"] = np.array(["a", "bcd", ""])
    d["m"] = np.array([[1, 2, 3], [4, 5, 6]], dtype='<f4')
    d["mov"] = np.zeros((0, 4), dtype='<f4')
    d["vacio"] = np.zeros((0,), dtype='<f8')
    d["0123456789abcdef/idx"] = np.array([0, 3, 6, 9], dtype='<i4')
    d["\u00f1ame/x"] = np.array([1], dtype='<i4')
    d["ruta"] = np.array("/cam\udce9/clip\udcff.mp4")  # a file name's stray bytes, as Python decodes them
    return d
)PY";

npz::Entradas muestra() {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  return {
      {"f8", Arreglo::vector(std::vector<double>{0.5, -1.25, 1e300, inf, -0.0, nan})},
      {"f4", Arreglo::vector(std::vector<float>{1.5f, -2.0f, 3.25f})},
      {"i2", Arreglo::vector(std::vector<int16_t>{-32768, 32767, 0})},
      {"i8", Arreglo::vector(std::vector<int64_t>{std::numeric_limits<int64_t>::min(),
                                                  std::numeric_limits<int64_t>::max()})},
      {"u1", Arreglo::vector(std::vector<uint8_t>{0, 7, 255})},
      {"b1", Arreglo::vector(std::vector<bool>{true, false, true})},
      {"paso", Arreglo::escalar(0.25)},
      {"version", Arreglo::escalar<int64_t>(2)},
      {"clave", Arreglo::texto("C0001.MP4|1700000000|123|90")},
      {"acentos", Arreglo::texto("ca\u00f1\u00f3n \u2713 \U0001d11e")},
      {"nombres", Arreglo::textos({"a", "bcd", ""})},
      {"m", Arreglo::matriz(std::vector<float>{1, 2, 3, 4, 5, 6}, 2, 3)},
      {"mov", Arreglo::matriz(std::vector<float>{}, 0, 4)},
      {"vacio", Arreglo::vector(std::vector<double>{})},
      {"0123456789abcdef/idx", Arreglo::vector(std::vector<int32_t>{0, 3, 6, 9})},
      {"\u00f1ame/x", Arreglo::vector(std::vector<int32_t>{1})},
      {"ruta", Arreglo::texto("/cam\xe9/clip\xff.mp4")},
  };
}

void esperar_iguales(const npz::Entradas& leido, const npz::Entradas& esperado) {
  ASSERT_EQ(leido.size(), esperado.size());
  for (size_t i = 0; i < leido.size(); ++i) {
    EXPECT_EQ(leido[i].first, esperado[i].first);
    EXPECT_EQ(leido[i].second.descr(), esperado[i].second.descr()) << leido[i].first;
    EXPECT_EQ(leido[i].second.forma(), esperado[i].second.forma()) << leido[i].first;
    EXPECT_TRUE(leido[i].second == esperado[i].second) << leido[i].first;
  }
}

TEST(Npz, NumpyAbreLoQueEscribimos) {
  const std::string dir = vion::fixtures::carpeta_temporal("npz.numpy_abre");
  const std::string p = dir + "/nuestro.npz";
  npz::escribir_npz(p, muestra());
  npz::escribir_npy(dir + "/m.npy", muestra()[11].second);
  npz::escribir_npz(dir + "/vacio.npz", {});

  const std::string script = std::string(MUESTRA_PY) + R"PY(
p, npy, vacio = sys.argv[1:4]
exp = muestra()
z = np.load(p, allow_pickle=False)
assert list(z.keys()) == list(exp.keys()), list(z.keys())
for k, v in exp.items():
    a = z[k]
    assert a.dtype == v.dtype, (k, a.dtype, v.dtype)
    assert a.shape == v.shape, (k, a.shape, v.shape)
    assert a.tobytes() == v.tobytes(), (k, a, v)
    if a.dtype.kind == 'U':
        assert a.tolist() == v.tolist(), (k, a.tolist())
with zipfile.ZipFile(p) as zf:
    for info in zf.infolist():
        assert info.compress_type == zipfile.ZIP_STORED, info.filename
        b = zf.read(info)
        hl = b[8] | (b[9] << 8)
        assert b[:8] == b'\x93NUMPY\x01\x00', info.filename
        assert (10 + hl) % 64 == 0 and b[9 + hl:10 + hl] == b'\n', (info.filename, hl)
        assert b[10:9 + hl].rstrip(b' ').endswith(b'}'), b[10:10 + hl]
m = np.load(npy, allow_pickle=False)
assert m.dtype == np.float32 and m.shape == (2, 3) and m.tolist() == [[1, 2, 3], [4, 5, 6]]
assert len(np.load(vacio, allow_pickle=False).files) == 0
print("ok")
)PY";
  std::string salida;
  EXPECT_EQ(python(script, {p, dir + "/m.npy", dir + "/vacio.npz"}, salida, dir), 0) << salida;
}

TEST(Npz, LeemosLoQueNumpyEscribe) {
  const std::string dir = vion::fixtures::carpeta_temporal("npz.leemos_numpy");
  const std::string script = std::string(MUESTRA_PY) + R"PY(
d = sys.argv[1]
exp = muestra()
np.savez(d + "/savez.npz", **exp)
np.savez_compressed(d + "/comprimido.npz", **exp)
np.savez_compressed(d + "/grande.npz", g=np.arange(300000, dtype='<i8'), h=np.arange(7, dtype='<f4'))
np.savez(d + "/objeto.npz", o=np.array([{"a": 1}, None], dtype=object))
np.save(d + "/f8.npy", exp["f8"])
np.save(d + "/objeto.npy", np.array([1, "x"], dtype=object))
np.save(d + "/fortran.npy", np.asfortranarray(exp["m"]))
np.save(d + "/grande_endian.npy", np.array([1.0], dtype='>f8'))
np.save(d + "/estructurado.npy", np.zeros(2, dtype=[('a', '<i4'), ('b', '<f8')]))
np.save(d + "/complejo.npy", np.zeros(2, dtype='<c16'))
np.save(d + "/tres_d.npy", np.zeros((1, 2, 3)))
)PY";
  std::string salida;
  ASSERT_EQ(python(script, {dir}, salida, dir), 0) << salida;

  for (const char* f : {"savez.npz", "comprimido.npz"}) {
    SCOPED_TRACE(f);
    esperar_iguales(npz::leer_npz(dir + "/" + f), muestra());
  }
  // NumPy marks every member ZIP64 (a 0x0001 extra field in the local header): the reader takes it.
  std::string b = leer(dir + "/savez.npz");
  size_t largo_nombre = static_cast<uint8_t>(b[26]) | (static_cast<uint8_t>(b[27]) << 8);
  EXPECT_EQ(b.substr(30 + largo_nombre, 2), std::string("\x01\x00", 2));

  auto g = npz::leer_npz(dir + "/grande.npz");
  ASSERT_EQ(g.size(), 2u);
  auto v = g[0].second.datos<int64_t>();
  ASSERT_EQ(v.size(), 300000u);
  for (size_t i = 0; i < v.size(); ++i) ASSERT_EQ(v[i], static_cast<int64_t>(i));
  EXPECT_EQ(g[1].second.como_f64(), (std::vector<double>{0, 1, 2, 3, 4, 5, 6}));

  EXPECT_TRUE(npz::leer_npy(dir + "/f8.npy") == muestra()[0].second);

  struct Caso {
    const char* archivo;
    const char* mensaje;
  };
  for (Caso c : {Caso{"objeto.npz", "object arrays are not allowed"}, Caso{"objeto.npy", "object arrays"},
                 Caso{"fortran.npy", "Fortran"}, Caso{"grande_endian.npy", "unsupported NPY dtype"},
                 Caso{"estructurado.npy", "structured"}, Caso{"complejo.npy", "unsupported NPY dtype"},
                 Caso{"tres_d.npy", "2-D"}}) {
    std::string p = dir + "/" + c.archivo;
    try {
      if (p.ends_with(".npz"))
        npz::leer_npz(p);
      else
        npz::leer_npy(p);
      ADD_FAILURE() << c.archivo << " was accepted";
    } catch (const npz::ErrorNpz& e) {
      EXPECT_NE(std::string(e.what()).find(c.mensaje), std::string::npos) << c.archivo << ": " << e.what();
    }
  }
}

TEST(Npz, IdaYVueltaYAccesos) {
  const std::string dir = vion::fixtures::carpeta_temporal("npz.ida_vuelta");
  const std::string p = dir + "/a.npz";
  npz::escribir_npz(p, muestra());
  auto r = npz::leer_npz(p);
  esperar_iguales(r, muestra());
  // Equal arrays give equal archives (member dates are fixed).
  npz::escribir_npz(dir + "/b.npz", muestra());
  EXPECT_EQ(leer(p), leer(dir + "/b.npz"));

  auto buscar = [&](const std::string& n) {
    for (auto& [k, a] : r)
      if (k == n) return a;
    throw std::runtime_error("missing " + n);
  };
  EXPECT_EQ(buscar("version").i64(), 2);
  EXPECT_EQ(buscar("version").dimensiones(), 0u);
  EXPECT_EQ(buscar("paso").f64(), 0.25);
  EXPECT_EQ(buscar("clave").texto(), "C0001.MP4|1700000000|123|90");
  EXPECT_EQ(buscar("acentos").texto(), "ca\u00f1\u00f3n \u2713 \U0001d11e");
  EXPECT_EQ(buscar("acentos").descr(), "<U9");
  EXPECT_EQ(buscar("nombres").textos(), (std::vector<std::string>{"a", "bcd", ""}));
  EXPECT_EQ(buscar("0123456789abcdef/idx").como_i64(), (std::vector<int64_t>{0, 3, 6, 9}));
  EXPECT_EQ(buscar("0123456789abcdef/idx").como_f64(), (std::vector<double>{0, 3, 6, 9}));
  EXPECT_EQ(buscar("b1").copia<bool>(), (std::vector<bool>{true, false, true}));
  EXPECT_EQ(buscar("m").forma(), (std::vector<size_t>{2, 3}));
  EXPECT_EQ(buscar("m").datos<float>()[5], 6.0f);
  EXPECT_THROW(buscar("m").datos<double>(), npz::ErrorNpz);
  EXPECT_THROW(buscar("f8").como_i64(), npz::ErrorNpz);
  EXPECT_THROW(buscar("f8").f64(), npz::ErrorNpz);
  EXPECT_THROW(buscar("clave").como_f64(), npz::ErrorNpz);

  // Copies share bytes; a write goes to the writer's own copy.
  Arreglo a = buscar("f4");
  Arreglo b = a;
  b.datos_mut<float>()[0] = 9.0f;
  EXPECT_EQ(a.datos<float>()[0], 1.5f);
  EXPECT_EQ(b.datos<float>()[0], 9.0f);

  EXPECT_THROW(Arreglo::vector(std::vector<double>{1, 2, 3}, {2, 2}), npz::ErrorNpz);
  EXPECT_THROW(Arreglo::ceros(npz::Tipo::f8, {1, 1, 1}), npz::ErrorNpz);
  // A file name's stray byte is kept as itself.
  EXPECT_EQ(Arreglo::texto("mal \xff utf8 \xc3").texto(), "mal \xff utf8 \xc3");
}

TEST(Npz, EscritorSinCerrarYNombresRepetidos) {
  const std::string dir = vion::fixtures::carpeta_temporal("npz.escritor");
  const std::string p = dir + "/c.npz";
  npz::escribir_npz(p, {{"x", Arreglo::escalar(1.0)}});
  const std::string antes = leer(p);
  {
    npz::Escritor e(p);
    e.agregar("y", Arreglo::escalar(2.0));
    EXPECT_THROW(e.agregar("y", Arreglo::escalar(3.0)), npz::ErrorNpz);
  }  // dropped without cerrar(): the old archive stays
  EXPECT_EQ(leer(p), antes);
  for (const auto& e : fs::directory_iterator(dir)) EXPECT_EQ(e.path().filename(), "c.npz");

  // An array added stays valid in the writer after the caller's copy is gone.
  {
    npz::Escritor e(p);
    {
      Arreglo t = Arreglo::vector(std::vector<int32_t>{4, 5});
      e.agregar("z", t);
    }
    e.cerrar();
  }
  auto r = npz::leer_npz(p);
  for (const auto& e : fs::directory_iterator(dir)) EXPECT_EQ(e.path().filename(), "c.npz");
  EXPECT_THROW(npz::escribir_npz(dir + "/no_hay/x.npz", {{"a", Arreglo::escalar(1.0)}}), npz::ErrorNpz);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].second.como_i64(), (std::vector<int64_t>{4, 5}));
}

// An archive continued from another holds the same bytes as one written whole, also past the 65,535 members a
// plain end record counts (ZIP64), and both NumPy and our reader open it; an archive of another form is refused.
TEST(Npz, ContinuarUnArchivo) {
  const std::string dir = vion::fixtures::carpeta_temporal("npz.continuar");
  const auto miembro = [](std::size_t i) {
    return std::pair<std::string, Arreglo>{"h" + std::to_string(i) + "/v", Arreglo::escalar<std::int64_t>(std::int64_t(i))};
  };
  const std::size_t n = 70000;
  {
    npz::Escritor e(dir + "/entero.npz");
    for (std::size_t i = 0; i < n; ++i) {
      const auto [k, a] = miembro(i);
      e.agregar(k, a);
    }
    e.cerrar();
  }
  const std::string p = dir + "/seguido.npz";
  // Below, up to and past the boundary, each continued from the last.
  std::size_t hecho = 0;
  for (std::size_t hasta : {std::size_t(1000), std::size_t(65535), std::size_t(65600), n}) {
    npz::Escritor e(p, hecho == 0 ? std::string() : p);
    for (; hecho < hasta; ++hecho) {
      const auto [k, a] = miembro(hecho);
      e.agregar(k, a);
    }
    if (hasta == std::size_t(65535)) {
      EXPECT_THROW(e.agregar("h65534/v", Arreglo::escalar(1.0)), npz::ErrorNpz);
    }
    e.cerrar();
  }
  EXPECT_TRUE(leer(p) == leer(dir + "/entero.npz"));
  {
    npz::Lector l(p);
    ASSERT_EQ(l.nombres().size(), n);
    EXPECT_EQ(l.nombres()[n - 1], "h69999/v");
    EXPECT_EQ(l.leer(n - 1).i64(), 69999);
    EXPECT_EQ(l.leer(65535).i64(), 65535);
  }
  std::string salida;
  EXPECT_EQ(python(R"PY(
import sys, numpy as np
z = np.load(sys.argv[1], allow_pickle=False)
assert len(z.files) == 70000 and z.files[-1] == 'h69999/v', z.files[-1]
assert int(z['h65535/v']) == 65535 and int(z['h69999/v']) == 69999 and int(z['h0/v']) == 0
print("ok")
)PY", {p}, salida, dir), 0) << salida;

  // NumPy's archive is continued as well; a file that is no archive, or none, is refused and stays as it was.
  ASSERT_EQ(python("import sys, numpy as np\nnp.savez(sys.argv[1] + '/suyo.npz', a=np.arange(3))\n"
                   "open(sys.argv[1] + '/basura.npz', 'w').write('no es un zip')\n", {dir}, salida, dir), 0) << salida;
  {
    npz::Escritor e(dir + "/suyo.npz", dir + "/suyo.npz");
    e.agregar("b", Arreglo::texto("nuevo"));
    e.cerrar();
    const auto r = npz::leer_npz(dir + "/suyo.npz");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].second.como_i64(), (std::vector<std::int64_t>{0, 1, 2}));
    EXPECT_EQ(r[1].second.texto(), "nuevo");
  }
  for (const std::string otro : {"basura.npz", "no_hay.npz"}) {
    const std::string antes = leer(dir + "/" + otro);
    EXPECT_THROW(npz::Escritor(dir + "/" + otro, dir + "/" + otro), npz::ErrorNpz) << otro;
    EXPECT_EQ(leer(dir + "/" + otro), antes);
  }
  for (const auto& e : fs::directory_iterator(dir)) EXPECT_NE(e.path().extension(), ".tmp") << e.path();
}

// Damaged inputs give a clear error, never a wrong array.
TEST(Npz, EntradasDanadas) {
  const std::string dir = vion::fixtures::carpeta_temporal("npz.danadas");
  auto cabecera = [](const std::string& dic, char version = 1) {
    std::string d = dic;
    while ((10 + d.size() + 1) % 64) d += ' ';
    d += '\n';
    std::string c = std::string("\x93NUMPY", 6) + version + '\0';
    c += static_cast<char>(d.size() & 0xFF);
    c += static_cast<char>(d.size() >> 8);
    return c + d;
  };
  const std::string tres = std::string(24, '\0');
  struct Caso {
    std::string nombre, imagen, mensaje;
  };
  std::string buena = npz::a_npy(Arreglo::vector(std::vector<double>{1, 2, 3}));
  std::vector<Caso> casos = {
      {"no es npy", "PK\x03\x04 not an array", "not an NPY array"},
      {"datos cortos", buena.substr(0, buena.size() - 1), "truncated NPY data"},
      {"cabecera corta", buena.substr(0, 40), "truncated NPY header"},
      {"objeto", cabecera("{'descr': '|O', 'fortran_order': False, 'shape': (3,), }") + tres, "object arrays"},
      {"sin cerrar", cabecera("{'descr': '<f8', 'fortran_order': False, 'shape': (3,) ") + tres, "bad NPY header"},
      {"sin forma", cabecera("{'descr': '<f8', 'fortran_order': False, }") + tres, "missing"},
      {"forma negativa", cabecera("{'descr': '<f8', 'fortran_order': False, 'shape': (-3,), }") + tres,
       "bad NPY header"},
      {"forma enorme",
       cabecera("{'descr': '<f8', 'fortran_order': False, 'shape': (99999999999, 99999999999), }") + tres,
       "too large"},
      {"version 9", cabecera("{'descr': '<f8', 'fortran_order': False, 'shape': (3,), }", 9) + tres, "version"},
  };
  for (const auto& c : casos) {
    try {
      npz::de_npy(c.imagen);
      ADD_FAILURE() << c.nombre << " was accepted";
    } catch (const npz::ErrorNpz& e) {
      EXPECT_NE(std::string(e.what()).find(c.mensaje), std::string::npos) << c.nombre << ": " << e.what();
    }
  }
  // Version 2.0 headers (4-byte length) are read too.
  std::string v2 = cabecera("{'descr': '<f8', 'fortran_order': False, 'shape': (3,), }", 2);
  v2.insert(10, 2, '\0');
  v2 += buena.substr(buena.size() - 24);
  EXPECT_EQ(npz::de_npy(v2).como_f64(), (std::vector<double>{1, 2, 3}));

  // Archives: not a ZIP, cut short, a stored member with a flipped data byte (its CRC no longer matches).
  const std::string p = dir + "/bien.npz";
  npz::escribir_npz(p, {{"a", Arreglo::vector(std::vector<double>(1000, 1.5))}});
  std::string zip = leer(p);
  escribir(dir + "/texto.npz", "just text");
  escribir(dir + "/corto.npz", zip.substr(0, zip.size() / 2));
  std::string girado = zip;
  girado[girado.find("\x93NUMPY") + 128 + 100] ^= 0x40;  // inside the data of member "a.npy"
  escribir(dir + "/girado.npz", girado);
  for (const char* f : {"texto.npz", "corto.npz", "girado.npz", "falta.npz"})
    EXPECT_THROW(npz::leer_npz(dir + "/" + f), npz::ErrorNpz) << f;
}

// Members that claim more than they can hold are refused before anything that size is allocated or inflated: a
// header length of 4 GiB, a stated size other than header plus shape times dtype, a member of deflated zeros past
// anything our writers make.
TEST(Npz, MiembrosQueReclamanDemasiado) {
  const std::string dir = vion::fixtures::carpeta_temporal("npz.reclaman");
  const std::string script = R"(
import sys, zipfile, struct
d = sys.argv[1]
def cab(shape, version=1, largo=None):
    dic = "{'descr': '<f8', 'fortran_order': False, 'shape': %s, }" % (shape,)
    n = 10 if version == 1 else 12
    dic += ' ' * ((64 - (n + len(dic) + 1) % 64) % 64) + '\n'
    ln = len(dic) if largo is None else largo
    return b'\x93NUMPY' + bytes([version, 0]) + (struct.pack('<H', ln) if version == 1 else struct.pack('<I', ln)) + dic.encode()
with zipfile.ZipFile(d + '/cabecera.npz', 'w') as z:
    z.writestr('a.npy', cab('(3,)', 2, 0xFFFFFFF0) + bytes(24))
with zipfile.ZipFile(d + '/sobra.npz', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('a.npy', cab('(3,)') + bytes(24 + 4096))
n = 40 * 1024 * 1024
with zipfile.ZipFile(d + '/ceros.npz', 'w', zipfile.ZIP_DEFLATED) as z:
    with z.open('a.npy', 'w', force_zip64=True) as f:
        f.write(cab('(%d,)' % n))
        bloque = bytes(1 << 20)
        for _ in range(n * 8 >> 20):
            f.write(bloque)
n = 12 * 1024 * 1024
with zipfile.ZipFile(d + '/cuatro.npz', 'w', zipfile.ZIP_DEFLATED) as z:
    for k in range(4):
        with z.open('m%d.npy' % k, 'w', force_zip64=True) as f:
            f.write(cab('(%d,)' % n))
            bloque = bytes(1 << 20)
            for _ in range(n * 8 >> 20):
                f.write(bloque)
)";
  std::string salida;
  ASSERT_EQ(python(script, {dir}, salida, dir), 0) << salida;
  EXPECT_LT(fs::file_size(dir + "/ceros.npz"), 2u << 20);
  const std::pair<const char*, const char*> casos[] = {
      {"cabecera.npz", "NPY header too long"},
      {"sobra.npz", "does not match its shape"},
      {"ceros.npz", "member too large"},
      // Four members of 96 MiB each, every one within the member bound, from a file of a few hundred kilobytes:
      // no real archive inflates like that.
      {"cuatro.npz", "members too large for an archive of ours"},
  };
  for (const auto& [f, mensaje] : casos) {
    try {
      npz::leer_npz(dir + "/" + f);
      ADD_FAILURE() << f << " was accepted";
    } catch (const npz::ErrorNpz& e) {
      EXPECT_NE(std::string(e.what()).find(mensaje), std::string::npos) << f << ": " << e.what();
    }
  }
}

}  // namespace
