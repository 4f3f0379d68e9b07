// The two-method consensus and the recorder's clock: the cases of each rule.
#include <gtest/gtest.h>

#include "audio/soundbench/interno.h"

namespace {

namespace sb = vion::soundbench;
using vion::herramientas::json_leer;
using vion::herramientas::Valor;
using C = sb::Candidato;

// Cases are written as offsets in seconds from one base time, with each candidate given as epoch,
// method and weight. The expected epochs show which candidate, or which weighted mean, decides.
TEST(SoundbenchConsenso, Reglas) {
    const double t = 1.7e9;
    const Valor sin = json_leer(R"({"epoch": null, "estado": "sin_anclar", "metodos": [],
                                    "motivo": "ningún método dio resultado"})");
    EXPECT_EQ(sb::consenso_grueso({}), sin);
    // A method that ran but found no epoch counts as no candidate, whatever its weight, so the
    // result equals that of the empty list.
    EXPECT_EQ(sb::consenso_grueso({C{std::nullopt, "gcc", 3.0}}), sin);
    Valor a = sb::consenso_grueso({}), b = sb::consenso_grueso({});
    a.poner("aparato", "x");
    EXPECT_FALSE(b.contiene("aparato"));  // each call a map of its own

    auto caso = [&](std::vector<C> c) { return sb::consenso_grueso(c); };
    // At 1.7e9 neighbouring doubles lie about 2.4e-7 s apart, so EXPECT_DOUBLE_EQ, which accepts 4
    // steps, still tells epochs a few microseconds apart. The method list is compared in order,
    // and the cases expect it alphabetical however the candidates were given.
    auto es = [&](const Valor& r, const char* estado, double epoch, std::vector<std::string> metodos) {
        EXPECT_EQ(r["estado"], Valor(estado));
        EXPECT_DOUBLE_EQ(r["epoch"].como_real(), epoch);
        Valor m = Valor::lista();
        for (const auto& x : metodos) m.agregar(x);
        EXPECT_EQ(r["metodos"], m);
    };
    es(caso({{t, "gcc", 3.0}}), "anclado", t, {"gcc"});
    // The text lies 4 s from the first correlation and confirms it, yet the epoch stays exactly
    // the correlation's: a weighted mean would give t + 3, from (4 * 9 + 0 * 3) / 12. The heavier
    // correlation at t + 50 does not win.
    Valor g = caso({{t + 4, "texto", 9.0}, {t, "gcc", 3.0}, {t + 50, "gcc", 8.0}});
    es(g, "anclado", t, {"gcc", "texto"});
    EXPECT_EQ(g.claves(), (std::vector<std::string>{"epoch", "estado", "motivo", "metodos"}));
    // At 6 s the text no longer agrees, so it drops out of the methods, but a correlation is
    // enough to anchor by itself.
    es(caso({{t + 6, "texto", 9.0}, {t, "gcc", 3.0}}), "anclado", t, {"gcc"});
    // Without a correlation the agreeing methods are averaged by weight: (0 * 5 + 4 * 8) / 13 = 32
    // / 13, about 2.46 s after t.
    es(caso({{t, "texto", 5.0}, {t + 4, "envolvente", 8.0}}), "anclado", t + 32.0 / 13.0, {"envolvente", "texto"});
    Valor d = caso({{t, "texto", 5.0}, {t + 6, "envolvente", 8.0}});
    es(d, "dudoso", t + 6, {"envolvente"});
    EXPECT_EQ(d["motivo"], Valor("sólo envolvente lo ubicó; ningún otro método lo confirma"));
    // Two candidates of the same method do not confirm each other, however close: the heavier one
    // is kept and the result stays doubtful.
    es(caso({{t, "texto", 2.0}, {t + 1, "texto", 3.0}}), "dudoso", t + 1, {"texto"});
    // The device clock agrees within a wider 120 s, so 100 s still confirms and 121 s in the next
    // case does not. It lends support without moving the epoch, which stays at the text's t + 100
    // and not at a mean.
    es(caso({{t, "dispositivo", 1.0}, {t + 100, "texto", 2.0}}), "anclado", t + 100, {"dispositivo", "texto"});
    es(caso({{t, "dispositivo", 1.0}, {t + 121, "texto", 2.0}}), "dudoso", t + 121, {"texto"});
    // Like a correlation, a clips candidate anchors alone and outranks a heavier text. The epoch
    // is that of the first one listed, although the second weighs more.
    es(caso({{t + 50, "texto", 9.0}, {t, "clips", 6.0}, {t + 9, "clips", 7.0}}), "anclado", t, {"clips"});
    es(caso({{t, "dispositivo", 1.0}}), "dudoso", t, {"dispositivo"});
    // Two disjoint groups of two methods: the heavier wins; on equal weights the first seeded.
    es(caso({{t, "texto", 1.0}, {t + 1, "envolvente", 1.0}, {t + 100, "texto", 3.0}, {t + 101, "envolvente", 1.0}}),
       "anclado", t + 100.25, {"envolvente", "texto"});
    // Both pairs weigh 2 here, so the first stands, at its mean (0 + 1) / 2 = 0.5. In the case
    // before, the second pair weighed 4 and its mean was (100 * 3 + 101 * 1) / 4 = 100.25.
    es(caso({{t, "texto", 1.0}, {t + 1, "envolvente", 1.0}, {t + 100, "texto", 1.0}, {t + 101, "envolvente", 1.0}}),
       "anclado", t + 0.5, {"envolvente", "texto"});
}

