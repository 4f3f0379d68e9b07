// The speech candidates file as its readers see it, and the least-form enrichment.
#include <stdexcept>
#include <system_error>

#include "core/plataforma.h"
#include "analysis/discursos.h"

namespace vion::discursos {

Valor leer_candidatos(const std::filesystem::path& d) {
    const auto ruta = d / "speech_candidates.json";
    std::error_code ec;
    if (!std::filesystem::exists(ruta, ec)) return Valor();
    Valor doc;
    try {
        doc = herramientas::json_leer(plataforma::leer_texto(ruta));
    } catch (const std::invalid_argument& e) {
        throw std::invalid_argument(ruta.string() + ": " + e.what());
    } catch (const std::system_error& e) {
        // A folder or a FIFO in its place is as unreadable as broken text.
        if (!plataforma::registro_danado(e.code())) throw;
        throw std::invalid_argument(e.what());
    }
    const Valor lista = doc.obtener("candidates", Valor::lista());
    if (!doc.es_mapa() || !lista.es_lista()) throw std::invalid_argument(ruta.string() + ": sin lista candidates");
    Valor out = Valor::lista();
    for (const Valor& c : lista.elementos()) {
        if (!c.es_mapa()) throw std::invalid_argument(ruta.string() + ": un candidato no es un objeto");
        Valor m = Valor::mapa({{"grupo", c.obtener("video_file")}, {"mic", "gris"}, {"evidencia", Valor::lista()}});
        m.actualizar(c);
        out.agregar(m);
    }
    return out;
}

Valor enriquecer(const Valor& candidatos, const Valor& fa, const Valor&, const std::filesystem::path&,
                 const Valor& usados) {
    if (!fa.es_mapa()) throw std::invalid_argument("el análisis de las tomas no es un objeto");
    Valor out = Valor::lista();
    for (const Valor& c : candidatos.elementos()) {
        const std::string& vf = c["video_file"].como_texto();
        Valor m = c.copia();
        m.poner("grupo", vf);
        m.poner("mic", "gris");
        m.poner("audio_propio", "gris");
        m.poner("evidencia", Valor::lista());
        m.poner("potente", Valor());
        if (const Valor* u = usados.buscar(vf)) m.poner("usado", u->copia());
        Valor inicio = fa.obtener(vf).obtener("recording_start_time");
        if (inicio.es_texto() && inicio.vacio()) inicio = Valor();
        m.poner("inicio_abs", inicio);
        out.agregar(m);
    }
    return out;
}

}  // namespace vion::discursos
