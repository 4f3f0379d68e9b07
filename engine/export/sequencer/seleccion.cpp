// The Selects sequence: one pass over the cut writes each plane's video item and then its camera audio; after it,
// the microphone tracks and their links, the fill of speech blocks, A1 in time order and the angle tracks.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <optional>
#include <set>
#include <stdexcept>

#include "core/config.h"
#include "core/pool.h"
#include "export/sequencer/interno.h"

namespace vion::sequencer {

using herramientas::Valor;

namespace {

std::string texto_de(const Valor& v) {
    if (v.es_nulo()) return "";
    return v.es_texto() ? v.como_texto() : herramientas::str(v);
}

std::string dos_decimales(double x) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", x);
    return buf;
}

// The A1 item of a plane: the whole plane, or one camera-audio piece around its microphone.
std::string item_a1(const std::string& id, std::int64_t i, const std::string& nombre, bool activo, std::int64_t dur,
                    const std::string& seq_rb, std::int64_t in, std::int64_t out, std::int64_t start, std::int64_t end,
                    const std::string& cola1, const std::string& cola2) {
    const std::string s20 = sangria(20);
    std::string x = sangria(18) + "<clipitem id=\"" + id + "\">\n";
    x += s20 + "<masterclipid>masterclip-" + std::to_string(i) + "</masterclipid>\n";
    x += s20 + "<name>" + nombre + "</name>\n";
    x += s20 + "<enabled>" + (activo ? "TRUE" : "FALSE") + "</enabled>\n";
    x += s20 + "<duration>" + std::to_string(dur) + "</duration>\n";
    x += s20 + seq_rb + "\n";
    x += s20 + "<in>" + std::to_string(in) + "</in><out>" + std::to_string(out) + "</out>\n";
    x += s20 + "<start>" + std::to_string(start) + "</start><end>" + std::to_string(end) + "</end>\n";
    x += s20 + "<file id=\"file-" + std::to_string(i) + "\"/>\n";
    x += s20 + "<sourcetrack><mediatype>audio</mediatype><trackindex>1</trackindex></sourcetrack>" + cola1 + cola2 +
         "\n";
    x += sangria(18) + "</clipitem>";
    return x;
}

// ASCII digits from `p` (the ids this document writes): how many.
std::size_t digitos(std::string_view x, std::size_t p) {
    std::size_t n = 0;
    while (p + n < x.size() && x[p + n] >= '0' && x[p + n] <= '9') ++n;
    return n;
}

// `x` (a clip item of the Selects) again from its file's second source track: its id marked, its links kept (they
// name the group it joins; enlazar_segundos_canales adds the copy to it).
std::string del_segundo_canal(std::string y) {
    const std::string abre = "<clipitem id=\"";
    if (const std::size_t a = y.find(abre); a != std::string::npos)
        if (const std::size_t b = y.find('"', a + abre.size()); b != std::string::npos) y.insert(b, "-canal2");
    const std::string uno = "<trackindex>1</trackindex></sourcetrack>";
    if (const std::size_t q = y.find(uno); q != std::string::npos)
        y.replace(q, uno.size(), "<trackindex>2</trackindex></sourcetrack>");
    return y;
}

// The Selects' items of the files that recorded two channels or more, again from their second source track: a
// wireless feed on a camera's channel 2 plays as it does in Full, and a recorder with a microphone on each input
// plays both, each its own source track, never summed. Each copy keeps its item's place, length and state; the
// copies' tracks come after every other audio track (the camera's, then one for each microphone track, then the
// music's), so that those keep the numbers their links name.
std::vector<std::vector<std::string>> pistas_de_segundo_canal(const Documento& d) {
    const std::string marca = "<file id=\"file-";
    std::map<std::int64_t, std::string> archivos;  // idx -> file, for the items' files
    std::map<std::int64_t, std::size_t> idx_de;
    for (const Fuente& f : d.sources) archivos.emplace(f.idx, f.vf);
    std::vector<std::int64_t> usados;
    const auto idx_del_item = [&](const std::string& x) -> std::optional<std::int64_t> {
        const std::size_t p = x.find(marca);
        if (p == std::string::npos) return std::nullopt;
        const std::size_t n = digitos(x, p + marca.size());
        if (n == 0) return std::nullopt;
        return std::stoll(x.substr(p + marca.size(), n));
    };
    for (const std::string& x : d.seq_audio)
        if (const auto idx = idx_del_item(x))
            if (archivos.count(*idx) && !d.o.sin_audio.count(archivos[*idx]) && idx_de.emplace(*idx, usados.size()).second)
                usados.push_back(*idx);
    // The channel counts Full already probed, else a probe of each file.
    std::map<std::string, std::int64_t> de_completa;
    for (const Valor& rec : d.completa.elementos())
        if (const Valor* c = rec.buscar("canales"); c && c->es_numero())
            de_completa[rec["video_file"].como_texto()] = c->como_entero();
    pool::Opciones op;
    op.trabajadores = 8;
    const std::vector<std::optional<std::int64_t>> canales =
        usados.empty() ? std::vector<std::optional<std::int64_t>>{}
                       : pool::mapear(
                             usados,
                             [&](std::int64_t idx) -> std::optional<std::int64_t> {
                                 const std::string& vf = archivos.at(idx);
                                 if (auto it = de_completa.find(vf); it != de_completa.end()) return it->second;
                                 return _canales_audio(vf);
                             },
                             op);
    std::vector<std::vector<std::string>> out;
    std::vector<std::string> camara;
    for (const std::string& x : d.seq_audio) {
        const auto idx = idx_del_item(x);
        const auto it = idx ? idx_de.find(*idx) : idx_de.end();
        if (it != idx_de.end() && canales[it->second].value_or(0) >= 2) camara.push_back(del_segundo_canal(x));
    }
    if (!camara.empty()) out.push_back(std::move(camara));

    // The microphones' files whose header says two channels or more.
    std::set<std::string> de_dos;
    for (const auto& [ruta, a] : d.reg.entradas())
        if (a.canales >= 2 && _dur_wav_s(ruta) > 0.0) de_dos.insert("<file id=\"" + a.id + "\"/>");
    if (de_dos.empty()) return out;
    const std::string& m = d.pista_soundbench;
    for (std::size_t t = m.find("<track>"); t != std::string::npos; t = m.find("<track>", t + 1)) {
        const std::size_t fin = m.find("</track>", t);
        if (fin == std::string::npos) break;
        std::vector<std::string> items;
        for (std::size_t a = m.find("<clipitem ", t); a != std::string::npos && a < fin; a = m.find("<clipitem ", a + 1)) {
            const std::size_t b = m.find("</clipitem>", a);
            if (b == std::string::npos || b > fin) break;
            const std::size_t linea = m.rfind('\n', a);
            std::string x = m.substr(linea == std::string::npos ? a : linea + 1, b + 11 - (linea == std::string::npos ? a : linea + 1));
            bool dos = false;
            for (const std::string& f : de_dos) dos = dos || x.find(f) != std::string::npos;
            if (dos) items.push_back(del_segundo_canal(std::move(x)));
        }
        if (!items.empty()) out.push_back(std::move(items));
    }
    return out;
}

// One plane of the cut (video item and camera audio).
void plano(Documento& d, std::size_t _idx, const Valor& clip) {
    const OpcionesXml& o = d.o;
    const std::string vf = clip["video_file"].como_texto();
    double start = clip["start"].como_real();
    const double end = clip["end"].como_real();
    const Fuente& src = d.fuente(vf);
    const std::int64_t i = src.idx;
    const std::string stem = raiz_de_nombre(vf);
    const std::string cam_label = texto_de(clip.obtener("camera_id"));
    const std::string clip_name = _x(nombre_de_plano(d, vf, cam_label));

    // The plan's times are outside input here: nothing before the file's start or past its end is written.
    if (!std::isfinite(start) || !std::isfinite(end)) {
        std::cout << "  [XML] Skipped clip without readable times: " << stem << std::endl;
        return;
    }
    if (start < 0.0) {
        std::cout << "  [XML] Clip clamped to the start of its file: " << stem << " @ " << dos_decimales(start) << "-"
                  << dos_decimales(end) << std::endl;
        start = 0.0;
    }
    const std::int64_t in_f = s2f(start, d.seq_fps);
    const std::int64_t out_f = std::min(s2f(end, d.seq_fps), src.tope);
    const std::int64_t dur_f = out_f - in_f;
    if (dur_f <= 0) {
        std::cout << "  [XML] Skipped zero-duration clip: " << stem << " @ " << dos_decimales(start) << "-"
                  << dos_decimales(end) << std::endl;
        return;
    }
    const std::int64_t ci = ++d.ci;
    ++d.escritos;
    const std::int64_t _track = campo(clip, "track", Valor(0)).como_entero();
    const Valor stack_ref = clip.obtener("stack_ref");
    // A file that continues its block's main shot's take lies on the base track after it, placed in the block.
    const bool sigue = _track == 0 && stack_ref.es_texto() && d.pos_v1.count(stack_ref.como_texto());
    const bool v1 = _track == 0 && !sigue;
    std::int64_t tl_start = 0;
    if (v1) {
        d.pos_v1[vf] = d.timeline_pos;
        tl_start = d.timeline_pos + s2f(campo(clip, "block_lead_s", Valor(0)).como_real(), d.seq_fps);
    } else {
        std::int64_t base = 0;
        if (stack_ref.es_texto())
            if (auto it = d.pos_v1.find(stack_ref.como_texto()); it != d.pos_v1.end()) base = it->second;
        tl_start = base + s2f(campo(clip, "timeline_start_delta_s", Valor(0)).como_real(), d.seq_fps);
    }
    const std::int64_t tl_end = tl_start + dur_f;

    const Valor* marca_voz = clip.buscar("is_speech");
    const bool is_speech =
        marca_voz ? marca_voz->verdad() : clip.obtener("section", Valor("")) == Valor("speech");

    // An angle plays microphone pieces of its own only where the shot it is stacked on plays none: a recorder the
    // user linked to that angle alone is still heard, and one heard under both is not laid twice.
    const bool angulo_sin_micro = !v1 && stack_ref.es_texto() && [&] {
        const auto it = d.v1_con_micro.find(stack_ref.como_texto());
        return it != d.v1_con_micro.end() && !it->second;
    }();
    Valor _reemplazo;
    if (v1 || angulo_sin_micro) {
        if (o.reemplazos) {
            if (auto it = o.reemplazos->find(static_cast<std::int64_t>(_idx)); it != o.reemplazos->end())
                _reemplazo = it->second;
        } else {
            _reemplazo = clip.obtener("soundbench");
        }
    }
    const bool con_reemplazo = _reemplazo.verdad();
    if (v1) d.v1_con_micro[vf] = con_reemplazo;
    if (con_reemplazo)
        d.soundbench_items.push_back(
            {_reemplazo, tl_start, tl_end, 0, 0, ci,
             static_cast<std::int64_t>((_track == 0 ? d.seq_video : d.seq_video_extra[_track]).size()) + 1, _track + 1,
             static_cast<double>(in_f) / d.seq_fps - start, vf, static_cast<double>(in_f) / d.seq_fps,
             static_cast<double>(src.tope) / d.seq_fps});

    if (v1 && is_speech && !con_reemplazo) {
        const Valor audio_de = clip.obtener("audio_de", Valor(vf));
        const std::string otra = texto_de(audio_de);
        if (audio_de.verdad() && otra != vf) d.audio_ajeno[vf] = otra;
    }

    const bool mudo = o.sin_audio.count(vf) > 0;
    bool lleva_audio = false;
    if (!con_reemplazo && !mudo) {
        if (is_speech && v1) {
            lleva_audio = !d.audio_ajeno.count(vf);
        } else if (is_speech && sigue) {
            // The take's sound goes on with it where the main shot's own camera sound is the block's; where the
            // main shot plays a microphone, that plays over the whole block and the fill takes what it leaves.
            const auto m = d.v1_con_micro.find(stack_ref.como_texto());
            lleva_audio = !d.audio_ajeno.count(stack_ref.como_texto()) && (m == d.v1_con_micro.end() || !m->second);
        } else if (is_speech) {
            auto it = stack_ref.es_texto() ? d.audio_ajeno.find(stack_ref.como_texto()) : d.audio_ajeno.end();
            lleva_audio = it != d.audio_ajeno.end() && it->second == vf;
        } else {
            lleva_audio = v1 && !o.con_audio;
        }
    }
    const bool audio_apagado = v1 && !is_speech && !con_reemplazo && !mudo && o.con_audio && o.con_audio->count(vf);

    const std::string lc_val = is_speech ? color_discurso() : color_camara(cam_label, d.orden_camaras);
    const std::string clip_label =
        lc_val.empty() ? "" : "\n" + sangria(20) + "<labels><label2>" + lc_val + "</label2></labels>";

    std::vector<std::string>& pista_v = _track == 0 ? d.seq_video : d.seq_video_extra[_track];

    std::string marca;
    const Valor potente = clip.obtener("potente");
    if (is_speech && potente.verdad() && config::MOSTRAR_POTENTE) {
        if (!potente.es_lista() || potente.tamano() != 2)
            throw std::invalid_argument("potente sin exactamente dos tiempos: " + herramientas::repr(potente));
        auto en_el_plano = [&](const Valor& t) { return std::max(start, std::min(end, t.como_real())); };
        const std::int64_t m_in = s2f(en_el_plano(potente[0]), d.seq_fps);
        const std::int64_t m_out = s2f(en_el_plano(potente[1]), d.seq_fps);
        if (m_out > m_in)
            marca = "\n" + sangria(20) + "<marker><name>" + (o.idioma == "en" ? "Strongest moment" : "Lo más potente") +
                    "</name><comment/><in>" + std::to_string(m_in) + "</in><out>" + std::to_string(m_out) +
                    "</out></marker>";
    }
    const std::string motion_xml = motion_block(campo(clip, "video_rotation", Valor(0)).como_entero(),
                                                campo(clip, "clip_width", Valor(1920)).como_entero(),
                                                campo(clip, "clip_height", Valor(1080)).como_entero(), o.seq_w,
                                                o.seq_h, o.escalar);

    const std::string s20 = sangria(20);
    std::string x = sangria(18) + "<clipitem id=\"seq-v" + std::to_string(ci) + "\">\n";
    x += s20 + "<masterclipid>masterclip-" + std::to_string(i) + "</masterclipid>\n";
    x += s20 + "<name>" + clip_name + "</name>\n";
    x += s20 + "<enabled>TRUE</enabled>\n";
    x += s20 + "<duration>" + std::to_string(dur_f) + "</duration>\n";
    x += s20 + d.seq_rb + "\n";
    x += s20 + "<in>" + std::to_string(in_f) + "</in><out>" + std::to_string(out_f) + "</out>\n";
    x += s20 + "<start>" + std::to_string(tl_start) + "</start><end>" + std::to_string(tl_end) + "</end>\n";
    x += s20 + "<file id=\"file-" + std::to_string(i) + "\"/>" + motion_xml + clip_label + marca + "\n";
    x += sangria(18) + "</clipitem>";
    pista_v.push_back(std::move(x));

    // The plane's record and its camera audio.
    Plano p;
    p.ci = ci;
    p.i = i;
    p.track = _track;
    p.vf = vf;
    if (stack_ref.es_texto()) p.ref = stack_ref.como_texto();
    p.tl_start = tl_start;
    p.tl_end = tl_end;
    p.in_f = in_f;
    p.dur_f = dur_f;
    p.nombre = clip_name;
    p.etiqueta = clip_label;
    p.mudo = mudo;
    p.voz = is_speech;
    if (const Valor b = clip.obtener("block_span_s"); !b.es_nulo()) p.bloque = b.como_real();
    p.pista_v = &pista_v;
    p.lugar = static_cast<std::int64_t>(pista_v.size());
    d.planos.push_back(std::move(p));

    if (lleva_audio || audio_apagado) {
        d.a1_de[ci].push_back({tl_start, tl_end});
        d.enlazado.insert(ci);
        d.seq_audio.push_back(item_a1("seq-a" + std::to_string(ci), i, clip_name, lleva_audio, dur_f, d.seq_rb, in_f,
                                      out_f, tl_start, tl_end, "", clip_label));
    }
    if (con_reemplazo && !mudo) {
        const std::string nivel = _nivel_xml(_reemplazo.obtener("ajuste_camara_db"));
        const auto huecos = _huecos_sin_microfono(_reemplazo, static_cast<double>(dur_f) / d.seq_fps);
        for (std::size_t k = 0; k < huecos.size(); ++k) {
            const std::int64_t a0 = tl_start + s2f(huecos[k].first, d.seq_fps);
            const std::int64_t a1 = tl_start + s2f(huecos[k].second, d.seq_fps);
            if (a1 <= a0) continue;  // less than a frame: the pieces meet on the sequence
            d.a1_de[ci].push_back({a0, a1});
            d.seq_audio.push_back(item_a1("seq-a" + std::to_string(ci) + "-c" + std::to_string(k), i, clip_name, true,
                                          dur_f, d.seq_rb, in_f + a0 - tl_start, in_f + a1 - tl_start, a0, a1, nivel,
                                          clip_label));
        }
    }
    d.fin_max = std::max(d.fin_max, tl_end);
    if (v1) {
        // The next shot starts at the block's last frame, head and angles, each end in frames as it is written:
        // the span in seconds, rounded apart from the deltas, would leave a frame of black or overlap A1.
        std::int64_t fin = tl_end;
        if (auto a = d.angulos_de.find(_idx); a != d.angulos_de.end())
            for (std::size_t k : a->second) {
                const Valor& angulo = d.timeline_clips.elementos()[k];
                const double a_s = angulo["start"].como_real(), a_e = angulo["end"].como_real();
                if (!std::isfinite(a_s) || !std::isfinite(a_e)) continue;
                const std::int64_t a_in = s2f(std::max(0.0, a_s), d.seq_fps);
                const std::int64_t a_out = std::min(s2f(a_e, d.seq_fps), d.fuente(angulo["video_file"].como_texto()).tope);
                if (a_out <= a_in) continue;
                fin = std::max(fin, d.pos_v1[vf] +
                                        s2f(campo(angulo, "timeline_start_delta_s", Valor(0)).como_real(), d.seq_fps) +
                                        a_out - a_in);
            }
        d.timeline_pos = fin;
    }
}

}  // namespace