TEST(SoundbenchConsenso, RelojDelAparato) {
    EXPECT_FALSE(sb::mtimes_confiables({{"/a", 0.0}}, {3000.0}));
    // File times are believed when the starts spread over more than twice the longest recording:
    // 7200 s passes against 2 * 3000, while exactly 6000 s in the next check does not.
    EXPECT_TRUE(sb::mtimes_confiables({{"/a", 0.0}, {"/b", 7200.0}}, {3000.0, 10.0}));
    EXPECT_FALSE(sb::mtimes_confiables({{"/a", 0.0}, {"/b", 6000.0}}, {3000.0, 10.0}));
    EXPECT_TRUE(sb::propagar_por_dispositivo({{"/a", 5.0}}, "/x", 100.0).empty());
    // The known file fixes the clock offset, 100 - 5 = 95, and every local start is shifted by it:
    // 65 + 95 = 160. A reference path without a local start, as above, gives nothing.
    EXPECT_EQ(sb::propagar_por_dispositivo({{"/a", 5.0}, {"/b", 65.0}}, "/a", 100.0),
              (std::vector<std::pair<std::string, double>>{{"/a", 100.0}, {"/b", 160.0}}));
    EXPECT_EQ(sb::_tol("dispositivo", 5.0), 120.0);
    EXPECT_EQ(sb::_tol("texto", 5.0), 5.0);
    EXPECT_EQ(sb::inicios_locales({}, {{"/a", 12.5}}).at("/a"), 12.5);

    // The fit: one file is not enough; 150 s apart no agreement; 100 s apart the median of both.
    using Lista = std::vector<std::pair<std::string, std::vector<C>>>;
    // Local starts on the recorder's clock; a candidate's epoch minus its file's start is the
    // offset that file implies.
    const std::vector<std::pair<std::string, double>> loc = {{"/p", 0.0}, {"/q", 1000.0}};
    EXPECT_FALSE(sb::ajustar_dispositivo(Lista{{"/p", {{500.0, "texto", 1.0}, {510.0, "gcc", 1.0}}}}, loc).first);
    EXPECT_FALSE(sb::ajustar_dispositivo(Lista{{"/p", {{500.0, "texto", 1.0}}}, {"/q", {{1650.0, "texto", 1.0}}}},
                                         loc)
                     .first);
    // The offsets are 1600 - 1000 = 600 and 500 - 0 = 500, hence 550. The device candidate at 9.0
    // is left out, since the clock cannot be evidence for itself, and the supporting files come
    // back sorted by path.
    const auto [desfase, apoyos] = sb::ajustar_dispositivo(
        Lista{{"/q", {{1600.0, "texto", 1.0}, {9.0, "dispositivo", 1.0}}}, {"/p", {{500.0, "texto", 1.0}}}}, loc);
    ASSERT_TRUE(desfase);
    EXPECT_EQ(*desfase, 550.0);
    EXPECT_EQ(apoyos, (std::vector<std::string>{"/p", "/q"}));
    // The last argument names a file to leave out of the fit; without /q a single file remains,
    // which is too few.
    EXPECT_FALSE(sb::ajustar_dispositivo(Lista{{"/p", {{500.0, "texto", 1.0}}}, {"/q", {{1600.0, "texto", 1.0}}}},
                                         loc, std::string("/q"))
                     .first);
}

