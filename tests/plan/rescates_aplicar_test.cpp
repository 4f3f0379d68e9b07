// The user's rescues laid over the chosen shots: joining, clamping, notices, covered discards and removals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plan/rescates.h"

namespace rs = vion::rescates;
using vion::herramientas::json_texto;
using vion::herramientas::Valor;

namespace {

const std::string A = "/cams/A/a.mp4";        // 30 s, rotated, 4K, two scenes
const std::string B = "/cams/B/b.mp4";        // no metadata, no scenes
const std::string CERO = "/cams/A/cero.mp4";  // duration 0
const std::string FOTO = "/cams/A/foto.jpg";

// Keyed by the same path that a row or rescue carries in video_file. The 10-25 s scene of A has no
// scene_type, which the record test needs for its fallback. CERO's duration is present but zero, a
// different case from B, which has no metadata.
Valor analisis() {
    return Valor::mapa({
        {A, Valor::mapa(
                {{"metadata",
                  Valor::mapa({{"duration_seconds", 30.0}, {"video_rotation", 90}, {"width", 3840}, {"height", 2160}})},
                 {"scenes",
                  Valor::lista({Valor::mapa({{"start_time", 0.0}, {"end_time", 10.0}, {"scene_type", "wide"}}),
                                Valor::mapa({{"start_time", 10.0}, {"end_time", 25.0}}),
                                Valor::mapa({{"start_time", 25.0}, {"end_time", 30.0}, {"scene_type", "speech"}})})}})},
        {B, Valor::mapa({{"type", "video"}})},
        {CERO, Valor::mapa({{"metadata", Valor::mapa({{"duration_seconds", 0}})}})},
        {FOTO, Valor::mapa({{"type", "photo"}, {"metadata", Valor::mapa({{"width", 800}})}})},
    });
}

// puntaje is set only when given, because the summaries print a score wherever the key exists. The
// clip's own score of 0.5 is another field and does not show in them.
rs::Fila fila(const std::string& vf, double s, double e, std::optional<double> puntaje = std::nullopt) {
    Valor seg = Valor::mapa({{"start", s}, {"end", e}});
    if (puntaje) seg.poner("puntaje", *puntaje);
    return {Valor::mapa({{"video_file", vf}, {"reason", "engine"}, {"score", 0.5}}), seg};
}

// A speech row as the plan keeps it whole.
rs::Fila discurso(const std::string& vf, double s, double e) {
    // The flag goes on the clip record, not the segment. With it, a removal of half the row or
    // less raises a notice; an ordinary shot keeps its place without one.
    rs::Fila f = fila(vf, s, e);
    f.first.poner("is_speech", true);
    return f;
}

// Passing nullptr as estado leaves the key out, which is different from an unknown state: a
// missing one counts as "dentro", while "otro" has no effect.
Valor r(const std::string& vf, double s, double e, const char* estado = "dentro") {
    Valor x = Valor::mapa({{"video_file", vf}, {"start", s}, {"end", e}});
    if (estado) x.poner("estado", estado);
    return x;
}

Valor descarte(const std::string& vf, double s, double e) {
    return Valor::mapa({{"video_file", vf}, {"start", s}, {"end", e}, {"reason", "low_score"}});
}

// With no slash in the path rfind gives npos, and npos + 1 wraps to 0, so the whole text is
// returned.
std::string nombre(const Valor& vf) {
    const std::string& t = vf.como_texto();
    return t.substr(t.rfind('/') + 1);
}

// "a.mp4:2.0-9.0*p0.8": the file, the span, * for a rescue row, the score.
std::string resumen(const std::vector<rs::Fila>& filas) {
    // Rows are written in the order given, so comparing two summaries also checks where aplicar
    // puts a row and not just what it holds.
    std::string out;
    for (const auto& [clip, seg] : filas) {
        if (!out.empty()) out += " ";
        out += nombre(clip["video_file"]) + ":" + json_texto(seg["start"]) + "-" + json_texto(seg["end"]);
        if (seg.obtener("rescatado_usuario").verdad()) out += "*";
        if (const Valor* p = seg.buscar("puntaje")) out += "p" + json_texto(*p);
    }
    return out;
}

std::string resumen(const Valor& descartes) {
    std::string out;
    for (const Valor& d : descartes.elementos()) {
        if (!out.empty()) out += " ";
        out += (d.contiene("video_file") ? nombre(d["video_file"]) : "?") + ":" + json_texto(d.obtener("start")) + "-" +
               json_texto(d.obtener("end")) + ":" + d["reason"].como_texto();
        if (const Valor* p = d.buscar("puntaje")) out += "p" + json_texto(*p);
    }
    return out;
}

// descartes is the list before the call, descartes_esperados the same list after it. A case that
// leaves avisos out asserts that no notice is raised.
struct Caso {
    const char* nombre;
    std::vector<rs::Fila> filas;
    std::vector<Valor> lista;
    std::vector<Valor> descartes;
    std::string filas_esperadas;
    std::string descartes_esperados;
    std::vector<std::string> avisos = {};
};

}  // namespace