std::int64_t clave_a1(std::string_view item) {
    constexpr std::string_view START = "<start>";
    const std::size_t p = item.find(START);
    if (p != std::string_view::npos) {
        std::size_t q = p + START.size();
        const bool negativo = q < item.size() && item[q] == '-';
        if (negativo) ++q;
        const std::size_t n = digitos(item, q);
        if (n > 0) {
            std::int64_t v = 0;
            for (std::size_t k = 0; k < n; ++k) v = v * 10 + (item[q + k] - '0');
            return negativo ? -v : v;
        }
    }
    throw std::invalid_argument("elemento de A1 sin <start>");
}

std::string enlace_xml(const std::string& id, bool video, std::int64_t pista, std::int64_t lugar) {
    return "\n" + sangria(20) + "<link><linkclipref>" + id + "</linkclipref><mediatype>" + (video ? "video" : "audio") +
           "</mediatype><trackindex>" + std::to_string(pista) + "</trackindex><clipindex>" + std::to_string(lugar) +
           "</clipindex>" + (video ? "" : "<groupindex>1</groupindex>") + "</link>";
}

bool poner_enlaces(std::string& texto, const std::string& id, const std::string& enlaces) {
    const std::size_t a = texto.find("<clipitem id=\"" + id + "\">");
    if (a == std::string::npos) return false;
    const std::size_t b = std::min(texto.find("</clipitem>", a), texto.size());
    // After the links it holds, else after its source track, else after its file element (a reference or a whole
    // definition): where the links of a clip item go.
    std::size_t donde = std::string::npos;
    if (const std::size_t l = texto.rfind("</link>", b); l != std::string::npos && l > a) {
        donde = l + 7;
    } else if (const std::size_t t = texto.rfind("</sourcetrack>", b); t != std::string::npos && t > a) {
        donde = t + 14;
    } else if (const std::size_t f = texto.find("<file id=", a); f < b) {
        const std::size_t cierre = texto.find('>', f);
        if (cierre == std::string::npos) return false;
        donde = texto[cierre - 1] == '/' ? cierre + 1 : texto.find("</file>", cierre);
        if (donde == std::string::npos || donde > b) return false;
        if (texto[cierre - 1] != '/') donde += 7;
    }
    if (donde == std::string::npos) return false;
    texto.insert(donde, enlaces);
    return true;
}

