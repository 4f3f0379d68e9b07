// Anchoring by energy: the recording's most shaped stretch in the whole day trace, and camera clips voting inside
// the recording.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "audio/soundbench/interno.h"

namespace {

namespace sb = vion::soundbench;
using vion::herramientas::Valor;
using Partes = std::vector<std::pair<double, std::optional<std::vector<float>>>>;

std::vector<float> azar(std::size_t n, unsigned semilla) {
    std::mt19937 g(semilla);
    std::uniform_real_distribution<float> d(0.01f, 1.0f);
    std::vector<float> v(n);
    for (auto& x : v) x = d(g);
    return v;
}

TEST(SoundbenchEnergia, Grupo) {
    EXPECT_TRUE(sb::_grupo({}, 1.0).empty());
    EXPECT_EQ(sb::_grupo({3.0}, 1.0), (std::vector<std::size_t>{0}));
    EXPECT_EQ(sb::_grupo({10.0, 20.0}, 1.0), (std::vector<std::size_t>{0}));
    EXPECT_EQ(sb::_grupo({1.0, 5.0, 6.0, 20.0}, 1.0), (std::vector<std::size_t>{1, 2}));
    // 104.0 lies exactly 1.5 from 102.5 and belongs; of the two groups of three the one around 101.25 comes first.
    EXPECT_EQ(sb::_grupo({100.0, 101.25, 102.5, 104.0}, sb::TOL_CLIPS_S), (std::vector<std::size_t>{0, 1, 2}));
}

TEST(SoundbenchEnergia, EnvolventeEnElDia) {
    const int sr = 10;
    // Two cameras an hour apart (two islands); the recording is 200 s of what the second one heard.
    const auto a = azar(3000, 1), b = azar(4000, 2);
    const double t0 = 1.7e9;
    const auto dia = sb::montar_dia(Partes{{t0, a}, {t0 + 3600.0, b}}, sr);
    ASSERT_EQ(dia.islas.size(), 2u);
    const std::vector<float> pro(b.begin() + 1000, b.begin() + 3000);
    const Valor r = sb::anclar_por_envolvente(pro, dia.env, dia.t0, sr, sb::MIN_NCC_EVENTO, sb::MIN_MARGEN_EVENTO,
                                              dia.islas);
    EXPECT_EQ(r["ok"], Valor(true));
    EXPECT_NEAR(r["epoch"].como_real(), t0 + 3600.0 + 100.0, 1e-6);
    EXPECT_NEAR(r["ncc"].como_real(), 1.0, 1e-9);
    EXPECT_GT(r["margen"].como_real(), 2.5);
    // A silent day gives the record of nothing found.
    EXPECT_EQ(sb::anclar_por_envolvente(pro, std::vector<double>(5000, 0.0), t0, sr),
              vion::herramientas::json_leer(R"({"epoch": null, "ncc": 0.0, "margen": 0.0, "ok": false})"));
    // A trace within two minutes of the peak everywhere: no far score, an infinite margin.
    const std::vector<double> corto(b.begin(), b.begin() + 1300);
    const std::vector<float> dentro(b.begin() + 50, b.begin() + 1250);
    const Valor c = sb::anclar_por_envolvente(dentro, corto, t0, sr);
    EXPECT_TRUE(std::isinf(c["margen"].como_real()));
    EXPECT_NEAR(c["epoch"].como_real(), t0 + 5.0, 1e-6);
}

TEST(SoundbenchEnergia, ClipsQueVotan) {
    const int sr = 10;
    const auto pro = azar(3000, 5);  // 300 s
    const double inicio = 1.7e9;
    // Six camera clips cut from what the recording heard, at their true places; each votes for its start.
    Partes partes;
    std::vector<sb::ClipAncla> clips;
    for (int k = 0; k < 6; ++k) {
        const std::size_t desde = 100 + 400 * static_cast<std::size_t>(k);
        const std::size_t largo = 200 + 10 * static_cast<std::size_t>(k);
        partes.emplace_back(inicio + desde / 10.0, std::vector<float>(pro.begin() + desde, pro.begin() + desde + largo));
        clips.push_back({inicio + desde / 10.0, largo / 10.0});
    }
    clips.push_back({inicio + 5.0, 7.9});    // too short to vote
    clips.push_back({inicio, 20.0});          // no start
    clips.push_back({0.0, 20.0});             // start 0
    clips.push_back({inicio + 1.0, 300.0});   // as long as the recording
    clips.push_back({inicio - 100.0, 20.0});  // before the trace
    clips[7].inicio.reset();
    const auto dia = sb::montar_dia(partes, sr);
    const Valor r = sb::anclar_por_clips(pro, dia.env, dia.t0, clips, sr, dia.islas);
    EXPECT_EQ(r["ok"], Valor(true));
    EXPECT_EQ(r["votos"], Valor(6));
    EXPECT_EQ(r["de"], Valor(6));
    EXPECT_NEAR(r["epoch"].como_real(), inicio, 1e-6);
    EXPECT_EQ(sb::anclar_por_clips(pro, dia.env, dia.t0, {}, sr, dia.islas),
              vion::herramientas::json_leer(R"({"epoch": null, "votos": 0, "de": 0, "ok": false})"));
}

}  // namespace