TEST(SoundbenchConsenso, DosPasadas) {
    const double t = 1.7e9;
    using Lista = std::vector<std::pair<std::string, std::vector<C>>>;
    // P placed by two methods drags Q of the same recorder; spread 600 s over twice 200 s.
    Lista c = {{"/A/P.wav", {{t, "texto", 4.0}, {t + 1, "envolvente", 8.0}}}, {"/A/Q.wav", {}}};
    const std::map<std::string, std::string> aparatos = {{"/A/P.wav", "A"}, {"/A/Q.wav", "A"}};
    const std::map<std::string, double> dur = {{"/A/P.wav", 200.0}, {"/A/Q.wav", 200.0}};
    // P lands at the weighted mean t + 8 / 12, and Q follows at the 600 s between their local
    // starts. P carries no device name because its own methods placed it.
    Valor r = sb::anclar_con_dispositivo(c, aparatos, {{"/A/P.wav", 1000.0}, {"/A/Q.wav", 1600.0}}, dur);
    EXPECT_FALSE(r["/A/P.wav"].contiene("aparato"));
    EXPECT_EQ(r["/A/P.wav"]["estado"], Valor("anclado"));
    const double p = r["/A/P.wav"]["epoch"].como_real();
    EXPECT_EQ(r["/A/Q.wav"], json_leer(R"({"epoch": )" + vion::herramientas::repr_real(p + 600) + R"(,
        "estado": "dudoso", "metodos": ["dispositivo"],
        "motivo": "sólo dispositivo lo ubicó; ningún otro método lo confirma", "aparato": "A"})"));
    // The call changes the list it is given: the device candidate is appended to Q's, which was
    // empty.
    ASSERT_EQ(c[1].second.size(), 1u);
    EXPECT_EQ(c[1].second[0].metodo, "dispositivo");
    // Starts only 300 s apart: the clock is not trusted, nothing changes.
    Lista c2 = {{"/A/P.wav", {{t, "texto", 4.0}, {t + 1, "envolvente", 8.0}}}, {"/A/Q.wav", {}}};
    r = sb::anclar_con_dispositivo(c2, aparatos, {{"/A/P.wav", 1000.0}, {"/A/Q.wav", 1300.0}}, dur);
    EXPECT_EQ(r["/A/Q.wav"]["estado"], Valor("sin_anclar"));
    EXPECT_FALSE(r["/A/Q.wav"].contiene("aparato"));

    // Nothing placed: three files whose text implies one clock offset within 71 s, a fourth 1.1 h away.
    Lista f = {{"/B/1.wav", {{t + 0.0, "texto", 2.0}}},
               {"/B/2.wav", {{t + 10000.0 + 40.0, "texto", 2.0}}},
               {"/B/3.wav", {{t + 20000.0 + 71.0, "texto", 2.0}}},
               {"/B/4.wav", {{t + 30000.0 + 3960.0, "texto", 2.0}}}};
    std::map<std::string, std::string> ab;
    std::map<std::string, double> lb, db;
    for (int i = 0; i < 4; ++i) {
        const std::string k = "/B/" + std::to_string(i + 1) + ".wav";
        ab[k] = "B";
        // Starts 10000 s apart with files of 100 s pass the spread rule, so the offsets implied by
        // the texts, t, t + 40, t + 71 and t + 3960, can be compared.
        lb[k] = 10000.0 * i;
        db[k] = 100.0;
    }
    r = sb::anclar_con_dispositivo(f, ab, lb, db);
    for (const char* k : {"/B/1.wav", "/B/2.wav", "/B/3.wav"}) {
        EXPECT_EQ(r[k]["estado"], Valor("anclado")) << k;
        EXPECT_EQ(r[k]["metodos"], json_leer(R"(["dispositivo", "texto"])")) << k;
        EXPECT_EQ(r[k]["aparato"], Valor("B"));
    }
    EXPECT_DOUBLE_EQ(r["/B/2.wav"]["epoch"].como_real(), t + 10040.0);  // its own evidence, not the device's
    // Its text implies an offset 3920 s from the median, far beyond the 120 s tolerance, so the
    // device clock cannot confirm it.
    EXPECT_EQ(r["/B/4.wav"]["estado"], Valor("dudoso"));
    EXPECT_EQ(r["/B/4.wav"]["metodos"], json_leer(R"(["texto"])"));
    EXPECT_DOUBLE_EQ(f[1].second.back().epoch.value(), t + 10000.0 + 40.0);  // offset t + 40, the median
}

}  // namespace