namespace {

// The plane an A1 item is the camera sound of: "seq-a" + its clip number, alone or before a "-" (a piece of it).
std::optional<std::int64_t> dueno_a1(std::string_view item, std::string* id) {
    constexpr std::string_view ABRE = "<clipitem id=\"seq-a";
    const std::size_t p = item.find(ABRE);
    if (p == std::string_view::npos) return std::nullopt;
    const std::size_t q = p + ABRE.size(), n = digitos(item, q);
    const std::size_t fin = item.find('"', q);
    if (n == 0 || fin == std::string_view::npos || (item[q + n] != '"' && item[q + n] != '-')) return std::nullopt;
    *id = std::string(item.substr(p + 14, fin - p - 14));
    std::int64_t ci = 0;
    for (std::size_t k = 0; k < n; ++k) ci = ci * 10 + (item[q + k] - '0');
    return ci;
}

// Every plane's picture and each sound item laid for it (its microphone pieces on their tracks, its camera sound
// on A1, the fill of its speech block) name each other, so that the editor moves and trims them together.
void enlazar_planos(Documento& d) {
    std::map<std::int64_t, std::vector<std::pair<std::string, std::int64_t>>> a1;  // ci -> (id, place on A1)
    for (std::size_t n = 0; n < d.seq_audio.size(); ++n) {
        std::string id;
        if (const auto ci = dueno_a1(d.seq_audio[n], &id)) a1[*ci].emplace_back(id, static_cast<std::int64_t>(n) + 1);
    }
    for (const Plano& p : d.planos) {
        const auto mic = d.enlaces_mic.find(p.ci);
        const auto cam = a1.find(p.ci);
        if (mic == d.enlaces_mic.end() && cam == a1.end()) continue;
        std::string de_a1;
        if (cam != a1.end())
            for (const auto& [id, lugar] : cam->second) de_a1 += enlace_xml(id, false, 1, lugar);
        const std::string bloque =
            (mic != d.enlaces_mic.end() ? mic->second : enlace_xml("seq-v" + std::to_string(p.ci), true, p.track + 1, p.lugar)) +
            de_a1;
        if (p.pista_v) poner_enlaces(p.pista_v->at(static_cast<std::size_t>(p.lugar - 1)), "seq-v" + std::to_string(p.ci), bloque);
        if (cam != a1.end())
            for (const auto& [id, lugar] : cam->second)
                poner_enlaces(d.seq_audio.at(static_cast<std::size_t>(lugar - 1)), id, bloque);
        // The microphone pieces already name the picture and each other.
        if (mic != d.enlaces_mic.end() && !de_a1.empty())
            if (const auto m = d.miembros_mic.find(p.ci); m != d.miembros_mic.end())
                for (const std::string& id : m->second) poner_enlaces(d.pista_soundbench, id, de_a1);
    }
}

}  // namespace

