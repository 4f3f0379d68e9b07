// File URLs, the master clip of an audio file, bins, and the microphone-audio bin with the Soundbites sequence.
#include <stdexcept>

#include "audio/soundbench.h"
#include "core/plataforma.h"
#include "export/sequencer/interno.h"

namespace vion::sequencer {

using herramientas::Valor;

namespace {

bool sin_escapar(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == '-' || c == '~' || c == '/';
}

}  // namespace

std::string url_de_archivo(std::string_view ruta) {
    if (ruta.empty() || ruta.front() != '/')
        throw std::invalid_argument("ruta que no es absoluta, sin URL de archivo: " + std::string(ruta));
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string url = "file://";
    url.reserve(url.size() + ruta.size() + 16);
    for (char ch : ruta) {
        const auto c = static_cast<unsigned char>(ch);
        if (sin_escapar(c)) {
            url.push_back(ch);
        } else {
            url.push_back('%');
            url.push_back(HEX[c >> 4]);
            url.push_back(HEX[c & 0x0F]);
        }
    }
    return url;
}

std::string nombre_de_archivo(std::string_view ruta) {
    const std::string normal = plataforma::texto_de_ruta(ruta);
    const std::size_t barra = normal.rfind('/');
    return barra == std::string::npos ? normal : normal.substr(barra + 1);
}

std::string _maestro_audio(RegistroAudio& reg, const std::string& ruta, const std::string& nombre, double seq_fps,
                           double dur_respaldo) {
    const std::string fid = _archivo_audio(reg, ruta, seq_fps, dur_respaldo);
    const ArchivoAudio& a = reg.en(ruta);
    const std::string rb = rate_block(seq_fps);
    const std::string tf = std::to_string(a.frames);
    const std::string n = _x(nombre);
    std::string x;
    x += sangria(6) + "<clip id=\"maestro-" + fid + "\">\n";
    x += sangria(8) + "<name>" + n + "</name>\n";
    x += sangria(8) + "<duration>" + tf + "</duration>\n";
    x += sangria(8) + rb + "\n";
    x += sangria(8) + "<in>-1</in><out>-1</out>\n";
    x += sangria(8) + "<media>\n";
    x += sangria(10) + "<audio><track>\n";
    x += sangria(12) + "<clipitem id=\"maestro-c-" + fid + "\">\n";
    x += sangria(14) + "<name>" + n + "</name>\n";
    x += sangria(14) + "<duration>" + tf + "</duration>\n";
    x += sangria(14) + rb + "\n";
    x += sangria(14) + "<in>-1</in><out>-1</out>\n";
    x += sangria(14) + "<start>0</start><end>" + tf + "</end>\n";
    x += sangria(14) + "<file id=\"" + fid + "\">\n";
    x += sangria(16) + "<name>" + _x(nombre_de_archivo(ruta)) + "</name>\n";
    x += sangria(16) + "<pathurl>" + url_de_archivo(ruta) + "</pathurl>\n";
    x += sangria(16) + "<duration>" + tf + "</duration>\n";
    x += sangria(16) + rb + "\n";
    x += sangria(16) + "<media><audio>\n";
    x += sangria(18) + "<samplecharacteristics><depth>24</depth><samplerate>" + std::to_string(a.frecuencia) +
         "</samplerate></samplecharacteristics>\n";
    x += sangria(18) + "<channelcount>" + std::to_string(a.canales) + "</channelcount>\n";
    x += sangria(16) + "</audio></media>\n";
    x += sangria(14) + "</file>\n";
    x += sangria(14) + "<sourcetrack><mediatype>audio</mediatype><trackindex>1</trackindex></sourcetrack>\n";
    x += sangria(12) + "</clipitem>\n";
    x += sangria(10) + "</track></audio>\n";
    x += sangria(8) + "</media>\n";
    x += sangria(6) + "</clip>";
    return x;
}

std::string _bin(const std::string& nombre, const std::vector<std::string>& items, const std::string& s) {
    if (items.empty()) return "";
    std::string x = s + "<bin>\n" + s + "  <name>" + _x(nombre) + "</name>\n" + s + "  <children>\n";
    for (std::size_t k = 0; k < items.size(); ++k) x += (k ? "\n" : "") + items[k];
    x += "\n" + s + "  </children>\n" + s + "</bin>\n";
    return x;
}

std::pair<std::string, std::string> _bins_soundbench(const Valor& fichas, const std::set<std::string>& archivos_usados,
                                                     double seq_fps, std::int64_t run, RegistroAudio* reg,
                                                     std::string_view idioma) {
    RegistroAudio propio;
    RegistroAudio& r = reg ? *reg : propio;
    std::set<std::string> antes;
    for (const auto& [ruta, archivo] : r.entradas()) antes.insert(ruta);
    const std::string soundbites = _secuencia_soundbites(fichas, seq_fps, run, r, idioma, archivos_usados);
    // The files the soundbites sequence plays; with those the cut lays, the only ones a sequence plays.
    std::set<std::string> de_soundbites;
    for (const auto& [ruta, archivo] : r.entradas())
        if (!antes.count(ruta)) de_soundbites.insert(ruta);
    // Two recorders that write the same file names are told apart by their folders, as the sequences name them.
    const auto nombres = soundbench::nombres_de_grabaciones(fichas, true);
    const Carpetas& c = carpetas(idioma);

    // Every writer keys an audio file by the platform's text of its path.
    std::map<std::string, const Valor*> ficha_de;
    if (fichas.es_mapa())
        for (const auto& [ruta, ficha] : fichas.entradas()) ficha_de.emplace(plataforma::texto_de_ruta(ruta), &ficha);
    auto respaldo_de = [&](const std::string& ruta) {
        if (auto it = ficha_de.find(ruta); it != ficha_de.end()) return it->second->obtener("duracion_s").numero_o(0.0);
        return 0.0;
    };
    auto maestro = [&](const std::string& ruta, const std::string& nombre) {
        return _maestro_audio(r, ruta, nombre, seq_fps, respaldo_de(ruta));
    };
    // A recording the decoder could not read, or that holds no sound at all (an empty file, a header alone), is
    // no clip the editor can import: it is left out rather than given a made-up length.
    auto sin_sonido = [&](const std::string& ruta, const Valor& ficha) {
        if (soundbench::es_ilegible(ficha)) return true;
        const double respaldo = respaldo_de(ruta);
        return !(_info_audio(ruta, respaldo != 0.0 ? respaldo : _dur_wav_s(ruta)).duracion > 0.0);
    };

    // A file the cut lays only switched off (an alternative beside the microphone that sounds) is not "used".
    std::vector<std::string> usados, apagados, sin_usar;
    const auto en_corte = [&](const std::string& ruta, std::string m) {
        (r.solo_apagado(ruta) ? apagados : usados).push_back(std::move(m));
    };
    std::set<std::string> hechos;
    if (fichas.es_mapa()) {
        for (const auto& [original, ficha] : fichas.entradas()) {
            const std::string ruta = plataforma::texto_de_ruta(original);
            const Valor corregido = ficha.obtener("audio_corregido");
            const std::string usada = corregido.es_texto() && !corregido.como_texto().empty()
                                          ? plataforma::texto_de_ruta(corregido.como_texto())
                                          : ruta;
            if (archivos_usados.count(usada)) {
                // Two recordings that name one copy list it once: a second master clip would repeat its ids.
                if (hechos.count(usada)) continue;
                // The bin holds what the sequences play: a copy only its stretches put on the frame play is
                // listed by them (below), not beside them as a clip no sequence holds.
                if (!r.solo_cortado(usada)) en_corte(usada, maestro(usada, nombres.at(original)));
                hechos.insert(usada);
                // A sequence that still names the recording itself gets its master clip in the last step.
                if (!r.buscar(ruta)) hechos.insert(ruta);
            } else if (!hechos.count(ruta)) {
                if (sin_sonido(ruta, ficha)) continue;
                sin_usar.push_back(maestro(ruta, nombres.at(original)));
                hechos.insert(ruta);
            }
        }
    }
    const auto entradas = r.entradas();  // the master clips below register nothing new
    for (const auto& [ruta, archivo] : entradas) {
        // A file registered for a piece the cut did not lay in the end plays in no sequence: no master clip.
        if (hechos.count(ruta) || !(archivos_usados.count(ruta) || de_soundbites.count(ruta))) continue;
        en_corte(ruta, maestro(ruta, r.nombre(ruta)));
        hechos.insert(ruta);
    }
    if (usados.empty() && apagados.empty() && sin_usar.empty()) return {"", ""};
    const std::string s8 = sangria(8);
    const auto sub = [&](std::string_view nombre, const std::vector<std::string>& items) {
        return _bin(std::string(nombre) + " (" + std::to_string(items.size()) + ")", items, s8);
    };
    const std::string bin =
        _bin(std::string(c.microfonos), {sub(c.usados, usados), sub(c.apagados, apagados), sub(c.sin_usar, sin_usar)});
    return {bin, soundbites};
}

}  // namespace vion::sequencer