namespace {

// A correlation too weak to decide alone (one vote of a drifting recorder) is confirmed by another method that puts
// the recording at the same moment, and contradicts one that puts it elsewhere: the reason then says so.
TEST(SoundbenchConsenso, CorrelacionDebilConfirmadaOEnContra) {
    namespace sb = vion::soundbench;
    using vion::herramientas::json_leer;
    using vion::herramientas::Valor;
    using C = sb::Candidato;
    const double t = 1.7e9;
    const auto g = [](double epoch, bool ok) {
        return Valor::mapa({{"epoch", epoch}, {"votos", 1}, {"de", 1}, {"ok", ok}});
    };
    const struct {
        std::vector<C> antes;
        Valor gcc;
        std::size_t candidatos;        // after the call
        std::optional<double> contra;  // what the call returns
        const char* estado;
    } casos[] = {
        {{{t + 0.003, "texto", 4.0}}, g(t, false), 2, std::nullopt, "anclado"},   // agrees: placed at the vote
        {{{t + 4.9, "envolvente", 8.0}}, g(t, false), 2, std::nullopt, "anclado"},
        {{{t - 11.6, "texto", 4.0}}, g(t, false), 1, t, "dudoso"},                // disagrees: said
        {{}, g(t, false), 0, std::nullopt, "sin_anclar"},                         // alone: nothing
        {{{t - 11.6, "texto", 4.0}}, Valor::mapa({{"ok", false}, {"epoch", Valor()}}), 1, std::nullopt, "dudoso"},
        {{{t - 11.6, "texto", 4.0}}, g(t, true), 1, std::nullopt, "dudoso"},      // an accepted one is the caller's
    };
    for (const auto& c : casos) {
        // The call may append the weak correlation to the list, so it works on a copy and the
        // consensus below reads the amended list.
        std::vector<C> cand = c.antes;
        const auto contra = sb::_sumar_gcc_debil(cand, c.gcc);
        EXPECT_EQ(cand.size(), c.candidatos) << vion::herramientas::json_texto(c.gcc);
        EXPECT_EQ(contra, c.contra);
        Valor r = sb::consenso_grueso(cand);
        EXPECT_EQ(r["estado"], Valor(c.estado));
        if (c.candidatos == 2) {
            // The vote's own epoch must come out, not the other method's: in the first case they
            // differ by 3 ms, well above what this comparison tolerates.
            EXPECT_DOUBLE_EQ(r["epoch"].como_real(), t);
            bool gcc = false;
            for (const Valor& m : r["metodos"].elementos()) gcc |= m == Valor("gcc");
            EXPECT_TRUE(gcc) << vion::herramientas::json_texto(r);
        }
        if (contra) {
            // The text sits at t - 11.6 and the vote at t, so the vote falls 11.6 s later; the
            // sign of that difference picks "después" or "antes".
            sb::_motivo_en_contra(r, *contra);
            EXPECT_EQ(r["motivo"], Valor("sólo texto lo ubicó, y la correlación con las cámaras no coincide: lo pone "
                                         "11.6 s después"));
        }
    }
    // Only a lone placement's reason changes.
    Valor placed = json_leer(R"({"epoch": 5.0, "estado": "anclado", "metodos": ["texto", "envolvente"], "motivo": ""})");
    // The reason is rewritten in place, so a deep copy is taken first to compare against. Two
    // methods agree here, and a vote 95 s away leaves the record untouched.
    const Valor antes = placed.profunda();
    sb::_motivo_en_contra(placed, 100.0);
    EXPECT_EQ(placed, antes);
    Valor antes_de = json_leer(R"({"epoch": 20.0, "estado": "dudoso", "metodos": ["texto"], "motivo": "x"})");
    // 17.5 - 20 = -2.5, so the reason gives the size without its sign and says "antes".
    sb::_motivo_en_contra(antes_de, 17.5);
    EXPECT_EQ(antes_de["motivo"], Valor("sólo texto lo ubicó, y la correlación con las cámaras no coincide: lo pone "
                                        "2.5 s antes"));
}

}  // namespace