namespace {

// The id of the clip item `x` opens with; "" when it opens none.
std::string id_de_item(std::string_view x) {
    constexpr std::string_view ABRE = "<clipitem id=\"";
    const std::size_t a = x.find(ABRE);
    if (a == std::string_view::npos) return "";
    const std::size_t b = x.find('"', a + ABRE.size());
    return b == std::string_view::npos ? "" : std::string(x.substr(a + ABRE.size(), b - a - ABRE.size()));
}

// What the links of clip item `x` name, in order.
std::vector<std::string> nombrados(std::string_view x) {
    constexpr std::string_view ABRE = "<linkclipref>", CIERRA = "</linkclipref>";
    std::vector<std::string> r;
    for (std::size_t a = x.find(ABRE); a != std::string_view::npos; a = x.find(ABRE, a + 1)) {
        const std::size_t b = x.find(CIERRA, a);
        if (b == std::string_view::npos) break;
        r.emplace_back(x.substr(a + ABRE.size(), b - a - ABRE.size()));
    }
    return r;
}

std::size_t pistas_en(std::string_view x) {
    std::size_t n = 0;
    for (std::size_t p = x.find("<track>"); p != std::string_view::npos; p = x.find("<track>", p + 1)) ++n;
    return n;
}

}  // namespace

