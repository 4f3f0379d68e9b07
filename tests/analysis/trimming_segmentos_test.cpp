// Clip segments of a scene: fallbacks with and without a window picker, the dance rule, short, long and peak
// regions, moments and valley pieces under VION_MOMENTOS, merging, visible cuts, and the segments of regions that
// the highlight computation made.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>

#include "analysis/highlight.h"
#include "analysis/trimming.h"

namespace tr = vion::trimming;
using vion::herramientas::json_leer;
using vion::herramientas::json_texto;
using vion::herramientas::Valor;

namespace {

// VION_MOMENTOS for the life of the object (unset with nullptr), restored afterwards.
class Momentos {
public:
    explicit Momentos(const char* valor) {
        if (const char* v = std::getenv("VION_MOMENTOS")) antes_ = v;
        valor ? ::setenv("VION_MOMENTOS", valor, 1) : ::unsetenv("VION_MOMENTOS");
    }
    ~Momentos() { antes_ ? ::setenv("VION_MOMENTOS", antes_->c_str(), 1) : ::unsetenv("VION_MOMENTOS"); }

private:
    std::optional<std::string> antes_;
};

// A picker answering from a table, and recording what it was asked.
struct Selector {
    tr::RespuestaVentana ventana, tramos;
    std::vector<std::tuple<double, double, std::optional<double>, tr::ModoVentana>> pedidos;
    tr::WindowPicker fn() {
        return [this](double s, double e, std::optional<double> d, tr::ModoVentana m) -> tr::RespuestaVentana {
            pedidos.emplace_back(s, e, d, m);
            return m == tr::ModoVentana::runs ? tramos : ventana;
        };
    }
};

// The segments as compact text: [start, end, reason] and the flags, for whole-answer comparisons.
std::string ver(const Valor& segs) {
    std::string s;
    for (const Valor& g : segs.elementos()) {
        s += "[" + json_texto(g["start"]) + ", " + json_texto(g["end"]) + ", " + g["reason"].como_texto();
        for (const char* k : {"momento", "pieza"})
            if (g.contiene(k)) s += std::string(", ") + k;
        s += "]";
    }
    return s;
}

Valor escena(const char* regiones, const Valor& serie = Valor()) {
    Valor e = json_leer(std::string(R"({"highlight_regions": )") + regiones + "}");
    if (!serie.es_nulo()) e.poner("highlight_series", serie);
    return e;
}

Valor serie(int desde, int hasta, double base, std::vector<std::pair<int, double>> otros = {}) {
    Valor s = Valor::lista();
    for (int t = desde; t <= hasta; ++t) {
        double v = base;
        for (auto [ot, os] : otros)
            if (ot == t) v = os;
        s.agregar(Valor::lista({static_cast<double>(t), v, 1, 100.0, 10.0}));
    }
    return s;
}

}  // namespace

TEST(TrimmingSegmentos, Respaldo) {
    const Valor sin = json_leer("{}");
    const Valor r = tr::get_clip_segments(sin, 0.0, 12.0, 2.0, 5.0);
    EXPECT_EQ(json_texto(r), R"([{"start": 0.0, "end": 5.0, "score": null, "reason": "full_clip"}])");
    EXPECT_EQ(ver(tr::get_clip_segments(sin, 0.0, 12.0)), "[0.0, 12.0, full_clip]");
    EXPECT_EQ(ver(tr::get_clip_segments(sin, 0.0, 12.0, 2.0, 0.0)), "[0.0, 12.0, full_clip]");
    Selector p;
    p.ventana = tr::Tramo{3.2, 8.2};
    EXPECT_EQ(ver(tr::get_clip_segments(sin, 0.0, 12.0, 2.0, 5.0, "", p.fn())), "[3.2, 8.2, full_clip]");
    ASSERT_EQ(p.pedidos.size(), 1u);
    EXPECT_EQ(p.pedidos[0], std::make_tuple(0.0, 12.0, std::optional<double>(5.0), tr::ModoVentana::window));
    p.ventana = std::monostate{};
    EXPECT_EQ(ver(tr::get_clip_segments(sin, 0.0, 12.0, 2.0, 5.0, "", p.fn())), "[0.0, 5.0, full_clip]");
    // A window shorter than the minimum is answered as it is; null or empty regions are none.
    EXPECT_EQ(ver(tr::get_clip_segments(sin, 3.0, 4.5, 2.0)), "[3.0, 4.5, full_clip]");
    EXPECT_EQ(ver(tr::get_clip_segments(escena("null"), 0.0, 4.0)), "[0.0, 4.0, full_clip]");
    EXPECT_EQ(ver(tr::get_clip_segments(escena("[]"), 0.0, 4.0)), "[0.0, 4.0, full_clip]");
    // Regions that all vanish.
    EXPECT_EQ(ver(tr::get_clip_segments(escena(R"([{"start": 1, "end": 3}])"), 5.0, 6.0)),
              "[5.0, 6.0, no_highlights_in_window]");
}

