// The base: its seal (against a Python oracle), the readiness check on a test clock, and the installation from a
// loopback server of signed manifests and parts.
#include "apoyo.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "app/base.h"
#include "prueba_base.h"

namespace corvelle::prueba {
namespace {

namespace hm = vion::herramientas;

// Gives the SHA-256 of `s` in the lowercase hex that the seal uses, so expected digests can be
// written out by hand. An empty `s` is valid and gives the digest of zero bytes, which the empty
// base and the empty file `B` both rely on.
std::string sha256_de(const std::string& s) {
    unsigned char d[32];
    crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(s.data()), s.size());
    return base::hex_minusculas(d);
}

// Reads a whole file as raw bytes, so comparisons of the seal and the marker are exact to the
// byte.
std::string leer(const fs::path& p) { return vion::plataforma::leer_bytes(p); }

// The Python oracle of the digest: the same lines, by its own walk.
std::string digesto_python(const fs::path& base) {
    // `os.walk` lists links to folders among the folders, so both lists are visited and only real
    // folders are skipped; `isdir` follows links, hence the extra `islink`. The three excluded
    // names are compared with the path relative to the base, so `listo` is left out at the root
    // while `sub/listo` counts. Paths are encoded before sorting, which makes the order one of
    // bytes and not of locale.
    const std::string guion =
        "import hashlib, os, sys\n"
        "b = sys.argv[1]; filas = []\n"
        "for raiz, carpetas, archivos in os.walk(b):\n"
        "    for n in carpetas + archivos:\n"
        "        p = os.path.join(raiz, n); r = os.path.relpath(p, b)\n"
        "        if os.path.isdir(p) and not os.path.islink(p): continue\n"
        "        if r in ('listo', 'sello.json', 'sello.json.tmp'): continue\n"
        "        if os.path.islink(p): filas.append((r.encode(), b'enlace', os.readlink(p).encode()))\n"
        "        else: filas.append((r.encode(), str(os.path.getsize(p)).encode(),\n"
        "                            hashlib.sha256(open(p, 'rb').read()).hexdigest().encode()))\n"
        "h = hashlib.sha256()\n"
        "for r, t, c in sorted(filas): h.update(r + b'\\t' + t + b'\\t' + c + b'\\n')\n"
        "print(h.hexdigest())\n";
    // The script goes in as one argument and the base as the next, which Python sees as
    // `sys.argv[1]`.
    auto r = vion::plataforma::ejecutar({"/usr/bin/python3", "-c", guion, base.string()}, 60.0);
    std::string s = r.salida;
    while (!s.empty() && s.back() == '\n') s.pop_back();
    // `print` ends its line, so the newline had to go before the text could equal a bare hex
    // digest.
    return s;
}

TEST(BaseSello, LinesOrderAndTheOracle) {
    const fs::path b = vion::fixtures::carpeta_temporal("BaseSello.lineas");
    // With no entries there are no lines, so the digest is that of the empty text and not an
    // error.
    EXPECT_EQ(base::sello_base(b), sha256_de(""));
    EXPECT_FALSE(fs::exists(b / "sello.json"));  // no records before, none now: nothing written
    escribir(b / "a.txt", "uno");
    escribir(b / "a/b", "dos");
    escribir(b / "B", "");
    // The marker and the temporary seal at the root must not change the digest; the same name one
    // folder down is ordinary content and has its own line below.
    escribir(b / "listo", "x");
    escribir(b / "sello.json.tmp", "x");
    escribir(b / "sub/listo", "tres");
    // A folder gives no line of its own, so an empty one leaves no trace in the digest.
    fs::create_directories(b / "vacia");
    fs::create_symlink("a/b", b / "enlace");
    // This link points at nothing. The digest takes the target's text and does not follow it, so a
    // dangling link is still a valid entry.
    fs::create_symlink("../fuera", b / "sub/carpeta_enlazada");
    // One line per entry: path, tab, size (or the word `enlace`), tab, content digest (or link
    // target), newline. Order is by byte: `B` (0x42) comes before `a` (0x61), and `a.txt` before
    // `a/b` because `.` is 0x2E and `/` is 0x2F.
    const std::string esperado = sha256_de("B\t0\t" + sha256_de("") + "\n" +              //
                                           "a.txt\t3\t" + sha256_de("uno") + "\n" +        //
                                           "a/b\t3\t" + sha256_de("dos") + "\n" +          //
                                           "enlace\tenlace\ta/b\n" +                       //
                                           "sub/carpeta_enlazada\tenlace\t../fuera\n" +    //
                                           "sub/listo\t4\t" + sha256_de("tres") + "\n");
    EXPECT_EQ(base::sello_base(b), esperado);
    // By now the call above has written `sello.json` into the base, so agreement here also shows
    // that the seal leaves itself out.
    EXPECT_EQ(digesto_python(b), esperado);
    const hm::Valor sello = hm::json_leer(leer(b / "sello.json"));
    // Six records for six lines: the two excluded files and the empty folder have none. A link's
    // record keeps a null size.
    ASSERT_EQ(sello.tamano(), 6u);
    EXPECT_TRUE(sello["enlace"]["tam"].es_nulo());
    EXPECT_EQ(sello["a.txt"]["contenido"].como_texto(), sha256_de("uno"));
    // The seal is compact JSON. The next test edits it as text and searches for `"ino":` with no
    // space after the colon.
    EXPECT_EQ(leer(b / "sello.json").find(' '), std::string::npos);
}

// The digest must depend on the files alone, while the count of hashed files shows how much of the
// old seal was reused. Each step therefore checks both: the same digest with the wrong count means
// records are trusted too much or too little.
TEST(BaseSello, ReuseAndRecompute) {
    const fs::path b = vion::fixtures::carpeta_temporal("BaseSello.reuso");
    escribir(b / "uno.bin", "aaaa");
    escribir(b / "dos/tres.bin", "bbbb");
    const std::string d = base::sello_base(b);
    struct stat antes {};
    ASSERT_EQ(::stat((b / "sello.json").c_str(), &antes), 0);
    const std::string texto = leer(b / "sello.json");
    // Unchanged: nothing hashed, the seal untouched.
    std::uint64_t n = base::archivos_hasheados();
    EXPECT_EQ(base::sello_base(b), d);
    // `archivos_hasheados` is a running count, so the test compares differences and reads it again
    // before each step.
    EXPECT_EQ(base::archivos_hasheados(), n);
    struct stat despues {};
    ASSERT_EQ(::stat((b / "sello.json").c_str(), &despues), 0);
    EXPECT_EQ(antes.st_mtim.tv_nsec, despues.st_mtim.tv_nsec);
    // Writing in place would move the modification time, and replacing the file by a rename would
    // bring another inode. Both staying equal means the seal was not written at all.
    EXPECT_EQ(antes.st_ino, despues.st_ino);

    // A same-size edit with its time put back is caught by the change time.
    struct stat st {};
    // The times are taken before the edit, because they are what `utimensat` puts back afterwards.
    ASSERT_EQ(::stat((b / "uno.bin").c_str(), &st), 0);
    escribir(b / "uno.bin", "cccc");
    const timespec t[2] = {st.st_atim, st.st_mtim};
    // `utimensat` can restore the access and modification times, but the kernel sets the change
    // time to now. With size, inode and modification time all equal, that is the one sign left of
    // the edit from `aaaa` to `cccc`.
    ASSERT_EQ(::utimensat(AT_FDCWD, (b / "uno.bin").c_str(), t, 0), 0);
    const std::string d2 = base::sello_base(b);
    EXPECT_NE(d2, d);
    // One file more, not two: the record of `dos/tres.bin` still matches and its digest is reused.
    EXPECT_EQ(base::archivos_hasheados(), n + 1);

    // A seal that cannot be read strictly is recomputed whole.
    const std::string bueno = leer(b / "sello.json");
    // (seal, files hashed again): a foreign inode costs its own record only.
    const std::vector<std::pair<std::string, std::uint64_t>> malos = {
        {"[" + bueno + "]", 2},
        {bueno + "x", 2},
        {bueno.substr(0, bueno.size() - 2) + ",\"ino\":1}}", 2},  // a key repeated in the last record
        {std::string(bueno).replace(bueno.find("\"ino\":") + 6, 1, "9"), 1},
    };
    // The files do not change during these cases, so each bad seal must still lead to `d2`. A cost
    // of 2 means that the whole seal was thrown away, and 1 that a single record was.
    for (const auto& [malo, cuantos] : malos) {
        escribir(b / "sello.json", malo);
        n = base::archivos_hasheados();
        EXPECT_EQ(base::sello_base(b), d2) << malo;
        EXPECT_EQ(base::archivos_hasheados(), n + cuantos) << malo;
    }
    // A file removed: one record fewer, a new digest.
    fs::remove(b / "dos/tres.bin");
    EXPECT_NE(base::sello_base(b), d2);
    // The record of the removed file goes too, which leaves only that of `uno.bin`.
    EXPECT_EQ(hm::json_leer(leer(b / "sello.json")).tamano(), 1u);
    (void)texto;
}

// A made-up installation: `lugares` is what the functions under test receive, and `carpeta` is the
// folder they should find through it.
struct Instalada {
    base::Lugares lugares;
    fs::path carpeta;
};

// A downloaded base (marker included) under a fresh local data folder, with the release digest set to its own.
Instalada instalada(const std::string& etiqueta) {
    Instalada i;
    const fs::path datos = vion::fixtures::carpeta_temporal(etiqueta);
    i.carpeta = datos / "base" / base::ETIQUETA;
    escribir(i.carpeta / "bin/vion", "#!/bin/sh\n");
    escribir(i.carpeta / "modelos/m.onnx", "m");
    i.lugares.datos_locales = datos;
    // Takes the digest of the files just written as the expected one, so any later edit counts as
    // an alteration. The call also leaves a seal behind. Writing the marker afterwards does not
    // disturb the digest, since a root `listo` is not part of it.
    i.lugares.ajustes.digesto = base::sello_base(i.carpeta);
    escribir(i.carpeta / "listo", base::ETIQUETA);
    return i;
}

// A check that passes is remembered for 600 s, a forced one ignores that memory, and only a digest
// that was computed and differs takes the marker away. Being unable to read the base, or having no
// digest to compare with, is reported but leaves the marker.
TEST(BaseComprobar, ClockForcedAndAltered) {
    using namespace std::chrono_literals;
    auto ahora = std::chrono::steady_clock::now();
    // The hook holds `ahora` by reference, so adding to the variable moves the clock without
    // waiting. For the same reason it must be taken out before the test returns.
    base::poner_reloj([&] { return ahora; });
    Instalada i = instalada("BaseComprobar.reloj");
    EXPECT_EQ(base::carpeta_base(i.lugares), i.carpeta);
    std::uint64_t n = base::archivos_hasheados();
    EXPECT_EQ(base::comprobar_base(i.lugares, false), std::nullopt);
    // A file changed but the success is 599 s old: not looked at; at 600 s it is.
    escribir(i.carpeta / "modelos/m.onnx", "otro");
    ahora += 599s;
    EXPECT_EQ(base::comprobar_base(i.lugares, false), std::nullopt);
    // This makes 599 + 1 = 600 s since the check that really ran. The skipped check at 599 s must
    // not renew the success, or this one would see an age of 1 s and miss the change.
    ahora += 1s;
    EXPECT_EQ(base::comprobar_base(i.lugares, false), std::optional<std::string>("base_alterada"));
    // Removing the marker is what takes the base out of use: from here `carpeta_base` finds none
    // and `base_estado` is false, though the files are still there.
    EXPECT_FALSE(fs::exists(i.carpeta / "listo"));
    EXPECT_EQ(base::carpeta_base(i.lugares), std::nullopt);
    EXPECT_FALSE(base::base_estado(i.lugares));
    n = base::archivos_hasheados();
    EXPECT_EQ(base::comprobar_base(i.lugares, true), std::nullopt);  // no marker: nothing to check
    EXPECT_EQ(base::archivos_hasheados(), n);

    // Forced checks always compute; a resource base is never checked.
    Instalada j = instalada("BaseComprobar.forzado");
    EXPECT_TRUE(base::base_estado(j.lugares));
    EXPECT_TRUE(fs::exists(j.carpeta / "sello.json"));
    // An added file alters the base as much as a changed one, since it brings a new line to the
    // digest.
    escribir(j.carpeta / "nuevo", "n");
    EXPECT_EQ(base::comprobar_base(j.lugares, false), std::nullopt);  // within 600 s of the success
    // The copy still points at the altered download, so passing a forced check shows that the
    // folder in `motor` is taken instead. The next line but two checks the same altered download
    // without it, and fails.
    base::Lugares con_recursos = j.lugares;
    con_recursos.motor = j.carpeta.parent_path() / "otro-motor";
    escribir(*con_recursos.motor / "bin/vion", "");
    EXPECT_EQ(base::comprobar_base(con_recursos, true), std::nullopt);
    EXPECT_EQ(base::comprobar_base(j.lugares, true), std::optional<std::string>("base_alterada"));

    // A FIFO cannot be read: the marker stays and the record is empty.
    Instalada k = instalada("BaseComprobar.fifo");
    // A FIFO is neither a regular file nor a link, so it has no content to digest.
    ASSERT_EQ(::mkfifo((k.carpeta / "tubo").c_str(), 0600), 0);
    EXPECT_EQ(base::comprobar_base(k.lugares, false), std::optional<std::string>("no se pudo leer la base"));
    // A failed read does not prove an alteration, so the base is not given up for it.
    EXPECT_TRUE(fs::exists(k.carpeta / "listo"));
    // Without the release's digest a downloaded base does not pass, and keeps its marker.
    fs::remove(k.carpeta / "tubo");
    k.lugares.ajustes.digesto.clear();
    EXPECT_EQ(base::comprobar_base(k.lugares, true),
              std::optional<std::string>("esta versión no conoce el digesto de la base"));
    EXPECT_TRUE(fs::exists(k.carpeta / "listo"));
    base::poner_reloj({});
}

TEST(BaseAvance, StepsOfFourMebibytes) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> enviados;
    // The callback receives bytes done and bytes total, and the list keeps just the notices that
    // were let through.
    base::Avisador a([&](std::uint64_t h, std::uint64_t t) { enviados.emplace_back(h, t); });
    const std::uint64_t mib = 1048576, total = 10 * mib;
    // Zero progress sends nothing. After it, 1 to 3 MiB are held back, 4 and 8 go out, and 10 goes
    // out only 2 MiB after the last because it equals the total.
    a.avisar_avance(0, total);
    for (std::uint64_t h = mib; h <= total; h += mib) a.avisar_avance(h, total);
    EXPECT_EQ(enviados, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{
                            {4 * mib, total}, {8 * mib, total}, {total, total}}));
    enviados.clear();
    base::Avisador b([&](std::uint64_t h, std::uint64_t t) { enviados.emplace_back(h, t); });
    b.avisar_avance(total, total);  // everything already present
    EXPECT_EQ(enviados.size(), 1u);
}

