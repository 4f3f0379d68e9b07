// Every text the trust report shows, Spanish block first, both blocks with the same keys in the same order.
#include <cmath>
#include <string>

#include "review/confianza/interno.h"

namespace vion::confianza {

namespace {

using T = Nodo::Tipo;

// A leaf with a fixed sentence: it has arity 0 and a null function, so it needs no arguments to be
// shown. The values are given by position, so their order has to follow the order in which Nodo
// takes them. The callers in the two blocks pass string literals, which last as long as the
// program.
Nodo est(std::string_view x) { return Nodo{T::texto, x, 0, nullptr, {}, {}}; }
// A leaf whose sentence is made when it is asked for. aridad states how many arguments f reads,
// and nothing here checks it against f: if a lambda with arity 2 starts to read a[2], its number
// has to go up to 3 in both language blocks.
Nodo fn(int aridad, Funcion f) { return Nodo{T::funcion, {}, aridad, f, {}, {}}; }
// Fixed sentences chosen by a second key, such as the reasons under "motivo". Children are
// appended in the order written and nothing looks for repeats, so a key given twice would leave
// two children with the same name.
Nodo mapa(std::initializer_list<std::pair<std::string_view, std::string_view>> xs) {
    Nodo n{T::mapa, {}, 0, nullptr, {}, {}};
    for (const auto& [k, x] : xs) n.hijos.push_back({k, est(x)});
    return n;
}
// Like mapa, but each child is a sentence with one argument.
Nodo grupo(std::initializer_list<std::pair<std::string_view, Funcion>> xs) {
    Nodo n{T::grupo, {}, 0, nullptr, {}, {}};
    // The arity is fixed at 1 for the whole group, so a sentence that needs a second value can't
    // live in a grupo: it would have to be an fn entry of its own, or take both values inside its
    // single argument.
    for (const auto& [k, f] : xs) n.hijos.push_back({k, fn(1, f)});
    return n;
}
// A list of sentences with no keys, used for the limits of the report. The texts go in the last
// field and not among the children, so a sentence here is known by its position alone, and both
// languages have to keep the same order.
Nodo lista(std::initializer_list<std::string_view> xs) { return Nodo{T::lista, {}, 0, nullptr, {}, xs}; }

// Names as a sentence lists them: "A", "A y B", "A, B y C".
std::string enumerar(const Valor& xs, std::string_view y) {
    std::string r;
    const std::size_t n = xs.tamano();
    // The first name takes no joiner, the last takes the word in y, the ones between take a comma.
    // i == 0 is tested before the test for the last name, so a lone name, which is both first and
    // last, comes out bare. Three names add "A", then ", B", then " y C". An empty list skips the
    // loop and gives an empty text.
    for (std::size_t i = 0; i < n; ++i)
        r += (i == 0 ? "" : i + 1 == n ? " " + std::string(y) + " " : std::string(", ")) + s(xs[i]);
    return r;
}

// Whether names given as a list, or as one text of names joined by ", ", are more than one.
bool varios(const Valor& xs) {
    // A list is counted and a text is searched, so "A, B" gives true and "A" gives false. A text
    // already joined with " y " and no comma counts as one name, so a caller that passes text has
    // to join it with ", ".
    return xs.es_lista() ? xs.tamano() > 1 : herramientas::str(xs).find(", ") != std::string::npos;
}

// "n not 0" of the texts: false for 0 and for nothing.
bool no_cero(const Valor& x) { return x.verdad(); }
// The value has to be a number: the text "1" gives false here. The type is tested first, so
// como_real() is not called on a null, a text or a list.
bool es_uno(const Valor& x) { return x.es_numero() && x.como_real() == 1.0; }
// Joins the pieces into a string of its own. The views need to last only until the call ends,
// which is why cam can pass a text made inside the braces.
std::string cat(std::initializer_list<std::string_view> xs) {
    std::string r;
    for (auto x : xs) r += x;
    return r;
}
// The tolerance in milliseconds as the sentences show it. Both languages take it from here, so a
// change to TOL_MS reaches the two texts at once.
std::string tol() { return std::to_string(TOL_MS); }
// CERCA is a fraction and the sentence shows a percentage: a fraction of 0.1 would read as 10. The
// product is rounded before it becomes text, since std::to_string on a floating value would write
// six decimals.
std::string cerca_pct() { return std::to_string(herramientas::redondear(CERCA * 100)); }

// A name that only repeats a default camera label is not shown again.
bool etiqueta_de_camara(const std::string& x) {
    // Both spellings are tested whatever the language of the report, because a project labelled in
    // one language can be shown in the other: "Camera B" still counts as a default label in the
    // Spanish report.
    for (std::string_view pre : {std::string_view("Cámara "), std::string_view("Camera ")}) {
        // The length has to be the prefix plus one byte, and that byte a capital from A to Z.
        // "Camera B" passes; "Camera AB", "Camera b" and "Camera 2" do not, so they are kept as
        // names the user gave. Sizes are in bytes, and taking pre.size() instead of a written
        // number keeps the sum right for the accented "á", which fills more than one byte in
        // UTF-8. The length test comes first, so back() is not called on an empty text.
        if (x.size() == pre.size() + 1 && x.compare(0, pre.size(), pre) == 0 && x.back() >= 'A' && x.back() <= 'Z')
            return true;
    }
    return false;
}
// A camera as the user named it ("Canon A"), as every screen names it; by its letter when it has no name of its own
// (none, the catalogue's "Camera B", or a bare letter as `crear --camara A=…` gives).
std::string cam(std::string_view palabra, Args a) {
    // a[0] is the letter and a[1] the name, so both have to be passed even when there is no name.
    // A null or empty name skips the block and falls through to the letter.
    if (!a[1].es_nulo() && a[1].verdad()) {
        const std::string x = s(a[1]);
        // Two kinds of name are refused: a default label, which would otherwise appear in the
        // wrong language, and a single character, which is just the letter again. With letter B,
        // the name "Canon A" is returned as it is, while "Camera B" or "B" falls through and
        // becomes "Cámara B" in Spanish.
        if (!etiqueta_de_camara(x) && x.size() > 1) return x;
    }
    // palabra is the word for a camera in the language of the report, so a default label saved in
    // one language is rebuilt in the other.
    return cat({palabra, " ", s(a[0])});
}
std::string unir_partes(const Valor& partes) {
    std::string r;
    // The flag tracks position and doesn't look at r, so a first part that is empty would still be
    // followed by a separator.
    bool primero = true;
    for (const Valor& x : partes.elementos()) {
        if (!primero) r += ". ";
        r += s(x);
        primero = false;
    }
    // The last period is added here and the ones between come from the separator, so the parts
    // have to arrive without a period of their own: "uno" and "dos" give "uno. dos.". An empty
    // list gives a lone period, so the caller should have at least one part.
    return r + ".";
}
// The sign is dropped before rounding because the sentence says how far apart the clocks run, not
// which one is faster: -12.4 and 12.4 read the same.
std::string ppm_de(const Valor& x) { return std::to_string(herramientas::redondear(std::fabs(x.como_real()))); }

// The headline's microphones: `k` of the `n` recordings with voice sound in the cut (`pc` of them only on their
// clips measured one by one, none when null), and `m` more lie muted beside them. Placed to the frame only when none
// of them, `c`, sounds off the picture, and none, `r_`, plays under a clip with no sound where the clocks put it.
std::string mics_es(const Valor& k, const Valor& n, const Valor& pc, const Valor& m, const Valor& c, const Valor& r_) {
    // The verb agrees with the count that plays, or with the whole when none does ("0 de 1 ... suena").
    const Valor cuantos = no_cero(k) ? k : n;
    // The noun follows n, the whole, while the verb follows cuantos, so the two can differ: with k
    // = 1 and n = 3 the text is "1 de 3 audios de micrófono suena en el corte".
    std::string r = s(k) + " de " + s(n) + " " + (es_uno(n) ? "audio de micrófono " : "audios de micrófono ") +
                    v(cuantos, "suena", "suenan") + " en el corte";
    // From here on a clause is added only when its count isn't zero, and a null count works like
    // zero. That is how tMics can pass an empty Valor for pc and still share this code with
    // tMicsPorClip.
    if (no_cero(c)) r += ", " + s(c) + " " + v(c, "corrido", "corridos") + " de la imagen";
    if (no_cero(r_)) r += ", " + s(r_) + " al segundo bajo un clip sin sonido";
    // The claim covers the k recordings together, so one recording off the picture, or one placed
    // by the clocks, is enough to drop it. It needs k above zero too, or a cut where no microphone
    // plays would still boast of its placement.
    if (!no_cero(c) && !no_cero(r_) && no_cero(k)) r += std::string(", ") + v(k, "colocado", "colocados") + " al cuadro";
    if (no_cero(pc)) r += " (" + s(pc) + " sólo en los planos medidos uno por uno)";
    // The word "más" makes sense only after some recordings that play. With k = 2, n = 3 and m =
    // 1, and the other counts at zero, the text ends ", colocados al cuadro, 1 más queda mudo a su
    // lado"; with k = 0 it says "1 queda mudo a su lado".
    if (no_cero(m)) r += ", " + s(m) + (no_cero(k) ? " más " : " ") + v(m, "queda mudo", "quedan mudos") + " a su lado";
    return r;
}
// The English twin of mics_es: same arguments in the same order and same conditions, so a clause
// that gets a new condition in one has to get it in the other, or the two reports would state
// different facts about the same cut.
std::string mics_en(const Valor& k, const Valor& n, const Valor& pc, const Valor& m, const Valor& c, const Valor& r_) {
    // As in Spanish, the verb takes its number from the recordings that play, and from the whole
    // when none does: k = 0 and n = 1 give "0 of 1 microphone audio plays in the cut".
    const Valor cuantos = no_cero(k) ? k : n;
    std::string r = s(k) + " of " + pl(n, "microphone audio", "microphone audios") + " " +
                    v(cuantos, "plays", "play") + " in the cut";
    if (no_cero(c)) r += ", " + s(c) + " off the picture";
    if (no_cero(r_)) r += ", " + s(r_) + " to the second under a clip with no sound";
    // English needs no agreement here, so the phrase is fixed, but the three conditions are the
    // ones in mics_es and have to stay equal to them.
    if (!no_cero(c) && !no_cero(r_) && no_cero(k)) r += ", placed to the frame";
    if (no_cero(pc)) r += " (" + s(pc) + " only on the shots measured one by one)";
    // "beside it" or "beside them" points back to the recordings that play, so with k = 0 there is
    // nothing to point to and the sentence stops at "muted". With k = 2 and m = 1 it ends ", 1
    // more lies muted beside them".
    if (no_cero(m))
        r += ", " + s(m) + (no_cero(k) ? " more " : " ") + v(m, "lies", "lie") + " muted" +
             (no_cero(k) ? std::string(" beside ") + v(k, "it", "them") : std::string());
    return r;
}

// The Spanish half of the table. An entry pairs a key with a node: a fixed text, a sentence with
// arguments, a keyed set or a list. The lambdas capture nothing, so what varies in a sentence has
// to come through its arguments or from a shared constant. The calls to d pass true here and false
// in ingles(), so a line copied from one block to the other needs that flag changed. A key added,
// renamed or moved here needs the same change there.
Bloque espanol() {
    return {
        {"titulo", est("Informe de confianza")},
        {"cabecera", fn(3, [](Args a) {
             // The version in a[2] may be missing. Both branches carry the closing period, so the
             // sentence ends properly either way.
             return s(a[0]) + ". Analizado el " + s(a[1]) + (a[2].verdad() ? " con Corvelle " + s(a[2]) + "." : ".");
         })},
        {"local", est("Todo se midió en esta computadora. Ningún archivo salió de ella.")},
        {"enCurso", est("Hay un cambio en curso: el informe muestra el corte anterior.")},
        {"pie", est("Generado por Corvelle en esta computadora.")},
        {"secciones", mapa({{"material", "Material"},
                            {"camaras", "Cámaras"},
                            {"angulos", "Ángulos de un mismo discurso"},
                            {"microfonos", "Micrófonos"},
                            {"discursos", "Discursos"},
                            {"afuera", "Qué quedó afuera"},
                            {"transcripcion", "Transcripción"},
                            {"revisar", "Conviene revisar"},
                            {"limites", "Qué no mide este informe"}})},
        {"estado", mapa({{"ok", "medido"}, {"atento", "conviene mirar"}, {"neutro", "dato"}})},
        {"detalle", est("Ver detalle")},
        {"tCamaras", fn(2, [](Args a) { return s(a[0]) + " de " + s(a[1]) + " cámaras sincronizadas por el audio"; })},
        {"tMics", fn(5, [](Args a) { return mics_es(a[0], a[1], Valor(), a[2], a[3], a[4]); })},
        {"tMicsPorClip", fn(6, [](Args a) { return mics_es(a[0], a[1], a[2], a[3], a[4], a[5]); })},
        {"tAfuera", fn(2, [](Args a) {
             // The second count is a part of the first, and is left out when zero: 5 and 2 give "5
             // fragmentos afuera, 2 de ellos casi entran", 5 and 0 give just the first half. There
             // is no final period because this is a headline.
             return pl(a[0], "fragmento afuera", "fragmentos afuera") +
                    (no_cero(a[1]) ? ", " + s(a[1]) + " de ellos casi entran" : "");
         })},
        {"tRevisar", fn(1, [](Args a) {
             return no_cero(a[0]) ? pl(a[0], "cosa para revisar", "cosas para revisar") : std::string("Nada para revisar");
         })},
        {"material", fn(4, [](Args a) {
             // a[1] is put in as it comes, before "filmados", so the caller has to pass a length
             // of footage already worded, with its unit. The microphone clause disappears at zero,
             // and the period is written in both branches so that it isn't lost with it.
             return pl(a[0], "video", "videos") + ", " + s(a[1]) + " filmados, " + pl(a[2], "cámara", "cámaras") +
                    (no_cero(a[3]) ? ", " + pl(a[3], "audio de micrófono", "audios de micrófono") + "." : ".");
         })},
        {"tardo", fn(1, [](Args a) { return "El análisis tardó " + s(a[0]) + "."; })},
        {"cam", fn(2, [](Args a) { return cam("Cámara", a); })},
        {"hora", fn(2, [](Args a) { return s(a[0]) + ": es la cámara de hora. " + s(a[1]); })},
        {"motivo", mapa({{"elegida", "La elegiste tú."},
                         {"red", "Se eligió porque tiene la hora de la red."},
                         {"zona", "Se eligió porque guarda su zona horaria en cada archivo."},
                         {"mas_filmo", "Se eligió porque es la que más filmó."},
                         {"mas_filmo_con_sonido",
                          "Se eligió porque es la que más filmó entre las que tienen sonido (la que más filmó no "
                          "tiene sonido para alinear)."}})},
        {"audioFina", fn(1, [](Args a) { return s(a[0]) + ": sincronizada por el audio."; })},
        {"confirmada", fn(2, [](Args a) { return "Confirmada en " + s(a[0]) + " de " + s(a[1]) + " puntos del evento."; })},
        {"audioGrabadora", fn(2, [](Args a) {
             // A camera tied in two steps: the recorder shares sound with this camera and with one
             // already synced, and that places it. The points that back it belong to the recording
             // and not to the event, so "confirmadaGrabadora" has its own wording apart from
             // "confirmada".
             return s(a[0]) + ": sincronizada por la grabadora " + s(a[1]) +
                    ", que la oyó a ella y a una cámara ya sincronizada.";
         })},
        {"confirmadaGrabadora",
         fn(2, [](Args a) { return "Confirmada en " + s(a[0]) + " de " + s(a[1]) + " puntos de esa grabadora."; })},
        {"correccion", fn(1, [](Args a) { return "Corrección de " + d(a[0].como_real(), 4, true) + " s."; })},
        {"sinHora", est("Sus archivos no tienen hora de grabación: la fecha que llevan es la de la copia, no la de su reloj.")},
        {"fechaReiniciada", est("Su fecha parece reiniciada: está lejos de la de las demás cámaras, que coinciden entre sí; "
                                "no dio la hora del día.")},
        {"mediciones", fn(2, [](Args a) {
             // The limit comes from tol(), so the sentence keeps telling the tolerance in force
             // when TOL_MS changes. a[0] is the part that agrees and a[1] the whole.
             return s(a[0]) + " de " + s(a[1]) + " mediciones independientes coinciden a " + tol() + " ms o menos.";
         })},
        {"audioSegundo", fn(1, [](Args a) {
             // Placement to the second is enough to tell which clip came first, but stacked angles
             // have to match far more closely. The wording warns of that, so it would be wrong for
             // a camera whose angles were stacked after all: "audioSegundoApilado" covers that
             // case.
             return s(a[0]) +
                    ": ubicada por el audio con precisión de un segundo. Alcanza para el orden, no para apilar ángulos.";
         })},
        {"audioSegundoApilado", fn(1, [](Args a) {
             // The camera as a whole is still placed to the second; its speeches are finer because
             // they were matched one by one through their own sound. Both facts have to be told,
             // or the report would seem to contradict the stacked angles it lists.
             return s(a[0]) + ": ubicada por el audio con precisión de un segundo. Alcanza para el orden; sus discursos "
                              "se apilaron por su propio audio.";
         })},
        {"audioDudosa", fn(1, [](Args a) { return s(a[0]) + ": ubicada por el audio sin confirmar. Conviene mirarla."; })},
        {"audioViejo", fn(1, [](Args a) { return s(a[0]) + ": ubicada por el audio."; })},
        {"red", fn(1, [](Args a) { return s(a[0]) + ": corregida por la hora de la red, sin audio en común."; })},
        {"zona", fn(1, [](Args a) {
             return s(a[0]) + ": corregida sólo por la zona horaria, sin audio en común. Conviene mirarla.";
         })},
        {"manual", fn(1, [](Args a) { return s(a[0]) + ": corregida a mano."; })},
        {"manualAuto", fn(1, [](Args a) {
             return "La corrección automática era de " + d(a[0].como_real(), 4, true) + " s.";
         })},
        {"secuencia", fn(1, [](Args a) {
             // One of two outcomes when the audio gives no sync: here the clips are laid one after
             // another, while "propio" leaves the camera on its own clock. The difference matters
             // to the user, since the order of the clips comes from a different source.
             return s(a[0]) + ": no se pudo sincronizar por el audio. Sus clips van en secuencia. Conviene mirarla.";
         })},
        {"propio", fn(1, [](Args a) {
             return s(a[0]) + ": no se pudo sincronizar por el audio. Queda con su propio reloj. Conviene mirarla.";
         })},
        {"unaCamara", est("Una sola cámara: no hay nada que sincronizar entre cámaras.")},
        {"sinSincronia", est("No hay datos de sincronía entre cámaras en este proyecto.")},
        {"apilado", fn(2, [](Args a) {
             // Use this only when the whole stack was matched by sound, because it says so with no
             // exception. "apiladoReloj" names the angles that went by the clock, and
             // "apiladoAtado" leaves the method open for a sentence that follows it.
             return "Discurso en " + s(a[0]) + ": " + s(a[1]) + " ángulos apilados por el audio.";
         })},
        {"coincidencia", fn(1, [](Args a) {
             // The required minimum is read from MIN_APILADO, so the figure shown moves with the
             // constant. The lowest match of the stack is the one to pass: if that one passes the
             // minimum, the others do too.
             return "Coincidencia mínima " + d(a[0].como_real(), 3, true) + "; hace falta " + d(MIN_APILADO, 1, true) +
                    ".";
         })},
        {"apiladoReloj", fn(3, [](Args a) {
             // a[2] is counted inside a[1] and not added to it: 3 and 1 read as three stacked
             // angles, one of which went by the clock.
             return "Discurso en " + s(a[0]) + ": " + s(a[1]) + " ángulos apilados, " + s(a[2]) +
                    " de ellos por el reloj porque el audio no coincidió lo suficiente.";
         })},
        {"apiladoAtado", fn(2, [](Args a) { return "Discurso en " + s(a[0]) + ": " + s(a[1]) + " ángulos apilados."; })},
        {"atadoGrabadora", fn(2, [](Args a) {
             // "de ellos" refers to the angles of a sentence before it, such as the one from
             // "apiladoAtado", so this text doesn't stand on its own. a[1] is the recording that
             // ties them.
             return s(a[0]) + " de ellos por " + s(a[1]) +
                    ", no por el sonido de las cámaras: la grabación se sitúa por su sonido bajo los dos.";
         })},
        {"atadoGrabadoraReloj", fn(3, [](Args a) {
             // The recording is placed in two ways: by its sound under the a[0] angles and by the
             // clock under a[2]. The weaker of the two sets the precision of the tie, hence "al
             // segundo y no al cuadro". A count of exactly 1 takes "ese ángulo"; any other result,
             // the fallback 0 among them, takes the plural.
             return s(a[0]) + " de ellos por " + s(a[1]) + ", no por el sonido de las cámaras: la grabación se sitúa por su sonido bajo " +
                    (a[0].entero_o(0) == 1 ? "ese ángulo" : "esos ángulos") + " y por el reloj bajo " + s(a[2]) +
                    ", al segundo y no al cuadro.";
         })},
        {"angulosFuera", fn(1, [](Args a) {
             // Noun, verb and participle change together between one and several, so the whole
             // phrase is given twice and only the ending is shared. "angulosSolos" is built the
             // same way for angles that stay in the cut unstacked, and the two must not be
             // swapped: here the angles are out of the cut.
             return pl(a[0], "ángulo de discurso no se pudo sincronizar y quedó",
                       "ángulos de discurso no se pudieron sincronizar y quedaron") +
                    " en Sin usar.";
         })},
        {"angulosSolos", fn(1, [](Args a) {
             return pl(a[0], "ángulo de discurso no se pudo sincronizar y va solo",
                       "ángulos de discurso no se pudieron sincronizar y van solos") +
                    " en el corte, sin apilar.";
         })},
        {"micPlanos", fn(3, [](Args a) {
             return s(a[0]) + ": sincronizado en " + s(a[1]) + " de " + pl(a[2], "plano medido", "planos medidos") + ".";
         })},
        {"micColocado", fn(1, [](Args a) { return s(a[0]) + ": colocado al cuadro."; })},
        {"micPorReloj", fn(1, [](Args a) {
             // a[0] is a text of clip names joined by ", ", and the separator decides the number:
             // "C1, C2" takes "esos clips no tienen", "C1" takes "ese clip no tiene". The caller
             // has to keep that separator, since names joined in another way would read as one
             // clip.
             return "Bajo " + s(a[0]) + " suena donde lo ponen los relojes de las cámaras, al segundo y no al cuadro: " +
                    (s(a[0]).find(", ") != std::string::npos ? "esos clips no tienen" : "ese clip no tiene") +
                    " sonido con qué medirlo.";
         })},
        {"residuo", fn(3, [](Args a) {
             // The limit shown is LIMITE_RESIDUO_MS itself, so the text can't drift from the
             // constant. a[1] counts the windows that fall on the fitted line and a[2] the windows
             // in total, and they have to go in that order.
             return "Residuo de " + d(a[0].como_real(), 1, true) + " ms (el límite es " +
                    std::to_string(LIMITE_RESIDUO_MS) + " ms). " + s(a[1]) + " de " + s(a[2]) +
                    " ventanas sobre la misma recta.";
         })},
        {"alCuadro", est("Coincide al cuadro con el video.")},
        {"deriva", est("Su reloj no iba al mismo ritmo que el de la cámara: se corrigió en una copia. El original no se "
                       "tocó.")},
        {"derivaTalCual", est("Su reloj casi no se aparta del de la cámara: en todo el archivo no llega a medio "
                              "milisegundo, así que suena el original tal cual.")},
        {"ppm", fn(1, [](Args a) { return "Su reloj corre " + ppm_de(a[0]) + " ppm distinto al de la cámara."; })},
        {"quedaCamara", fn(1, [](Args a) { return "Quedan con el sonido de la cámara: " + s(a[0]) + "."; })},
        {"saltos", fn(1, [](Args a) { return "El aparato perdió audio " + pl(a[0], "vez", "veces") + " durante la grabación."; })},
        {"aproximado", est("Su posición en el archivo no se confirmó al cuadro: sólo cuentan los planos medidos uno por "
                           "uno.")},
        {"micCorrido", fn(1, [](Args a) {
             // The sentence says "hasta", so a[0] has to be the largest offset among the pieces,
             // as a positive figure in milliseconds; an average would make the statement false.
             return "En el corte sus piezas suenan hasta " + d(a[0].como_real(), 1, true) + " ms corridas de la imagen.";
         })},
        {"micMudo", fn(1, [](Args a) {
             // Only a list gives names to show. A null or a plain text counts as 0 and takes the
             // general wording, so the sentence can be used when it isn't known which recording
             // plays instead.
             const std::size_t n = a[0].es_lista() ? a[0].tamano() : 0;
             // Three cases: no names, one, or several. ["Mic 1"] gives "Mic 1, que es el que
             // suena." and ["Mic 1", "Mic 2"] gives "Mic 1 y Mic 2, que son los que suenan.". The
             // case 0 has to come before enumerar, which would return an empty text and leave the
             // sentence without a subject.
             return "En el corte queda mudo junto a " +
                    (n == 0 ? std::string("otra grabación, que es la que suena.")
                            : enumerar(a[0], "y") + (n == 1 ? ", que es el que suena." : ", que son los que suenan."));
         })},
        {"micSuenaEn", fn(2, [](Args a) {
             // a[1] may be a list of names, a text of names joined by ", ", or nothing. varios
             // reads both forms to choose the verb; a list is then joined with "y", while a text
             // goes in as it is. With nothing there, the part after the semicolon is left out and
             // the sentence ends after the seconds.
             return "En el corte suena " + d(a[0].como_real(), 1, true) + " s" +
                    (no_cero(a[1]) ? "; en sus planos, donde él no, " + std::string(varios(a[1]) ? "suenan " : "suena ") +
                                         (a[1].es_lista() ? enumerar(a[1], "y") : s(a[1]))
                                   : std::string()) +
                    ".";
         })},
        {"micSinUsar", est("Ningún plano del corte lo usa.")},
        {"suena", fn(2, [](Args a) {
             return "El micrófono suena en " + s(a[0]) + " de " + pl(a[1], "plano de discurso", "planos de discurso") +
                    " del corte.";
         })},
        {"suenaParte", fn(4, [](Args a) {
             // a[2] and a[3] are seconds, the part covered and the full length of those shots. It
             // is the variant of "suena" for partial cover: without the seconds, a shot where the
             // microphone plays for a moment would look fully covered.
             return "El micrófono suena en " + s(a[0]) + " de " + pl(a[1], "plano de discurso", "planos de discurso") +
                    " del corte, durante " + s(a[2]) + " de sus " + s(a[3]) + " s: el resto lleva el audio de cámara.";
         })},
        {"sinMicro", fn(1, [](Args a) {
             return "En " + pl(a[0], "plano de discurso", "planos de discurso") +
                    " un micrófono grababa pero no se pudo sincronizar: suena el audio de cámara.";
         })},
        {"noColocados",
         grupo({{"mic_sin_ubicar",
                 [](Args a) {
                     // The argument in this group is a count of recordings. The same five keys
                     // also exist under "revisar", where the argument is the name of one
                     // recording, so a value meant for one group gives nonsense in the other even
                     // though the key is found.
                     return pl(a[0], "audio no se colocó", "audios no se colocaron") +
                            ": no se confirmó en qué momento del evento " + v(a[0], "suena", "suenan") + ".";
                 }},
                {"mic_sin_video",
                 [](Args a) {
                     return pl(a[0], "audio no se colocó", "audios no se colocaron") + ": " + v(a[0], "sonó", "sonaron") +
                            " cuando ninguna cámara grababa.";
                 }},
                {"mic_sin_confirmar",
                 [](Args a) {
                     // The count governs three places, the opening phrase and two verbs, and they
                     // all have to be built from a[0]. One that was left fixed would break the
                     // agreement as soon as the count went from 1 to 2.
                     return pl(a[0], "audio no se colocó", "audios no se colocaron") + ": se sabe cuándo " +
                            v(a[0], "suena", "suenan") + ", pero no " + v(a[0], "coincide", "coinciden") +
                            " al cuadro con el video.";
                 }},
                {"mic_sin_espacio", [](Args a) {
                     return pl(a[0], "audio no se colocó", "audios no se colocaron") +
                            ": no hubo espacio en el disco para preparar " + v(a[0], "su copia", "sus copias") + ".";
                 }},
                {"mic_copia_fallida", [](Args a) {
                     return pl(a[0], "audio no se colocó", "audios no se colocaron") + ": no se pudo preparar " +
                            v(a[0], "su copia", "sus copias") + " al ritmo de la cámara.";
                 }}})},
        {"sinVoz", fn(1, [](Args a) {
             return pl(a[0], "audio sin voz: no se coloca solo", "audios sin voz: no se colocan solos") + ".";
         })},
        {"vacios", fn(1, [](Args a) { return pl(a[0], "audio vacío o muy corto", "audios vacíos o muy cortos") + "."; })},
        {"copias", fn(1, [](Args a) {
             // The colon and the verb sit inside the two forms because the verb changes with the
             // count too: "va" for one copy, "van" for several.
             return pl(a[0], "copia de seguridad reconocida: va", "copias de seguridad reconocidas: van") +
                    " al corte en su propia pista.";
         })},
        {"micDesconectado", est("La carpeta de micrófonos no está conectada.")},
        {"discursosNinguno",
         est("Dijiste que hay discursos y no se halló ninguno: márcalo a mano en la mesa (Cambiar a clip de discurso).")},
        {"discursosSinReconocedor", fn(1, [](Args a) {
             // The argument is a language code, looked up with "es" so that its name comes out in
             // Spanish. nom is a view that is used after this statement ends, so nombre_idioma has
             // to return one into storage that outlives the text passed to it.
             const std::string_view nom = nombre_idioma("es", s(a[0]));
             // A language with no known name gives an empty view, and the code itself is shown
             // after "el idioma", so the sentence still says which language failed.
             return "No se pudo transcribir nada en " + (nom.empty() ? "el idioma " + s(a[0]) : std::string(nom)) +
                    " en este equipo (no hay reconocimiento de voz para ese idioma), así que no se pudo buscar ningún "
                    "discurso: marca el discurso a mano en la mesa (Cambiar a clip de discurso).";
         })},
        {"micViejo", est("Los micrófonos se midieron con una versión anterior: vuelve a analizar para ver su medición.")},
        {"discursos", fn(4, [](Args a) {
             // The total comes first, then what became of the speeches: in whole, marked as not a
             // speech, waiting. Zeros are shown here, unlike in the headlines, so the reader can
             // see that nothing is waiting.
             return pl(a[0], "discurso detectado", "discursos detectados") + ": " +
                    pl(a[1], "entra entero", "entran enteros") + ", " + pl(a[2], "marcado", "marcados") +
                    " como no discurso, " + pl(a[3], "espera", "esperan") + " tu decisión.";
         })},
        {"discursosAMano", fn(4, [](Args a) {
             // The same four counts as "discursos", for speeches the user marked and the analysis
             // didn't detect. Only the opening differs, so a change to the shared part has to be
             // made in both entries.
             return pl(a[0], "discurso marcado por ti", "discursos marcados por ti") + ": " +
                    pl(a[1], "entra entero", "entran enteros") + ", " + pl(a[2], "marcado", "marcados") +
                    " como no discurso, " + pl(a[3], "espera", "esperan") + " tu decisión.";
         })},
        {"mics", grupo({{"verde", [](Args a) { return pl(a[0], "discurso", "discursos") + " con micrófono sincronizado."; }},
                        {"ambar",
                         [](Args a) {
                             // Two different shortcomings share this colour: sync that isn't
                             // exact, and a microphone that doesn't cover the whole speech. The
                             // final period is inside the two forms, so nothing is to be added
                             // after them.
                             return pl(a[0], "discurso", "discursos") +
                                    " con micrófono sin sincronía exacta o que no " + v(a[0], "lo cubre entero.", "los cubre enteros.");
                         }},
                        {"sinColocar",
                         [](Args a) {
                             // Kept apart from "gris": here the user did give a microphone and it
                             // couldn't be placed, while "gris" is for speeches with no separate
                             // microphone. Merging them would hide a failure behind a plain fact.
                             return pl(a[0], "discurso", "discursos") +
                                    " con audio de cámara: el micrófono que diste no se pudo colocar en " + v(a[0], "él.", "ellos.");
                         }},
                        {"gris", [](Args a) {
                             return pl(a[0], "discurso", "discursos") + " con audio de cámara, sin micrófono aparte.";
                         }}})},
        {"fragmentos", fn(3, [](Args a) {
             return pl(a[0], "fragmento revisado", "fragmentos revisados") + ": " + pl(a[1], "elegido", "elegidos") +
                    ", " + s(a[2]) + " afuera.";
         })},
        {"motivos", fn(1, [](Args a) { return unir_partes(a[0]); })},
        {"casi", fn(1, [](Args a) {
             // The count agrees in three places, down to "rescatarlo" or "rescatarlos".
             // "casiLimite" continues this sentence and has no number of its own.
             return pl(a[0], "quedó", "quedaron") + " muy cerca de entrar: " + v(a[0], "está", "están") +
                    " en Rechazados, por si quieres " + v(a[0], "rescatarlo", "rescatarlos") + ".";
         })},
        {"casiLimite", fn(1, [](Args a) {
             // It starts with a verb and no subject, so it only makes sense after "casi" and with
             // the same count. The percentage comes from cerca_pct(), which ties the text to the
             // threshold CERCA.
             return v(a[0], "Quedó", "Quedaron") + " a " + cerca_pct() + " % o menos de su límite.";
         })},
        {"sinMedir", fn(1, [](Args a) {
             // "también" leans on an earlier sentence that already spoke of Rechazados, so the
             // order in which the two are shown matters.
             return pl(a[0], "no se pudo medir", "no se pudieron medir") + ": también " + v(a[0], "está", "están") +
                    " en Rechazados.";
         })},
        {"aMano", fn(2, [](Args a) { return "A mano: sumaste " + s(a[0]) + " y quitaste " + s(a[1]) + "."; })},
        {"nadaBorrado", est("Nada se borró: todo lo que quedó afuera sigue en el material.")},
        {"transcritos", fn(4, [](Args a) {
             // Videos skipped and videos with errors are named only when there are some. 10, 7, 2
             // and 0 give "10 videos transcritos, 7 con voz detectada, 2 omitidos por calidad.";
             // the period is added outside the conditions so that it is there in the four
             // combinations.
             return pl(a[0], "video transcrito", "videos transcritos") + ", " + s(a[1]) + " con voz detectada" +
                    (no_cero(a[2]) ? ", " + pl(a[2], "omitido", "omitidos") + " por calidad" : "") +
                    (no_cero(a[3]) ? ", " + s(a[3]) + " con error" : "") + ".";
         })},
        {"sinReconocer", fn(2, [](Args a) {
             // Here the language is the second argument, because the first is the count of videos.
             // In "discursosSinReconocedor" and in the group "revisar" the language comes as a[0].
             const std::string_view nom = nombre_idioma("es", s(a[1]));
             // It says that no voice was looked for, which is not the same as finding none:
             // without recognition for the language, silence in the results proves nothing about
             // the footage.
             return pl(a[0], "video sin transcribir", "videos sin transcribir") +
                    ": este equipo no tiene reconocimiento de voz en " +
                    (nom.empty() ? "el idioma " + s(a[1]) : std::string(nom)) + ", así que no se buscó voz.";
         })},
        {"idiomas", fn(1, [](Args a) { return "Idiomas detectados en las frases claras: " + s(a[0]) + "."; })},
        {"sinTranscribir", est("No se transcribieron las cámaras: el proyecto se analizó sin discursos.")},
        {"nadaRevisar", est("Nada para revisar.")},
        {"revisarIlegible",
         est("No se pudo leer la lista para revisar de este proyecto: este informe no la comprobó.")},
        {"revisar",
         grupo({{"video_ilegible", [](Args a) { return s(a[0]) + " no se pudo abrir."; }},
                {"video_sin_imagen", [](Args a) { return s(a[0]) + " solo tiene sonido, no imagen."; }},
                {"video_cambiado",
                 [](Args a) { return s(a[0]) + " cambió en el disco después del análisis: hay que volver a analizarlo."; }},
                {"escenas_sin_detectar", [](Args a) { return s(a[0]) + " quedó como una sola escena."; }},
                {"hora_dudosa", [](Args a) { return "La hora de " + s(a[0]) + " no es segura."; }},
                {"angulo_sin_sincronia", [](Args a) { return s(a[0]) + " no se pudo sincronizar con su discurso."; }},
                {"mic_sin_ubicar", [](Args a) { return s(a[0]) + ": no se confirmó en qué momento suena."; }},
                {"mic_sin_video", [](Args a) { return s(a[0]) + " suena cuando ninguna cámara grababa."; }},
                {"mic_sin_confirmar", [](Args a) { return s(a[0]) + " no coincide al cuadro con el video."; }},
                {"mic_por_clip",
                 [](Args a) { return s(a[0]) + " no coincide al cuadro entero: sólo algunos clips."; }},
                {"mic_sin_voz", [](Args a) { return s(a[0]) + ": no se detectó voz."; }},
                {"mic_corto",
                 [](Args a) { return s(a[0]) + " dura menos de 20 segundos: es muy corto para sincronizarlo."; }},
                {"mic_sin_usar",
                 [](Args a) { return s(a[0]) + " está sincronizado, pero ningún plano del corte lo usa."; }},
                {"mic_corrido", [](Args a) { return s(a[0]) + " suena corrido de la imagen en el corte."; }},
                {"mic_por_reloj", [](Args a) {
                     return s(a[0]) + " suena bajo un clip sin sonido donde lo ponen los relojes, al segundo.";
                 }},
                {"mic_saltos", [](Args a) { return s(a[0]) + " perdió audio durante la grabación."; }},
                {"mic_plano_sin_medir",
                 [](Args a) { return s(a[0]) + " no se pudo sincronizar con algunos planos de discurso."; }},
                {"mic_volver_a_analizar",
                 [](Args a) { return s(a[0]) + " necesita un análisis nuevo para colocarse en todos sus discursos."; }},
                {"mic_plano_reanalizar", [](Args a) { return s(a[0]) + " perdió audio dentro de un plano de discurso."; }},
                {"mic_sin_espacio", [](Args a) { return s(a[0]) + ": no hubo espacio en el disco para prepararlo."; }},
                {"mic_copia_fallida",
                 [](Args a) { return s(a[0]) + ": no se pudo preparar su copia al ritmo de la cámara."; }},
                {"discurso_pieza_falta",
                 [](Args a) { return s(a[0]) + ", pedazo de un discurso que marcaste, no se encuentra."; }},
                {"angulo_marcado_sin_sincronia",
                 [](Args a) { return s(a[0]) + " no se pudo sincronizar con el discurso que marcaste."; }},
                {"discursos_ilegibles",
                 [](Args a) { return s(a[0]) + ": no se pudo leer una parte de los discursos que marcaste."; }},
                {"ediciones_sin_clip",
                 [](Args a) {
                     // Here a[0] is a count and not a name. It is compared as text, so a 1 that
                     // arrives as the text "1" takes the singular too, which es_uno would refuse.
                     // The sentence is written out twice because noun, verb and ending change
                     // together.
                     return s(a[0]) == "1" ? std::string("1 cambio que hiciste a mano es de un clip que ya no está en el proyecto.")
                                           : s(a[0]) + " cambios que hiciste a mano son de clips que ya no están en el proyecto.";
                 }},
                {"discursos_sin_reconocedor", [](Args a) {
                     // Here a[0] is a language code and not the name of a file as in other entries
                     // of the group, so it is turned into a name before it is shown, with the code
                     // itself as the way out when there is none.
                     const std::string_view nom = nombre_idioma("es", s(a[0]));
                     return "No se buscaron discursos en " + (nom.empty() ? "el idioma " + s(a[0]) : std::string(nom)) +
                            ": marca el discurso a mano en la mesa (Cambiar a clip de discurso).";
                 }}})},
        {"limites",
         lista({"No mide si un plano es bueno para tu historia: eso lo decides tú.", "No mide el tiempo que te ahorra.",
                "La transcripción es automática y puede tener errores: sirve para encontrar, no para citar.",
                "Una sincronía «por el audio» compara el sonido de las cámaras. No mira los labios."})},
        {"analisisIncompleto", est("El análisis no terminó: a este corte le faltan pasos (la sincronización, las "
                                   "transcripciones o los discursos). Analiza el proyecto de nuevo para completarlo.")},
    };
}

// The English half, with the keys, arities and argument order of espanol(), so that the same
// values can fill either block. Only the words and the agreement rules may differ. Where English
// needs no change between one and several, the count is followed by a fixed phrase.
Bloque ingles() {
    return {
        {"titulo", est("Trust report")},
        {"cabecera", fn(3, [](Args a) {
             return s(a[0]) + ". Analyzed on " + s(a[1]) + (a[2].verdad() ? " with Corvelle " + s(a[2]) + "." : ".");
         })},
        {"local", est("Everything was measured on this computer. No file left it.")},
        {"enCurso", est("A change is in progress: the report shows the previous cut.")},
        {"pie", est("Generated by Corvelle on this computer.")},
        {"secciones", mapa({{"material", "Footage"},
                            {"camaras", "Cameras"},
                            {"angulos", "Angles of the same speech"},
                            {"microfonos", "Microphones"},
                            {"discursos", "Speeches"},
                            {"afuera", "What was left out"},
                            {"transcripcion", "Transcript"},
                            {"revisar", "Worth a look"},
                            {"limites", "What this report does not measure"}})},
        {"estado", mapa({{"ok", "measured"}, {"atento", "worth a look"}, {"neutro", "fact"}})},
        {"detalle", est("Show details")},
        {"tCamaras", fn(2, [](Args a) { return s(a[0]) + " of " + s(a[1]) + " cameras synced by audio"; })},
        {"tMics", fn(5, [](Args a) { return mics_en(a[0], a[1], Valor(), a[2], a[3], a[4]); })},
        {"tMicsPorClip", fn(6, [](Args a) { return mics_en(a[0], a[1], a[2], a[3], a[4], a[5]); })},
        {"tAfuera", fn(2, [](Args a) {
             return pl(a[0], "fragment left out", "fragments left out") +
                    (no_cero(a[1]) ? ", " + s(a[1]) + " of them almost made it" : "");
         })},
        {"tRevisar", fn(1, [](Args a) {
             return no_cero(a[0]) ? pl(a[0], "thing to review", "things to review") : std::string("Nothing to review");
         })},
        {"material", fn(4, [](Args a) {
             return pl(a[0], "video", "videos") + ", " + s(a[1]) + " shot, " + pl(a[2], "camera", "cameras") +
                    (no_cero(a[3]) ? ", " + pl(a[3], "microphone audio", "microphone audios") + "." : ".");
         })},
        {"tardo", fn(1, [](Args a) { return "The analysis took " + s(a[0]) + "."; })},
        {"cam", fn(2, [](Args a) { return cam("Camera", a); })},
        {"hora", fn(2, [](Args a) { return s(a[0]) + ": this is the time camera. " + s(a[1]); })},
        {"motivo", mapa({{"elegida", "You chose it."},
                         {"red", "Chosen because it has network time."},
                         {"zona", "Chosen because it stores its time zone in every file."},
                         {"mas_filmo", "Chosen because it shot the most."},
                         {"mas_filmo_con_sonido",
                          "Chosen because it shot the most of the cameras with sound (the one that shot the most has "
                          "no sound to align on)."}})},
        {"audioFina", fn(1, [](Args a) { return s(a[0]) + ": synced by audio."; })},
        {"confirmada", fn(2, [](Args a) { return "Confirmed at " + s(a[0]) + " of " + s(a[1]) + " points in the event."; })},
        {"audioGrabadora", fn(2, [](Args a) {
             // Both facts are needed for the tie to hold: the recorder heard this camera, and it
             // also heard one already synced. Either one alone would not place the camera against
             // the others.
             return s(a[0]) + ": synced through the recorder " + s(a[1]) + ", which heard it and a camera already synced.";
         })},
        {"confirmadaGrabadora",
         fn(2, [](Args a) { return "Confirmed at " + s(a[0]) + " of " + s(a[1]) + " points of that recording."; })},
        {"correccion", fn(1, [](Args a) { return "Correction of " + d(a[0].como_real(), 4, false) + " s."; })},
        {"sinHora", est("Its files have no recording time: the date they carry is the copy's, not its clock's.")},
        {"fechaReiniciada", est("Its date looks reset: it is far from the other cameras', which agree with each other; it "
                                "did not give the time of day.")},
        {"mediciones", fn(2, [](Args a) {
             return s(a[0]) + " of " + s(a[1]) + " independent measurements agree within " + tol() + " ms.";
         })},
        {"audioSegundo", fn(1, [](Args a) {
             return s(a[0]) + ": placed by audio to the second. Enough for the order, not for stacking angles.";
         })},
        {"audioSegundoApilado", fn(1, [](Args a) {
             return s(a[0]) + ": placed by audio to the second. Enough for the order; its speeches were stacked by their "
                              "own audio.";
         })},
        {"audioDudosa", fn(1, [](Args a) { return s(a[0]) + ": placed by audio without confirmation. Worth a look."; })},
        {"audioViejo", fn(1, [](Args a) { return s(a[0]) + ": placed by audio."; })},
        {"red", fn(1, [](Args a) { return s(a[0]) + ": corrected by network time, no shared audio."; })},
        {"zona", fn(1, [](Args a) { return s(a[0]) + ": corrected by time zone only, no shared audio. Worth a look."; })},
        {"manual", fn(1, [](Args a) { return s(a[0]) + ": corrected by hand."; })},
        {"manualAuto", fn(1, [](Args a) { return "The automatic correction was " + d(a[0].como_real(), 4, false) + " s."; })},
        {"secuencia", fn(1, [](Args a) {
             return s(a[0]) + ": could not be synced by audio. Its clips go in sequence. Worth a look.";
         })},
        {"propio", fn(1, [](Args a) {
             return s(a[0]) + ": could not be synced by audio. It keeps its own clock. Worth a look.";
         })},
        {"unaCamara", est("A single camera: there is nothing to sync between cameras.")},
        {"sinSincronia", est("There is no sync data between cameras in this project.")},
        {"apilado", fn(2, [](Args a) { return "Speech in " + s(a[0]) + ": " + s(a[1]) + " angles stacked by audio."; })},
        {"coincidencia", fn(1, [](Args a) {
             // Same figures as the Spanish sentence and the same constant for the minimum; only
             // the flag given to d changes, to false.
             return "Lowest match " + d(a[0].como_real(), 3, false) + "; " + d(MIN_APILADO, 1, false) + " is needed.";
         })},
        {"apiladoReloj", fn(3, [](Args a) {
             return "Speech in " + s(a[0]) + ": " + s(a[1]) + " angles stacked, " + s(a[2]) +
                    " of them by clock because the audio didn't match enough.";
         })},
        {"apiladoAtado", fn(2, [](Args a) { return "Speech in " + s(a[0]) + ": " + s(a[1]) + " angles stacked."; })},
        {"atadoGrabadora", fn(2, [](Args a) {
             return s(a[0]) + " of them through " + s(a[1]) +
                    ", not by the cameras' own sound: the recording is placed by its sound under both.";
         })},
        {"atadoGrabadoraReloj", fn(3, [](Args a) {
             // The count chooses between "that angle" and "those angles", with any value but 1
             // taking the plural. As in Spanish, it needs an earlier sentence that names the
             // angles, because of "of them".
             return s(a[0]) + " of them through " + s(a[1]) + ", not by the cameras' own sound: the recording is placed by its sound under " +
                    (a[0].entero_o(0) == 1 ? "that angle" : "those angles") + " and by the clock under " + s(a[2]) +
                    ", to the second, not to the frame.";
         })},
        {"angulosFuera", fn(1, [](Args a) {
             return pl(a[0], "speech angle could not be synced and is", "speech angles could not be synced and are") +
                    " in Unused.";
         })},
        {"angulosSolos", fn(1, [](Args a) {
             return pl(a[0], "speech angle could not be synced and plays on its own",
                       "speech angles could not be synced and play on their own") +
                    " in the cut, not stacked.";
         })},
        {"micPlanos", fn(3, [](Args a) {
             return s(a[0]) + ": synced in " + s(a[1]) + " of " + pl(a[2], "measured shot", "measured shots") + ".";
         })},
        {"micColocado", fn(1, [](Args a) { return s(a[0]) + ": placed to the frame."; })},
        {"micPorReloj", fn(1, [](Args a) {
             // The ", " test is the one from the Spanish entry and reads the same text, so the
             // separator between clip names can't be translated or changed for one language alone.
             return "Under " + s(a[0]) + " it plays where the cameras' clocks put it, to the second, not to the frame: " +
                    (s(a[0]).find(", ") != std::string::npos ? "those clips have" : "that clip has") +
                    " no sound to measure it by.";
         })},
        {"residuo", fn(3, [](Args a) {
             return "Residual of " + d(a[0].como_real(), 1, false) + " ms (the limit is " +
                    std::to_string(LIMITE_RESIDUO_MS) + " ms). " + s(a[1]) + " of " + s(a[2]) +
                    " windows on the same line.";
         })},
        {"alCuadro", est("It matches the video to the frame.")},
        {"deriva", est("Its clock didn't keep the same pace as the camera's: it was corrected in a copy. The original "
                       "was not touched.")},
        {"derivaTalCual", est("Its clock barely drifts from the camera's: under half a millisecond over the whole file, "
                              "so the original plays as it is.")},
        {"ppm", fn(1, [](Args a) { return "Its clock runs " + ppm_de(a[0]) + " ppm off the camera's."; })},
        {"quedaCamara", fn(1, [](Args a) { return "Keeping the camera's sound: " + s(a[0]) + "."; })},
        {"saltos", fn(1, [](Args a) { return "The device lost audio " + pl(a[0], "time", "times") + " during the recording."; })},
        {"aproximado", est("Its position in the file wasn't confirmed to the frame: only the shots measured one by one "
                           "count.")},
        {"micCorrido", fn(1, [](Args a) {
             return "In the cut its pieces sound up to " + d(a[0].como_real(), 1, false) + " ms off the picture.";
         })},
        {"micMudo", fn(1, [](Args a) {
             // Something that isn't a list counts as no names, as in Spanish, and leads to
             // "another recording, which plays.". One name takes "which plays" and several "which
             // play", so n is kept apart from the joined text.
             const std::size_t n = a[0].es_lista() ? a[0].tamano() : 0;
             return "In the cut it lies muted beside " +
                    (n == 0 ? std::string("another recording, which plays.")
                            : enumerar(a[0], "and") + (n == 1 ? ", which plays." : ", which play."));
         })},
        {"micSuenaEn", fn(2, [](Args a) {
             // The verb comes after the names in English, so varios is asked at the end and not
             // before them as in Spanish. ["Mic 1", "Mic 2"] gives "in its shots, where it does
             // not, Mic 1 and Mic 2 play.".
             return "In the cut it plays " + d(a[0].como_real(), 1, false) + " s" +
                    (no_cero(a[1]) ? "; in its shots, where it does not, " +
                                         (a[1].es_lista() ? enumerar(a[1], "and") : s(a[1])) +
                                         (varios(a[1]) ? " play" : " plays")
                                   : std::string()) +
                    ".";
         })},
        {"micSinUsar", est("No shot in the cut uses it.")},
        {"suena", fn(2, [](Args a) {
             return "The microphone plays in " + s(a[0]) + " of " + pl(a[1], "speech shot", "speech shots") +
                    " in the cut.";
         })},
        {"suenaParte", fn(4, [](Args a) {
             // English has to choose between "its" and "their", a choice Spanish "sus" doesn't
             // need. It follows a[1], the speech shots the seconds belong to, and not a[0], the
             // ones where the microphone plays.
             return "The microphone plays in " + s(a[0]) + " of " + pl(a[1], "speech shot", "speech shots") +
                    " in the cut, for " + s(a[2]) + " of " + v(a[1], "its", "their") + " " + s(a[3]) +
                    " s: the rest has camera audio.";
         })},
        {"sinMicro", fn(1, [](Args a) {
             return "In " + pl(a[0], "speech shot", "speech shots") +
                    " a microphone was recording but couldn't be synced: camera audio plays.";
         })},
        {"noColocados",
         grupo({{"mic_sin_ubicar",
                 [](Args a) {
                     return pl(a[0], "audio was", "audios were") + " not placed: it wasn't confirmed when in the event " +
                            v(a[0], "it plays", "they play") + ".";
                 }},
                {"mic_sin_video",
                 [](Args a) {
                     return pl(a[0], "audio was", "audios were") + " not placed: " + v(a[0], "it", "they") +
                            " played when no camera was recording.";
                 }},
                {"mic_sin_confirmar",
                 [](Args a) {
                     // The negative is split: the two forms stop at "doesn" and "don", and the
                     // shared text goes on with "'t". Whoever edits either side has to keep the
                     // halves joined without a space between them.
                     return pl(a[0], "audio was", "audios were") + " not placed: it's known when " +
                            v(a[0], "it plays", "they play") + ", but " + v(a[0], "it doesn", "they don") +
                            "'t match the video to the frame.";
                 }},
                {"mic_sin_espacio", [](Args a) {
                     return pl(a[0], "audio was", "audios were") + " not placed: there wasn't disk space to prepare " +
                            v(a[0], "its copy", "their copies") + ".";
                 }},
                {"mic_copia_fallida", [](Args a) {
                     return pl(a[0], "audio was", "audios were") + " not placed: " + v(a[0], "its copy", "their copies") +
                            " at the camera's clock rate could not be prepared.";
                 }}})},
        {"sinVoz", fn(1, [](Args a) {
             // Split like the negative of "mic_sin_confirmar": "isn" or "aren" comes from the
             // chosen form and "'t" opens the shared text. The possessive follows the same count,
             // so 1 gives "its own" and 2 gives "their own".
             return s(a[0]) + " " + v(a[0], "audio without voice: it isn", "audios without voice: they aren") +
                    "'t placed on " + v(a[0], "its", "their") + " own.";
         })},
        {"vacios", fn(1, [](Args a) { return pl(a[0], "empty or very short audio", "empty or very short audios") + "."; })},
        {"copias", fn(1, [](Args a) {
             return pl(a[0], "backup copy recognized: it goes", "backup copies recognized: they go") + " to the cut on " +
                    v(a[0], "its", "their") + " own track.";
         })},
        {"micDesconectado", est("The microphones folder isn't connected.")},
        {"discursosNinguno",
         est("You said there are speeches and none was found: mark it by hand on the workbench (Change to speech clip).")},
        {"discursosSinReconocedor", fn(1, [](Args a) {
             // The lookup is made with "en" so that the language is named in English. Copying the
             // Spanish line without changing that argument would mix the two languages in one
             // sentence.
             const std::string_view nom = nombre_idioma("en", s(a[0]));
             return "Nothing could be transcribed in " + (nom.empty() ? "the language " + s(a[0]) : std::string(nom)) +
                    " on this computer (there is no speech recognition for it), so no speech could be looked for: "
                    "mark the speech by hand on the workbench (Change to speech clip).";
         })},
        {"micViejo", est("The microphones were measured with an earlier version: analyze again to see their measurement.")},
        {"discursos", fn(4, [](Args a) {
             // Only the first two counts need agreement in English; "marked" and "waiting" read
             // the same for one and for many, so those counts go in directly. The order of the
             // four values is the Spanish one.
             return pl(a[0], "speech detected", "speeches detected") + ": " + s(a[1]) + " " + v(a[1], "goes", "go") +
                    " in whole, " + s(a[2]) + " marked as not a speech, " + s(a[3]) + " waiting for your decision.";
         })},
        {"discursosAMano", fn(4, [](Args a) {
             return pl(a[0], "speech marked by you", "speeches marked by you") + ": " + s(a[1]) + " " +
                    v(a[1], "goes", "go") + " in whole, " + s(a[2]) + " marked as not a speech, " + s(a[3]) +
                    " waiting for your decision.";
         })},
        {"mics", grupo({{"verde", [](Args a) { return pl(a[0], "speech", "speeches") + " with a synced microphone."; }},
                        {"ambar",
                         [](Args a) {
                             return pl(a[0], "speech", "speeches") +
                                    " with a microphone not exactly in sync or not over all of " + v(a[0], "it.", "them.");
                         }},
                        {"sinColocar",
                         [](Args a) {
                             return pl(a[0], "speech", "speeches") +
                                    " with camera audio: the microphone you gave could not be placed on " + v(a[0], "it.", "them.");
                         }},
                        {"gris", [](Args a) {
                             return pl(a[0], "speech", "speeches") + " with camera audio, no separate microphone.";
                         }}})},
        {"fragmentos", fn(3, [](Args a) {
             return pl(a[0], "fragment reviewed", "fragments reviewed") + ": " + s(a[1]) + " picked, " + s(a[2]) +
                    " left out.";
         })},
        {"motivos", fn(1, [](Args a) { return unir_partes(a[0]); })},
        {"casi", fn(1, [](Args a) {
             return s(a[0]) + " almost made it: " + v(a[0], "it is", "they are") + " in Rejected, in case you want to rescue " +
                    v(a[0], "it", "them") + ".";
         })},
        {"casiLimite", fn(1, [](Args a) {
             // Agreement is needed twice, in "It was" and in "its", both from the same count. As
             // in Spanish there is no number in the sentence, so it has to follow "casi".
             return v(a[0], "It was", "They were") + " within " + cerca_pct() + "% of " + v(a[0], "its", "their") +
                    " limit.";
         })},
        {"sinMedir", fn(1, [](Args a) {
             return s(a[0]) + " couldn't be measured: " + v(a[0], "it is", "they are") + " in Rejected too.";
         })},
        {"aMano", fn(2, [](Args a) { return "By hand: you added " + s(a[0]) + " and removed " + s(a[1]) + "."; })},
        {"nadaBorrado", est("Nothing was deleted: everything left out is still in the footage.")},
        {"transcritos", fn(4, [](Args a) {
             return pl(a[0], "video transcribed", "videos transcribed") + ", " + s(a[1]) + " with voice detected" +
                    (no_cero(a[2]) ? ", " + s(a[2]) + " skipped for quality" : "") +
                    (no_cero(a[3]) ? ", " + s(a[3]) + " with errors" : "") + ".";
         })},
        {"sinReconocer", fn(2, [](Args a) {
             // a[1] is the language and a[0] the count of videos, as in the Spanish entry;
             // swapping them would look up a number as if it were a language.
             const std::string_view nom = nombre_idioma("en", s(a[1]));
             return pl(a[0], "video not transcribed", "videos not transcribed") +
                    ": this computer has no speech recognition for " +
                    (nom.empty() ? "the language " + s(a[1]) : std::string(nom)) + ", so no voice was looked for.";
         })},
        {"idiomas", fn(1, [](Args a) { return "Languages detected in clear phrases: " + s(a[0]) + "."; })},
        {"sinTranscribir", est("The cameras were not transcribed: the project was analyzed without speeches.")},
        {"nadaRevisar", est("Nothing to review.")},
        {"revisarIlegible", est("This project's review list could not be read: this report did not check it.")},
        {"revisar",
         grupo({{"video_ilegible", [](Args a) { return s(a[0]) + " couldn't be opened."; }},
                {"video_sin_imagen", [](Args a) { return s(a[0]) + " holds only sound, no picture."; }},
                {"video_cambiado",
                 [](Args a) { return s(a[0]) + " changed on the disk after the analysis: it has to be analyzed again."; }},
                {"escenas_sin_detectar", [](Args a) { return s(a[0]) + " was left as a single scene."; }},
                {"hora_dudosa", [](Args a) { return s(a[0]) + "'s time isn't reliable."; }},
                {"angulo_sin_sincronia", [](Args a) { return s(a[0]) + " couldn't be synced with its speech."; }},
                {"mic_sin_ubicar", [](Args a) { return s(a[0]) + ": it wasn't confirmed when it plays."; }},
                {"mic_sin_video", [](Args a) { return s(a[0]) + " plays when no camera was recording."; }},
                {"mic_sin_confirmar", [](Args a) { return s(a[0]) + " doesn't match the video to the frame."; }},
                {"mic_por_clip",
                 [](Args a) {
                     // It doesn't deny the sync altogether: the recording fails as one piece but
                     // some clips match when measured alone. "mic_sin_confirmar" is the entry for
                     // the case without that exception.
                     return s(a[0]) + " doesn't match the video to the frame as a whole: only some clips do.";
                 }},
                {"mic_sin_voz", [](Args a) { return s(a[0]) + ": no voice was detected."; }},
                {"mic_corto", [](Args a) { return s(a[0]) + " lasts under 20 seconds: it's too short to sync."; }},
                {"mic_sin_usar", [](Args a) { return s(a[0]) + " is synced, but no shot in the cut uses it."; }},
                {"mic_corrido", [](Args a) { return s(a[0]) + " sounds off the picture in the cut."; }},
                {"mic_por_reloj",
                 [](Args a) { return s(a[0]) + " plays under a clip with no sound where the clocks put it, to the second."; }},
                {"mic_saltos", [](Args a) { return s(a[0]) + " lost audio during the recording."; }},
                {"mic_plano_sin_medir", [](Args a) { return s(a[0]) + " couldn't be synced with some speech shots."; }},
                {"mic_volver_a_analizar",
                 [](Args a) { return s(a[0]) + " needs a new analysis to be placed in all its speeches."; }},
                {"mic_plano_reanalizar", [](Args a) { return s(a[0]) + " lost audio inside a speech shot."; }},
                {"mic_sin_espacio", [](Args a) { return s(a[0]) + ": there wasn't disk space to prepare it."; }},
                {"mic_copia_fallida",
                 [](Args a) { return s(a[0]) + ": its copy at the camera's clock rate could not be prepared."; }},
                {"discurso_pieza_falta",
                 [](Args a) { return s(a[0]) + ", a piece of a speech you marked, can't be found."; }},
                {"angulo_marcado_sin_sincronia",
                 [](Args a) { return s(a[0]) + " couldn't be synced with the speech you marked."; }},
                {"discursos_ilegibles",
                 [](Args a) { return s(a[0]) + ": part of the speeches you marked couldn't be read."; }},
                {"ediciones_sin_clip",
                 [](Args a) {
                     // The argument is a count, compared as text as in the Spanish block, so both
                     // languages switch to the plural at the same value.
                     return s(a[0]) == "1" ? std::string("1 change you made by hand is for a clip that is no longer in the project.")
                                           : s(a[0]) + " changes you made by hand are for clips that are no longer in the project.";
                 }},
                {"discursos_sin_reconocedor", [](Args a) {
                     // The speech recognition is what finds speeches, so without it for a language
                     // the search didn't happen. The text says so and sends the user to mark the
                     // speech by hand, and doesn't claim that there are none.
                     const std::string_view nom = nombre_idioma("en", s(a[0]));
                     return "No speeches were looked for in " + (nom.empty() ? "the language " + s(a[0]) : std::string(nom)) +
                            ": mark the speech by hand on the workbench (Change to speech clip).";
                 }}})},
        {"limites", lista({"It doesn't measure whether a shot is good for your story: that's your call.",
                           "It doesn't measure the time it saves you.",
                           "The transcript is automatic and may have errors: it helps you find, not quote.",
                           "A sync \"by audio\" compares the sound of the cameras. It doesn't look at lips."})},
        {"analisisIncompleto", est("The analysis didn't finish: this edit lacks some of its steps (the sync, the "
                                   "transcripts or the speeches). Analyze the project again to complete it.")},
    };
}

}  // namespace

// The way out of the file for both blocks: what is above sits in an unnamed namespace and can't be
// called from other files. Spanish goes first and English second, so code that takes a block by
// position depends on that order as much as code that compares the "es" and "en" tags.
const std::array<std::pair<std::string_view, Bloque>, 2>& TEXTOS() {
    // A local static is built on the first call and kept until the program ends, so the lambdas
    // and nodes are set up once and the reference stays valid between calls. C++ makes that first
    // construction safe when several threads arrive together. Building it on demand also avoids
    // depending on the order in which globals of different files are set up. The table is const,
    // so callers share it without being able to change it.
    static const std::array<std::pair<std::string_view, Bloque>, 2> tabla = {
        std::pair<std::string_view, Bloque>{"es", espanol()}, std::pair<std::string_view, Bloque>{"en", ingles()}};
    return tabla;
}

}  // namespace vion::confianza