TEST(TrimmingSegmentos, Baile) {
    EXPECT_EQ(json_texto(tr::get_clip_segments(escena(R"([{"start": 8, "end": 9, "score": 0.7},
                                                           {"start": 3, "end": 5, "score": 0.9}])"),
                                               0.0, 20.0, 2.0, 5.0, "dance")),
              R"([{"start": 3.0, "end": 9.0, "score": null, "reason": "dance_merged"}])");
    // The end of the last region in start order, not the latest end.
    EXPECT_EQ(ver(tr::get_clip_segments(escena(R"([{"start": 3, "end": 5}, {"start": 4, "end": 4.5}])"), 0.0, 20.0,
                                        2.0, 5.0, "dance")),
              "[0.0, 20.0, dance_full_fallback]");
    EXPECT_EQ(ver(tr::get_clip_segments(escena(R"([{"start": 0, "end": 30}])"), 0.0, 40.0, 2.0, 5.0, "dance")),
              "[0.0, 30.0, dance_merged]");
}

TEST(TrimmingSegmentos, ReglasPorRegion) {
    const Momentos m(nullptr);
    struct Caso {
        const char* regiones;
        double desde, hasta;
        std::optional<double> tope;
        const char* esperado;
    };
    const std::vector<Caso> casos{
        // Short regions stretched to the minimum inside the window; exactly the minimum is not stretched.
        {R"([{"start": 4.0, "end": 5.0}])", 0, 20, 5.0, "[3.5, 5.5, region_expandida]"},
        {R"([{"start": 0.2, "end": 0.8}])", 0, 20, 5.0, "[0.0, 2.0, region_expandida]"},
        {R"([{"start": 4.0, "end": 6.0, "reason": "x"}])", 0, 20, 5.0, "[4.0, 6.0, x]"},
        {R"([{"start": 25, "end": 28}])", 0, 20, 5.0, "[18.0, 20.0, region_expandida]"},
        {R"([{"start": 1, "end": 3}])", 5, 20, 5.0, "[5.0, 7.0, region_expandida]"},
        // Exactly 10 s is not long; exactly the cap is taken whole; 0 is no cap.
        {R"([{"start": 0, "end": 10}])", 0, 20, std::nullopt, "[0.0, 10.0, ]"},
        {R"([{"start": 0, "end": 5}])", 0, 20, 5.0, "[0.0, 5.0, ]"},
        {R"([{"start": 0, "end": 8}])", 0, 20, 0.0, "[0.0, 8.0, ]"},
        // Even split: gap 1.5, n 4, width 7.5; with a 20 s cap gap 6.0 and one piece.
        {R"([{"start": 0, "end": 30}])", 0, 40, 5.0, "[0.0, 5.0, ][7.5, 12.5, ][15.0, 20.0, ][22.5, 27.5, ]"},
        {R"([{"start": 0, "end": 30}])", 0, 40, 20.0, "[0.0, 20.0, ]"},
        // The reaction window stays whole; the material around it is used with a visible gap.
        {R"([{"start": 0, "end": 30, "audio_peak_t": 12.0}])", 0, 40, 5.0,
         "[0.0, 5.0, ][10.0, 15.0, ][16.5, 20.0, ][22.5, 27.5, ]"},
        // Pieces too short for the final pass: nothing.
        {R"([{"start": 0, "end": 6}])", 0, 20, 1.5, ""},
        // Nearly touching regions merge within the cap, else the second is pushed and dropped.
        {R"([{"start": 2, "end": 4.5, "score": 0.6}, {"start": 4.8, "end": 7.0, "score": 0.9}])", 0, 20, 5.0,
         "[2.0, 7.0, merged_adjacent]"},
        {R"([{"start": 2, "end": 4.5, "score": 0.6}, {"start": 4.8, "end": 7.0, "score": 0.9}])", 0, 20, 4.0,
         "[2.0, 4.5, ]"},
        // Exactly 0.5 s merges, 0.51 s does not (and the visible cut leaves the second too short).
        {R"([{"start": 2, "end": 4.5}, {"start": 5.0, "end": 7.0}])", 0, 20, 5.0, "[2.0, 7.0, merged_adjacent]"},
        {R"([{"start": 2, "end": 4.5}, {"start": 5.01, "end": 7.01}])", 0, 20, std::nullopt, "[2.0, 4.5, ]"},
        // Moved to the visible cut, exactly the minimum stays.
        {R"([{"start": 0, "end": 4}, {"start": 5, "end": 7.5}])", 0, 20, std::nullopt, "[0.0, 4.0, ][5.5, 7.5, ]"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(ver(tr::get_clip_segments(escena(c.regiones), c.desde, c.hasta, 2.0, c.tope)), c.esperado)
            << c.regiones;

    // The merged score is the rounded mean of those present; no score is null.
    auto unido = [](const char* regiones) {
        return tr::get_clip_segments(escena(regiones), 0.0, 20.0, 2.0, 5.0)[0]["score"];
    };
    EXPECT_EQ(unido(R"([{"start": 2, "end": 4.5, "score": 0.6}, {"start": 4.8, "end": 7.0, "score": 0.9111}])"),
              Valor(0.756));
    EXPECT_EQ(unido(R"([{"start": 2, "end": 4.5}, {"start": 4.8, "end": 7.0, "score": 0.9}])"), Valor(0.9));
    EXPECT_TRUE(unido(R"([{"start": 2, "end": 4.5}, {"start": 4.8, "end": 7.0}])").es_nulo());
    // The record of a region's segment: its score, reason and reaction; no working key.
    EXPECT_EQ(json_texto(tr::get_clip_segments(
                  escena(R"([{"start": 1.00049, "end": 4, "score": 0.8, "reason": "caras visibles",
                              "audio_reaction": 0.5}, {"start": 9, "end": 12, "audio_reaction": 0}])"),
                  0.0, 20.0)),
              R"([{"start": 1.0, "end": 4.0, "score": 0.8, "reason": "caras visibles", "audio_reaction": 0.5}, )"
              R"({"start": 9.0, "end": 12.0, "score": null, "reason": ""}])");
}

