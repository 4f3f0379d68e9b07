// The entry of one document build: which sequences, the camera order, the source table with every file's length
// and rate, the sequence rate; then the master clip of every source.
#include <algorithm>
#include <cctype>
#include <map>
#include <cmath>
#include <stdexcept>
#include <system_error>

#include "core/escaneo.h"
#include "audio/soundbench.h"
#include "core/plataforma.h"
#include "core/pool.h"
#include "export/lumaport.h"
#include "export/sequencer/interno.h"

namespace vion::sequencer {

namespace fs = std::filesystem;
using herramientas::Valor;

namespace {

bool es_foto(const std::string& vf) {
    std::string ext = fs::path(vf).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return std::find(escaneo::IMAGE_EXTENSIONS.begin(), escaneo::IMAGE_EXTENSIONS.end(), ext) !=
           escaneo::IMAGE_EXTENSIONS.end();
}

Fuente& nueva_fuente(Documento& d, const std::string& vf, const Valor& e, double max_end) {
    Fuente f;
    f.idx = static_cast<std::int64_t>(d.sources.size()) + 1;
    f.vf = vf;
    f.max_end = max_end;
    f.clip_w = campo(e, "clip_width", Valor(1920)).como_entero();
    f.clip_h = campo(e, "clip_height", Valor(1080)).como_entero();
    f.rot = campo(e, "video_rotation", Valor(0)).como_entero();
    d.indice_fuentes.emplace(vf, d.sources.size());
    d.sources.push_back(std::move(f));
    return d.sources.back();
}

// Full and My changes entries: a new file takes its record from the entry, a known one only a later end.
void pasar_entradas(Documento& d, const Valor& entradas, std::string_view clave_fin) {
    for (const Valor& e : entradas.elementos()) {
        const std::string vf = e["video_file"].como_texto();
        const double fin = e[clave_fin].como_real();
        if (auto it = d.indice_fuentes.find(vf); it != d.indice_fuentes.end()) {
            Fuente& f = d.sources[it->second];
            f.max_end = std::max(f.max_end, fin);
        } else {
            nueva_fuente(d, vf, e, fin).camera_id = camara_de(d, vf);
        }
    }
}

bool existe(const std::string& ruta) {
    std::error_code ec;
    return fs::exists(fs::path(ruta), ec);
}

// The timecode element of every camera file that has a timecode track, probed 8 at a time: without it, a reader
// that places a clip by its source timecode reads a camera recorded at 10:00:06;00 as starting at 00:00:00:00.
// A file that cannot be probed is written without one, as before.
void timecodes_de_fuentes(Documento& d) {
    std::vector<Fuente*> cuales;
    std::vector<std::string> rutas;
    for (Fuente& f : d.sources)
        if (!f.foto && herramientas::redondear(f.fps) > 0 && existe(f.vf)) {
            cuales.push_back(&f);
            rutas.push_back(f.vf);
        }
    if (rutas.empty()) return;
    pool::Opciones op;
    op.trabajadores = 8;
    op.detener = [] { return false; };
    const std::vector<Valor> sondas = pool::mapear(
        rutas,
        [](const std::string& r) {
            try {
                return lumaport::_sonda(r, 20.0);
            } catch (const std::exception&) {
                return Valor::mapa();
            }
        },
        op);
    for (std::size_t k = 0; k < cuales.size(); ++k) {
        Fuente& f = *cuales[k];
        const std::int64_t tb = herramientas::redondear(f.fps);
        const bool ntsc = std::fabs(f.fps - static_cast<double>(tb)) > 0.01;
        std::optional<lumaport::Timecode> tc;
        try {
            tc = lumaport::_tc(sondas[k], tb, ntsc);
        } catch (const std::exception&) {
            continue;
        }
        if (!tc) continue;
        f.timecode = "<timecode>" + rate_block(f.fps) + "<string>" + tc->texto + "</string><frame>" +
                     std::to_string(tc->cuadro) + "</frame><displayformat>" + (tc->df ? "DF" : "NDF") +
                     "</displayformat></timecode>";
    }
}

}  // namespace

const Fuente& Documento::fuente(const std::string& vf) const {
    auto it = indice_fuentes.find(vf);
    if (it == indice_fuentes.end()) throw std::out_of_range("video sin fuente en el documento: " + vf);
    return sources[it->second];
}

Fuente& Documento::fuente(const std::string& vf) {
    return const_cast<Fuente&>(static_cast<const Documento&>(*this).fuente(vf));
}

std::string camara_de(const Documento& d, const std::string& vf, const std::string& propia) {
    if (!propia.empty()) return propia;
    if (d.o.camaras)
        if (auto it = d.o.camaras->find(vf); it != d.o.camaras->end() && !it->second.empty()) return it->second;
    return "";
}

std::string nombre_de_plano(const Documento& d, const std::string& vf, const std::string& camera_id) {
    const std::string stem = raiz_de_nombre(vf);
    std::string cam = camera_id;
    if (d.o.nombres_camaras)
        if (auto it = d.o.nombres_camaras->find(camera_id); it != d.o.nombres_camaras->end() && !it->second.empty())
            cam = it->second;
    return cam.empty() ? stem : stem + " [" + cam + "]";
}

void preparar_fuentes(Documento& d) {
    const OpcionesXml& o = d.o;
    d.dibuja_sel = o.secuencias.count(std::string(SEC_SELECCIONADOS)) > 0;
    d.dibuja_rej = o.secuencias.count(std::string(SEC_RECHAZADOS)) > 0;
    d.dibuja_comp = o.secuencias.count(std::string(SEC_COMPLETA)) > 0;
    d.dibuja_camb = o.secuencias.count(std::string(SEC_CAMBIOS)) > 0;

    if (d.dibuja_camb && o.cambios && o.cambios->verdad()) d.cambios = *o.cambios;
    if (d.dibuja_comp && o.completa && o.completa->verdad()) d.completa = *o.completa;

    if (o.orden_camaras && !o.orden_camaras->empty()) {
        d.orden_camaras = *o.orden_camaras;
    } else {
        std::set<std::string> ids;
        for (const Valor& c : d.timeline_clips.elementos()) {
            const Valor cam = c.obtener("camera_id");
            if (cam.es_texto() && !cam.como_texto().empty()) ids.insert(cam.como_texto());
        }
        d.orden_camaras.assign(ids.begin(), ids.end());
    }

    // Timeline: the files of the cut always come first.
    for (const Valor& c : d.timeline_clips.elementos()) {
        const std::string vf = c["video_file"].como_texto();
        const double fin = c["end"].como_real();
        if (!d.indice_fuentes.count(vf)) {
            Fuente& f = nueva_fuente(d, vf, c, 0.0);
            const Valor cam = c.obtener("camera_id");
            f.camera_id = camara_de(d, vf, cam.es_texto() ? cam.como_texto() : "");
            f.fps_plan = c.obtener("fps");
            f.frames_plan = c.obtener("frame_count");
            // The plan's rows of a photo carry no rate or frame count (nor always is_photo): a file the analysis
            // takes for a photo, by its extension, is a still too.
            f.foto = c.obtener("is_photo").verdad() || es_foto(vf);
        }
        Fuente& f = d.fuente(vf);
        f.max_end = std::max(f.max_end, fin);
    }
    // Rejected pieces whose file is there.
    if (d.dibuja_rej && o.rejected_clips && o.rejected_clips->verdad()) {
        for (const Valor& r : o.rejected_clips->elementos()) {
            const std::string vf = r.obtener("video_file").texto_o("");
            const Valor start = r.obtener("start"), end = r.obtener("end");
            if (vf.empty() || start.es_nulo() || end.es_nulo() || !existe(vf)) continue;
            d.valid_rejected.push_back(r);
            const double fin = end.como_real();
            if (auto it = d.indice_fuentes.find(vf); it != d.indice_fuentes.end()) {
                Fuente& f = d.sources[it->second];
                f.max_end = std::max(f.max_end, fin);
            } else {
                nueva_fuente(d, vf, r, fin).camera_id = camara_de(d, vf);
            }
        }
    }
    pasar_entradas(d, d.completa, "dur");
    pasar_entradas(d, d.cambios, "end");

    // Frame count and rate: the plan's, else the analysis', else the video's own.
    for (Fuente& f : d.sources) {
        if (f.foto) continue;  // a still has no length or rate of its own: it takes the sequence's, below
        const double frames_plan = f.frames_plan.es_nulo() ? 0.0 : f.frames_plan.como_real();
        const Valor* info = o.info_archivos ? o.info_archivos->buscar(f.vf) : nullptr;
        if (f.fps_plan.verdad() && frames_plan > 0) {
            f.total_frames = f.frames_plan.como_entero();
            f.fps = f.fps_plan.como_real();
        } else if (info && info->es_lista() && info->tamano() >= 2 && !(*info)[0].es_nulo() &&
                   (*info)[0].como_real() > 0 && (*info)[1].verdad()) {
            f.total_frames = (*info)[0].como_entero();
            f.fps = (*info)[1].como_real();
        } else {
            std::tie(f.total_frames, f.fps) = get_file_info(f.vf, f.max_end);
        }
    }

    // One rate for every sequence: the user's, else the videos' most common; a tie goes to the rate with the most
    // time in the cut, then to the higher rate. Stills have no rate to vote with.
    double candidato = 0.0;
    if (o.fps && *o.fps != 0.0) {
        candidato = *o.fps;
    } else {
        if (d.sources.empty()) throw std::invalid_argument("sin fuentes de video ni fps: no hay frecuencia de secuencia");
        std::map<double, std::pair<std::size_t, double>> votos;  // rate -> files, seconds in the cut
        // Rates the document writes the same vote together (phones measured at 30.013 and 30.018 are both 29.97).
        for (const Fuente& f : d.sources)
            if (!f.foto) ++votos[velocidad_xml(f.fps)].first;
        for (const Valor& c : d.timeline_clips.elementos()) {
            auto it = d.indice_fuentes.find(c["video_file"].como_texto());
            if (it == d.indice_fuentes.end() || d.sources[it->second].foto) continue;
            const double largo = c["end"].como_real() - c["start"].como_real();
            if (std::isfinite(largo) && largo > 0) votos[velocidad_xml(d.sources[it->second].fps)].second += largo;
        }
        candidato = FPS;  // stills alone
        std::pair<std::size_t, double> mejor{0, 0.0};
        for (const auto& [fps, v] : votos)  // ascending rates: ">=" leaves the higher of a full tie
            if (v.first > mejor.first || (v.first == mejor.first && v.second >= mejor.second)) {
                mejor = v;
                candidato = fps;
            }
    }
    d.seq_fps = velocidad_xml(candidato);
    for (Fuente& f : d.sources) {
        if (f.foto) {
            // As long as its longest use, as editors' own documents give stills.
            f.fps = d.seq_fps;
            f.total_frames = std::max<std::int64_t>(1, s2f(std::isfinite(f.max_end) ? f.max_end : 0.0, d.seq_fps));
        }
        if (std::fabs(f.fps - d.seq_fps) < 0.01)
            f.tope = f.total_frames;
        else
            f.tope = static_cast<std::int64_t>(static_cast<double>(f.total_frames) / f.fps * d.seq_fps + 0.000001);
    }

    // A recording's copy at the cameras' rate is named as the recording wherever the document lays it, and two
    // recorders that write the same file names are told apart by their folders ("TASCAM_0001 [Lav 1]").
    if (o.soundbench && o.soundbench->es_mapa()) {
        const auto nombres = soundbench::nombres_de_grabaciones(*o.soundbench, true);
        for (const auto& [original, ficha] : o.soundbench->entradas()) {
            const std::string nombre = nombres.at(original);
            if (const std::string copia = ficha.obtener("audio_corregido").texto_o(""); !copia.empty())
                d.reg.nombrar(plataforma::texto_de_ruta(copia), nombre);
            d.reg.nombrar(plataforma::texto_de_ruta(original), nombre);
        }
    }

    if (d.dibuja_sel)
        for (const Valor& c : d.timeline_clips.elementos()) d.used_files.insert(c["video_file"].como_texto());
    for (const Valor& e : d.completa.elementos()) d.used_files.insert(e["video_file"].como_texto());
    for (const Valor& e : d.cambios.elementos()) d.used_files.insert(e["video_file"].como_texto());
}

void maestros_de_video(Documento& d) {
    if (d.con_timecodes) timecodes_de_fuentes(d);
    for (const Fuente& f : d.sources) {
        const std::string i = std::to_string(f.idx);
        const std::string tf = std::to_string(f.total_frames);
        const std::string stem = _x(raiz_de_nombre(f.vf));
        const std::string uri = url_de_archivo(f.vf);
        const std::string rb = rate_block(f.fps);
        const std::string lc = color_camara(f.camera_id, d.orden_camaras);
        const bool con_sonido = !d.o.sin_audio.count(f.vf);

        std::string x;
        x += sangria(6) + "<clip id=\"masterclip-" + i + "\">\n";
        x += sangria(8) + "<name>" + stem + "</name>\n";
        x += sangria(8) + "<duration>" + tf + "</duration>\n";
        x += sangria(8) + rb + "\n";
        x += sangria(8) + "<in>-1</in><out>-1</out>\n";
        if (!lc.empty()) x += sangria(8) + "<labels><label2>" + lc + "</label2></labels>\n";
        x += sangria(8) + "<media>\n";
        x += sangria(10) + "<video><track>\n";
        x += sangria(12) + "<clipitem id=\"master-" + i + "\">\n";
        x += sangria(14) + "<name>" + stem + "</name>\n";
        x += sangria(14) + "<duration>" + tf + "</duration>\n";
        x += sangria(14) + rb + "\n";
        x += sangria(14) + "<in>-1</in><out>-1</out>\n";
        x += sangria(14) + "<start>0</start><end>" + tf + "</end>\n";
        x += sangria(14) + "<file id=\"file-" + i + "\">\n";
        x += sangria(16) + "<name>" + _x(nombre_de_archivo(f.vf)) + "</name>\n";
        x += sangria(16) + "<pathurl>" + uri + "</pathurl>\n";
        x += sangria(16) + "<duration>" + tf + "</duration>\n";
        x += sangria(16) + rb + "\n";
        if (!f.timecode.empty()) x += sangria(16) + f.timecode + "\n";
        x += sangria(16) + "<media>\n";
        x += sangria(18) + "<video><samplecharacteristics>\n";
        x += sangria(20) + "<width>" + std::to_string(f.clip_w) + "</width><height>" + std::to_string(f.clip_h) +
             "</height>\n";
        x += sangria(18) + "</samplecharacteristics></video>\n";
        if (con_sonido) {
            x += sangria(18) + "<audio><samplecharacteristics>\n";
            x += sangria(20) + "<depth>16</depth><samplerate>48000</samplerate>\n";
            x += sangria(18) + "</samplecharacteristics></audio>\n";
        }
        x += sangria(16) + "</media>\n";
        x += sangria(14) + "</file>\n";
        x += sangria(12) + "</clipitem>\n";
        x += sangria(10) + "</track></video>\n";
        if (con_sonido) x += sangria(10) + "<audio><track/></audio>\n";
        x += sangria(8) + "</media>\n";
        x += sangria(6) + "</clip>";

        if (!(d.used_files.count(f.vf) || d.dibuja_rej)) continue;
        auto it = std::find_if(d.bandeja_clips.begin(), d.bandeja_clips.end(),
                               [&](const auto& b) { return b.first == f.camera_id; });
        if (it == d.bandeja_clips.end()) {
            d.bandeja_clips.push_back({f.camera_id, {}});
            it = std::prev(d.bandeja_clips.end());
        }
        it->second.push_back(std::move(x));
    }
    d.seq_rb = rate_block(d.seq_fps);
    d.seq_name = nombre_secuencia({d.o.run, d.o.music.has_value() && d.o.music->verdad(), d.o.idioma, d.o.sumados});
    d.rechazados = std::string(nombres(d.o.idioma)[1]);
}

}  // namespace vion::sequencer
