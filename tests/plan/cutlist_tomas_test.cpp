// Short takes kept whole: the candidate tests, the window checks on the pool, the merged scene, and real takes.
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/shotsense.h"
#include "fixtures/fixtures.h"
#include "plan/cutlist.h"

namespace cl = vion::cutlist;
using vion::herramientas::Valor;

namespace {

// Resets the global plan state before and after each test. The tests write file durations into it,
// and a leftover entry could turn another test's file into a candidate.
class Tomas : public ::testing::Test {
protected:
    void SetUp() override { cl::estado() = cl::Estado{}; }
    void TearDown() override { cl::estado() = cl::Estado{}; }
};

// Without calidad the quality key is left out altogether, so the tests also cover scenes that
// carry no quality mark.
Valor escena(double a, double b, const char* calidad = nullptr) {
    Valor s = Valor::mapa({{"start_time", a}, {"end_time", b}, {"duration", b - a}, {"scene_type", "fiesta"}});
    if (calidad) s.poner("quality", calidad);
    return s;
}

// The third part of the entry is tagged with the file name, so a test can tell whether a merged
// take kept the data of its own file.
cl::EntradaPool en(const std::string& vf, Valor s) { return {vf, s, Valor::mapa({{"t", vf}})}; }

// Which files came back as one whole take.
std::set<std::string> enteras(const cl::PoolEscenas& p) {
    std::set<std::string> r;
    // Entries without the mark read as false, so scenes that were left alone need no key.
    for (const auto& [vf, s, t] : p)
        if (s.obtener("_toma_entera").verdad()) r.insert(vf);
    return r;
}

}  // namespace

TEST_F(Tomas, WhichTakesGoWhole) {
    auto& e = cl::estado();
    e.file_dur = {{"seis", 6.0},   {"mas", 6.01},    {"minimo", 2.0},  {"justo", 2.01}, {"borrosa", 4.0},
                  {"foto", 4.0},   {"cortas", 4.0},  {"hueco", 4.0},   {"hueco2", 4.0}, {"falla", 4.0}};
    Valor foto = escena(0, 2);
    foto.poner("is_photo", true);
    // sin_duracion has no entry in file_dur on purpose. The two scenes of cortas are listed in
    // reverse, so the merge cannot rely on pool order to find the start and end.
    const cl::PoolEscenas pool = {
        en("seis", escena(0, 6)),
        en("mas", escena(0, 6.01)),
        en("minimo", escena(0, 2)),
        en("justo", escena(0, 2.01)),
        en("sin_duracion", escena(0, 4)),
        en("borrosa", escena(0, 2)), en("borrosa", escena(2, 4, "blurry")),
        en("foto", foto), en("foto", escena(2, 4)),
        en("cortas", escena(2, 4, "too_short")), en("cortas", escena(0, 2, "too_short")),
        en("hueco", escena(0, 2)), en("hueco", escena(2.5, 4)),
        en("hueco2", escena(0, 2)), en("hueco2", escena(2.51, 4)),
        en("falla", escena(0, 4)),
    };
    // The window check may be called from several threads at once, so the list of requests is
    // guarded.
    std::mutex m;
    std::vector<std::tuple<std::string, double, double>> pedidos;
    const cl::VentanaOk ok = [&](const std::string& vf, double a, double b) {
        std::lock_guard<std::mutex> g(m);
        pedidos.emplace_back(vf, a, b);
        return vf != "falla";
    };
    const auto out = cl::_tomas_cortas_enteras(pool, 2.0, 6.0, ok);
    EXPECT_EQ(enteras(out), (std::set<std::string>{"seis", "justo", "cortas", "hueco"}));
    // The order of the checks is not fixed, so the list is sorted before comparing. Only takes
    // that pass every other test are checked, and each one is asked for once, over its full
    // length. falla is asked for and refused.
    std::sort(pedidos.begin(), pedidos.end());
    EXPECT_EQ(pedidos, (std::vector<std::tuple<std::string, double, double>>{
                           {"cortas", 0, 4}, {"falla", 0, 4}, {"hueco", 0, 4}, {"justo", 0, 2.01}, {"seis", 0, 6}}));
    // Grouped by file in pool order; a take left as it was keeps its entries in pool order, as the same entries.
    std::vector<std::string> archivos;
    for (const auto& x : out) archivos.push_back(std::get<0>(x));
    EXPECT_EQ(archivos, (std::vector<std::string>{"seis", "mas", "minimo", "justo", "sin_duracion", "borrosa", "borrosa",
                                                  "foto", "foto", "cortas", "hueco", "hueco2", "hueco2", "falla"}));
    // The indices differ by two because cortas and hueco each went from two entries to one before
    // this point.
    EXPECT_TRUE(std::get<1>(out[12]).mismo(std::get<1>(pool[14])));
    // The merged scenes: all short members give "good"; one scene is a new map, the pool's own unchanged.
    const Valor& cortas = std::get<1>(out[9]);
    EXPECT_EQ(cortas["quality"], Valor("good"));
    EXPECT_EQ(cortas["start_time"], Valor(0));
    EXPECT_EQ(cortas["end_time"], Valor(4));
    EXPECT_EQ(std::get<2>(out[9])["t"], Valor("cortas"));
    const Valor& seis = std::get<1>(out[0]);
    // The whole take is a separate record. Writing the marks into the pool's own scene would
    // change it for everyone else holding it.
    EXPECT_FALSE(seis.mismo(std::get<1>(pool[0])));
    Valor esperado = std::get<1>(pool[0]).copia();
    esperado.poner("quality", "good");
    esperado.poner("_toma_entera", true);
    EXPECT_EQ(seis, esperado);
    EXPECT_FALSE(std::get<1>(pool[0]).contiene("_toma_entera"));

    EXPECT_TRUE(cl::_tomas_cortas_enteras({}, 2.0, 6.0, ok).empty());
}