TEST(TrimmingSegmentos, SelectorDeTramos) {
    const Momentos m(nullptr);
    const Valor e = escena(R"([{"start": 0, "end": 12}])");
    Selector p;
    // Runs come back sorted and whole (not capped); two runs of one region never merge.
    p.tramos = std::vector<tr::Tramo>{{6.3, 12.0}, {0.0, 6.0}};
    EXPECT_EQ(ver(tr::get_clip_segments(e, 0.0, 20.0, 2.0, 5.0, "", p.fn())), "[0.0, 6.0, ][7.5, 12.0, ]");
    ASSERT_EQ(p.pedidos.size(), 1u);
    EXPECT_EQ(p.pedidos[0], std::make_tuple(0.0, 12.0, std::optional<double>(2.0), tr::ModoVentana::runs));
    EXPECT_EQ(tr::_split_region(0.0, 12.0, 5.0, 2.0, p.fn()), (std::vector<tr::Tramo>{{0.0, 6.0}, {6.3, 12.0}}));
    // No value or no runs: the even split.
    for (tr::RespuestaVentana r : {tr::RespuestaVentana{}, tr::RespuestaVentana{std::vector<tr::Tramo>{}}}) {
        p.tramos = r;
        EXPECT_EQ(ver(tr::get_clip_segments(e, 0.0, 20.0, 2.0, 5.0, "", p.fn())), "[0.0, 5.0, ][6.5, 11.0, ]");
    }
    // A picker's failure reaches the caller, and so does an answer of the wrong shape.
    p.tramos = tr::Tramo{0.0, 12.0};
    EXPECT_THROW(tr::get_clip_segments(e, 0.0, 20.0, 2.0, 5.0, "", p.fn()), std::invalid_argument);
    const tr::WindowPicker falla = [](double, double, std::optional<double>, tr::ModoVentana) -> tr::RespuestaVentana {
        throw std::runtime_error("perfil");
    };
    EXPECT_THROW(tr::get_clip_segments(e, 0.0, 20.0, 2.0, 5.0, "", falla), std::runtime_error);
    // Pieces narrower than the minimum become one.
    EXPECT_EQ(tr::_split_region(0.0, 3.5, 1.0, 2.0), (std::vector<tr::Tramo>{{0.0, 1.0}}));
}

