// The speech candidates file as its readers see it, and what enrichment adds to freshly written candidates.
#include <algorithm>
#include <iostream>
#include <map>
#include <set>
#include <stdexcept>
#include <system_error>

#include "analysis/cheerdetect.h"
#include "analysis/discursos.h"
#include "audio/soundbench.h"
#include "core/config.h"
#include "core/plataforma.h"
#include "speech/voicekit.h"

namespace vion::discursos {

namespace {

// A picture or an excerpt is named by its absolute path when written; the project may have been copied or moved
// since, so a stored path in one of the program's folders is the file of that name in the folder as it is now.
// Any other path is left as written.
Valor en_la_carpeta(const std::filesystem::path& d, const Valor& ruta, const char* carpeta) {
    if (!ruta.es_texto()) return ruta;
    const std::filesystem::path p = std::filesystem::path(ruta.como_texto()).lexically_normal();
    const std::filesystem::path nombre = p.filename();
    if (nombre.empty() || nombre == "." || nombre == ".." || p.parent_path().filename() != carpeta) return ruta;
    if (p.is_relative() && p.parent_path() != carpeta) return ruta;
    return Valor((d / carpeta / nombre).lexically_normal().string());
}

}  // namespace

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
        if (m.contiene("thumbnail")) m.poner("thumbnail", en_la_carpeta(d, m["thumbnail"], "speech_thumbs"));
        if (m.contiene("audio")) m.poner("audio", en_la_carpeta(d, m["audio"], "speech_audio"));
        out.agregar(m);
    }
    return out;
}

namespace {

// The reaction events by file from the reactions cache: its `files` when it was measured with the current detector,
// else none. A cache that cannot be read or parsed is no reactions either; a `files` that is not a map is an error.
Valor reacciones(const std::filesystem::path& d) {
    Valor doc;
    try {
        doc = herramientas::json_leer(plataforma::leer_texto(d / cheerdetect::CACHE_FILE));
    } catch (const std::exception&) {
        return Valor::mapa();
    }
    if (!doc.es_mapa()) return Valor::mapa();
    const Valor v = doc.obtener("version");
    if (!v.es_numero() || v.como_real() != static_cast<double>(config::AUDIO.version)) return Valor::mapa();
    const Valor files = doc.obtener("files");
    if (files.es_nulo()) return Valor::mapa();
    if (!files.es_mapa()) throw std::invalid_argument(std::string(cheerdetect::CACHE_FILE) + ": files no es un objeto");
    return files;
}

// The file's evidence and strong stretch; a file whose measurement fails gets none, and the line says which.
std::pair<Valor, Valor> medido(const std::string& vf, const Valor& transcripts, const Valor& reacc) {
    const Valor tr = transcripts.obtener(vf).o(Valor::mapa());
    const Valor entrada = reacc.obtener(vf);
    if (entrada.verdad() && !entrada.es_mapa())
        throw std::invalid_argument(std::string(cheerdetect::CACHE_FILE) + ": la entrada de " + vf +
                                    " no es un objeto");
    const Valor eventos = entrada.verdad() ? entrada.obtener("events", Valor::lista()) : Valor::lista();
    try {
        Valor evidencia = _evidencia(tr, eventos);
        Valor potente;
        if (const auto run = voicekit::longest_run(tr, 5.0))
            if (const auto p = tramo_potente(tr, eventos, run->first, run->second))
                potente = Valor::lista({p->first, p->second});
        return {evidencia, potente};
    } catch (const std::exception& e) {
        std::cerr << "ERROR discursos: evidencia de " << vf << ": " << e.what() << std::endl;
        return {Valor::lista(), Valor()};
    }
}

}  // namespace