TEST(RescatesAplicar, Casos) {
    // Shared by the two tolerance cases. A rescue starting at 10.04 covers this discard and one
    // starting at 10.06 does not, so the slack at an edge lies between those two. A discard that
    // is not covered stays whole instead of being cut to its uncovered part.
    const Valor d10 = descarte(A, 10.0, 20.0);
    // Rescue rows: 3.5-7 overlaps the A shots 2-4 and 6-9, so the three become one row from min(2,
    // 3.5) to max(7, 9), with the higher score 0.8, placed after the untouched rows. B's 3-5
    // stays, as overlap counts within one file. Removals: taking 12-14 out of 10-14 is 2 of 4 s,
    // exactly half, and changes nothing; 11.9-14 is 2.1 s and discards the whole shot. Mixed: with
    // 2-11 and 11.5-16 out and 10-12 in later, the removals shrink to 2-10 and 12-16, and a 0-20
    // shot splits into 0-2, 10-12 and 16-20.
    const Caso casos[] = {
        {"sin plano que tocar", {fila(A, 0, 5)}, {r(A, 12, 14)}, {}, "a.mp4:0.0-5.0 a.mp4:12.0-14.0*", ""},
        {"une dos planos con el mayor puntaje",
         {fila(A, 2, 4, 0.6), fila(B, 3, 5), fila(A, 6, 9, 0.8), fila(A, 20, 22)},
         {r(A, 3.5, 7)},
         {},
         "b.mp4:3.0-5.0 a.mp4:20.0-22.0 a.mp4:2.0-9.0*p0.8",
         ""},
        {"un solo puntaje entre los unidos",
         {fila(A, 2, 4), fila(A, 6, 9, 0.4)},
         {r(A, 3, 7)},
         {},
         "a.mp4:2.0-9.0*p0.4",
         ""},
        {"tocar no es unir",
         {fila(A, 2, 4), fila(A, 6, 8)},
         {r(A, 4, 6)},
         {},
         "a.mp4:2.0-4.0 a.mp4:6.0-8.0 a.mp4:4.0-6.0*",
         ""},
        {"recorte a 0 y a la duracion", {}, {r(A, -2, 3), r(A, 28, 35)}, {}, "a.mp4:0.0-3.0* a.mp4:28.0-30.0*", ""},
        {"sin duracion o duracion 0 no recorta",
         {},
         {r(B, 100, 120), r(CERO, 5, 50)},
         {},
         "cero.mp4:5.0-50.0* b.mp4:100.0-120.0*",
         ""},
        {"fuera del archivo, con aviso",
         {fila(A, 29, 30)},
         {r(A, 30, 40), r(A, -5, 0)},
         {descarte(A, 30, 40), descarte(A, -5, 0)},
         "a.mp4:29.0-30.0",
         "a.mp4:30.0-40.0:low_score a.mp4:-5.0-0.0:low_score",
         {"rescate_fuera_del_clip a.mp4 30.0", "rescate_fuera_del_clip a.mp4 30.0"}},
        // A speech stays whole under a removal of half of it or less, said; more than half takes it out.
        {"un fuera de parte de un discurso lo deja y avisa",
         {discurso(A, 0, 20), discurso(B, 0, 20)},
         {r(A, 5, 15, "fuera"), r(B, 5, 15.5, "fuera")},
         {},
         "a.mp4:0.0-20.0",
         "b.mp4:0.0-20.0:quitado_usuario",
         {"quitado_en_discurso a.mp4"}},
        {"foto y archivo desconocido avisan",
         {},
         {r(FOTO, 1, 2), r("/perdidos/x/perdido.mp4", 1, 2)},
         {descarte(FOTO, 1, 2), descarte("/perdidos/x/perdido.mp4", 1, 2)},
         "",
         "foto.jpg:1.0-2.0:low_score perdido.mp4:1.0-2.0:low_score",
         {"foto.jpg", "perdido.mp4"}},
        {"descarte dentro de TOL se va",
         {},
         {r(A, 10.04, 19.96)},
         {d10, descarte(B, 10, 20), Valor::mapa({{"start", 10.0}, {"end", 20.0}, {"reason", "x"}}),
          descarte(A, 12, 13)},
         "a.mp4:10.04-19.96*",
         "b.mp4:10.0-20.0:low_score ?:10.0-20.0:x"},
        {"descarte mas alla de TOL queda entero",
         {},
         {r(A, 10.06, 20.0)},
         {d10},
         "a.mp4:10.06-20.0*",
         "a.mp4:10.0-20.0:low_score"},
        {"fuera de la mitad justa no quita",
         {fila(A, 10, 14, 0.3)},
         {r(A, 12, 14, "fuera")},
         {},
         "a.mp4:10.0-14.0p0.3",
         ""},
        {"fuera de 2.1 s de 4 quita el plano entero",
         {fila(A, 10, 14, 0.3), fila(A, 20, 24)},
         {r(A, 11.9, 14, "fuera"), r(A, 20, 23, "fuera")},
         {descarte(B, 0, 1)},
         "",
         "b.mp4:0.0-1.0:low_score a.mp4:10.0-14.0:quitado_usuario"
         "p0.3 a.mp4:20.0-24.0:quitado_usuario"},
        {"un dentro posterior gana al fuera anterior que lo cubre", {}, {r(A, 12.5, 14, "fuera"), r(A, 12, 14)}, {},
         "a.mp4:12.0-14.0*", ""},
        // Out over the whole shot, the longest shot lowered (the engine keeps 0-6 s), then its rest added back.
        {"el resto sumado despues de quitar el plano entero entra",
         {fila(A, 0, 6, 0.4)},
         {r(A, 0, 19.84, "fuera"), r(A, 6, 19.84)},
         {descarte(A, 6, 19.84)},
         "a.mp4:6.0-19.84*",
         "a.mp4:0.0-6.0:quitado_usuario"
         "p0.4"},
        {"un fuera posterior sobre todo el plano se lleva el dentro anterior",
         {fila(A, 0, 6, 0.4)},
         {r(A, 6, 19.84), r(A, 0, 19.84, "fuera")},
         {descarte(A, 6, 19.84)},
         "",
         "a.mp4:6.0-19.84:low_score a.mp4:0.0-6.0:quitado_usuario"
         "p0.4"},
        {"el plano unido no lleva el rescate sobre lo quitado",
         {fila(A, 0, 19.84)},
         {r(A, 0, 19.84, "fuera"), r(A, 6, 19.84)},
         {},
         "a.mp4:6.0-19.84*",
         "a.mp4:0.0-6.0:quitado_usuario"},
        {"lo del plano unido mas alla del fuera que toca el rescate sigue siendo del motor",
         {fila(A, 0, 20, 0.5)},
         {r(A, 2, 11, "fuera"), r(A, 11.5, 16, "fuera"), r(A, 10, 12)},
         {},
         "a.mp4:0.0-2.0p0.5 a.mp4:16.0-20.0p0.5 a.mp4:10.0-12.0*p0.5",
         "a.mp4:2.0-10.0:quitado_usuario"
         "p0.5 a.mp4:12.0-16.0:quitado_usuario"
         "p0.5"},
        {"un fuera aparte del rescate no corta el plano unido", {fila(A, 0, 20)}, {r(A, 2, 4, "fuera"), r(A, 10, 12)},
         {}, "a.mp4:0.0-20.0*", ""},
        {"dentro por ruta y luego inicio; fuera en el orden de la lista",
         {fila(A, 1, 2), fila(B, 1, 2)},
         {r(B, 5, 6), r(A, 8, 9), r(A, 5, 6), r(B, 1, 2, "fuera"), r(A, 1, 2, "fuera")},
         {},
         "a.mp4:5.0-6.0* a.mp4:8.0-9.0* b.mp4:5.0-6.0*",
         "b.mp4:1.0-2.0:quitado_usuario a.mp4:1.0-2.0:quitado_usuario"},
        {"dos rescates que se solapan son una fila", {}, {r(A, 2, 5), r(A, 1, 3)}, {}, "a.mp4:1.0-5.0*", ""},
        {"un rescate posterior une la fila rescatada",
         {fila(A, 6, 8)},
         {r(A, 1, 3), r(A, 2.5, 7)},
         {},
         "a.mp4:1.0-8.0*",
         ""},
        {"libre u otro estado no hace nada; sin estado es dentro",
         {fila(A, 1, 2)},
         {r(A, 1, 2, "libre"), r(A, 1, 2, "otro"), r(B, 1, 2, nullptr)},
         {},
         "a.mp4:1.0-2.0 b.mp4:1.0-2.0*",
         ""},
    };
    const Valor fa = analisis();
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        // aplicar edits the discard list in place, so a case needs a list of its own; a shared one
        // would carry additions and removals into the next case.
        Valor descartes = Valor::lista();
        for (const Valor& d : c.descartes) descartes.agregar(d);
        std::vector<std::string> avisos;
        // The callback folds a notice into one line for comparison: the code, the file and the
        // duration if there is one, as in "rescate_fuera_del_clip a.mp4 30.0". For
        // rescate_sin_video the line is just the file name, as in "foto.jpg".
        const auto out = rs::aplicar(c.filas, Valor::lista_de(c.lista), fa, descartes,
                                     [&](std::string_view codigo, const vion::eventos::Campos& datos) {
                                         // A fatal assertion here leaves just the lambda, not the
                                         // test. It keeps the datos[0] and datos.back() reads from
                                         // touching an empty list.
                                         ASSERT_FALSE(datos.empty());
                                         EXPECT_EQ(datos[0].first, "archivo");
                                         std::string a = datos[0].second.como_texto();
                                         if (codigo != "rescate_sin_video") a = std::string(codigo) + " " + a;
                                         for (const auto& [k, v] : datos) {
                                             if (k == "duracion") a += " " + json_texto(v);
                                             // Every notice the user reads is in both languages.
                                             if (k == "mensaje") {
                                                 EXPECT_EQ(v.claves(), (std::vector<std::string>{"es", "en"}));
                                             }
                                         }
                                         if (codigo != "rescate_sin_video") {
                                             EXPECT_EQ(datos.back().first, "mensaje");
                                         }
                                         avisos.push_back(a);
                                     });
        // Kept engine rows come first, then rescue rows by full path and start. That is why
        // cero.mp4 precedes b.mp4 although the list has them the other way: /cams/A sorts before
        // /cams/B.
        EXPECT_EQ(resumen(out), c.filas_esperadas);
        // Entries for removed shots go after the surviving discards and follow the order of the
        // removals in the list, not that of the rows.
        EXPECT_EQ(resumen(descartes), c.descartes_esperados);
        EXPECT_EQ(avisos, c.avisos);
    }
}