TEST(TrimmingSegmentos, MomentosYValles) {
    const Valor s_mom = serie(10, 30, 0.5, {{14, 0.8}, {15, 0.9}, {16, 0.8}, {24, 0.7}, {25, 0.8}, {26, 0.7}});
    const Valor s_val = serie(0, 25, 0.8, {{9, 0.65}, {10, 0.5}, {11, 0.65}});
    {
        const Momentos m("1");
        // The region's reason, then ", momento"; a moment never merges with a neighbour (the next region's
        // segment is pushed to the visible cut instead).
        EXPECT_EQ(ver(tr::get_clip_segments(escena(R"([{"start": 10, "end": 26.7, "reason": "caras visibles"},
                                                       {"start": 26.8, "end": 31}])",
                                                   s_mom),
                                            0.0, 40.0, 2.0, 5.0)),
                  "[14.0, 16.5, caras visibles, momento, momento][24.0, 26.5, caras visibles, momento, momento]"
                  "[28.0, 31.0, ]");
        EXPECT_EQ(ver(tr::get_clip_segments(escena(R"([{"start": 10, "end": 30}])", s_mom), 0.0, 40.0, 2.0, 5.0)),
                  "[14.0, 16.5, momento, momento][24.0, 26.5, momento, momento]");
        // The reactions are handed on.
        const Valor reacciones = json_leer(R"([{"start": 27.0, "end": 29.0, "peak_t": 27.5, "strength": 0.8},
                                              {"start": 11.0, "end": 12.0, "strength": 0.9}])");
        EXPECT_EQ(ver(tr::get_clip_segments(escena(R"([{"start": 10, "end": 30}])", s_mom), 0.0, 40.0, 2.0, 5.0, "",
                                            {}, reacciones)),
                  "[10.5, 13.0, momento, momento][26.5, 29.0, momento, momento]");
        // No moments (a flat series): the ordinary rules, not the valleys.
        EXPECT_EQ(ver(tr::get_clip_segments(escena(R"([{"start": 0, "end": 20}])", serie(0, 25, 0.8)), 0.0, 40.0,
                                            2.0, 5.0)),
                  "[0.0, 5.0, ][6.667, 11.667, ][13.333, 18.333, ]");
    }
    for (const char* modo : {static_cast<const char*>(nullptr), "2"}) {
        const Momentos m(modo);
        EXPECT_EQ(ver(tr::get_clip_segments(escena(R"([{"start": 0, "end": 20}])", s_val), 0.0, 40.0, 2.0, 5.0)),
                  "[0.0, 9.25, , pieza][10.75, 20.0, , pieza]");
        // Exactly 10 s is not long: no valleys are tried.
        const Valor s5 = serie(0, 25, 0.8, {{4, 0.65}, {5, 0.5}, {6, 0.65}});
        EXPECT_EQ(ver(tr::get_clip_segments(escena(R"([{"start": 0, "end": 10}])", s5), 0.0, 40.0, 2.0)),
                  "[0.0, 10.0, ]");
        EXPECT_EQ(ver(tr::get_clip_segments(escena(R"([{"start": 0, "end": 10.5}])", s5), 0.0, 40.0, 2.0)),
                  "[0.0, 4.25, , pieza][5.75, 10.5, , pieza]");
        // A valley piece that leads stays apart...
        EXPECT_EQ(ver(tr::get_clip_segments(escena(R"([{"start": 0, "end": 20}, {"start": 20.3, "end": 25}])", s_val),
                                            0.0, 40.0, 2.0)),
                  "[0.0, 9.25, , pieza][10.75, 20.0, , pieza][21.5, 25.0, ]");
        // ...one that follows may merge, and the merged segment is no piece.
        EXPECT_EQ(ver(tr::get_clip_segments(escena(R"([{"start": 0, "end": 4}, {"start": 4.3, "end": 24.3}])",
                                                   serie(0, 25, 0.8, {{13, 0.65}, {14, 0.5}, {15, 0.65}})),
                                            0.0, 40.0, 2.0)),
                  "[0.0, 13.25, merged_adjacent][14.75, 24.3, , pieza]");
    }
    {
        const Momentos m("0");
        EXPECT_EQ(ver(tr::get_clip_segments(escena(R"([{"start": 0, "end": 20}])", s_val), 0.0, 40.0, 2.0, 5.0)),
                  "[0.0, 5.0, ][6.667, 11.667, ][13.333, 18.333, ]");
    }
}