TEST(BaseInstalar, EndToEndOnALoopbackServer) {
    const fs::path d = vion::fixtures::carpeta_temporal("BaseInstalar.entero");
    ServidorBase s(d / "fuente");
    const fs::path datos = d / "datos";
    const fs::path raiz = datos / "base";
    // An older base and an unrelated folder, both to be cleared by a successful installation; the
    // plain file beside them must survive.
    fs::create_directories(raiz / "3-linux-x86_64/bin");
    fs::create_directories(raiz / "otra");
    escribir(raiz / "archivo.txt", "queda");
    base::Lugares l;
    l.datos_locales = datos;
    l.ajustes = s.ajustes();

    // Without a download address: the release's text.
    base::Lugares sin = l;
    sin.ajustes.url.clear();
    EXPECT_EQ(base::base_instalar(sin, {}), std::optional<std::string>("esta versión no tiene dirección de descarga"));

    std::vector<std::pair<std::uint64_t, std::uint64_t>> avance;
    // The first run loses its connection in the middle of the second part.
    s.cortar_una_vez("base.tgz.1");
    auto r = base::base_instalar(l, [&](std::uint64_t h, std::uint64_t t) { avance.emplace_back(h, t); });
    ASSERT_TRUE(r.has_value());
    // The failure names the address of the part that broke, not just the server.
    EXPECT_NE(r->find(s.url() + "base.tgz.1"), std::string::npos) << *r;
    // Clears the server's log, so that what follows shows the second run alone.
    s.olvidar_registro();
    avance.clear();
    r = base::base_instalar(l, [&](std::uint64_t h, std::uint64_t t) { avance.emplace_back(h, t); });
    // The streamed `*r` is evaluated only if the assertion fails, and then `r` holds a text.
    ASSERT_EQ(r, std::nullopt) << *r;
    // Only the cut part came again.
    EXPECT_EQ(s.registro(), (std::vector<std::string>{"/manifiesto.json", "/manifiesto.firma", "/base.tgz.1",
                                                     "/base.tgz.2"}));
    ASSERT_FALSE(avance.empty());
    EXPECT_EQ(avance.back().first, avance.back().second);
    // At least 4 MiB apart, but for the last, which says the download is complete.
    for (std::size_t i = 1; i + 1 < avance.size(); ++i) EXPECT_GE(avance[i].first - avance[i - 1].first, 4194304u);
    const fs::path b = raiz / base::ETIQUETA;
    EXPECT_EQ(leer(b / "listo"), base::ETIQUETA);
    EXPECT_FALSE(fs::exists(raiz / "3-linux-x86_64"));
    EXPECT_FALSE(fs::exists(raiz / "otra"));
    // The downloads and the half-built base live in hidden folders beside the final one, and
    // neither may outlast a success.
    EXPECT_FALSE(fs::exists(raiz / (std::string(".descarga-") + base::ETIQUETA)));
    EXPECT_FALSE(fs::exists(raiz / (std::string(".armando-") + base::ETIQUETA)));
    EXPECT_TRUE(fs::exists(raiz / "archivo.txt"));
    EXPECT_EQ(fs::read_symlink(b / "enlace"), "bin/vion");
    // The archive carries its own `sub/listo`; the installer must unpack it like any other file
    // and not mistake it for the marker.
    EXPECT_EQ(leer(b / "sub/listo"), "no soy el marcador");
    // Installing does not write the seal; the first `base_estado` computes it.
    EXPECT_FALSE(fs::exists(b / "sello.json"));
    EXPECT_TRUE(base::base_estado(l));
    EXPECT_TRUE(fs::exists(b / "sello.json"));

    // The installed engine answers through the shell.
    shell::Aplicacion app;
    // No engine folder is set and the resources folder does not exist, so the answer can come only
    // from the base just installed.
    app.carpetas.datos_locales = datos;
    app.carpetas.recursos = d / "sin-recursos";
    app.ajustes_base = l.ajustes;
    shell::Respuesta v = shell::motor_consultar(app, {"version"});
    ASSERT_TRUE(v.ok());
    bool resultado = false;
    for (const auto& x : std::get<shell::Valor>(v.valor).como_lista())
        if (x.obtener("tipo").texto_o("") == "resultado") resultado = true;
    EXPECT_TRUE(resultado);

    // Installed: no network at all.
    s.olvidar_registro();
    EXPECT_EQ(base::base_instalar(l, {}), std::nullopt);
    // Not even the manifest is asked for: an installed base returns before any request.
    EXPECT_TRUE(s.registro().empty());
}

