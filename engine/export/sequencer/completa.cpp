// The Full sequence (every file whole, the cut's stretches on V2) and the My changes sequence (the stretches the
// user forced in, on V2, or out, on V1).
#include <algorithm>
#include <tuple>

#include "export/sequencer/interno.h"

namespace vion::sequencer {

using herramientas::Valor;

namespace {

// Lines 1 to 9 of a clip item of these two sequences (the file reference followed by `extra`), then `cola` and
// the end tag.
std::string item_xml(const std::string& id, std::int64_t i, const std::string& nombre, std::int64_t dur,
                     const std::string& seq_rb, std::int64_t in, std::int64_t out, std::int64_t start,
                     std::int64_t end, const std::string& extra, const std::string& cola = "") {
    // The name goes in as it stands, so callers escape it with _x first. The text ends without a
    // newline, because pista_xml puts one between items.
    const std::string s20 = sangria(20);
    std::string x = sangria(18) + "<clipitem id=\"" + id + "\">\n";
    x += s20 + "<masterclipid>masterclip-" + std::to_string(i) + "</masterclipid>\n";
    x += s20 + "<name>" + nombre + "</name>\n";
    x += s20 + "<enabled>TRUE</enabled>\n";
    x += s20 + "<duration>" + std::to_string(dur) + "</duration>\n";
    x += s20 + seq_rb + "\n";
    // in and out count frames inside the source file, start and end count frames in the sequence;
    // callers keep both spans the same length.
    x += s20 + "<in>" + std::to_string(in) + "</in><out>" + std::to_string(out) + "</out>\n";
    x += s20 + "<start>" + std::to_string(start) + "</start><end>" + std::to_string(end) + "</end>\n";
    // The file is only referred to by its id here. cola starts on the next line and must bring its
    // own newline, since the end tag follows it directly.
    x += s20 + "<file id=\"file-" + std::to_string(i) + "\"/>" + extra + "\n";
    x += cola;
    x += sangria(18) + "</clipitem>";
    return x;
}

std::string pista_fuente(std::int64_t k) {
    return sangria(20) + "<sourcetrack><mediatype>audio</mediatype><trackindex>" + std::to_string(k) +
           "</trackindex></sourcetrack>\n";
}

// Camera-audio tracks of a file: none when it has no audio, else one per channel up to two.
std::int64_t canales_de(const Documento& d, const Valor& rec, const std::string& vf) {
    if (d.o.sin_audio.count(vf)) return 0;
    // A missing or null count is taken as two channels; a file with six gives 2, and a count of 0
    // gives no sound items.
    const Valor* c = rec.buscar("canales");
    if (!c || c->es_nulo()) return 2;
    return std::min<std::int64_t>(2, c->como_entero());
}

// Items stay in the order they were laid. Grupo remembers them by position, so tracks may only
// grow at the end until enlazar has run.
struct Pistas {
    std::vector<std::string> v1, v2, a1, a2;
};

// The items of one picture and its own sound in a review sequence, each as (id, video, track, place).
struct Grupo {
    std::vector<std::tuple<std::string, bool, std::int64_t, std::int64_t>> items;
    // The place is the track's size after the push, so the first item gets 1. The caller must pass
    // video and n that match pista, because enlazar finds the track again from those two alone.
    void poner(std::vector<std::string>& pista, std::string item, const std::string& id, bool video, std::int64_t n) {
        pista.push_back(std::move(item));
        items.emplace_back(id, video, n, static_cast<std::int64_t>(pista.size()));
    }
    // Each of its items names them all, so the editor keeps a file's picture with its sound.
    void enlazar(Pistas& p) const {
        // Links are written only when the group has both picture and sound; a silent file, or
        // sound without a picture, is left unlinked.
        bool con_sonido = false, con_imagen = false;
        for (const auto& i : items) (std::get<1>(i) ? con_imagen : con_sonido) = true;
        if (!con_sonido || !con_imagen) return;
        std::string bloque;
        // The block is built whole before any item is touched, so that every item receives the
        // same complete list, itself included.
        for (const auto& [id, video, n, lugar] : items) bloque += enlace_xml(id, video, n, lugar);
        for (const auto& [id, video, n, lugar] : items) {
            auto& pista = video ? (n == 1 ? p.v1 : p.v2) : (n == 1 ? p.a1 : p.a2);
            poner_enlaces(pista.at(static_cast<std::size_t>(lugar - 1)), id, bloque);
        }
    }
};

// The head has to leave the sequence, media and video elements open: the tracks go straight in and
// the end tags are written here.
std::string secuencia(const Documento& d, const std::string& nombre, std::int64_t dur, const Pistas& p) {
    std::string x = "\n" + cabeza_secuencia(d, nombre, dur);
    x += pista_xml(p.v1) + "\n" + pista_xml(p.v2) + "\n";
    x += sangria(14) + "</video>\n";
    x += sangria(14) + "<audio>\n";
    x += pista_xml(p.a1) + "\n" + pista_xml(p.a2) + "\n";
    x += sangria(14) + "</audio>\n";
    x += sangria(12) + "</media>\n";
    x += sangria(6) + "</sequence>";
    return x;
}

}  // namespace

// An empty list still gives a track element, so V2 and A2 keep their track numbers when nothing
// lies on them.
std::string pista_xml(const std::vector<std::string>& items) {
    std::string x = sangria(16) + "<track>\n";
    for (std::size_t k = 0; k < items.size(); ++k) x += (k ? "\n" : "") + items[k];
    x += "\n" + sangria(16) + "</track>";
    return x;
}

// A time within a microsecond of the end gives exactly tf, whatever rounding s2f does, so the last
// stretch reaches the last frame. Other times are held between 0 and tf: if s2f gives 251 and tf
// is 250, the result is 250.
std::int64_t cuadro(double t, double dur, std::int64_t tf, double seq_fps) {
    if (t >= dur - 0.000001) return tf;
    return std::clamp<std::int64_t>(s2f(t, seq_fps), 0, tf);
}

void completa_y_cambios(Documento& d) {
    const OpcionesXml& o = d.o;
    // Both names are set even when neither sequence is written below.
    d.comp_name = nombre_secuencia({o.run, false, o.idioma, false, true, false});
    d.camb_name = nombre_secuencia({o.run, false, o.idioma, false, false, true});

    if (d.dibuja_comp && !d.completa.vacio()) {
        Pistas p;
        std::int64_t pos = 0, n = 0;
        for (const Valor& rec : d.completa.elementos()) {
            const std::string vf = rec["video_file"].como_texto();
            const Fuente& src = d.fuente(vf);
            const std::int64_t i = src.idx, tf = src.tope;
            const double dur = rec["dur"].como_real();
            const std::string nombre = _x(nombre_de_plano(d, vf, src.camera_id));

            struct Tramo {
                double desde, hasta;
                int clase;  // 1 not chosen, 2 chosen by the cut
            };
            std::vector<Tramo> tramos;
            double t = 0.0;
            for (const Valor& par : rec["elegidos"].elementos()) {
                if (!par.es_lista() || par.tamano() != 2)
                    throw std::invalid_argument("tramo elegido que no es un par: " + herramientas::repr(par));
                // Pairs are trimmed against what is already covered. With dur 10, the pairs (2,5)
                // and (4,7) give 0-2 unchosen, 2-5 chosen, 5-5 unchosen, 5-7 chosen, and the tail
                // 7-10 unchosen. A pair lying wholly before t is dropped, so the pairs should come
                // in ascending order.
                const double s = std::max(par[0].como_real(), t);
                const double e = std::min(par[1].como_real(), dur);
                if (e <= s) continue;
                tramos.push_back({t, s, 1});
                tramos.push_back({s, e, 2});
                t = e;
            }
            // With no chosen pairs this one stretch covers the whole file on V1.
            tramos.push_back({t, dur, 1});

            const std::string motion = motion_block(src.rot, src.clip_w, src.clip_h, o.seq_w, o.seq_h, o.escalar);
            Grupo g;
            for (const Tramo& tr : tramos) {
                // Neighbouring stretches share a boundary time and so get the same frame, leaving
                // no gap or overlap between V1 and V2. Stretches that come to no frames, like 5-5
                // above, are skipped before they take a number.
                const std::int64_t in_f = cuadro(tr.desde, dur, tf, d.seq_fps);
                const std::int64_t out_f = cuadro(tr.hasta, dur, tf, d.seq_fps);
                if (out_f <= in_f) continue;
                ++n;
                const std::string id = "comp-v" + std::to_string(n);
                // clase also serves as the video track number. Adding pos to the source frames
                // keeps each stretch level with the file's uncut sound.
                g.poner(tr.clase == 1 ? p.v1 : p.v2,
                        item_xml(id, i, nombre, out_f - in_f, d.seq_rb, in_f, out_f, pos + in_f, pos + out_f, motion),
                        id, true, tr.clase);
            }
            const std::int64_t canales = canales_de(d, rec, vf);
            for (std::int64_t k = 1; k <= canales; ++k) {
                // The id carries the source's index, not n, so it is unique as long as d.completa
                // lists a file once.
                const std::string id = "comp-a" + std::to_string(k) + "-" + std::to_string(i);
                g.poner(k == 1 ? p.a1 : p.a2,
                        item_xml(id, i, nombre, tf, d.seq_rb, 0, tf, pos, pos + tf, "", pista_fuente(k)), id, false, k);
            }
            g.enlazar(p);
            // The next file starts after the full length of this one; the final pos is the
            // sequence's duration.
            pos += tf;
        }
        d.completa_xml = secuencia(d, d.comp_name, pos, p);
    }

    if (!d.cambios.vacio()) {
        Pistas p;
        std::int64_t pos = 0, n = 0;
        for (const Valor& rec : d.cambios.elementos()) {
            // Counted before the skip below, so ids follow the entry's position in the list and
            // may have gaps.
            ++n;
            const std::string vf = rec["video_file"].como_texto();
            const Fuente& src = d.fuente(vf);
            const std::int64_t i = src.idx;
            const std::string nombre = _x(nombre_de_plano(d, vf, src.camera_id));
            const std::int64_t in_f = s2f(rec["start"].como_real(), d.seq_fps);
            // Only the end is capped at the source's last frame: frames 240 to 260 of a 250-frame
            // source give 10 frames, and a start at or past 250 leaves nothing and is skipped.
            const std::int64_t out_f = std::min(s2f(rec["end"].como_real(), d.seq_fps), src.tope);
            const Valor& estado = rec["estado"];
            if (out_f <= in_f) continue;
            const std::int64_t largo = out_f - in_f;
            // The item of the entry at the position of now, with what follows its file reference.
            auto item = [&](const std::string& id, const std::string& extra, const std::string& cola = "") {
                return item_xml(id, i, nombre, largo, d.seq_rb, in_f, out_f, pos, pos + largo, extra, cola);
            };
            const std::string motion = motion_block(src.rot, src.clip_w, src.clip_h, o.seq_w, o.seq_h, o.escalar);
            Grupo g;
            // Any state other than "dentro" goes to V1.
            const bool dentro = estado == Valor("dentro");
            g.poner(dentro ? p.v2 : p.v1, item("camb-v" + std::to_string(n), motion), "camb-v" + std::to_string(n), true,
                    dentro ? 2 : 1);
            const std::int64_t canales = canales_de(d, rec, vf);
            for (std::int64_t k = 1; k <= canales; ++k) {
                // Numbered by entry rather than by source, since one file may have several changed
                // stretches.
                const std::string id = "camb-a" + std::to_string(k) + "-" + std::to_string(n);
                g.poner(k == 1 ? p.a1 : p.a2, item(id, "", pista_fuente(k)), id, false, k);
            }
            g.enlazar(p);
            // Stretches are laid end to end, so their times in the source do not show in the
            // sequence.
            pos += largo;
        }
        d.cambios_xml = secuencia(d, d.camb_name, pos, p);
    }
}

}  // namespace vion::sequencer
