// Speech rows: a file's duration and the piece of it that enters the cut, the whole-word phrase test, the evidence
// of an audience responding and the strong stretch of a speech.
#include <gtest/gtest.h>

#include <string>

#include "analysis/discursos.h"
#include "audio/soundbench.h"
#include "core/herramientas.h"

using vion::herramientas::Valor;
namespace ds = vion::discursos;

namespace {

Valor lista(std::initializer_list<Valor> xs) { return Valor::lista(xs); }
Valor mapa(std::initializer_list<std::pair<std::string, Valor>> xs) { return Valor::mapa(xs); }
Valor seg(double a, double b, const char* t) { return mapa({{"start", a}, {"end", b}, {"text", t}}); }
Valor tr(std::initializer_list<Valor> segs) { return mapa({{"segments", lista(segs)}}); }
using Par = std::optional<std::pair<double, double>>;
Par par(double a, double b) { return std::make_pair(a, b); }

}  // namespace

TEST(Discursos, DuracionYTramo) {
    const Valor escenas = lista({mapa({{"end_time", 12.5}}), mapa({{"end_time", 30.0}})});
    EXPECT_EQ(ds::_duracion(mapa({{"metadata", mapa({{"duration_seconds", 0}})}, {"scenes", escenas}})), 30.0);
    EXPECT_EQ(ds::_duracion(mapa({{"metadata", mapa({{"duration_seconds", Valor()}})}, {"scenes", escenas}})), 30.0);
    EXPECT_EQ(ds::_duracion(mapa({{"metadata", mapa({{"duration_seconds", 95}})}, {"scenes", escenas}})), 95.0);
    EXPECT_EQ(ds::_duracion(Valor::mapa()), 0.0);

    const Valor fa = mapa({{"/v/a.mp4", mapa({{"metadata", mapa({{"duration_seconds", 300}})}, {"recording_start_time", 1000.0}})},
                           {"/v/cero.mp4", mapa({{"recording_start_time", 5.0}})},
                           {"/v/sin.mp4", mapa({{"metadata", mapa({{"duration_seconds", 60}})}})}});
    EXPECT_EQ(ds::_tramo("/v/a.mp4", fa, lista({12.0, 500.0})),
              mapa({{"video_file", "/v/a.mp4"}, {"start", 12.0}, {"end", 300.0}, {"absolute_start", 1012.0}}));
    EXPECT_EQ(ds::_tramo("/v/a.mp4", fa, Valor()),
              mapa({{"video_file", "/v/a.mp4"}, {"start", 0.0}, {"end", 300.0}, {"absolute_start", 1000.0}}));
    EXPECT_EQ(ds::_tramo("/v/cero.mp4", fa, Valor())["end"], Valor(0.0));
    EXPECT_EQ(ds::_tramo("/v/cero.mp4", fa, lista({1.0, 7.5}))["end"], Valor(7.5));
    EXPECT_TRUE(ds::_tramo("/v/sin.mp4", fa, Valor())["absolute_start"].es_nulo());
    EXPECT_THROW(ds::_tramo("/v/a.mp4", fa, lista({1.0})), std::invalid_argument);
}