TEST(BaseInstalar, Refusals) {
    const fs::path d = vion::fixtures::carpeta_temporal("BaseInstalar.rechazos");
    ServidorBase s(d / "fuente");
    const std::string bueno = s.manifiesto();
    // One way to spoil the server's content and the failure it must cause.
    struct Caso {
        std::string nombre;
        std::function<void(ServidorBase&)> preparar;
        std::string texto;  // the start of the failure's text
    };
    // The cases passing `true` get past the signature and are refused for what the manifest says.
    // The extra space, passed with `false`, would mean nothing to a JSON reader, but the signature
    // covers the exact bytes. The uppercase digest shows that digests are compared as text, case
    // included.
    const std::vector<Caso> casos = {
        {"una parte cambiada", [](ServidorBase& x) { x.cambiar_parte("base.tgz.0"); }, "la parte base.tgz.0 llegó dañada"},
        {"un espacio de más", [&](ServidorBase& x) { x.poner_manifiesto(bueno + " ", false); }, "manifiesto sin firma válida"},
        {"otra clave", [&](ServidorBase& x) { x.firmar_con_otra(); }, "manifiesto sin firma válida"},
        {"otra versión",
         [&](ServidorBase& x) { x.poner_manifiesto(reemplazar(bueno, base::ETIQUETA, "4-linux-aarch64"), true); },
         "manifiesto de otra versión o con nombres raros"},
        {"sin partes", [&](ServidorBase& x) { x.poner_manifiesto(x.manifiesto_con({}), true); },
         "manifiesto de otra versión o con nombres raros"},
        {"nombre con punto", [&](ServidorBase& x) { x.poner_manifiesto(reemplazar(bueno, "\"base.tgz.0\"", "\".x\""), true); },
         "manifiesto de otra versión o con nombres raros"},
        {"nombre con barra", [&](ServidorBase& x) { x.poner_manifiesto(reemplazar(bueno, "\"base.tgz.0\"", "\"a/b\""), true); },
         "manifiesto de otra versión o con nombres raros"},
        {"nombre con eñe", [&](ServidorBase& x) { x.poner_manifiesto(reemplazar(bueno, "\"base.tgz.0\"", "\"año\""), true); },
         "manifiesto de otra versión o con nombres raros"},
        {"miembro repetido",
         [&](ServidorBase& x) { x.poner_manifiesto(reemplazar(bueno, "{\"version\"", "{\"armada_bytes\": 1, \"version\""), true); },
         "JSON no válido"},
        {"sha256 en mayúsculas", [](ServidorBase& x) { x.mayusculas("base.tgz.0"); }, "la parte base.tgz.0 llegó dañada"},
        {"un byte de más", [](ServidorBase& x) { x.alargar("base.tgz.2"); }, "la parte base.tgz.2 llegó dañada"},
    };
    for (const auto& c : casos) {
        // All cases share one server, so each starts by undoing the damage of the one before.
        s.restaurar();
        c.preparar(s);
        // A root for each case, so no part kept from an earlier one can be reused.
        const fs::path raiz = d / "r" / c.nombre / "base";
        auto r = base::instalar_base(raiz / base::ETIQUETA, s.ajustes(), {});
        ASSERT_TRUE(r.has_value()) << c.nombre;
        // `rfind` at position 0 tests for a prefix, as the message may go on after it.
        EXPECT_EQ(r->rfind(c.texto, 0), 0u) << c.nombre << ": " << *r;
        EXPECT_FALSE(fs::exists(raiz / base::ETIQUETA / "listo")) << c.nombre;
    }
}