// The later entry takes over the stretch it covers; what it leaves of an older one stays that one's.
TEST(RescatesAplicar, Resueltos) {
    const Valor entero = Valor::mapa({{"video_file", A}, {"start", 5}, {"end", 7}, {"estado", "dentro"}, {"ts", 1}});
    // Position in the list is what makes an entry later. The removal 0-20 loses 5-7, 2-4 and
    // 10-19.97 to the additions after it. The last removal, 3-12, then covers 5-7 entirely, cuts
    // 2-4 to 2-3 and 10-19.97 to 12-19.97. The gap that 5-7 left in the first removal stays even
    // though 5-7 itself is gone.
    const Valor lista = Valor::lista({
        r(A, 0, 20, "fuera"),
        entero,
        r(A, 2, 4),
        r(A, 10, 19.97),
        r(A, 6, 8, "libre"),
        r(B, 0, 20),
        r(A, 3, 12, "fuera"),
    });
    // Pieces stay at the place of the entry they come from and in time order, so one entry can
    // give three results and the fully covered 5-7 gives none.
    const Valor out = rs::resueltos(lista);
    std::vector<std::string> vistos;
    for (const Valor& x : out.elementos())
        vistos.push_back(nombre(x["video_file"]) + ":" + json_texto(x["start"]) + "-" + json_texto(x["end"]) + ":" +
                         x["estado"].como_texto());
    // Each addition cuts the first removal (the 0.03 s 10-19.97 leaves of it goes) and the last removal cuts the
    // additions before it; entries of one state do not cut each other; "libre" neither cuts nor is cut; another
    // file is not touched.
    EXPECT_EQ(vistos, (std::vector<std::string>{"a.mp4:0.0-2.0:fuera", "a.mp4:4.0-5.0:fuera", "a.mp4:7.0-10.0:fuera",
                                                "a.mp4:2.0-3.0:dentro", "a.mp4:12.0-19.97:dentro",
                                                "a.mp4:6.0-8.0:libre", "b.mp4:0.0-20.0:dentro",
                                                "a.mp4:3.0-12.0:fuera"}));
    // An entry nothing later touches is handed on as read.
    const Valor solo = rs::resueltos(Valor::lista({entero}));
    // mismo tests identity, not equal content: the output holds the very record, with its ts.
    EXPECT_TRUE(solo[0].mismo(entero));
    EXPECT_TRUE(lista[1].mismo(entero));
}

