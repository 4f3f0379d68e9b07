// The format block of every sequence, the Rejected and Unused sequences of the discards, the microphone bin with
// the Soundbites sequence, and the music tracks.
#include <algorithm>
#include <cstdio>
#include <iostream>

#include "export/sequencer/interno.h"
#include "plan/rechazos.h"
#include "core/numeros.h"

namespace vion::sequencer {

using herramientas::Valor;

namespace {

// A discard's own value of a key when it is set (not absent, null, 0 or empty), else the source's.
std::int64_t propio_o(const Valor& r, std::string_view clave, std::int64_t de_la_fuente) {
    const Valor v = r.obtener(clave);
    return v.verdad() ? v.como_entero() : de_la_fuente;
}

}  // namespace

// The first line has no indentation and the last no line break, because cabeza_secuencia adds both
// around the block.
std::string formato_secuencia(std::int64_t seq_w, std::int64_t seq_h, const std::string& seq_rb) {
    const std::string s18 = sangria(18), s20 = sangria(20), s22 = sangria(22);
    std::string x = "<format><samplecharacteristics>\n";
    x += s18 + "<width>" + std::to_string(seq_w) + "</width><height>" + std::to_string(seq_h) + "</height>\n";
    x += s18 + seq_rb + "\n";
    x += s18 + "<codec>\n";
    x += s20 + "<name>Apple ProRes 422</name>\n";
    x += s20 + "<appspecificdata>\n";
    x += s22 + "<appname>Final Cut Pro</appname>\n";
    x += s22 + "<appmanufacturer>Apple Inc.</appmanufacturer>\n";
    x += s22 + "<appversion>7.0</appversion>\n";
    x += s22 +
         "<data><qtcodec><codecname>Apple ProRes 422</codecname><codectypename>apcn</codectypename>"
         "<codectypecode>apcn</codectypecode><codecvendorcode>appl</codecvendorcode>"
         "<spatialquality>1024</spatialquality><temporalquality>0</temporalquality>"
         "<keyframerate>0</keyframerate><datarate>0</datarate></qtcodec></data>\n";
    x += s20 + "</appspecificdata>\n";
    x += s18 + "</codec>\n";
    x += s18 + "<pixelaspectratio>square</pixelaspectratio>\n";
    x += s18 + "<fielddominance>none</fielddominance>\n";
    x += s18 + "<anamorphic>FALSE</anamorphic>\n";
    x += sangria(16) + "</samplecharacteristics></format>";
    return x;
}

// Leaves the sequence, media and video elements open; the caller must close them, as
// _secuencia_rej does. It inserts d.seq_fmt as it stands, so that has to be filled beforehand.
std::string cabeza_secuencia(const Documento& d, const std::string& nombre, std::int64_t dur) {
    std::string x = sangria(6) + "<sequence>\n";
    x += sangria(8) + "<name>" + _x(nombre) + "</name>\n";
    x += sangria(12) + "<duration>" + std::to_string(dur) + "</duration>\n";
    x += sangria(12) + d.seq_rb + "\n";
    // In Final Cut Pro XML, -1 stands for an in or out point that is not set.
    x += sangria(12) + "<in>-1</in><out>-1</out>\n";
    x += sangria(12) + "<media>\n";
    x += sangria(14) + "<video>\n";
    x += sangria(16) + d.seq_fmt + "\n";
    return x;
}

// Lays the discards end to end from frame 0, video into destino and sound into destino_a, and
// returns the total length in frames. Both lists are expected to hold one sequence's items, since
// their sizes give the clip indexes used in the links.
std::int64_t _items_rej(Documento& d, const std::vector<Valor>& lista, std::vector<std::string>& destino,
                        std::vector<std::string>& destino_a) {
    const OpcionesXml& o = d.o;
    const std::string s20 = "\n" + sangria(20);
    std::int64_t pos = 0;
    for (const Valor& r : lista) {
        const std::string vf = r["video_file"].como_texto();
        const Fuente& src = d.fuente(vf);
        const std::string i = std::to_string(src.idx);
        const std::int64_t in_f = s2f(r["start"].como_real(), d.seq_fps);
        // The end is capped at src.tope. At 25 fps, a piece from 10 s to 12 s is 250 to 300; with
        // a tope of 280 it becomes 250 to 280, 30 frames long.
        const std::int64_t out_f = std::min(s2f(r["end"].como_real(), d.seq_fps), src.tope);
        const std::int64_t dur_f = out_f - in_f;
        // A piece left with no frames is skipped before it takes a number or moves pos, so it
        // leaves no hole in the sequence.
        if (dur_f <= 0) continue;
        // The camera beside the file, as every sequence names a clip, then why the piece was left out.
        const Valor cam = r.obtener("camera_id");
        // The discard's own camera_id is used when it is a non-empty text; otherwise the one of
        // its source file.
        const std::string nombre = _x(nombre_de_plano(d, vf, cam.es_texto() && !cam.como_texto().empty()
                                                                 ? cam.como_texto()
                                                                 : src.camera_id) +
                                      " [" + rechazos::frase(r, o.idioma) + "]");
        // The counter lives in the document and is not reset between calls, so ids stay unique
        // across the Rejected and Unused sequences.
        const std::string n = std::to_string(++d.ri);
        // A file listed in sin_audio gets no audio clip and no links; when con_audio is set, the
        // file must also be in it.
        const bool sonido = !o.sin_audio.count(vf) && (!o.con_audio || o.con_audio->count(vf));

        std::string enlaces;
        // Both indexes are one-based positions the items are about to take, so this must run
        // before the push_back calls. They can differ: if one of two earlier pieces had no sound,
        // the third piece is video clip 3 but audio clip 2. The same text goes into both items, so
        // each names the pair.
        if (sonido)
            enlaces = s20 + "<link><linkclipref>rej-v" + n +
                      "</linkclipref><mediatype>video</mediatype><trackindex>1</trackindex><clipindex>" +
                      std::to_string(destino.size() + 1) + "</clipindex></link>" + s20 + "<link><linkclipref>rej-a" +
                      n + "</linkclipref><mediatype>audio</mediatype><trackindex>1</trackindex><clipindex>" +
                      std::to_string(destino_a.size() + 1) + "</clipindex><groupindex>1</groupindex></link>";
        // Builds the video or the audio item from the same frames. It captures pos by reference,
        // so it has to be called before pos advances.
        auto item = [&](std::string_view tipo, bool activo, const std::string& extra) {
            std::string x = sangria(18) + "<clipitem id=\"rej-" + std::string(tipo) + n + "\">";
            x += s20 + "<masterclipid>masterclip-" + i + "</masterclipid>";
            x += s20 + "<name>" + nombre + "</name>";
            x += s20 + "<enabled>" + (activo ? "TRUE" : "FALSE") + "</enabled>";
            x += s20 + "<duration>" + std::to_string(dur_f) + "</duration>";
            x += s20 + d.seq_rb;
            x += s20 + "<in>" + std::to_string(in_f) + "</in><out>" + std::to_string(out_f) + "</out>";
            x += s20 + "<start>" + std::to_string(pos) + "</start><end>" + std::to_string(pos + dur_f) + "</end>";
            x += s20 + "<file id=\"file-" + i + "\"/>" + extra;
            x += "\n" + sangria(18) + "</clipitem>";
            return x;
        };
        // A discard's own rotation and size override the source's. Without rotation motion_block
        // is not called at all, so unrotated pieces get no scale here even when escalar is set.
        const std::int64_t rot = propio_o(r, "video_rotation", src.rot);
        const std::string motion =
            rot != 0 ? motion_block(rot, propio_o(r, "clip_width", src.clip_w), propio_o(r, "clip_height", src.clip_h),
                                    o.seq_w, o.seq_h, o.escalar)
                     : "";
        destino.push_back(item("v", true, enlaces + motion));
        // With con_audio set, the sound is laid but disabled; without it, the sound is enabled.
        if (sonido)
            destino_a.push_back(item(
                "a", !o.con_audio,
                s20 + "<sourcetrack><mediatype>audio</mediatype><trackindex>1</trackindex></sourcetrack>" + enlaces));
        pos += dur_f;
    }
    return pos;
}

// Returns an empty text when dibuja_rej is off or there are no items, so the caller can join the
// results without testing them.
std::string _secuencia_rej(const Documento& d, const std::string& nombre, const std::vector<std::string>& items,
                           std::int64_t dur, const std::vector<std::string>& audio) {
    if (!d.dibuja_rej || items.empty()) return "";
    // The audio element gets an empty track when no piece had sound.
    std::string pista_a = "<track/>";
    if (!audio.empty()) {
        pista_a = "<track>\n";
        for (std::size_t k = 0; k < audio.size(); ++k) pista_a += (k ? "\n" : "") + audio[k];
        pista_a += "\n" + sangria(16) + "</track>";
    }
    std::string x = "\n" + cabeza_secuencia(d, nombre, dur);
    x += sangria(16) + "<track>\n";
    for (std::size_t k = 0; k < items.size(); ++k) x += (k ? "\n" : "") + items[k];
    x += "\n" + sangria(16) + "</track>\n";
    x += sangria(14) + "</video>\n";
    x += sangria(14) + "<audio>" + pista_a + "</audio>\n";
    x += sangria(12) + "</media>\n";
    x += sangria(6) + "</sequence>\n";
    return x;
}

// Fills the review and music parts of the document. The order matters: the format comes before the
// sequences that embed it, items are laid before they are wrapped, and songs are registered last.
void revision_y_musica(Documento& d) {
    const OpcionesXml& o = d.o;
    d.seq_fmt = formato_secuencia(o.seq_w, o.seq_h, d.seq_rb);

    std::vector<Valor> cerca, lejos;
    for (const Valor& r : d.valid_rejected) (rechazos::carpeta(r) == "rechazados" ? cerca : lejos).push_back(r);
    // Keys are computed once per discard and the sort compares them alone, not the values. Being
    // stable, it leaves discards with equal keys in the order they arrived.
    std::vector<std::pair<rechazos::Orden, Valor>> por_orden;
    for (const Valor& r : cerca) por_orden.emplace_back(rechazos::orden(r), r);
    std::stable_sort(por_orden.begin(), por_orden.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    cerca.clear();
    for (auto& [k, r] : por_orden) cerca.push_back(r);
    // The group is the first part of the key, so discards of one group end up next to each other,
    // ordered among themselves by the second part.
    std::vector<std::pair<std::pair<std::string, rechazos::Orden>, Valor>> por_grupo;
    for (const Valor& r : lejos) por_grupo.push_back({{rechazos::grupo(r), rechazos::orden(r)}, r});
    std::stable_sort(por_grupo.begin(), por_grupo.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    lejos.clear();
    for (auto& [k, r] : por_grupo) lejos.push_back(r);

    // The two calls share the counter d.ri, so the second list's ids carry on where the first
    // list's stop.
    const std::int64_t rej_pos = _items_rej(d, cerca, d.rejected_seq_items, d.rejected_seq_audio);
    const std::int64_t sin_pos = _items_rej(d, lejos, d.sin_usar_items, d.sin_usar_audio);
    const auto& n = nombres(o.idioma);
    d.rej_seq_name = d.rechazados + " " + herramientas::dos_cifras(o.run);
    d.sin_usar_name = std::string(n[5]) + " " + herramientas::dos_cifras(o.run);
    d.rejected_seq_xml = _secuencia_rej(d, d.rej_seq_name, d.rejected_seq_items, rej_pos, d.rejected_seq_audio) +
                         _secuencia_rej(d, d.sin_usar_name, d.sin_usar_items, sin_pos, d.sin_usar_audio);

    // The microphone files the cut lays, as its microphone tracks laid them (a stretch put on the frame counting for
    // the file it was cut from): a piece the cut does not lay, such as an angle's under a shot that plays its own,
    // leaves its recording unused, and the bin counts what the editor will find in the sequence.
    const std::set<std::string> usados = d.reg.tendidos();
    // Without a soundbench an empty map is passed, so both results are still assigned.
    std::tie(d.bins_soundbench, d.soundbites) = _bins_soundbench(
        o.soundbench ? *o.soundbench : Valor::mapa(), usados, d.seq_fps, o.run, &d.reg, o.idioma);

    if (!d.soundbench_items.empty())
        std::cout << "  [XML] Audio de micrófonos en " << d.soundbench_items.size()
                  << " plano(s) de discurso — el audio de cámara de esos planos queda apagado" << std::endl;

    // Songs join the document's one registry after the microphones, so no two files share an id.
    d.primera_cancion = d.reg.size();
    if (o.music && o.music->verdad()) {
        const Valor songs = o.music->obtener("songs");
        if (songs.es_lista()) {
            const auto& lista = songs.elementos();
            for (std::size_t k = 0; k < lista.size(); ++k) {
                if (!d.music_tracks_xml.empty()) d.music_tracks_xml += "\n";
                // The track number passed is the song's place in the list counted from 1, while k
                // counts from 0.
                d.music_tracks_xml += _music_track_xml(lista[k], static_cast<std::int64_t>(k) + 1, *o.music,
                                                       d.seq_fps, d.seq_rb, d.reg, d.total_frames);
            }
        }
    }
}

}  // namespace vion::sequencer
