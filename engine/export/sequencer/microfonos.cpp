// The microphone tracks of the main sequence: one track per lane, one clip item per plane a piece serves.
#include <algorithm>
#include <cmath>

#include "audio/soundbench.h"
#include "core/eventos.h"
#include "core/plataforma.h"
#include "export/sequencer/interno.h"

namespace vion::sequencer {

namespace fs = std::filesystem;
using herramientas::Valor;

namespace {

// A piece's length in seconds, or nothing when it runs to the end of the plane (absent, null or 0).
std::optional<double> duracion_de(const Valor& r) {
    const double d = r.obtener("duracion").numero_o(0.0);
    return d != 0.0 ? std::optional<double>(d) : std::nullopt;
}

double desde_de(const Valor& r) { return r.obtener("desde").numero_o(0.0); }

// The frame of the piece's file the sequence lays under the plane's first frame.
std::int64_t cuadro_bajo_el_plano(const Valor& r, double seq_fps, double corrimiento_s) {
    return s2f(r["inicio_en_archivo"].como_real() - desde_de(r) + corrimiento_s, seq_fps);
}

std::vector<Valor> lista_de(const Valor& r, std::string_view clave) {
    const Valor v = r.obtener(clave);
    if (!v.es_lista()) return {};
    return v.elementos();
}

struct Entrada {
    Valor pieza;
    const ItemSoundbench* item;
    bool suena;
    bool principal;
    Tramo tramo;
    std::int64_t numero = 0;
};

struct Carril {
    std::string nombre;
    std::vector<Entrada> entradas;
    std::size_t activas() const {
        return static_cast<std::size_t>(
            std::count_if(entradas.begin(), entradas.end(), [](const Entrada& e) { return e.suena; }));
    }
};

}  // namespace

Tramo _tramo_soundbench(const Valor& r, std::int64_t tl_start, std::int64_t tl_end, std::int64_t antes,
                        std::int64_t despues, RegistroAudio& reg, double seq_fps, double corrimiento_s) {
    // The microphone writers key their files by the platform's path text.
    const std::string clave = plataforma::texto_de_ruta(r["archivo"].como_texto());
    // A stretch put on the frame is known by its recording and the clip it plays under.
    if (const Valor de = r.obtener("nombre_de"); de.es_texto()) {
        const std::string clip = r.obtener("del_clip").texto_o("");
        reg.nombrar(clave, reg.nombre(plataforma::texto_de_ruta(de.como_texto())) + (clip.empty() ? "" : " (" + clip + ")"));
    }
    Tramo t;
    t.fid = _archivo_audio(reg, clave, seq_fps);
    t.file_frames = reg.en(clave).frames;
    const double desde = desde_de(r);
    t.start = tl_start + s2f(desde, seq_fps);
    // The in point from the file's second at the plane's first frame and the frames the piece starts after it, not
    // from its own second rounded apart: two roundings would put the sound up to a frame off the picture.
    t.ini = cuadro_bajo_el_plano(r, seq_fps, corrimiento_s) + (t.start - tl_start);
    if (t.ini < 0) {  // never before the file's start
        t.start -= t.ini;
        t.ini = 0;
    }
    const auto dur = duracion_de(r);
    t.end = dur ? std::min(tl_end, tl_start + s2f(desde + *dur, seq_fps)) : tl_end;
    t.out = t.ini + (t.end - t.start);
    // Over the speech block the plane heads, both edges move by whole frames in the file and the sequence alike,
    // so the piece keeps its sync; never before the file's start nor past its registered length.
    if (antes != 0 && t.start == tl_start) {
        const std::int64_t e0 = std::min(antes, t.ini);
        t.ini -= e0;
        t.start -= e0;
    }
    if (despues != 0 && t.end == tl_end) {
        const std::int64_t e1 = std::max<std::int64_t>(0, std::min(despues, t.file_frames - t.out));
        t.out += e1;
        t.end += e1;
    }
    return t;
}

Valor _al_cuadro(const Valor& r, const ItemSoundbench& it, double seq_fps, const fs::path& carpeta) {
    const Valor archivo = r.obtener("archivo");
    if (!archivo.es_texto() || !r.obtener("inicio_en_archivo").es_numero() || !(seq_fps > 0.0)) return r;
    // The file's second at the plane's first frame, as _tramo_soundbench reads it.
    const double x = r["inicio_en_archivo"].como_real() - desde_de(r) + it.corrimiento_s;
    if (std::abs(x * seq_fps - std::nearbyint(x * seq_fps)) / seq_fps <= soundbench::MAX_RESTO_CUADRO_S) return r;
    const double cero = x - it.en_clip_s;  // where the clip's second 0 falls in the file
    const double margen = 1.0 + static_cast<double>(std::max(it.antes, it.despues)) / seq_fps;
    const double largo = std::max(it.largo_clip_s, static_cast<double>(it.tl_end - it.tl_start) / seq_fps);
    const auto hecho = soundbench::copia_al_cuadro(archivo.como_texto(), carpeta, x, seq_fps, cero - margen,
                                                   cero + largo + margen, fs::path(it.video).stem().string());
    if (!hecho) {
        const std::string nombre = fs::path(archivo.como_texto()).filename().string();
        std::cout << "  [XML] " << nombre << ": no se pudo poner al cuadro, suena desde su archivo" << std::endl;
        // The cut is still written, its piece up to half a frame off: the answer says so, never a whole success.
        eventos::etapa_fallida("al_cuadro", nombre + ": no se pudo poner al cuadro de " +
                                                fs::path(it.video).filename().string());
        return r;
    }
    Valor q = r.copia();
    q.poner("archivo", hecho->archivo.string());
    q.poner("inicio_en_archivo", r["inicio_en_archivo"].como_real() - hecho->adelanto_s);
    q.poner("nombre_de", archivo);
    q.poner("del_clip", fs::path(it.video).stem().string());
    return q;
}

std::string _pieza_soundbench(std::int64_t n, const Valor& r, const Tramo& tramo, bool suena, const std::string& seq_rb,
                              const std::string& enlace, RegistroAudio* reg) {
    const std::string s20 = sangria(20);
    std::string x = sangria(18) + "<clipitem id=\"soundbench-" + std::to_string(n) + "\">\n";
    // A stretch put on the frame is named as the file it comes from, and a copy as its recording.
    const Valor nombre = r.obtener("nombre_de").es_texto() ? r.obtener("nombre_de") : r["archivo"];
    const std::string de = plataforma::texto_de_ruta(nombre.como_texto());
    if (reg) reg->tender(plataforma::texto_de_ruta(r["archivo"].como_texto()), suena, de);
    x += s20 + "<name>" + _x(reg ? reg->nombre(de) : raiz_de_nombre(de)) + "</name>\n";
    x += s20 + "<enabled>" + (suena ? "TRUE" : "FALSE") + "</enabled>\n";
    x += s20 + "<duration>" + std::to_string(tramo.file_frames) + "</duration>\n";
    x += s20 + seq_rb + "\n";
    x += s20 + "<in>" + std::to_string(tramo.ini) + "</in><out>" + std::to_string(tramo.out) + "</out>\n";
    x += s20 + "<start>" + std::to_string(tramo.start) + "</start><end>" + std::to_string(tramo.end) + "</end>\n";
    x += s20 + "<file id=\"" + tramo.fid + "\"/>\n";
    x += s20 + "<sourcetrack><mediatype>audio</mediatype><trackindex>1</trackindex></sourcetrack>" + enlace + "\n";
    x += sangria(18) + "</clipitem>";
    return x;
}

PistasSoundbench _pista_soundbench(const std::vector<ItemSoundbench>& items, double seq_fps, const std::string& seq_rb,
                                   RegistroAudio& reg, const std::optional<fs::path>& carpeta) {
    PistasSoundbench res;
    if (items.empty()) return res;

    std::map<std::int64_t, std::int64_t> lugar_de;
    std::vector<Carril> carriles;
    auto carril = [&](const std::string& nombre) -> Carril& {
        for (Carril& c : carriles)
            if (c.nombre == nombre) return c;
        carriles.push_back({nombre, {}});
        return carriles.back();
    };
    for (const ItemSoundbench& it : items) {
        lugar_de[it.ci] = it.lugar;
        std::vector<std::pair<Valor, bool>> opciones = {{it.r, true}};
        for (const Valor& o : lista_de(it.r, "otras")) opciones.emplace_back(o, false);
        for (std::size_t k = 0; k < opciones.size(); ++k) {
            const auto& [op, suena] = opciones[k];
            // A follower sounds as its leader does, on its own recording's lane (a shot may change microphone at a
            // speaker's turn, or a room recorder fill what a lavalier lost).
            const std::string lider = op.obtener("pista").texto_o("");
            carril(lider).entradas.push_back({op, &it, suena, k == 0, {}});
            for (const Valor& s : lista_de(op, "siguen"))
                carril(s.obtener("pista").texto_o(lider)).entradas.push_back({s, &it, suena, k == 0, {}});
        }
    }
    // The busiest lane first; the others by name.
    std::stable_sort(carriles.begin(), carriles.end(), [](const Carril& a, const Carril& b) {
        const std::size_t na = a.activas(), nb = b.activas();
        return na != nb ? na > nb : a.nombre < b.nombre;
    });

    std::int64_t numero = 0;
    for (Carril& c : carriles) {
        for (Entrada& e : c.entradas) {
            const ItemSoundbench& it = *e.item;
            if (carpeta) e.pieza = _al_cuadro(e.pieza, it, seq_fps, *carpeta);
            e.tramo = _tramo_soundbench(e.pieza, it.tl_start, it.tl_end, it.antes, it.despues, reg, seq_fps,
                                        it.corrimiento_s);
            if (e.principal) res.cubierto[it.ci].push_back({e.tramo.start, e.tramo.end});
        }
        // A track's items in the order they play: a lane may sound in one stretch of a shot and lie muted in another.
        std::stable_sort(c.entradas.begin(), c.entradas.end(),
                         [](const Entrada& a, const Entrada& b) { return a.tramo.start < b.tramo.start; });
        for (Entrada& e : c.entradas) e.numero = ++numero;
    }

    // Every piece laid for a plane is linked to the plane's picture, the alternatives, the followers and the pieces
    // that run past it over its speech block included: an editor who moves or trims the shot takes its sound with
    // it (linked items of different lengths are every J or L cut).
    std::map<std::int64_t, std::int64_t> pista_de;
    for (const ItemSoundbench& it : items) pista_de[it.ci] = it.pista_video;
    const std::string s20 = "\n" + sangria(20);
    for (std::size_t t = 0; t < carriles.size(); ++t)
        for (std::size_t k = 0; k < carriles[t].entradas.size(); ++k) {
            const std::int64_t ci = carriles[t].entradas[k].item->ci;
            std::string& bloque = res.enlaces[ci];
            if (bloque.empty())
                bloque = s20 + "<link><linkclipref>seq-v" + std::to_string(ci) +
                         "</linkclipref><mediatype>video</mediatype><trackindex>" + std::to_string(pista_de[ci]) +
                         "</trackindex><clipindex>" + std::to_string(lugar_de[ci]) + "</clipindex></link>";
            bloque += s20 + "<link><linkclipref>soundbench-" + std::to_string(carriles[t].entradas[k].numero) +
                      "</linkclipref><mediatype>audio</mediatype><trackindex>" + std::to_string(t + 2) +
                      "</trackindex><clipindex>" + std::to_string(k + 1) + "</clipindex><groupindex>1</groupindex></link>";
            res.miembros[ci].push_back("soundbench-" + std::to_string(carriles[t].entradas[k].numero));
        }

    for (std::size_t t = 0; t < carriles.size(); ++t) {
        std::string pista = sangria(16) + "<track>";
        for (std::size_t k = 0; k < carriles[t].entradas.size(); ++k) {
            const Entrada& e = carriles[t].entradas[k];
            pista += "\n" + _pieza_soundbench(e.numero, e.pieza, e.tramo, e.suena, seq_rb, res.enlaces[e.item->ci], &reg);
        }
        pista += "\n" + sangria(16) + "</track>";
        res.pistas += (t ? "\n" : "") + pista;
    }
    return res;
}

double desvio_de_pieza(const Valor& pieza, double start, double seq_fps) {
    if (!(seq_fps > 0.0) || !pieza.obtener("inicio_en_archivo").es_numero()) return 0.0;
    // The plane's own in point as its clip item lays it, and the file second that belongs under it.
    const double corrimiento = static_cast<double>(s2f(std::max(0.0, start), seq_fps)) / seq_fps - std::max(0.0, start);
    const double exacto = pieza["inicio_en_archivo"].como_real() - desde_de(pieza) + corrimiento;
    return static_cast<double>(cuadro_bajo_el_plano(pieza, seq_fps, corrimiento)) / seq_fps - exacto;
}

double desvio_en_corte(const Valor& pieza, double start, double seq_fps) {
    const double d = desvio_de_pieza(pieza, start, seq_fps);
    const Valor archivo = pieza.obtener("archivo");
    if (std::abs(d) <= soundbench::MAX_RESTO_CUADRO_S || !archivo.es_texto()) return d;
    // The file's second at the plane's first frame, as _al_cuadro puts it on the frame.
    const double corrimiento = static_cast<double>(s2f(std::max(0.0, start), seq_fps)) / seq_fps - std::max(0.0, start);
    const double x = pieza["inicio_en_archivo"].como_real() - desde_de(pieza) + corrimiento;
    if (const auto r = soundbench::resto_al_cuadro(archivo.como_texto(), x, seq_fps)) return *r;
    return d;
}

double desfase_de_imagen(const Valor& plano, double seq_fps) {
    if (!(seq_fps > 0.0) || !plano.es_mapa()) return 0.0;
    // As the sequence lays a shot: its in point the frame of its clip's start, its start the frames of its place in
    // the block.
    const double start = std::max(0.0, plano.obtener("start").numero_o(0.0));
    const bool propio = plano.obtener("track").entero_o(0) == 0 && !plano.obtener("stack_ref").es_texto();
    const double k = plano.obtener(propio ? "block_lead_s" : "timeline_start_delta_s").numero_o(0.0);
    // An angle of another rate shows the frame of its own file that its in point names, and the pair of frames
    // it was laid on puts it `cuadro_resto_s` later than its place in the plan's seconds.
    double visto = static_cast<double>(s2f(start, seq_fps)) / seq_fps;
    const double fps = plano.obtener("fps").numero_o(0.0);
    if (!propio && fps > 0.0 && std::abs(fps - seq_fps) >= 0.01) visto = static_cast<double>(s2f(visto, fps)) / fps;
    return (visto - start) - (static_cast<double>(s2f(k, seq_fps)) / seq_fps - k) -
           plano.obtener("cuadro_resto_s").numero_o(0.0);
}

std::vector<std::pair<double, double>> _huecos_sin_microfono(const Valor& r, double dur_s) {
    return soundbench::huecos_sin_microfono(r, dur_s);
}

std::string _nivel_xml(const Valor& db) {
    if (!db.es_numero() && !db.es_bool()) return "";
    const double g = db.como_real();
    if (g == 0.0) return "";
    const std::string nivel = herramientas::repr_real(herramientas::redondear(std::pow(10.0, g / 20.0), 4));
    const std::string s22 = "\n" + sangria(22);
    return "\n" + sangria(20) + "<filter><effect><name>Audio Levels</name><effectid>audiolevels</effectid>" + s22 +
           "<effectcategory>audiolevels</effectcategory><effecttype>audiolevels</effecttype>" + s22 +
           "<mediatype>audio</mediatype><parameter><parameterid>level</parameterid><name>Level</name>" + s22 +
           "<valuemin>0</valuemin><valuemax>3.98109</valuemax><value>" + nivel + "</value>" + s22 +
           "</parameter></effect></filter>";
}

}  // namespace vion::sequencer
