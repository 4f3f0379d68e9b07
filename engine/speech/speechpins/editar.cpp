// The two edits of the records: marking videos with their chains, and setting records exactly (undo and redo).
// Each is one read and one write of the records file under its lock, so that two edits of one project (a second
// window, a command run beside the application) never lose each other's records.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/plataforma.h"
#include "speech/speechpins/interno.h"

namespace vion::speechpins {

namespace {

std::set<std::string> rutas_de(const Valor& piezas) {
    std::set<std::string> out;
    for (const Valor& p : piezas.elementos()) out.insert(p["video_file"].como_texto());
    return out;
}

bool tiene_id(const Valor& lista, const std::string& id) {
    for (const Valor& r : lista.elementos())
        if (r.obtener("id") == Valor(id)) return true;
    return false;
}

// Keeps `cambiados` free of repeats when several videos of one call change the same record.
void sumar_id(Valor& cambiados, const Valor& id) {
    if (!cambiados.contiene(id)) cambiados.agregar(id);
}

// The seconds of an id "m<ms>": its digits divided by 1000, rounded down; none for any other id.
std::optional<Valor> segundos_del_id(const std::string& id) {
    const std::string cola = id.size() > 1 ? id.substr(1) : std::string();
    if (cola.empty() || !std::all_of(cola.begin(), cola.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // Dropping the last three digits divides by 1000: "m1700000123456" gives 1700000123 and "m999"
    // gives 0.
    std::string s = cola.size() > 3 ? cola.substr(0, cola.size() - 3) : "0";
    // Leading zeros go, so that the length reflects the size of the number, but one digit always
    // stays: "000" becomes "0". Up to 18 digits fit in an int64.
    s.erase(0, std::min(s.find_first_not_of('0'), s.size() - 1));
    if (s.size() <= 18) return Valor(static_cast<std::int64_t>(std::stoll(s)));
    return Valor(std::floor(std::stod(cola) / 1000.0));  // beyond 64 bits: the nearest real
}

}  // namespace

Marcado marcar(const std::filesystem::path& dir, const std::vector<std::string>& videos) {
    const auto [fa, negados] = _contexto(dir);
    // All paths are tested before the lock is taken, so one bad path ends the call with nothing
    // written.
    for (const auto& v : videos) _es_video(fa, Valor(v), dir);

    // The lock lives until the function returns. The records must be loaded after it and saved
    // before it goes, or another edit could slip in between.
    const auto cerrojo = plataforma::bloquear_archivo(dir / CERROJO);
    Valor lista = _cargar(dir);
    const VozDelDia voz = voz_del_dia(dir, fa);
    Valor cambiados = Valor::lista(), sumados = Valor::lista();
    std::set<std::string> marcados = archivos(lista);

    for (const auto& v : videos) {
        // The set is built again for each video because an earlier turn may have taken this one
        // into its chain. If B continues A and both are asked for, the turn of A adds B and the
        // turn of B ends here.
        if (archivos(lista).count(v)) continue;
        const Valor cadena = vecinos(v, fa, voz, negados);
        const std::set<std::string> rutas = rutas_de(cadena);
        std::vector<Valor> tocan;
        for (const Valor& r : lista.elementos()) {
            const auto suyas = rutas_de(r["piezas"]);
            if (std::any_of(suyas.begin(), suyas.end(), [&](const std::string& x) { return rutas.count(x) > 0; }))
                tocan.push_back(r);
        }
        Valor r, nuevas = Valor::lista();
        std::vector<Valor> otros;
        if (tocan.empty()) {
            auto ms = static_cast<std::int64_t>(std::trunc(_ahora() * 1000.0));
            while (tiene_id(lista, "m" + std::to_string(ms))) ++ms;
            r = Valor::mapa({{"id", "m" + std::to_string(ms)}, {"ts", ms / 1000}, {"piezas", cadena}});
            lista.agregar(r);
            nuevas = cadena;
        } else {
            // The first touching record in list order survives with its id and time stamp; the
            // others are absorbed into it and leave the list.
            r = tocan.front();
            otros.assign(tocan.begin() + 1, tocan.end());
            Valor quedan = Valor::lista();
            for (const Valor& x : lista.elementos())
                if (std::none_of(otros.begin(), otros.end(), [&](const Valor& o) { return o.mismo(x); }))
                    quedan.agregar(x);
            lista = quedan;
            const Valor antes = r["piezas"];
            std::set<std::string> ya = rutas_de(antes);
            // Pieces of absorbed records go in ahead of the chain's, and `ya` is extended in
            // between, so a stored piece wins over a freshly computed one for the same file.
            for (const Valor& o : otros)
                for (const Valor& p : o["piezas"].elementos())
                    if (!ya.count(p["video_file"].como_texto())) nuevas.agregar(p);
            for (const Valor& p : nuevas.elementos()) ya.insert(p["video_file"].como_texto());
            for (const Valor& p : cadena.elementos())
                if (!ya.count(p["video_file"].como_texto())) nuevas.agregar(p);
            // `extender` works on a copy because `antes` must keep the old pieces: the neighbours
            // are taken from it below. Added pieces have no entry there, so added continuations
            // are measured again.
            Valor todas = antes.copia();
            todas.extender(nuevas);
            const Valor ordenadas = _orden(fa, todas);
            const Vecindad vecindad = _vecinos_de(antes);
            // Nothing adds `r` to the list again, so this relies on `r` sharing its map with the
            // record already in `lista`.
            r.poner("piezas", _rehuecos(fa, ordenadas, vecindad));
        }
        sumar_id(cambiados, r["id"]);
        for (const Valor& o : otros) sumar_id(cambiados, o["id"]);
        for (const Valor& x : nuevas.elementos()) {
            const std::string& vf = x["video_file"].como_texto();
            // Pieces that were in some record before the call are not reported as gained, even
            // when a merge moved them. The chosen video is not reported either, as it carries
            // `usuario`.
            if (x.obtener("por") == Valor("continua") && !marcados.count(vf))
                sumados.agregar(Valor::mapa({{"id", r["id"]},
                                             {"video_file", vf},
                                             {"regla", x.obtener("regla")},
                                             {"hueco_s", x.obtener("hueco_s")}}));
        }
        for (const Valor& x : nuevas.elementos()) marcados.insert(x["video_file"].como_texto());
    }
    if (!cambiados.vacio()) _guardar(dir, lista);
    return {lista, cambiados, sumados};
}

Valor poner(const std::filesystem::path& dir, const Valor& cambios) {
    const Valor fa = _contexto(dir).first;
    std::vector<std::pair<std::string, Valor>> pedidos;  // (id, pieces as maps)
    for (const Valor& c : cambios.elementos()) {
        const Valor* id = c.es_mapa() ? c.buscar("id") : nullptr;
        const Valor* piezas = c.es_mapa() ? c.buscar("piezas") : nullptr;
        if (!id || !id->es_texto() || id->como_texto().empty() || !piezas || !piezas->es_lista())
            throw Invalido(herramientas::repr(c));
        Valor ps = Valor::lista();
        // A piece may be given as a bare path, which is turned into a map with that `video_file`.
        for (const Valor& p : piezas->elementos()) ps.agregar(p.es_mapa() ? p : Valor::mapa({{"video_file", p}}));
        pedidos.emplace_back(id->como_texto(), ps);
    }

    const auto cerrojo = plataforma::bloquear_archivo(dir / CERROJO);
    Valor lista = _cargar(dir);
    const std::set<std::string> guardados = archivos(lista);
    for (const auto& [id, ps] : pedidos)
        for (const Valor& p : ps.elementos()) {
            const Valor vf = p.obtener("video_file");
            // A file that some record already holds is accepted without asking the analysis, so an
            // undo still works for a video that has since left it.
            if (vf.es_texto() && guardados.count(vf.como_texto())) continue;
            _es_video(fa, vf, dir);
        }

    static constexpr const char* CLAVES[] = {"video_file", "por", "regla", "hueco_s", "antes"};
    for (const auto& [id, ps] : pedidos) {
        Valor previa;
        // Requests are applied in turn, each on the list as the one before left it, so this finds
        // the record's current state, not the one on disk.
        for (const Valor& r : lista.elementos())
            if (r["id"] == Valor(id)) {
                previa = r;
                break;
            }
        Valor hechas = Valor::lista();
        for (const Valor& p : ps.elementos()) {
            const std::string vf = p["video_file"].como_texto();
            // A file that was not in the record counts as chosen by the user unless the request
            // says otherwise.
            Valor base = Valor::mapa({{"por", "usuario"}});
            if (previa.verdad())
                for (const Valor& q : previa["piezas"].elementos())
                    if (q["video_file"] == Valor(vf)) {
                        base = q;
                        break;
                    }
            Valor pieza = Valor::mapa();
            for (const char* k : CLAVES) {
                const Valor* dado = p.buscar(k);
                const Valor* viejo = base.buscar(k);
                // What the request gives wins, then what the record had; keys outside CLAVES are
                // dropped.
                if (dado)
                    pieza.poner(k, *dado);
                else if (viejo)
                    pieza.poner(k, *viejo);
            }
            hechas.agregar(pieza);
        }
        const Valor ordenadas = _orden(fa, hechas);
        // A new record is compared with itself, so gaps given in the request stay unless a piece's
        // side changes. For an existing record the old pieces are the measure.
        const Vecindad vecindad = _vecinos_de(previa.verdad() ? previa["piezas"] : ordenadas);
        const Valor piezas = _rehuecos(fa, ordenadas, vecindad);
        const std::set<std::string> suyas = rutas_de(piezas);

        Valor quedan = Valor::lista();
        // A file belongs to one record, so the pieces set here are taken out of the others, and a
        // record left without pieces disappears.
        for (const Valor& r : lista.elementos()) {
            if (r["id"] == Valor(id)) continue;
            Valor resto = Valor::lista();
            bool cambio = false;
            for (const Valor& q : r["piezas"].elementos()) {
                if (suyas.count(q["video_file"].como_texto()))
                    cambio = true;
                else
                    resto.agregar(q);
            }
            if (resto.vacio()) continue;
            if (cambio) {
                Valor nuevo = r.copia();
                nuevo.poner("piezas", resto);
                quedan.agregar(nuevo);
            } else {
                quedan.agregar(r);
            }
        }
        lista = quedan;
        // An empty `piezas` deletes the record, since it was left out of `quedan` and is not added
        // back.
        if (!piezas.vacio()) {
            Valor ts;
            // The stored time stamp comes first, then the one in the id, then the clock. Undoing
            // the deletion of "m1700000123456" thus gives it 1700000123 again.
            if (previa.verdad() && previa.obtener("ts").verdad())
                ts = previa["ts"];
            else if (const auto s = segundos_del_id(id))
                ts = *s;
            else
                ts = static_cast<std::int64_t>(std::trunc(_ahora()));
            lista.agregar(Valor::mapa({{"id", id}, {"ts", ts}, {"piezas", piezas}}));
        }
    }
    return _guardar(dir, lista);
}

std::int64_t renombrar(const std::filesystem::path& dir, const std::map<std::string, std::string>& nuevo_de) {
    const auto cerrojo = plataforma::bloquear_archivo(dir / CERROJO);
    Valor lista = _cargar(dir);
    std::int64_t n = 0;
    for (Valor& r : lista.elementos())
        for (Valor& p : r["piezas"].elementos()) {
            // Each piece is looked up once by its old path, so a swap such as a to b and b to a
            // comes out right.
            const auto it = nuevo_de.find(p["video_file"].como_texto());
            if (it == nuevo_de.end()) continue;
            p.poner("video_file", it->second);
            ++n;
        }
    if (n > 0) _guardar(dir, lista);
    return n;
}

}  // namespace vion::speechpins
