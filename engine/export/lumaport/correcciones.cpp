// Where Resolve reads the XML otherwise than Premiere: sound files last whole frames only, audio of files slower
// than the sequence is measured at the nominal rates, and a scale applies on top of fitting the file into the frame.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "export/lumaport/interno.h"

namespace vion::lumaport {

namespace {

bool es_ntsc(Nodo f) { return herramientas::mayusculas(xml::texto(f, "rate/ntsc").value_or("")) == "TRUE"; }

// An integer that must be there: a missing or empty text is an error here, not 0.
std::int64_t entero_exigido(Nodo n, const char* tag) {
    const auto t = xml::texto(n, tag);
    if (!t || t->empty())
        throw std::invalid_argument(std::string("clipitem ") + n.attribute("id").value() + " sin " + tag);
    return xml::a_entero(*t);
}

void poner_entero(Nodo n, std::int64_t v) { xml::poner_texto(n, std::to_string(v)); }

// A clip's end moved back by `sobra`; an empty or negative end (-1: none) stays.
void acortar_fin(Nodo clip, std::int64_t sobra) {
    Nodo end = clip.child("end");
    if (!end) return;
    const std::string t = xml::texto(end, "").value_or("");
    if (t.empty()) return;
    const std::int64_t e = xml::a_entero(t);
    if (e >= 0) poner_entero(end, e - sobra);
}

// Removes an audio clip of track `t` of `seq` together with every link to it; links to later clips of the same
// track move down one place.
void quitar_clip(Nodo seq, Nodo pista, std::int64_t t, Nodo clip) {
    std::int64_t lugar = 0;
    for (Nodo c : xml::hijos(pista, "clipitem")) {
        ++lugar;
        if (c == clip) break;
    }
    const std::string id = clip.attribute("id").value();
    xml::quitar(clip);
    const std::string pista_txt = std::to_string(t);
    for (Nodo ci : xml::todos(seq, "clipitem")) {
        for (Nodo l : xml::hijos(ci, "link")) {
            if (xml::texto(l, "linkclipref") == id) {
                xml::quitar(l);
            } else if (xml::texto(l, "mediatype") == "audio" && xml::texto(l, "trackindex") == pista_txt &&
                       xml::entero(l, "clipindex") > lugar) {
                poner_entero(l.child("clipindex"), xml::entero(l, "clipindex") - 1);
            }
        }
    }
}

// The sequence and the 1-based audio track number of a clip that sits on a sequence's audio track.
std::optional<std::pair<Nodo, std::int64_t>> pista_de_audio(Nodo clip) {
    const Nodo pista = clip.parent();
    const Nodo audio = pista.parent();
    const Nodo media = audio.parent();
    const Nodo seq = media.parent();
    if (std::string_view(pista.name()) != "track" || std::string_view(audio.name()) != "audio" ||
        std::string_view(media.name()) != "media" || std::string_view(seq.name()) != "sequence")
        return std::nullopt;
    if (xml::en(seq, "media/audio") != audio) return std::nullopt;
    std::int64_t t = 0;
    for (Nodo p : xml::hijos(audio, "track")) {
        ++t;
        if (p == pista) return std::make_pair(seq, t);
    }
    return std::nullopt;
}

std::pair<double, double> medida(Nodo sc) {
    if (!sc) return {0.0, 0.0};
    return {xml::numero(sc, "width"), xml::numero(sc, "height")};
}

}  // namespace

std::map<std::string, Nodo> definiciones(Nodo raiz) {
    std::map<std::string, Nodo> defs;
    for (Nodo f : xml::todos(raiz, "file"))
        if (es_definicion(f)) defs[f.attribute("id").value()] = f;
    return defs;
}

void _recortar(Nodo raiz, const std::map<std::string, Valor>& sondas) {
    // The audio clips of a sequence whose end moved back: where they ended, and by how much.
    struct Acortado {
        Nodo seq;
        std::int64_t fin, sobra;
    };
    std::vector<Acortado> acortados;
    std::map<std::string, std::int64_t> reales;
    for (Nodo f : xml::todos(raiz, "file")) {
        const std::int64_t tb = xml::entero(f, "rate/timebase");
        const bool ntsc = es_ntsc(f);
        if (!es_definicion(f) || xml::en(f, "media/video") || tb == 0) continue;
        const std::int64_t xml_n = xml::entero(f, "duration");
        if (xml_n == 0) continue;
        double dur = 0.0;
        if (auto s = sondas.find(ruta_de(f)); s != sondas.end() && s->second.es_mapa()) {
            const Valor formato = s->second.obtener("format");
            const Valor d = formato.es_mapa() ? formato.obtener("duration") : Valor();
            if (d.es_numero()) {
                dur = d.como_real();
            } else if (d.es_texto() && !d.como_texto().empty()) {
                const auto v = herramientas::a_real(d.como_texto());
                if (!v) throw std::invalid_argument("duración de sonda que no es un número: " + d.como_texto());
                dur = *v;
            }
        }
        std::int64_t n = xml_n;
        if (dur != 0.0) {
            const double k = ntsc ? 1000.0 : 1.0, q = ntsc ? 1001.0 : 1.0;
            const double x = ((dur * static_cast<double>(tb)) * k) / q + 0.000001;
            n = static_cast<std::int64_t>(std::trunc(x));
        }
        if (0 < n && n < xml_n) poner_entero(f.child("duration"), n);
        reales[f.attribute("id").value()] = n > 0 ? std::min(n, xml_n) : xml_n;
    }
    for (Nodo clip : xml::todos(raiz, "clipitem")) {
        const Nodo fc = clip.child("file");
        if (!fc) continue;
        const auto r = reales.find(fc.attribute("id").value());
        if (r == reales.end()) continue;
        const std::int64_t tope = r->second;
        const std::int64_t out = xml::entero(clip, "out");
        if (out <= tope) continue;
        // No frame of the file left for this clip: Resolve refuses an out at or before the in.
        if (xml::entero(clip, "in") >= tope) {
            if (auto lugar = pista_de_audio(clip)) {
                quitar_clip(lugar->first, clip.parent(), lugar->second, clip);
                continue;
            }
        }
        const std::int64_t sobra = out - tope;
        poner_entero(clip.child("out"), tope);
        if (Nodo d = clip.child("duration")) poner_entero(d, tope);
        const std::string fin = xml::texto(clip, "end").value_or("");
        acortar_fin(clip, sobra);
        if (!fin.empty()) {
            if (auto lugar = pista_de_audio(clip)) acortados.push_back({lugar->first, xml::a_entero(fin), sobra});
        }
    }
    // The camera's sound that takes over where a microphone piece ends (a split's lost stretch, a dead input)
    // starts where the piece now ends, so the frame the file lacks is not silent in Resolve alone.
    const std::map<std::string, Nodo> defs = definiciones(raiz);
    for (const Acortado& a : acortados) {
        std::vector<Nodo> audio_clips;
        for (Nodo pista : xml::hijos(xml::en(a.seq, "media/audio"), "track"))
            for (Nodo c : xml::hijos(pista, "clipitem")) audio_clips.push_back(c);
        for (Nodo c : audio_clips) {
            const Nodo fc = c.child("file");
            const auto d = fc ? defs.find(fc.attribute("id").value()) : defs.end();
            if (d == defs.end() || !xml::en(d->second, "media/video")) continue;
            if (herramientas::mayusculas(xml::texto(c, "enabled").value_or("TRUE")) == "FALSE") continue;
            const std::int64_t ini = xml::entero(c, "start"), in = xml::entero(c, "in");
            if (ini != a.fin || in < a.sobra) continue;
            // Only into frames no other clip of its track holds.
            bool libre = true;
            for (Nodo o : xml::hijos(c.parent(), "clipitem"))
                if (o != c && xml::entero(o, "start") < ini && xml::entero(o, "end") > ini - a.sobra) libre = false;
            if (!libre) continue;
            poner_entero(c.child("start"), ini - a.sobra);
            poner_entero(c.child("in"), in - a.sobra);
        }
    }
}

void _audio_lento(Nodo raiz) {
    const std::map<std::string, Nodo> defs = definiciones(raiz);
    for (Nodo seq : xml::todos(raiz, "sequence")) {
        const Nodo audio = xml::en(seq, "media/audio");
        if (!audio) continue;
        std::int64_t t = 0;
        for (Nodo pista : xml::hijos(audio, "track")) {
            ++t;
            for (Nodo clip : xml::hijos(pista, "clipitem")) {
                const Nodo fc = clip.child("file");
                if (!fc) continue;
                const auto d = defs.find(fc.attribute("id").value());
                if (d == defs.end() || !xml::en(d->second, "media/video")) continue;
                const std::int64_t ta = xml::entero(d->second, "rate/timebase");
                const std::int64_t ts = xml::entero(clip, "rate/timebase");
                const std::int64_t n = xml::entero(d->second, "duration");
                if (ta == 0 || n == 0 || ta >= ts) continue;
                const std::int64_t tope = (n * ts - 1) / ta;
                const std::int64_t sobra = entero_exigido(clip, "out") - tope;
                if (sobra <= 0) continue;
                const std::int64_t i = entero_exigido(clip, "in");
                if (tope <= i) {
                    quitar_clip(seq, pista, t, clip);
                    continue;
                }
                poner_entero(clip.child("out"), tope);
                acortar_fin(clip, sobra);
                if (Nodo dur = clip.child("duration")) poner_entero(dur, tope - i);
            }
        }
    }
}

void _escala_sobre_ajuste(Nodo s, const std::map<std::string, Nodo>& defs) {
    const auto [sw, sh] = medida(xml::en(s, "media/video/format/samplecharacteristics"));
    for (Nodo clip : xml::todos(s, "clipitem")) {
        double w = 0.0, h = 0.0;
        if (const Nodo fc = clip.child("file"))
            if (auto d = defs.find(fc.attribute("id").value()); d != defs.end())
                std::tie(w, h) = medida(xml::en(d->second, "media/video/samplecharacteristics"));
        if (std::min({sw, sh, w, h}) <= 0.0) continue;
        const double ajuste = std::min(sw / w, sh / h);
        for (Nodo fl : xml::hijos(clip, "filter"))
            for (Nodo ef : xml::hijos(fl, "effect"))
                for (Nodo p : xml::hijos(ef, "parameter")) {
                    if (xml::texto(p, "parameterid") != "scale") continue;
                    const Nodo v = p.child("value");
                    const auto t = v ? xml::texto(v, "") : std::nullopt;
                    if (!t || t->empty())
                        throw std::invalid_argument(std::string("escala sin valor en ") + clip.attribute("id").value());
                    const auto x = herramientas::a_real(*t);
                    if (!x) throw std::invalid_argument("escala que no es un número: " + *t);
                    xml::poner_texto(v, herramientas::repr_real(herramientas::redondear(*x / ajuste, 4)));
                }
    }
}

}  // namespace vion::lumaport