TEST(BaseInstalar, SpaceAndDangerousArchives) {
    const fs::path d = vion::fixtures::carpeta_temporal("BaseInstalar.armar");
    ServidorBase s(d / "fuente");
    const base::Manifiesto m = s.leer();
    std::uint64_t total = 0;
    for (const auto& p : m.partes) total += p.bytes;
    // Room for the downloaded parts and the assembled base at once, plus a reserve of 500 MiB (500
    // × 1048576 = 524288000). One byte less is refused with the needed figure in the text; the
    // exact amount passes.
    const std::uint64_t necesario = total + m.armada_bytes + 524288000;
    base::Ganchos g;
    g.espacio_libre = [&](const fs::path&) { return std::optional<std::uint64_t>(necesario - 1); };
    auto r = base::instalar_base(d / "uno/base" / base::ETIQUETA, s.ajustes(), {}, g);
    EXPECT_EQ(r, std::optional<std::string>("espacio:" + std::to_string(necesario)));
    g.espacio_libre = [&](const fs::path&) { return std::optional<std::uint64_t>(necesario); };
    EXPECT_EQ(base::instalar_base(d / "uno/base" / base::ETIQUETA, s.ajustes(), {}, g), std::nullopt);

    const fs::path fuera = d / "fuera";
    // In `cadena`, `s` is the base itself, so `s/s/s/../../..` counted as text returns to the
    // base, but followed through the links climbs three levels above it. In `cadena_despues`,
    // `s/..` is harmless until `s` becomes a link to `.`, when it means the base's parent. A check
    // of each target's text alone would miss both.
    const std::vector<std::pair<std::string, std::vector<EntradaTar>>> malos = {
        {"dotdot", {{"../x", 'f', "", ""}}},
        {"absoluta", {{(fuera / "abs").string(), 'f', "", ""}}},
        {"enlace_etc", {{"etc", 'l', "", "/etc"}}},
        {"a_traves", {{"l", 'l', "", "sub"}, {"sub", 'd', "", ""}, {"fuera", 'l', "", ".."}, {"fuera/x", 'f', "", ""}}},
        {"enlace_arriba", {{"a/l", 'l', "", "../../x"}}},
        // Each target looks inside on its own; through the links already made they reach above the base.
        {"cadena", {{"s", 'l', "", "."}, {"t", 'l', "", "s/s/s/../../.."}, {"t/x", 'f', "", ""}}},
        // Inside when made; a later link turns its path outwards.
        {"cadena_despues", {{"t", 'l', "", "s/.."}, {"s", 'l', "", "."}}},
        {"bucle", {{"a", 'l', "", "b"}, {"b", 'l', "", "a"}}},
        {"fifo", {{"tubo", 'p', "", ""}}},
    };
    for (const auto& [nombre, entradas] : malos) {
        s.poner_archivo(empaquetar_entradas(entradas));
        const fs::path raiz = d / "malos" / nombre / "base";
        r = base::instalar_base(raiz / base::ETIQUETA, s.ajustes(), {});
        // The unpacker names the entry it refused.
        ASSERT_TRUE(r.has_value()) << nombre;
        EXPECT_EQ(r->rfind("no se pudo armar la base: «", 0), 0u) << nombre << ": " << *r;
        // The assembly folder goes after a refusal, so entries unpacked before the bad one do not
        // remain.
        EXPECT_FALSE(fs::exists(raiz / (std::string(".armando-") + base::ETIQUETA))) << nombre;
        EXPECT_FALSE(fs::exists(raiz.parent_path() / "x")) << nombre;
        EXPECT_FALSE(fs::exists(fuera)) << nombre;
        EXPECT_FALSE(fs::exists(raiz / base::ETIQUETA)) << nombre;
        // The parts stay: the next run assembles again without downloading them.
        s.olvidar_registro();
        r = base::instalar_base(raiz / base::ETIQUETA, s.ajustes(), {});
        // Only the manifest and its signature are fetched again, so refusing an archive does not
        // discard its parts.
        EXPECT_EQ(s.registro(), (std::vector<std::string>{"/manifiesto.json", "/manifiesto.firma"})) << nombre;
    }
}

