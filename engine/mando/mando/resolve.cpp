// The Resolve side of the send command and the command that opens Resolve. Resolve takes no request from another
// program, so a send leaves everything written in advance: the package, and the menu script the user clicks.
#include <filesystem>
#include <system_error>

#include "core/eventos.h"
#include "core/herramientas.h"
#include "core/plataforma.h"
#include "core/proyecto.h"
#include "export/lumaport.h"
#include "mando/mando.h"
#include "mando/mando/interno.h"

namespace vion::mando {

namespace fs = std::filesystem;
using detail::ruta_real;

namespace {

constexpr double DIA_S = 86400.0;

// The label of the previous request when it is another project's, less than a day old and never imported into
// Resolve; anything unreadable there counts as no previous request.
std::optional<std::string> pisado(const fs::path& base, const std::string& proyecto, double ahora) {
    try {
        const auto nota = herramientas::leer_json(base / "pedido.json");
        if (!nota || !nota->es_mapa()) return std::nullopt;
        const Valor* creado = nota->buscar("creado");
        const Valor* de = nota->buscar("proyecto");
        const Valor* id = nota->buscar("id");
        if (!creado || !creado->es_entero() || !de || !de->es_texto() || !id || !id->es_texto()) return std::nullopt;
        if (!(ahora - static_cast<double>(creado->como_entero()) < DIA_S)) return std::nullopt;
        if (de->como_texto() == proyecto) return std::nullopt;
        if (lumaport::marca_empieza(lumaport::importados(), id->como_texto() + "@")) return std::nullopt;
        return nota->obtener("nombre").texto_o("");
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

bool _lineas(const Valor& c) {
    if (!c.obtener("lineas").vacio()) return true;
    const Valor subs = c.obtener("carpetas");
    if (subs.es_lista())
        for (const Valor& s : subs.elementos())
            if (_lineas(s)) return true;
    return false;
}

void _enviar_resolve(const std::string& d, const std::string& xml, const std::string& carpeta,
                     const std::string& secuencia, const std::vector<std::string>& nombres, const std::string& pid,
                     const std::function<void()>& registrar, std::optional<double> ahora_s) {
    if (!lumaport::app()) throw eventos::ErrorMotor("resolve_no_instalado");
    const fs::path base = lumaport::carpeta();
    const std::string idioma = proyecto::leer(d).obtener("interfaz").texto_o("es");
    const Valor m = lumaport::paquete(xml, base / pid, pid, carpeta, secuencia, idioma.empty() ? "es" : idioma);
    bool hay = false;
    for (const Valor& c : m.obtener("carpetas").elementos()) hay = hay || _lineas(c);
    if (!hay) throw eventos::ErrorMotor("sin_corte");

    const double ahora = ahora_s.value_or(plataforma::ahora());
    const std::string proyecto = ruta_real(d);
    std::optional<std::string> reemplazado;
    fs::path script;
    {
        // One send at a time reads the note and leaves its own: two projects sent at the same moment would each find
        // nothing waiting, and the one whose script is replaced would not be told.
        const plataforma::Bloqueo cerrojo = plataforma::bloquear_archivo(base / "pedido.json.lock");
        reemplazado = pisado(base, proyecto, ahora);
        script = lumaport::instalar(m);
        herramientas::OpcionesJson sin_escapes;
        sin_escapes.ensure_ascii = false;
        herramientas::escribir_json(base / "pedido.json",
                                    Valor::mapa({{"id", pid},
                                                 {"nombre", carpeta},
                                                 {"proyecto", proyecto},
                                                 {"creado", herramientas::redondear(ahora)}}),
                                    sin_escapes);
    }
    lumaport::podar(base, pid);
    registrar();

    Valor r = Valor::mapa({{"xml", xml},
                           {"editor", "resolve"},
                           {"importado", false},
                           {"secuencias", Valor::lista_de(nombres)},
                           {"espera", "menu"},
                           {"abierto", lumaport::abierto()},
                           {"script", script.string()}});
    if (reemplazado) r.poner("reemplazado", *reemplazado);
    eventos::emitir("resultado", r);
}

void cmd_abrir_resolve(const Linea&) {
    const std::optional<fs::path> a = lumaport::app();
    if (!a) throw eventos::ErrorMotor("resolve_no_instalado");
    lumaport::abrir_app(*a);
    eventos::emitir("resultado", Valor::mapa({{"abierto", true}}));
}

}  // namespace vion::mando