// One check that throws must not stop the others. The error reaches the caller only after b and c
// have been checked too.
TEST_F(Tomas, AFailingCheckReachesTheCallerAfterTheOthers) {
    cl::estado().file_dur = {{"a", 4.0}, {"b", 4.0}, {"c", 4.0}};
    const cl::PoolEscenas pool = {en("a", escena(0, 4)), en("b", escena(0, 4)), en("c", escena(0, 4))};
    std::mutex m;
    std::set<std::string> vistos;
    const cl::VentanaOk ok = [&](const std::string& vf, double, double) {
        {
            std::lock_guard<std::mutex> g(m);
            // Recorded before the throw, so "a" counts as seen as well.
            vistos.insert(vf);
        }
        if (vf == "a") throw std::runtime_error("perfil roto");
        return true;
    };
    EXPECT_THROW(cl::_tomas_cortas_enteras(pool, 2.0, 6.0, ok), std::runtime_error);
    EXPECT_EQ(vistos, (std::set<std::string>{"a", "b", "c"}));
}

TEST_F(Tomas, CleanFromEndToEnd) {
    // Builds a profile with just the two curves that the check is tested on.
    auto prof = [](std::vector<double> sharp, std::vector<double> shake) {
        return Valor::mapa({{"sharp_curve", Valor::lista_de(sharp)}, {"shake_curve", Valor::lista_de(shake)}});
    };
    // A sharp peak does not raise the bar: 0.6 x 900 would be 540 and reject the 500 sample, but
    // the reference is 500, which puts the limit at 300. An empty shake curve is accepted, an
    // empty sharpness curve is not.
    struct Caso {
        const char* que;
        Valor p;
        bool limpia;
    } casos[] = {
        {"one sample", prof({500}, {}), true},
        {"no sharpness", prof({}, {1}), false},
        {"no profile", Valor(), false},
        {"the third smallest of four is the reference: 0.6 x 500", prof({300, 400, 500, 900}, {2, 3}), true},
        {"under it", prof({299, 400, 500, 900}, {2, 3}), false},
        {"shake at the limit", prof({500, 500}, {12}), true},
        {"over it", prof({500, 500}, {12.1}), false},
    };
    for (const auto& k : casos) EXPECT_EQ(cl::_toma_limpia(k.p, "a.mp4"), k.limpia) << k.que;
}

TEST_F(Tomas, RealTakes) {
    // A clean 4 s take goes whole; one whose first second is blurred keeps its scenes.
    const std::string limpia = vion::fixtures::ruta("testsrc2_640x360_25_mudo.mp4");
    const std::string borrosa = vion::fixtures::hacer(
        "cutlist_toma_borrosa.mp4", {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-i",
                                     "{fixture:testsrc2_640x360_25_mudo.mp4}", "-vf", "boxblur=12:enable='lt(t,1)'",
                                     "-c:v", "libx264", "-pix_fmt", "yuv420p", "-threads", "1", "-fflags", "+bitexact",
                                     "{salida}"});
    vion::shotsense::_wp_cache.vaciar();
    cl::estado().file_dur = {{limpia, 4.0}, {borrosa, 4.0}};
    // Both files get the same scenes and durations, so only the picture itself can make their
    // results differ.
    const cl::PoolEscenas pool = {en(limpia, escena(0, 1.8, "too_short")), en(limpia, escena(1.8, 4.0)),
                                  en(borrosa, escena(0, 1.8, "too_short")), en(borrosa, escena(1.8, 4.0))};
    const auto out = cl::_tomas_cortas_enteras(pool, 2.0, 6.0, cl::_ventana_toma);
    EXPECT_EQ(enteras(out), (std::set<std::string>{limpia}));
    // One merged entry for the sharp take plus the two untouched scenes of the blurred one.
    EXPECT_EQ(out.size(), 3u);
    vion::shotsense::_wp_cache.vaciar();
}
