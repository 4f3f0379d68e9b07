// What the last send to the editor carried, against the rescues in force now.
#include <system_error>

#include "core/plataforma.h"
#include "plan/rescates.h"

namespace vion::rescates {

namespace fs = std::filesystem;

namespace {

// The stretch of a triple [video_file, start, end], as an entry `_igual` reads; null when it is not one.
Valor como_entrada(const Valor& t) {
    if (!t.es_lista() || t.tamano() < 3) return Valor();
    if (!t[0].es_texto() || !t[1].es_numero() || !t[2].es_numero()) return Valor();
    return Valor::mapa({{"video_file", t[0]}, {"start", t[1]}, {"end", t[2]}});
}

// The rescues of the last recorded send; an empty list when nothing readable was ever sent.
Valor enviados(const fs::path& d) {
    Valor envios;
    try {
        envios = herramientas::json_leer(plataforma::leer_texto(d / "envios.json"));
    } catch (const std::system_error&) {
        return Valor::lista();
    } catch (const std::invalid_argument&) {
        return Valor::lista();
    }
    if (!envios.es_lista() || envios.vacio()) return Valor::lista();
    const Valor& ultimo = envios[-1];
    const Valor* r = ultimo.es_mapa() ? ultimo.buscar("rescates") : nullptr;
    return r && r->es_lista() ? *r : Valor::lista();
}

}  // namespace

Valor nuevos(const Valor& ahora, const Valor& anteriores) {
    std::vector<Valor> previos;
    if (anteriores.es_lista()) {
        previos.reserve(anteriores.tamano());
        for (const Valor& a : anteriores.elementos()) {
            Valor e = como_entrada(a);
            if (!e.es_nulo()) previos.push_back(std::move(e));
        }
    }
    Valor out = Valor::lista();
    if (!ahora.es_lista()) return out;
    for (const Valor& r : ahora.elementos()) {
        const Valor e = como_entrada(r);
        bool visto = false;
        if (!e.es_nulo()) {
            const std::string& vf = e["video_file"].como_texto();
            const double s = e["start"].como_real(), fin = e["end"].como_real();
            for (const Valor& a : previos)
                if (_igual(a, vf, s, fin)) {
                    visto = true;
                    break;
                }
        }
        if (!visto) out.agregar(r);
    }
    return out;
}

Valor sin_enviar(const fs::path& d, const std::optional<std::set<std::string>>& videos) {
    const Valor anteriores = enviados(d);
    Valor ahora = Valor::lista();
    const Valor entradas = leer(d);
    for (const Valor& r : entradas.elementos()) {
        const Valor* estado = r.buscar("estado");
        if (estado && !(estado->es_texto() && estado->como_texto() == "dentro")) continue;
        const Valor& vf = r["video_file"];
        if (videos && !videos->count(vf.como_texto())) continue;
        ahora.agregar(Valor::lista({vf, r["start"], r["end"]}));
    }
    return nuevos(ahora, anteriores);
}

}  // namespace vion::rescates