void enlazar_segundos_canales(Documento& d) {
    // A1, each microphone track, each music track, then the copies' tracks.
    const auto primera = static_cast<std::int64_t>(1 + pistas_en(d.pista_soundbench) + pistas_en(d.music_tracks_xml)) + 1;
    // A group by the least id its members name (they all name the same ones): its members, and the links to its
    // copies.
    struct Grupo {
        std::vector<std::string> miembros;
        std::string enlaces;
        std::vector<std::string*> copias;
    };
    std::map<std::string, Grupo> grupos;
    for (std::size_t t = 0; t < d.pistas_canal2.size(); ++t)
        for (std::size_t k = 0; k < d.pistas_canal2[t].size(); ++k) {
            std::string& x = d.pistas_canal2[t][k];
            std::vector<std::string> m = nombrados(x);
            // An item of no group (none is written so): the copy stays out of every group too.
            if (m.empty()) continue;
            Grupo& g = grupos[*std::min_element(m.begin(), m.end())];
            if (g.miembros.empty()) g.miembros = std::move(m);
            g.enlaces += enlace_xml(id_de_item(x), false, primera + static_cast<std::int64_t>(t),
                                    static_cast<std::int64_t>(k) + 1);
            g.copias.push_back(&x);
        }
    if (grupos.empty()) return;
    // Where each item of the tracks held one item to a text lies.
    std::map<std::string, std::string*> item;
    const auto indexar = [&](std::vector<std::string>& pista) {
        for (std::string& x : pista) item.emplace(id_de_item(x), &x);
    };
    indexar(d.seq_video);
    for (auto& [n, pista] : d.seq_video_extra) indexar(pista);
    indexar(d.seq_audio);
    for (auto& [primero, g] : grupos) {
        for (const std::string& id : g.miembros) {
            if (const auto it = item.find(id); it != item.end())
                poner_enlaces(*it->second, id, g.enlaces);
            else
                poner_enlaces(d.pista_soundbench, id, g.enlaces);
        }
        for (std::string* x : g.copias) poner_enlaces(*x, id_de_item(*x), g.enlaces);
    }
}