// The rescue row's clip record: the file's metadata first, then the joined shot's fields, then the rescue's own.
TEST(RescatesAplicar, RegistroDeLaFilaRescatada) {
    const Valor fa = analisis();
    Valor descartes = Valor::lista();
    // The rescues are given out of order and come back sorted: 5-6 is out[0], in the wide scene;
    // 12-14 is out[1], in the scene with no type; 26-27 is out[2], in the speech scene; B is
    // out[3]. With no engine rows there is nothing to join, so score is null and the segment has
    // no puntaje key.
    auto out = rs::aplicar({}, Valor::lista({r(A, 12, 14), r(A, 26, 27), r(A, 5, 6), r(B, 1, 2)}), fa, descartes);
    ASSERT_EQ(out.size(), 4u);
    // A scene without a type, or no scene at all, gives "detail".
    EXPECT_EQ(json_texto(out[0].first),
              "{\"video_rotation\": 90, \"clip_width\": 3840, \"clip_height\": 2160, \"scene_type\": \"wide\", "
              "\"video_file\": \"/cams/A/a.mp4\", \"reason\": \"rescatado_usuario\", \"rescatado_usuario\": true, "
              "\"score\": null, \"is_speech\": false}");
    EXPECT_EQ(out[1].first["scene_type"].como_texto(), "detail");
    EXPECT_EQ(out[2].first["scene_type"].como_texto(), "speech");
    EXPECT_EQ(json_texto(out[3].first),
              "{\"video_rotation\": 0, \"clip_width\": 1920, \"clip_height\": 1080, \"scene_type\": \"detail\", "
              "\"video_file\": \"/cams/B/b.mp4\", \"reason\": \"rescatado_usuario\", \"rescatado_usuario\": true, "
              "\"score\": null, \"is_speech\": false}");
    EXPECT_EQ(json_texto(out[0].second), "{\"start\": 5.0, \"end\": 6.0, \"rescatado_usuario\": true}");

    // Joined: the first joined shot's record, with the rescue's reason and mark; stored integer times stay whole.
    rs::Fila primero = {Valor::mapa({{"video_file", A},
                                     {"reason", "buen plano"},
                                     {"score", 0.7},
                                     {"is_speech", true},
                                     {"scene_type", "speech"},
                                     {"clip_width", 1280},
                                     {"fps", 25.0}}),
                        Valor::mapa({{"start", 2.0}, {"end", 4.0}, {"puntaje", 0.6}, {"rescatado", true}})};
    // The rescue 1-7 has no estado and integer times. It overlaps 2-4 and 6-9, so the row runs
    // 1-9: the start is the rescue's own integer and prints as 1, the end is the second shot's and
    // prints as 9.0.
    out = rs::aplicar({primero, fila(A, 6, 9, 0.6)},
                      Valor::lista({Valor::mapa({{"video_file", A}, {"start", 1}, {"end", 7}})}), fa, descartes);
    ASSERT_EQ(out.size(), 1u);
    // Where metadata and shot share a key, the shot's value wins in the metadata's position:
    // clip_width is 1280, not 3840. The shot has no clip_height, so 2160 stays. The score is the
    // first joined shot's 0.7, not the second's 0.5.
    EXPECT_EQ(
        json_texto(out[0].first),
        "{\"video_rotation\": 90, \"clip_width\": 1280, \"clip_height\": 2160, \"scene_type\": \"speech\", "
        "\"video_file\": \"/cams/A/a.mp4\", \"reason\": \"rescatado_usuario\", \"score\": 0.7, \"is_speech\": true, "
        "\"fps\": 25.0, \"rescatado_usuario\": true}");
    EXPECT_EQ(json_texto(out[0].second), "{\"start\": 1, \"end\": 9.0, \"rescatado_usuario\": true, \"puntaje\": 0.6}");
    // The joined row must be a new record: copies of a Valor refer to the same data, so writing
    // the new reason into the shot's record would change primero too.
    EXPECT_EQ(json_texto(primero.first["reason"]), "\"buen plano\"");
}