Valor enriquecer(const Valor& candidatos, const Valor& fa, const Valor& transcripts,
                 const std::filesystem::path& data_folder, const Valor& usados) {
    if (!fa.es_mapa()) throw std::invalid_argument("el análisis de las tomas no es un objeto");
    if (!transcripts.es_mapa()) throw std::invalid_argument("las transcripciones no son un objeto");
    const Valor reacc = reacciones(data_folder);
    std::vector<std::string> archivos;
    for (const Valor& c : candidatos.elementos()) {
        const Valor* vf = c.buscar("video_file");
        if (!vf || !vf->es_texto()) throw std::invalid_argument("un candidato sin video_file");
        const Valor e = fa.obtener(vf->como_texto());
        if (e.verdad() && !e.es_mapa())
            throw std::invalid_argument("la entrada de " + vf->como_texto() + " en el análisis no es un objeto");
        archivos.push_back(vf->como_texto());
    }
    Valor grupos = _grupos(archivos, fa).copia();
    const Valor por_angulo = grupos.copia();
    // A take the camera split over consecutive files is one speech: one group, its span and voice from all its words.
    std::map<std::string, Discurso> de_toma;
    std::set<std::string> en_toma;
    std::map<std::string, std::size_t> largo_de_toma;  // each take's file -> the files of its take
    for (const auto& toma : tomas_partidas(archivos, fa, transcripts)) {
        const Valor g = grupos[toma.front()];
        const auto habla = discurso_de_toma(toma, fa, transcripts);
        for (const auto& vf : toma) {
            grupos.poner(vf, g);
            en_toma.insert(vf);
            largo_de_toma[vf] = toma.size();
            if (habla) de_toma[vf] = *habla;
        }
    }
    // The other angles of a file that a take took into its own speech are still a speech of their own (another
    // camera's, answered on its own card): they are named by the first of them, never by a file of another speech.
    std::map<std::string, std::string> nuevo;
    for (const auto& vf : archivos) {
        const std::string k = por_angulo[vf].como_texto();
        if (en_toma.count(vf) || k == vf || !en_toma.count(k) || grupos[k] == Valor(k)) continue;
        const std::string& lider = nuevo.try_emplace(k, vf).first->second;
        grupos.poner(vf, lider);
    }
    const Valor fichas = soundbench::leer_soundbench(data_folder);

    // One colour per group, over the group's candidate files in candidate order.
    std::vector<std::pair<std::string, std::vector<std::string>>> miembros;
    for (const auto& vf : archivos) {
        const std::string& g = grupos[vf].como_texto();
        auto it = std::find_if(miembros.begin(), miembros.end(), [&](const auto& m) { return m.first == g; });
        if (it == miembros.end()) it = miembros.insert(miembros.end(), {g, {}});
        it->second.push_back(vf);
    }
    std::map<std::string, std::string> color;
    for (const auto& [g, fs] : miembros) color[g] = _mic(fs, fa, fichas, usados);
    // The whole speech of each group of several files, from the words this search read (each clip's as its closest
    // microphone heard them): the table shows these, where the cameras' own words would count another voice.
    std::map<std::string, Discurso> de_grupo;
    for (const auto& [g, fs] : miembros) {
        if (fs.size() < 2) continue;
        const auto t = de_toma.find(fs.front());
        const bool toma_sola = t != de_toma.end() && largo_de_toma[fs.front()] == fs.size() &&
                               std::all_of(fs.begin(), fs.end(), [&](const std::string& vf) { return en_toma.count(vf) > 0; });
        if (toma_sola) de_grupo[g] = t->second;
        else if (const auto h = discurso_de_grupo(fs, fa, transcripts)) de_grupo[g] = *h;
    }

    Valor out = Valor::lista();
    for (std::size_t i = 0; i < archivos.size(); ++i) {
        const std::string& vf = archivos[i];
        const std::string& g = grupos[vf].como_texto();
        Valor m = candidatos.elementos()[i].copia();
        if (const auto t = de_toma.find(vf); t != de_toma.end()) {
            m.poner("speech_duration", herramientas::redondear(t->second.largo, 1));
            m.poner("voice_seconds", herramientas::redondear(t->second.voz, 1));
        }
        m.poner("grupo", g);
        if (const auto d = de_grupo.find(g); d != de_grupo.end()) {
            m.poner("grupo_duracion", herramientas::redondear(d->second.largo, 1));
            m.poner("grupo_voz", herramientas::redondear(d->second.voz, 1));
        }
        m.poner("mic", color.at(g));
        m.poner("audio_propio", _mic({vf}, fa, fichas, usados));
        auto [evidencia, potente] = medido(vf, transcripts, reacc);
        m.poner("evidencia", std::move(evidencia));
        m.poner("potente", std::move(potente));
        if (const Valor u = usados.obtener(vf); u.verdad()) m.poner("usado", Valor::lista({u[0], u[1]}));
        const Valor inicio = fa.obtener(vf).obtener("recording_start_time");
        m.poner("inicio_abs", inicio.verdad() ? inicio : Valor());
        out.agregar(m);
    }
    return out;
}

}  // namespace vion::discursos