void pasada_seleccion(Documento& d) {
    // Every V1 plane first, so that an angle is placed against its block whatever its place in the cut; a file that
    // continues a main shot's take right after that shot, as V1 holds its items in time order.
    const auto& clips = d.timeline_clips.elementos();
    const auto en_v1 = [&](std::size_t k) { return campo(clips[k], "track", Valor(0)).como_entero() == 0; };
    std::map<std::string, std::size_t> ultimo_v1;
    for (std::size_t k = 0; k < clips.size(); ++k)
        if (en_v1(k) && !clips[k].obtener("stack_ref").es_texto()) ultimo_v1[clips[k]["video_file"].como_texto()] = k;
    // One whose main shot is not in the cut is a shot of its own.
    const auto sigue = [&](std::size_t k) {
        const Valor ref = clips[k].obtener("stack_ref");
        return en_v1(k) && ref.es_texto() && ultimo_v1.count(ref.como_texto());
    };
    std::vector<std::size_t> cabezas;
    for (std::size_t k = 0; k < clips.size(); ++k)
        if (en_v1(k) && !sigue(k)) cabezas.push_back(k);
    std::map<std::size_t, std::vector<std::size_t>> siguen;
    for (std::size_t k = 0; k < clips.size(); ++k) {
        if (!(sigue(k) || !en_v1(k))) continue;
        const Valor ref = clips[k].obtener("stack_ref");
        const auto it = ref.es_texto() ? ultimo_v1.find(ref.como_texto()) : ultimo_v1.end();
        if (it != ultimo_v1.end()) d.angulos_de[it->second].push_back(k);
        if (sigue(k) && it != ultimo_v1.end()) siguen[it->second].push_back(k);
    }
    std::vector<std::size_t> orden;
    for (std::size_t k : cabezas) {
        orden.push_back(k);
        if (const auto it = siguen.find(k); it != siguen.end()) orden.insert(orden.end(), it->second.begin(), it->second.end());
    }
    for (std::size_t k = 0; k < clips.size(); ++k)
        if (!en_v1(k)) orden.push_back(k);
    for (std::size_t k : orden) plano(d, k, clips[k]);

    d.total_frames = std::max(d.timeline_pos, d.fin_max);
    d.bloques = _bloques(d.planos);
    std::map<std::int64_t, std::pair<std::int64_t, std::int64_t>> bordes;
    for (const Bloque& b : d.bloques) {
        std::int64_t primero = b.cabeza.tl_start, ultimo = b.cabeza.tl_end;
        for (const Plano& a : b.angulos) {
            primero = std::min(primero, a.tl_start);
            ultimo = std::max(ultimo, a.tl_end);
        }
        bordes[b.cabeza.ci] = {b.cabeza.tl_start - primero, ultimo - b.cabeza.tl_end};
    }

    std::vector<ItemSoundbench> items = d.soundbench_items;
    for (ItemSoundbench& it : items)
        if (auto b = bordes.find(it.ci); b != bordes.end()) std::tie(it.antes, it.despues) = b->second;
    PistasSoundbench mic = _pista_soundbench(items, d.seq_fps, d.seq_rb, d.reg, d.o.carpeta_al_cuadro);
    d.pista_soundbench = std::move(mic.pistas);
    d.enlaces_mic = std::move(mic.enlaces);
    d.miembros_mic = std::move(mic.miembros);
    d.cubierto = std::move(mic.cubierto);
    for (const auto& [ci, bloque] : d.enlaces_mic) d.enlazado.insert(ci);

    d.relleno = _rellenar_bloques(d.bloques, d.cubierto, d.a1_de, d.enlazado, d.seq_audio, d.seq_fps, d.seq_rb,
                                  d.o.con_audio);

    if (!d.audio_ajeno.empty() || d.relleno) {
        std::vector<std::pair<std::int64_t, std::string>> llaves;
        llaves.reserve(d.seq_audio.size());
        for (std::string& x : d.seq_audio) llaves.emplace_back(clave_a1(x), std::move(x));
        std::stable_sort(llaves.begin(), llaves.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (std::size_t k = 0; k < llaves.size(); ++k) d.seq_audio[k] = std::move(llaves[k].second);
    }
    enlazar_planos(d);

    d.pistas_canal2 = pistas_de_segundo_canal(d);
}

}  // namespace vion::sequencer
