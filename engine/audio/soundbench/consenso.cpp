// The two-method consensus of a recording's placements and the recorder's own clock: local starts, whether they can
// be trusted, placing a device's files from one placed file or from one fitted clock offset.
#include <algorithm>
#include <cmath>
#include <set>

#include "audio/soundbench/interno.h"

namespace vion::soundbench {

using herramientas::Valor;

namespace {

Valor registro(std::optional<double> epoch, std::string_view estado, const std::vector<std::string>& metodos,
               std::string_view motivo) {
    Valor m = Valor::lista();
    for (const auto& x : metodos) m.agregar(x);
    return Valor::mapa(
        {{"epoch", epoch ? Valor(*epoch) : Valor()}, {"estado", estado}, {"metodos", m}, {"motivo", motivo}});
}

// Takes its own copy because it sorts. `v` must hold at least one value; an even count averages
// the middle two, so 1, 2, 4, 9 gives 3.
double mediana(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

}  // namespace

// A file's date is taken as the moment it ended, so its start is the date less its length: 1000
// with 60 s gives 940. A file of unknown length keeps its date as its start.
std::map<std::string, double> inicios_locales(const std::map<std::string, double>& duraciones,
                                              const std::map<std::string, double>& mtimes) {
    std::map<std::string, double> r;
    for (const auto& [ruta, m] : mtimes) {
        const auto d = duraciones.find(ruta);
        r[ruta] = m - (d == duraciones.end() ? 0.0 : d->second);
    }
    return r;
}

// If all the files carried one same date, their starts would differ only by their lengths, never
// by more than the longest. The spread must therefore exceed twice that: with a longest file of
// 600 s, 1200 s is not yet enough.
bool mtimes_confiables(const std::vector<std::pair<std::string, double>>& locales,
                       const std::vector<double>& duraciones) {
    if (locales.size() < 2) return false;
    double lo = locales[0].second, hi = lo;
    for (const auto& [r, t] : locales) lo = std::min(lo, t), hi = std::max(hi, t);
    const double largo = duraciones.empty() ? 1.0 : *std::max_element(duraciones.begin(), duraciones.end());
    return hi - lo > 2.0 * largo;
}

// Keeps the gaps between local starts and moves them all so that the anchor falls on its epoch. An
// anchor at local 100 and epoch 5000 puts a file at local 160 on 5060. The anchor itself is in the
// result; an unknown one gives an empty list.
std::vector<std::pair<std::string, double>> propagar_por_dispositivo(
    const std::vector<std::pair<std::string, double>>& locales, const std::string& ancla, double ancla_epoch) {
    std::vector<std::pair<std::string, double>> r;
    const auto it = std::find_if(locales.begin(), locales.end(), [&](const auto& x) { return x.first == ancla; });
    if (it == locales.end()) return r;
    for (const auto& [ruta, t] : locales) r.emplace_back(ruta, ancla_epoch + (t - it->second));
    return r;
}

// The method's own tolerance can only widen the caller's; a method missing from the table gets the
// caller's as it is.
double _tol(std::string_view metodo, double tol_s) {
    double propia = 0.0;
    for (const auto& [m, t] : TOLERANCIAS)
        if (m == metodo) propia = t;
    return std::max(tol_s, propia);
}

// Tries in order the first "gcc" candidate, the best group of two or more methods, a "clips"
// candidate, and last the heaviest candidate, marked "dudoso". Candidates without an epoch take no
// part.
Valor consenso_grueso(const std::vector<Candidato>& candidatos, double tol_s) {
    std::vector<Candidato> c;
    for (const auto& x : candidatos)
        if (x.epoch) c.push_back(x);
    if (c.empty()) return registro(std::nullopt, "sin_anclar", {}, "ningún método dio resultado");
    // Cross-correlation decides alone.
    for (const auto& g : c) {
        // The first one in list order wins, whatever its weight. The others are compared only to
        // list the methods that agree; they do not move the epoch.
        if (g.metodo != "gcc") continue;
        std::set<std::string> metodos;
        for (const auto& x : c)
            if (std::fabs(*x.epoch - *g.epoch) <= _tol(x.metodo, tol_s)) metodos.insert(x.metodo);
        Valor m = Valor::lista();
        for (const auto& x : metodos) m.agregar(x);
        return Valor::mapa({{"epoch", *g.epoch}, {"estado", "anclado"}, {"motivo", ""}, {"metodos", m}});
    }
    // The best group of two methods or more that agree with its seed.
    std::optional<std::pair<std::size_t, double>> mejor_clave;
    double mejor_epoch = 0.0;
    std::vector<std::string> mejores_metodos;
    for (const auto& s : c) {
        // Members are compared with the seed, not with one another. With a tolerance of 2 and
        // epochs 10, 12 and 14, the seed 12 gathers all three although the outer two are 4 apart.
        std::vector<const Candidato*> grupo;
        for (const auto& x : c)
            if (std::fabs(*x.epoch - *s.epoch) <= std::max(_tol(s.metodo, tol_s), _tol(x.metodo, tol_s)))
                grupo.push_back(&x);
        std::set<std::string> metodos;
        double total = 0.0;
        for (const auto* x : grupo) metodos.insert(x->metodo), total += x->peso;
        // Several candidates of one method do not confirm each other.
        if (metodos.size() < 2) continue;
        if (total == 0.0) total = 1.0;
        // The device clock confirms a placement but never moves it.
        std::vector<const Candidato*> precisos;
        for (const auto* x : grupo)
            if (x->metodo != "dispositivo") precisos.push_back(x);
        if (precisos.empty()) precisos = grupo;
        double suma = 0.0, pesos = 0.0;
        // The epoch is the mean by weight: 100 with weight 3 and 104 with weight 1 give 101.
        for (const auto* x : precisos) suma += *x->epoch * x->peso, pesos += x->peso;
        // Pairs compare by their first member, so more distinct methods beat any weight, and
        // weight only breaks ties. On a full tie the earlier seed stays.
        const std::pair<std::size_t, double> clave{metodos.size(), total};
        if (!mejor_clave || clave > *mejor_clave) {
            mejor_clave = clave;
            mejor_epoch = suma / (pesos == 0.0 ? 1.0 : pesos);
            mejores_metodos.assign(metodos.begin(), metodos.end());
        }
    }
    if (mejor_clave) return registro(mejor_epoch, "anclado", mejores_metodos, "");
    // Many camera clips voting inside the file are a consensus of their own.
    for (const auto& x : c)
        if (x.metodo == "clips") return registro(*x.epoch, "anclado", {"clips"}, "");
    // Even unconfirmed, the candidate's epoch is written in the record, so a reader must look at
    // "estado" before using it.
    const Candidato* fuerte = &c[0];
    for (const auto& x : c)
        if (x.peso > fuerte->peso) fuerte = &x;
    return registro(*fuerte->epoch, "dudoso", {fuerte->metodo},
                    "sólo " + fuerte->metodo + " lo ubicó; ningún otro método lo confirma");
}

// Each candidate implies a clock offset, its epoch less the file's local start: 5000 against 4990
// implies 10. The offset backed by the most files is returned with those files' names, or nothing
// when fewer than `min_archivos` agree.
std::pair<std::optional<double>, std::vector<std::string>> ajustar_dispositivo(
    const std::vector<std::pair<std::string, std::vector<Candidato>>>& candidatos,
    const std::vector<std::pair<std::string, double>>& locales, const std::optional<std::string>& excluir,
    double tol_s, std::size_t min_archivos) {
    struct Implicado {
        double desfase;
        std::string ruta;
        double peso;
    };
    std::vector<Implicado> imp;
    for (const auto& [ruta, lista] : candidatos) {
        const auto l =
            std::find_if(locales.begin(), locales.end(), [&ruta = ruta](const auto& x) { return x.first == ruta; });
        if (l == locales.end() || (excluir && ruta == *excluir)) continue;
        // "dispositivo" candidates are derived from these same local starts, so counting them
        // would let the clock confirm itself.
        for (const auto& x : lista)
            if (x.epoch && x.metodo != "dispositivo") imp.push_back({*x.epoch - l->second, ruta, x.peso});
    }
    std::set<std::string> rutas;
    for (const auto& x : imp) rutas.insert(x.ruta);
    // Files are counted, not votes: three candidates of one file are still one file.
    if (rutas.size() < min_archivos) return {std::nullopt, {}};
    std::optional<std::pair<std::size_t, double>> mejor;
    std::vector<const Implicado*> grupo_mejor;
    std::set<std::string> archivos_mejor;
    for (const auto& b : imp) {
        std::vector<const Implicado*> grupo;
        std::set<std::string> archivos;
        double peso = 0.0;
        for (const auto& o : imp)
            if (std::fabs(o.desfase - b.desfase) <= tol_s) grupo.push_back(&o), archivos.insert(o.ruta), peso += o.peso;
        // As in the consensus, the number of files decides first and the weight only breaks ties.
        const std::pair<std::size_t, double> clave{archivos.size(), peso};
        if (!mejor || clave > *mejor) mejor = clave, grupo_mejor = grupo, archivos_mejor = archivos;
    }
    if (archivos_mejor.size() < min_archivos) return {std::nullopt, {}};
    std::vector<double> desfases;
    for (const auto* x : grupo_mejor) desfases.push_back(x->desfase);
    // The median ignores weights and keeps one stray vote from dragging the offset: 10, 10.2 and
    // 11 give 10.2.
    return {mediana(desfases), std::vector<std::string>(archivos_mejor.begin(), archivos_mejor.end())};
}

// Settles each file alone, then derives new candidates from each device's clock and settles that
// device's files again. `candidatos` is changed: it gains the "dispositivo" candidates and lists
// for files it did not have.
Valor anclar_con_dispositivo(std::vector<std::pair<std::string, std::vector<Candidato>>>& candidatos,
                             const std::map<std::string, std::string>& dispositivos,
                             const std::map<std::string, double>& locales,
                             const std::map<std::string, double>& duraciones, double tol_s) {
    // Adds an empty list for an unknown file. That may move the vector's elements, so a reference
    // from an earlier call must not be kept across a later one.
    auto lista_de = [&](const std::string& ruta) -> std::vector<Candidato>& {
        for (auto& [r, l] : candidatos)
            if (r == ruta) return l;
        candidatos.emplace_back(ruta, std::vector<Candidato>{});
        return candidatos.back().second;
    };
    Valor r = Valor::mapa();
    for (const auto& [ruta, lista] : candidatos) r.poner(ruta, consenso_grueso(lista, tol_s));
    // Devices in the order their first file appears, each device's files in the order of the candidates.
    std::vector<std::pair<std::string, std::vector<std::string>>> aparatos;
    std::vector<std::string> orden;
    for (const auto& [ruta, l] : candidatos) orden.push_back(ruta);
    for (const auto& [ruta, a] : dispositivos)
        if (std::find(orden.begin(), orden.end(), ruta) == orden.end()) orden.push_back(ruta);
    for (const auto& ruta : orden) {
        const auto d = dispositivos.find(ruta);
        // A file with no known device keeps the record of its own consensus.
        if (d == dispositivos.end()) continue;
        auto it = std::find_if(aparatos.begin(), aparatos.end(), [&](const auto& x) { return x.first == d->second; });
        // The iterator is taken again after the push, which may have moved the storage.
        if (it == aparatos.end()) aparatos.push_back({d->second, {}}), it = aparatos.end() - 1;
        it->second.push_back(ruta);
    }
    for (const auto& [aparato, rutas] : aparatos) {
        std::vector<std::pair<std::string, double>> loc;
        std::vector<double> dur;
        for (const auto& ruta : rutas)
            if (const auto l = locales.find(ruta); l != locales.end()) {
                loc.emplace_back(ruta, l->second);
                const auto d = duraciones.find(ruta);
                dur.push_back(d == duraciones.end() ? 0.0 : d->second);
            }
        // With a single usable file or dates too close together the clock says nothing, and the
        // first records stand.
        if (loc.size() < 2 || !mtimes_confiables(loc, dur)) continue;
        std::optional<std::string> ancla;
        std::size_t mas_metodos = 0;
        // The anchor is the anchored file with the most methods behind it, the first one on a tie.
        for (const auto& [ruta, t] : loc) {
            // A file known only through `dispositivos` has no record yet, hence the null test.
            const Valor* rec = r.buscar(ruta);
            if (!rec || rec->obtener("estado") != Valor("anclado")) continue;
            const std::size_t n = rec->obtener("metodos").tamano();
            if (!ancla || n > mas_metodos) ancla = ruta, mas_metodos = n;
        }
        std::vector<std::pair<std::string, double>> nuevas;
        if (ancla) {
            for (const auto& x : propagar_por_dispositivo(loc, *ancla, r[*ancla]["epoch"].como_real()))
                if (x.first != *ancla) nuevas.push_back(x);
        } else {
            std::vector<std::pair<std::string, std::vector<Candidato>>> del_aparato;
            for (const auto& [ruta, t] : loc) del_aparato.emplace_back(ruta, lista_de(ruta));
            // Without an anchored file, weaker candidates of at least two files must agree on one
            // offset, which then places every file of the device, including those that did not
            // back it.
            const auto [desfase, apoyos] = ajustar_dispositivo(del_aparato, loc, std::nullopt, TOL_DISPOSITIVO_S, 2);
            if (desfase)
                for (const auto& [ruta, t] : loc) nuevas.emplace_back(ruta, *desfase + t);
        }
        // The clock's place goes in as one more candidate, not as a verdict: a "gcc" candidate
        // still decides alone, and a file with nothing else comes out "dudoso".
        for (const auto& [ruta, e] : nuevas) lista_de(ruta).push_back({e, "dispositivo", 1.0});
        // Runs even when the clock gave nothing, so these files get their "aparato" anyway. The
        // anchor is skipped and keeps its first record, which the others were derived from.
        for (const auto& [ruta, t] : loc) {
            if (ancla && ruta == *ancla) continue;
            Valor rec = consenso_grueso(lista_de(ruta), tol_s);
            rec.poner("aparato", aparato);
            r.poner(ruta, rec);
        }
    }
    return r;
}

}  // namespace vion::soundbench
