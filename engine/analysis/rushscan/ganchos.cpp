// The hooks the analyzer runs on its own thread around the tasks of the detection and quality pools.
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "analysis/curvas.h"
#include "analysis/rushscan/interno.h"
#include "analysis/rushscan/deteccion_interno.h"
#include "core/plataforma.h"
#include "core/config.h"
#include "core/eventos.h"
#include "core/herramientas.h"
#include "core/vista.h"

namespace vion::rushscan {

namespace {

std::string nombre_de(const Ruta& r) { return r.filename().string(); }

std::string cabeza(std::int64_t hecho, std::size_t total, double pct) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "  [%3lld/%zu] %5.1f%%  ", static_cast<long long>(hecho), total, pct);
    return buf;
}

}  // namespace

// --- Detection phase ----------------------------------------------------------------------------------------

void vivos(Fase1& f) {
    const auto en_curso = f.en_curso ? f.en_curso() : std::vector<std::pair<Ruta, double>>{};
    double parcial = 0.0, segundos = 0.0;
    for (const auto& [v, p] : en_curso) {
        if (auto it = f.idx.find(v.string()); it != f.idx.end()) eventos::clip(it->second, "analizando", p);
        parcial += p;
        if (auto s = f.segundos.find(v.string()); s != f.segundos.end()) segundos += p * s->second;
    }
    const auto total = static_cast<std::int64_t>(f.new_videos.size());
    // By the footage read: a long clip beside short ones moves the bar as it is read, not when it ends.
    if (f.segundos_total > 0.0)
        eventos::progreso_por((f.segundos_previos + f.segundos_hechos + segundos) / f.segundos_total, f.p1_done,
                              total, "videos");
    else
        eventos::progreso(f.p1_done, total, "videos", f._previo, parcial);
}

void un_video(Fase1& f, Terminada& t) {
    f.p1_done += 1;
    const Ruta v = f.futs.at(t.id);
    f.futs.erase(t.id);
    if (auto s = f.segundos.find(v.string()); s != f.segundos.end()) f.segundos_hechos += s->second;
    if (f.termino) f.termino(v);
    if (auto it = f.idx.find(v.string()); it != f.idx.end()) eventos::clip(it->second, "cola");
    eventos::detalle(nombre_de(v));
    const std::size_t total = f.new_videos.size();
    const double pct = total ? static_cast<double>(f.p1_done) / static_cast<double>(total) * 100.0 : 0.0;
    try {
        Deteccion r = t.fut.get();
        const std::string archivo = nombre_de(r.vp_str);
        _pasada_guardar(f.output_dir, r.vp_str);

        if (f.personas_clip) {
            const auto pp = curva_pasada(r.vp_str);
            if (pp && pp->ok && pp->personas) {
                try {
                    const std::string sub =
                        (Ruta(*pp->personas) / curvas::carpeta_personas(r.vp_str, pp->rot)).string();
                    auto [n_enc, n_vista] = f.personas_clip(sub, pp->voz, pp->paso);
                    if (n_enc < n_vista) {
                        const auto& voz = pp->voz ? *pp->voz : std::vector<double>{};
                        double suma = 0.0;
                        for (double x : voz) suma += x;
                        const double media = voz.empty() ? 0.0 : suma / static_cast<double>(voz.size());
                        tprint("  [Personas] " + archivo + ": discurso probable (" +
                               std::to_string(herramientas::redondear(media * 100.0)) + "% de voz en " +
                               std::to_string(voz.size()) + " s): " + std::to_string(n_enc) + " de " +
                               std::to_string(n_vista) + " cuadros (1 cada " +
                               std::to_string(config::PERSONAS_DISCURSO.cada_s) + " s en la voz)");
                    }
                } catch (const std::exception& e) {
                    tprint("  [Personas] " + archivo + ": sin personas en la curva (" + detail::fallo_texto(e) +
                           "); el armado las mide");
                }
            }
        }

        f.leidos.push_back(r.vp_str);
        try {
            adelantar_escenas(r.vp_str, r.scenes);
            // The entry is built whole first, then stored in one step under the records lock, so a pause writes
            // it whole or not at all.
            // Its signature is the file as the read found it: a copy still being written is read again next time.
            Valor entrada = Valor::mapa();
            const Valor leido = r.meta.obtener("leido");
            const Valor sello =
                leido.es_mapa() ? Valor::mapa({{"mtime", herramientas::redondear(leido["mtime"].numero_o(0.0), 3)},
                                               {"size", leido.obtener("bytes")},
                                               {"huella", leido.obtener("huella")}})
                                : _sello(r.vp_str);
            if (sello.es_mapa())
                for (const auto& [k, x] : sello.entradas()) entrada.poner(k, x);
            entrada.poner("scenes", r.scenes);
            entrada.poner("meta", r.meta);
            entrada.poner("receta", f.recetas.obtener("lectura"));
            // Held as its text until the read ends: a card of thousands of clips keeps every entry meanwhile.
            const Valor guardada = _cache_escenas_texto(entrada);
            auto g = bloquear_registros();
            f.cache_escenas.poner(r.vp_str, guardada);
        } catch (...) {
            f.sin_entrada.poner(r.vp_str, Valor::mapa({{"scenes", r.scenes}, {"meta", r.meta}}));
            throw;
        }
        const double ahora = eventos::detail::ahora();
        const bool mesa_ya = f.con_mesa && ahora - f.ultima_mesa >= espera_mesa(f.duracion_mesa);
        // Every ten clips, or every hundredth of a big card's: each save writes the whole cache again, and a fixed
        // step made the stage's saves grow with the square of the clips.
        const auto paso = std::max<std::int64_t>(CADA_CUANTO_GUARDAR, static_cast<std::int64_t>(total / 100));
        if (f.p1_done % paso == 0 || mesa_ya) _cache_escenas_guardar(f.output_dir, f.cache_escenas);
        if (mesa_ya) {
            f.ultima_mesa = f.publicar_mesa ? f.publicar_mesa(f.output_dir) : ahora;
            f.duracion_mesa = std::max(0.0, f.ultima_mesa - ahora);
        }
        tprint(cabeza(f.p1_done, total, pct) + archivo + " (" + std::to_string(r.scenes.tamano()) + " escenas)");
    } catch (const plataforma::EnlaceEnProyecto&) {
        // The project's damage ends the pass, as the command answers it.
        throw;
    } catch (const std::exception& e) {
        // A clip that left its folder is left out with its own notice; any other failure is only logged.
        if (!falta_del_todo(v.string(), f.carpetas))
            tprint(cabeza(f.p1_done, total, pct) + "[ERROR] " + nombre_de(v) + ": " + e.what());
    }
}

