// The speeches, left-out, transcription and review sections of the trust report.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "analysis/rushscan.h"
#include "core/herramientas.h"
#include "core/proyecto.h"
#include "plan/rechazos.h"
#include "plan/rescates.h"
#include "review/confianza/interno.h"
#include "speech/voicekit.h"

namespace vion::confianza {

namespace fs = std::filesystem;

// ---- Speeches -------------------------------------------------------------------------------------------------

namespace {

// The files of a speech row: its own, and with `apilados` the angles stacked over it in the cut.
std::set<std::int64_t> archivos_de(const Valor& d, bool apilados) {
    // A missing or non-list field gives an empty set and non-integer entries are skipped, so a
    // malformed row simply matches no other row.
    std::set<std::int64_t> r;
    if (const Valor a = d.obtener("archivos"); a.es_lista())
        for (const Valor& x : a.elementos())
            if (x.es_entero()) r.insert(x.como_entero());
    // An angle counts only when its "dentro" is true and its "a" is an integer. With archivos [4]
    // and angles 5 (dentro) and 6 (not), the result is {4} without `apilados` and {4, 5} with it.
    if (apilados)
        if (const Valor a = d.obtener("angulos"); a.es_lista())
            for (const Valor& x : a.elementos())
                if (x.obtener("dentro").verdad() && x.obtener("a").es_entero()) r.insert(x["a"].como_entero());
    return r;
}

// One speech filmed by several cameras is one speech, however many of its clips were marked: rows whose files are
// angles stacked over one another count once, by the row that goes in whole when one does (else the first).
std::vector<Valor> uno_por_discurso(const std::vector<Valor>& ds) {
    // Disjoint-set forest over row indexes: each row starts as its own root, and joining two rows
    // links their roots, so overlaps chain. If A meets B and B meets C, all three end as one
    // speech even when A and C share nothing.
    std::vector<std::size_t> grupo(ds.size());
    for (std::size_t i = 0; i < ds.size(); ++i) grupo[i] = i;
    // Walks up to the root, pointing each visited row at its grandparent on the way, which keeps
    // later lookups short. It writes to `grupo`, so even a lookup changes the forest, though never
    // which rows belong together.
    const auto raiz = [&](std::size_t i) {
        while (grupo[i] != i) i = grupo[i] = grupo[grupo[i]];
        return i;
    };
    for (std::size_t i = 0; i < ds.size(); ++i)
        for (std::size_t j = i + 1; j < ds.size(); ++j) {
            // Own files and own-plus-stacked files are kept apart because the join below needs a
            // row's own file on at least one side.
            const auto propios_i = archivos_de(ds[i], false), propios_j = archivos_de(ds[j], false);
            const auto todos_i = archivos_de(ds[i], true), todos_j = archivos_de(ds[j], true);
            const auto toca = [](const std::set<std::int64_t>& a, const std::set<std::int64_t>& b) {
                return std::any_of(a.begin(), a.end(), [&](std::int64_t x) { return b.count(x) > 0; });
            };
            // A speech answered No is not the one answered otherwise whose block holds some of its clips: the
            // user told them apart.
            if ((ds[i].obtener("estado") == Valor("no")) != (ds[j].obtener("estado") == Valor("no"))) continue;
            // Row {1} with angle 2 inside joins row {2}, since 2 is the second row's own file.
            // Rows {1} and {2} that both merely stack angle 3 stay separate. Since the test above
            // skips pairs where just one is "no", a group never mixes "no" rows with others.
            if (toca(propios_i, todos_j) || toca(propios_j, todos_i)) grupo[raiz(j)] = raiz(i);
        }
    std::vector<Valor> out;
    // Runs parallel to `out`: position k holds the root of the group whose row is out[k], so the
    // two must grow together. The root may be any member of the group, which is why the first row
    // seen is kept rather than the root's own.
    std::vector<std::size_t> raices;
    for (std::size_t i = 0; i < ds.size(); ++i) {
        const std::size_t r = raiz(i);
        const auto it = std::find(raices.begin(), raices.end(), r);
        if (it == raices.end()) {
            raices.push_back(r);
            // A later "si" row replaces the kept one in place, so the group keeps the position of
            // its first row. Once a "si" row is held, further ones in the group are ignored.
            out.push_back(ds[i]);
        } else if (ds[i].obtener("estado") == Valor("si") && !(out[static_cast<std::size_t>(it - raices.begin())].obtener("estado") == Valor("si"))) {
            out[static_cast<std::size_t>(it - raices.begin())] = ds[i];
        }
    }
    return out;
}

}  // namespace

// Builds the speeches section from the workbench record: rows are merged into distinct speeches
// first, then counted by origin, by answer and by microphone colour. Two early returns explain an
// empty result, the missing recogniser being tested before the fruitless search. The second half
// of the returned pair carries the same counts as plain data.
Seccion discursos(const Valor& mesa) {
    std::vector<Valor> ds;
    const Valor lista = mesa.obtener("discursos");
    if (lista.verdad())
        for (const Valor& x : lista.elementos())
            if (x.es_mapa()) ds.push_back(x);
    // Merging has to come before any count below; otherwise a speech filmed by three cameras could
    // be reported as three.
    ds = uno_por_discurso(ds);
    // Nothing could be transcribed in the project's language: the search had nothing to read, and the way on is
    // the same as for a search that found nothing.
    if (const Valor idioma = mesa.obtener("discursos_sin_reconocedor"); ds.empty() && idioma.es_texto())
        return {Valor::lista({fila("atento", t("discursosSinReconocedor", {idioma}))}),
                Valor::mapa({{"detectados", 0}, {"ninguno", true}, {"sin_reconocedor", idioma}})};
    // The user said there are speeches and the search found none: worth a look, as the workbench says.
    if (ds.empty() && mesa.obtener("discursos_buscados") == Valor(true))
        return {Valor::lista({fila("atento", t("discursosNinguno"))}), Valor::mapa({{"detectados", 0}, {"ninguno", true}})};
    // No speeches and no sign that any were looked for: the section stays empty instead of showing
    // zeros.
    if (ds.empty()) return {Valor::lista(), Valor::mapa()};

    // A speech the user marked by hand was not detected: each origin has its own line, so that a project whose
    // search found nothing never reads as one that found speeches.
    auto est = [&](std::initializer_list<std::string_view> estados, std::optional<bool> a_mano = std::nullopt) {
        // Leaving `a_mano` out counts both origins; passing it limits the count to hand-marked
        // rows or to the others. The states in one call must differ, because a repeated one would
        // count its rows twice.
        std::int64_t n = 0;
        for (const Valor& x : ds) {
            if (a_mano && x.obtener("manual").verdad() != *a_mano) continue;
            const Valor e = x.obtener("estado");
            for (auto k : estados)
                if (e == Valor(k)) ++n;
        }
        return n;
    };
    // These totals span both origins and go into the data only; the visible rows recount per
    // origin. A row in some other state adds to none of the three, so they can sum to less than
    // the number of speeches.
    const std::int64_t si = est({"si"}), no = est({"no"}), sin_decidir = est({"sugerido", "dudoso"});
    Valor filas = Valor::lista();
    for (const bool a_mano : {false, true}) {
        const std::int64_t n = static_cast<std::int64_t>(
            std::count_if(ds.begin(), ds.end(), [&](const Valor& x) { return x.obtener("manual").verdad() == a_mano; }));
        if (n == 0) continue;
        // A single undecided speech is enough to turn the line of its origin from neutral to one
        // asking for attention.
        const std::int64_t esperan = est({"sugerido", "dudoso"}, a_mano);
        filas.agregar(fila(esperan > 0 ? "atento" : "neutro",
                           t(a_mano ? "discursosAMano" : "discursos",
                             {Valor(n), Valor(est({"si"}, a_mano)), Valor(est({"no"}, a_mano)), Valor(esperan)})));
    }
    // Voice recordings given to the project, by the table's count of each device.
    bool con_voz_dada = false;
    // One device with a positive "voz" count is enough; a missing count reads as 0.
    if (const Valor m = mesa.obtener("mic"); m.es_mapa() && m.obtener("relojes").es_lista())
        for (const Valor& r : m["relojes"].elementos()) con_voz_dada |= r.obtener("voz").numero_o(0.0) > 0;
    Valor mics = Valor::mapa();
    // Speeches answered "no" are left out, as their sound does not matter to the cut. A row whose
    // "mic" is none of the three colours is not counted either.
    for (std::string_view color : {"verde", "ambar", "gris"}) {
        std::int64_t n = 0;
        for (const Valor& x : ds)
            if (!(x.obtener("estado") == Valor("no")) && x.obtener("mic") == Valor(color)) ++n;
        // Stored before the zero test, so the data holds all three colours even when a colour has
        // no visible row.
        mics.poner(color, n);
        // Camera audio although recordings were given: they could not be placed, which is not "no microphone".
        const bool dados = color == "gris" && con_voz_dada;
        if (n > 0)
            filas.agregar(fila(color == "verde" ? "ok" : "neutro",
                               t(dados ? std::string("mics.sinColocar") : "mics." + std::string(color), {Valor(n)})));
    }
    // "detectados" is the number of merged speeches, hand-marked ones and those answered "no"
    // included.
    return {filas, Valor::mapa({{"detectados", static_cast<std::int64_t>(ds.size())},
                                {"enteros", si},
                                {"no", no},
                                {"sin_decidir", sin_decidir},
                                {"mic", mics}})};
}

// ---- Left out -------------------------------------------------------------------------------------------------

Seccion afuera(const fs::path& d, const Valor& plan, const Valor& res) {
    const Valor frag = res["fragmentos"];
    const Valor revisados = frag["revisados"], elegidos = frag["elegidos"];
    // With 120 fragments reviewed and 45 chosen, 75 are left out.
    const std::int64_t fuera = revisados.como_entero() - elegidos.como_entero();
    Valor filas = Valor::lista();
    filas.agregar(fila("neutro", t("fragmentos", {revisados, elegidos, Valor(fuera)})));

    const Valor por_motivo = res["afuera"];
    if (por_motivo.verdad()) {
        // The entries are copied into a vector because they are shown by size, while `por_motivo`
        // itself goes unchanged into the data.
        std::vector<std::pair<std::string, Valor>> xs(por_motivo.entradas().begin(), por_motivo.entradas().end());
        // Largest reason first; the stable sort leaves equal counts in the order the entries had,
        // so the text does not vary between runs.
        std::stable_sort(xs.begin(), xs.end(),
                         [](const auto& a, const auto& b) { return a.second.como_real() > b.second.como_real(); });
        // The text is composed once per language because the group labels inside it differ too. A
        // code with no label is shown as the bare code, so its count is not lost.
        Valor texto = Valor::mapa();
        for (std::string_view idioma : {"es", "en"}) {
            Valor partes = Valor::lista();
            for (const auto& [codigo, n] : xs) {
                const std::string_view et = etiqueta_grupo(idioma, codigo);
                partes.agregar(Valor((et.empty() ? codigo : std::string(et)) + " " + s(n)));
            }
            const Valor args[] = {partes};
            texto.poner(idioma, en(idioma, "motivos", args));
        }
        filas.agregar(fila("neutro", texto));
    }

    // Each discard filed under "rechazados" lands in exactly one of two counts: `casi` when its
    // distance is known and within CERCA, `sin_medir` otherwise. The small tolerance keeps a
    // distance equal to the limit from falling outside through floating-point rounding.
    std::int64_t casi = 0, rechazados = 0;
    const Valor listados = proyecto::descartes_listados(plan);
    for (const Valor& x : listados.elementos()) {
        if (rechazos::carpeta(x) != "rechazados") continue;
        ++rechazados;
        const auto dist = rechazos::distancia(x);
        if (dist && *dist <= CERCA + 1e-09) ++casi;
    }
    // The remainder takes in both discards without a distance and those measured farther than
    // CERCA. Of 10 rejected with 4 near, it is 6.
    const std::int64_t sin_medir = rechazados - casi;
    if (casi != 0) filas.agregar(fila("atento", t("casi", {Valor(casi)}), t("casiLimite", {Valor(casi)})));
    if (sin_medir != 0) filas.agregar(fila("atento", t("sinMedir", {Valor(sin_medir)})));

    // A camera folder holding a copy of another's card: its repeated files were left out of the analysis.
    try {
        // The try block covers just this part, so a failed read drops the camera notices and the
        // rest of the section is still built. Rows added before an exception stay.
        const Valor p = proyecto::leer(d);
        const auto nombres = proyecto::nombres_camaras(p);
        // Falls back to the camera's id when it has no name, so the notice always says which
        // folder is meant.
        const auto nombre = [&](const std::string& id) {
            const auto it = nombres.find(id);
            return it != nombres.end() ? it->second : id;
        };
        for (const auto& r : rushscan::camaras_repetidas_del_proyecto(d, p)) {
            filas.agregar(fila("atento", rushscan::aviso_camara_repetida(r, nombre(r.camara), nombre(r.de))));
        }
    } catch (const std::exception&) {
        // an unreadable record is named by the report's other sections
    }

    // The variable shares its name with the namespace; this compiles because lookup of a name
    // before :: ignores variables.
    const Valor rescates = rescates::leer(d);
    std::int64_t sumados = 0;
    for (const Valor& x : rescates.elementos()) {
        const Valor* e = x.buscar("estado");
        // An entry without "estado" counts as added, the same as "dentro"; any other state counts
        // as removed by the subtraction below.
        if (!e || *e == Valor("dentro")) ++sumados;
    }
    const std::int64_t quitados = static_cast<std::int64_t>(rescates.tamano()) - sumados;
    if (rescates.verdad()) filas.agregar(fila("neutro", t("aMano", {Valor(sumados), Valor(quitados)})));
    filas.agregar(fila("neutro", t("nadaBorrado")));

    return {filas, Valor::mapa({{"revisados", revisados},
                                {"elegidos", elegidos},
                                {"afuera", fuera},
                                {"por_motivo", por_motivo},
                                {"casi", casi},
                                {"sin_medir", sin_medir},
                                {"sumados", sumados},
                                {"quitados", quitados}})};
}

// ---- Transcription --------------------------------------------------------------------------------------------

namespace {

// Missing or non-text "text" becomes an empty string, which the callers read as a segment without
// words.
std::string texto_de(const Valor& frase) {
    const Valor x = frase.obtener("text");
    return x.es_texto() ? herramientas::recortar(x.como_texto()) : std::string();
}

bool claro(const Valor& frase) {
    const Valor nsp = frase.obtener("no_speech_prob"), lp = frase.obtener("avg_logprob");
    if (nsp.numero_o(0.0) > 0.6) return false;
    if (lp.numero_o(0.0) < -1.0) return false;
    return !texto_de(frase).empty();
}

// Returns a reference into `e` or to `vacia`, so both must outlive its use; passing a temporary
// for either would leave it dangling. That is why the caller holds one empty list for the whole
// function.
const Valor& frases_de(const Valor& e, const Valor& vacia) {
    const Valor* x = e.buscar("segments");
    return x && x->verdad() ? *x : vacia;
}

}  // namespace

// Summarises the transcription record `tr_` together with the per-file record `fa`, which supplies
// the videos skipped for low quality. A first pass sorts entries into no recogniser, with voice
// and with errors; a second counts languages among those with voice. Rows and data are then built
// from these counts.
Seccion transcripcion(const Valor& p, const Valor& tr_, const Valor& fa) {
    // Only a setting that is present and false switches the section off; a project without the key
    // is treated as transcribed.
    const Valor* tb = p.buscar("transcribir");
    if (tb && !tb->verdad())
        return {Valor::lista({fila("neutro", t("sinTranscribir"))}), Valor::mapa({{"transcribir", false}})};
    const Valor tr = tr_.es_mapa() ? tr_ : Valor::mapa();
    const Valor vacia = Valor::lista();

    std::vector<Valor> con_voz;
    std::int64_t errores = 0, sin_modelo = 0;
    for (const auto& [ruta, e] : tr.entradas()) {
        if (!e.es_mapa()) continue;
        // No recogniser for the language (the usual case on a computer without one): the video was not
        // transcribed and voice was not looked for, which is no failure of the video's.
        if (voicekit::sin_reconocedor(Valor::mapa({{ruta, e}}))) {
            // Skipping the rest keeps these entries out of both the voice and the error counts,
            // even if they carry an error text.
            ++sin_modelo;
            continue;
        }
        const Valor& fs_ = frases_de(e, vacia);
        // Any non-empty segment counts as voice here, whatever its scores; the stricter `claro`
        // applies only to languages. The error test below is separate, so an entry with text and
        // an error adds to both counts.
        if (std::any_of(fs_.elementos().begin(), fs_.elementos().end(),
                        [](const Valor& f) { return !texto_de(f).empty(); }))
            con_voz.push_back(e);
        if (e.obtener("error").verdad()) ++errores;
    }
    std::int64_t omitidos = 0;
    if (fa.es_mapa())
        for (const auto& [ruta, e] : fa.entradas())
            if (e.es_mapa() && e.obtener("transcribed") == Valor("skipped_low_quality")) ++omitidos;

    // A vector instead of a map, to keep languages in the order first met; that order later
    // settles ties.
    std::vector<std::pair<std::string, std::int64_t>> idiomas;
    for (const Valor& e : con_voz) {
        const Valor idioma = e.obtener("language");
        if (!idioma.verdad()) continue;
        const Valor& fs_ = frases_de(e, vacia);
        // A video whose segments are all doubtful still has voice but names no language, so the
        // language counts can sum to less than `con_voz`.
        if (!std::any_of(fs_.elementos().begin(), fs_.elementos().end(), claro)) continue;
        const std::string k = s(idioma);
        auto it = std::find_if(idiomas.begin(), idiomas.end(), [&](const auto& x) { return x.first == k; });
        if (it == idiomas.end()) idiomas.emplace_back(k, 1);
        else ++it->second;
    }

    // Entries with errors stay in this number. Of 12 entries with 5 lacking a recogniser, 7 are
    // reported.
    const auto transcritos = static_cast<std::int64_t>(tr.tamano()) - sin_modelo;
    Valor filas = Valor::lista();
    // The line is dropped only when every entry lacked a recogniser; an empty record still gets
    // it, with zeros.
    if (transcritos > 0 || sin_modelo == 0)
        filas.agregar(fila("neutro", t("transcritos", {Valor(transcritos), Valor(static_cast<std::int64_t>(con_voz.size())),
                                                       Valor(omitidos), Valor(errores)})));
    if (sin_modelo > 0)
        filas.agregar(fila("neutro", t("sinReconocer", {Valor(sin_modelo), Valor(p.obtener("idioma", "es").texto_o("es"))})));
    Valor cuenta = Valor::mapa();
    for (const auto& [k, n] : idiomas) cuenta.poner(k, n);
    if (!idiomas.empty()) {
        // A sorted copy for the text, most frequent first; the counts stored in the data keep the
        // order of first appearance.
        auto orden = idiomas;
        std::stable_sort(orden.begin(), orden.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        Valor texto = Valor::mapa();
        for (std::string_view idioma : {"es", "en"}) {
            std::string lista;
            for (const auto& [k, n] : orden) {
                // A language with no known name is listed by its code.
                const std::string_view nom = nombre_idioma(idioma, k);
                lista += (lista.empty() ? "" : ", ") + (nom.empty() ? k : std::string(nom));
            }
            const Valor args[] = {Valor(lista)};
            texto.poner(idioma, en(idioma, "idiomas", args));
        }
        filas.agregar(fila("neutro", texto));
    }
    Valor datos = Valor::mapa({{"transcribir", true},
                               {"transcritos", transcritos},
                               {"con_voz", static_cast<std::int64_t>(con_voz.size())},
                               {"omitidos", omitidos},
                               {"errores", errores},
                               {"idiomas", cuenta}});
    // The key exists only when the count is above zero, so readers of the data must allow for its
    // absence.
    if (sin_modelo > 0) datos.poner("sin_reconocedor", sin_modelo);
    return {filas, datos};
}

// ---- Review ---------------------------------------------------------------------------------------------------

std::pair<Valor, std::int64_t> revisar(const Valor& mesa, bool leida) {
    // An unreadable record returns a count of 0 like one with nothing to review; only the row
    // tells the two apart.
    if (!leida) return {Valor::lista({fila("neutro", t("revisarIlegible"))}), 0};
    Valor filas = Valor::lista();
    const Valor lista = mesa.verdad() ? mesa.obtener("revisar") : Valor();
    if (lista.verdad() && lista.es_lista()) {
        for (const Valor& e : lista.elementos()) {
            if (!e.es_mapa() || !e.buscar("c")) continue;
            const std::string clave = "revisar." + s(e["c"]);
            // An item whose code has no text is dropped, and so is not part of the returned count
            // either.
            if (!hay_clave(clave)) continue;
            // The sentence gets an empty text when `n` is missing or false, while the row itself
            // carries `n` as it came.
            const Valor n = e.obtener("n");
            filas.agregar(fila("atento", t(clave, {n.verdad() ? n : Valor("")}), Valor(), n));
        }
    }
    // Taken before the "nothing to review" row is added; counted afterwards, an empty list would
    // report 1.
    const auto n = static_cast<std::int64_t>(filas.tamano());
    if (n == 0) filas.agregar(fila("ok", t("nadaRevisar")));
    return {filas, n};
}

}  // namespace vion::confianza