TEST(TrimmingSegmentos, DeRegionesDeHighlight) {
    const Momentos m(nullptr);
    // Good frames every 0.5 s over 0-30 s, one without faces (score 0.65) at 10 s: one region, cut at its valley.
    std::vector<vion::highlight::FrameSample> cuadros;
    for (int i = 0; i <= 60; ++i) cuadros.push_back({i * 0.5, 100.0, i == 20 ? 0 : 2, 10.0, 128.0});
    Valor serie_hl = Valor::lista();
    const Valor regiones = vion::highlight::_compute_highlight_regions(cuadros, 0.0, 30.0, nullptr, nullptr, &serie_hl);
    ASSERT_EQ(regiones.tamano(), 1u);
    const Valor e = Valor::mapa({{"highlight_regions", regiones}, {"highlight_series", serie_hl}});
    const Valor segs = tr::get_clip_segments(e, 0.0, 30.0, 2.0, 5.0);
    ASSERT_EQ(segs.tamano(), 2u);
    EXPECT_EQ(ver(segs), "[0.0, 9.25, " + regiones[0]["reason"].como_texto() + ", pieza][10.75, 30.0, " +
                             regiones[0]["reason"].como_texto() + ", pieza]");
}

TEST(TrimmingSegmentos, EntradaMala) {
    EXPECT_THROW(tr::get_clip_segments(escena(R"([{"start": 1}])"), 0.0, 10.0), std::out_of_range);
    EXPECT_THROW(tr::get_clip_segments(escena(R"([{"end": 4}])"), 0.0, 10.0), std::out_of_range);
    EXPECT_THROW(tr::get_clip_segments(escena(R"([{"start": "1", "end": 4}])"), 0.0, 10.0), std::invalid_argument);
    EXPECT_THROW(tr::get_clip_segments(Valor::lista(), 0.0, 10.0), std::invalid_argument);
}