TEST(BaseInstalar, OneAtATimeAndTheMove) {
    const fs::path d = vion::fixtures::carpeta_temporal("BaseInstalar.juntos");
    ServidorBase s(d / "fuente");
    base::Lugares l;
    l.datos_locales = d / "datos";
    l.ajustes = s.ajustes();
    std::optional<std::string> r1, r2;
    // Each thread writes its own result, and both are read after the joins, so they need no lock.
    std::thread a([&] { r1 = base::base_instalar(l, {}); });
    std::thread b([&] { r2 = base::base_instalar(l, {}); });
    a.join();
    b.join();
    EXPECT_EQ(r1, std::nullopt);
    EXPECT_EQ(r2, std::nullopt);
    int manifiestos = 0;
    for (const auto& x : s.registro()) manifiestos += x == "/manifiesto.json";
    // The second caller waits for the first and then finds the base installed. Had both done the
    // work, the manifest would have been requested twice.
    EXPECT_EQ(manifiestos, 1);

    // A move that never succeeds: the installation fails and takes its assembly folder with it.
    {
        base::Ganchos g;
        g.pausa_mover = std::chrono::milliseconds(1);
        // The hook returns an errno value, with 0 for success. The 1 ms pause keeps the repeated
        // tries short.
        g.mover = [](const fs::path&, const fs::path&) { return EBUSY; };
        const fs::path raiz = d / "sin_mover/base";
        EXPECT_EQ(base::instalar_base(raiz / base::ETIQUETA, s.ajustes(), {}, g),
                  std::optional<std::string>(base::texto_error(EBUSY)));
        EXPECT_FALSE(fs::exists(raiz / (std::string(".armando-") + base::ETIQUETA)));
        EXPECT_FALSE(fs::exists(raiz / base::ETIQUETA));
    }

    // The two sides of the limit of 21 attempts: after 20 failures the 21st attempt moves the
    // folder, and after 21 there is no other.
    for (int fallos : {20, 21}) {
        const fs::path de = d / ("de" + std::to_string(fallos)), a_ = d / ("a" + std::to_string(fallos));
        fs::create_directories(de);
        int intentos = 0;
        base::Ganchos g;
        g.pausa_mover = std::chrono::milliseconds(1);
        g.mover = [&](const fs::path& x, const fs::path& y) {
            // Fails the first `fallos` calls and then renames for real, so a 22nd attempt would
            // succeed. The exception and the count of 21 together prove that none is made.
            if (++intentos <= fallos) return EBUSY;
            fs::rename(x, y);
            return 0;
        };
        if (fallos == 20) {
            EXPECT_NO_THROW(base::renombrar_base(de, a_, g));
            EXPECT_TRUE(fs::exists(a_));
        } else {
            try {
                base::renombrar_base(de, a_, g);
                ADD_FAILURE() << "moved after 21 failures";
            } catch (const base::FalloBase& e) {
                // The error carries the system's text for the last errno, the same that
                // `instalar_base` returned above.
                EXPECT_EQ(std::string(e.what()), base::texto_error(EBUSY));
            }
            EXPECT_EQ(intentos, 21);
        }
    }
}

}  // namespace
}  // namespace corvelle::prueba