// --- Quality phase ------------------------------------------------------------------------------------------

std::string _cam(const std::map<std::string, std::string>* camaras, const std::string& vp) {
    if (camaras)
        if (auto it = camaras->find(vp); it != camaras->end()) return it->second;
    return Ruta(vp).parent_path().filename().string();
}

void contar_por_cam(Fase2& f, const std::vector<std::string>& vps) {
    for (const auto& vp : vps) f._por_cam[_cam(f.camaras, vp)] += 1;
}

std::optional<double> _aspecto(const Valor& meta) {
    if (!meta.es_mapa() || meta.vacio()) return std::nullopt;
    const double w = meta.obtener("width").numero_o(0.0), h = meta.obtener("height").numero_o(0.0);
    if (w == 0.0 || h == 0.0) return std::nullopt;
    return herramientas::redondear(w / h, 4);
}

void _avance_escena(Fase2& f, const std::string& vp) {
    eventos::detalle(Ruta(vp).filename().string());
    // One read of the slot: the record may belong to another clip (the latest measured frame of any task).
    if (const auto v = ULTIMA_VISTA()) {
        const Valor* mp = f.meta_map.buscar(v->ruta);
        const Valor m = mp && mp->es_mapa() ? *mp : Valor::mapa();
        const auto aspecto = _aspecto(m);
        const int girar = static_cast<int>(m.obtener("video_rotation").entero_o(0));
        // The measurer keeps boxes as x, y, width, height; the turn works on corner pairs.
        Valor cajas = Valor::lista();
        for (const auto& c : v->caras)
            cajas.agregar(Valor::lista({herramientas::redondear(c[0], 4), herramientas::redondear(c[1], 4),
                                        herramientas::redondear(c[0] + c[2], 4),
                                        herramientas::redondear(c[1] + c[3], 4)}));
        eventos::Campos d = {{"camara", _cam(f.camaras, v->ruta)},
                             {"rot", girar},
                             {"ruta", v->ruta},
                             {"archivo", v->archivo},
                             {"t", v->t},
                             {"medidas", Valor::mapa({{"nitidez", v->nitidez},
                                                      {"movimiento", v->movimiento},
                                                      {"brillo", v->brillo}})},
                             {"calidad", v->calidad},
                             {"caras", vista::girar_cajas(cajas, girar)}};
        if (vista::quiere_vista() && vista::seguir(v->ruta)) {
            vista::vista(v->imagen, girar, aspecto, d);
        } else if (vista::quiere_mosaico(v->ruta)) {
            eventos::Campos sin_calidad;
            for (auto& [k, x] : d)
                if (k != "calidad") sin_calidad.emplace_back(k, x);
            vista::vista_mosaico(v->imagen, v->ruta, girar, aspecto, sin_calidad);
        }
    }
    eventos::progreso(f.done, f.total, "escenas", f._previo_q);
    const std::string c = _cam(f.camaras, vp);
    const std::int64_t hecho = ++f._hecho_cam[c];
    const std::int64_t por = f._por_cam[c];
    if (hecho == por || hecho % std::max<std::int64_t>(1, por / 20) == 0) eventos::camara(c, hecho, por);
}

}  // namespace vion::rushscan