// The caller's rows are not changed; the rows kept are the very records; the discards change in place.
TEST(RescatesAplicar, FilasDelLlamadorIntactas) {
    const std::vector<rs::Fila> filas = {fila(A, 1, 2, 0.1), fila(A, 10, 14), fila(B, 1, 2)};
    const std::string antes = resumen(filas);
    Valor descartes = Valor::lista({descarte(A, 3, 4)});
    // A second handle on the same list, not a snapshot. It sees the edits below only if aplicar
    // changes the list itself and does not put a new one in its place.
    const Valor mismo = descartes;
    // The rescue 1.5-4 joins 1-2 into 1-4, keeping its 0.1, and covers the discard 3-4, which
    // goes. The removal 10-13.5 takes 3.5 of 4 s, more than half, so the whole of 10-14 moves to
    // the discards.
    const auto out = rs::aplicar(filas, Valor::lista({r(A, 1.5, 4), r(A, 10, 13.5, "fuera")}), analisis(), descartes);
    EXPECT_EQ(resumen(filas), antes);
    EXPECT_EQ(json_texto(filas[0].second), "{\"start\": 1.0, \"end\": 2.0, \"puntaje\": 0.1}");
    EXPECT_EQ(resumen(out), "b.mp4:1.0-2.0 a.mp4:1.0-4.0*p0.1");
    EXPECT_TRUE(out[0].first.mismo(filas[2].first));
    EXPECT_TRUE(out[0].second.mismo(filas[2].second));
    EXPECT_TRUE(descartes.mismo(mismo));
    EXPECT_EQ(resumen(mismo), "a.mp4:10.0-14.0:quitado_usuario");

    // No rescue in force: the same rows, nothing else touched; no callback means no notice.
    Valor nada = Valor::lista();
    // The entry names a photo, so it has no effect on the rows. It is also one that raises a
    // notice, which makes it the right entry for a call without a callback.
    const auto igual = rs::aplicar(filas, Valor::lista({r(FOTO, 1, 2)}), analisis(), nada);
    EXPECT_EQ(resumen(igual), antes);
    EXPECT_EQ(nada.tamano(), 0u);
}