TEST(Discursos, FrasesEnterasYEvidencia) {
    using vion::herramientas::minusculas;
    const auto brindis = std::vector<std::string_view>{"un brindis", "salud", "por los novios", "levanten las copas",
                                                       "raise your glasses", "cheers"};
    struct Caso {
        const char* texto;
        bool risa, brinda;
    };
    for (const Caso& c : std::vector<Caso>{{"¡salud!", false, true},
                                           {"saludos", false, false},
                                           {"(risas)", true, false},
                                           {"jajajaja", false, false},
                                           {"jajaja", true, false},
                                           {"Levanten las copas", false, true},
                                           {"¡SALUD, ÁNGEL!", false, true},
                                           {"CHEERS", false, true},
                                           {"salud_", false, false},
                                           {"salud2", false, false}}) {
        const std::string t = minusculas(c.texto);
        EXPECT_EQ(ds::_tiene(t, vion::soundbench::MARCAS_DE_RISA), c.risa) << c.texto;
        EXPECT_EQ(ds::_tiene(t, brindis), c.brinda) << c.texto;
    }

    EXPECT_EQ(ds::_evidencia(Valor(), Valor::lista()), Valor::lista());
    EXPECT_EQ(ds::_evidencia(Valor::mapa(), lista({mapa({{"kind", "aplauso"}, {"start", 12.34}}),
                                                   mapa({{"kind", "aplauso"}, {"start", 8.06}}),
                                                   mapa({{"kind", "reaccion"}, {"start", 1.0}})})),
              lista({mapa({{"que", "aplausos"}, {"t", 8.1}})}));
    EXPECT_EQ(ds::_evidencia(tr({seg(30.0, 33.0, "jaja y salud")}), Valor::lista()),
              lista({mapa({{"que", "risas"}, {"t", 30.0}}), mapa({{"que", "brindis"}, {"t", 30.0}})}));
    // Equal times keep the order in which the kinds were first kept, whatever their times then.
    EXPECT_EQ(ds::_evidencia(tr({seg(40.0, 41.0, "Salud a todos"), seg(30.0, 33.0, "jaja y salud")}), Valor::lista()),
              lista({mapa({{"que", "brindis"}, {"t", 30.0}}), mapa({{"que", "risas"}, {"t", 30.0}})}));
    EXPECT_EQ(ds::_evidencia(tr({seg(5.0, 6.0, "risas")}), lista({mapa({{"kind", "aplauso"}, {"start", 5.0}})})),
              lista({mapa({{"que", "aplausos"}, {"t", 5.0}}), mapa({{"que", "risas"}, {"t", 5.0}})}));
    EXPECT_THROW(ds::_evidencia(Valor::mapa(), lista({mapa({{"kind", "aplauso"}})})), std::invalid_argument);
    EXPECT_THROW(ds::_evidencia(lista({1}), Valor::lista()), std::invalid_argument);
}

TEST(Discursos, TramoPotente) {
    const Valor nada = Valor::lista();
    struct Caso {
        const char* que;
        Valor tr, eventos;
        double ini, fin;
        Par esperado;
    };
    const std::vector<Caso> casos = {
        // Exactly the shortest window: two starts compared, the later one holds the only words.
        {"20 s", tr({seg(20.2, 20.8, "uno dos tres")}), nada, 0.0, 20.0, par(1.0, 20.0)},
        {"19.9 s", tr({seg(1.0, 2.0, "uno")}), nada, 0.0, 19.9, std::nullopt},
        {"sin puntos", Valor(), nada, 100.0, 130.0, par(100.0, 120.0)},
        {"20.3 s", tr({seg(20.1, 20.2, "uno")}), nada, 0.0, 20.3, par(1.0, 20.3)},
        {"tope de 45 s", tr({seg(0.0, 100.0, "a b")}), nada, 0.0, 100.0, par(0.0, 45.0)},
        {"hasta el primer segundo sin puntos", tr({seg(0.0, 30.0, "a b")}), nada, 0.0, 60.0, par(0.0, 30.0)},
        {"pico 0.4 s antes", tr({seg(40.2, 40.9, "uno dos tres")}),
         lista({mapa({{"kind", "reaccion"}, {"peak_t", 9.6}, {"strength", 0.5}})}), 10.0, 40.0, par(10.0, 30.0)},
        {"pico 1.1 s antes", tr({seg(40.2, 40.9, "uno dos tres")}),
         lista({mapa({{"kind", "reaccion"}, {"peak_t", 8.9}, {"strength", 0.5}})}), 10.0, 40.0, par(21.0, 40.0)},
        // Without a peak the event's start counts; a toast adds a point and outweighs the applause.
        {"inicio del evento y brindis", tr({seg(35.0, 35.5, "¡Salud!")}),
         lista({mapa({{"kind", "aplauso"}, {"start", 12.0}, {"strength", 0.9}})}), 0.0, 50.0, par(16.0, 36.0)},
        {"inicio del evento", Valor(), lista({mapa({{"kind", "aplauso"}, {"start", 42.0}, {"strength", 0.9}})}), 0.0, 50.0,
         par(23.0, 43.0)},
    };
    for (const Caso& c : casos) EXPECT_EQ(ds::tramo_potente(c.tr, c.eventos, c.ini, c.fin), c.esperado) << c.que;
    // The caller's transcript is not changed.
    const Valor t = tr({mapa({{"text", "hola"}})});
    ds::tramo_potente(t, nada, 0.0, 30.0);
    EXPECT_FALSE(t["segments"][0].contiene("start"));
}
