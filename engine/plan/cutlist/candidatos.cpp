// The speech candidates file: one row per file with speech clips, its thumbnail and twelve seconds to listen to,
// made once with FFmpeg into a partial and then put in place.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <typeinfo>
#include <vector>

#include "core/eventos.h"
#include "core/herramientas.h"
#include "core/metraje.h"
#include "core/plataforma.h"
#include "plan/cutlist.h"
#include "plan/cutlist/interno.h"
#include "analysis/discursos.h"
#include "speech/voicekit.h"

namespace vion::cutlist {

namespace fs = std::filesystem;

namespace {

void linea(const std::string& texto) {
    const std::string l = herramientas::para_registro(texto) + "\n";
    std::fwrite(l.data(), 1, l.size(), stderr);
}

std::string tipo_de(const std::exception& e) {
    int st = 0;
    char* n = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &st);
    std::string s = (st == 0 && n) ? n : typeid(e).name();
    std::free(n);
    const auto p = s.rfind("::");
    return p == std::string::npos ? s : s.substr(p + 2);
}

// The copy's name: the stem, "-" and the short hash of the full path, so that camA/C0001.MP4 and camB/C0001.MP4
// get a picture and a sound each.
std::string nombre_copia(const std::string& video_file, std::string_view ext) {
    const fs::path v(video_file);
    const std::string completo = fs::absolute(v).lexically_normal().string();
    return v.stem().string() + "-" + herramientas::hash_corto(completo) + std::string(ext);
}

// max(0, t) with two decimals, whatever the locale.
std::string dos_decimales(double t) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, std::max(0.0, t), std::chars_format::fixed, 2);
    return std::string(buf, r.ptr);
}

std::string primeros(const std::string& texto, std::size_t n) {
    std::size_t i = 0, cuenta = 0;
    while (i < texto.size() && cuenta < n) {
        ++i;
        while (i < texto.size() && (static_cast<unsigned char>(texto[i]) & 0xC0) == 0x80) ++i;
        ++cuenta;
    }
    return texto.substr(0, i);
}

}  // namespace

std::optional<std::string> _ffmpeg_a(const fs::path& out, const std::vector<std::string>& args, double timeout) {
    fs::path parcial;
    int fd = -1;
    auto borrar = [&] {
        if (fd >= 0) ::close(fd);
        fd = -1;
        try {
            plataforma::quitar_archivo(parcial);
        } catch (const std::exception&) {
            // A link on the way: the write was refused there already.
        }
    };
    try {
        // The decoder opens its output by name and follows links: it is handed the file made new here, under a
        // name no one can plant ahead, never its name (so the format is said, not read from the name).
        auto nuevo = plataforma::crear_nuevo(
            [&](const std::string& sello) {
                return out.parent_path() / (out.stem().string() + "." + sello + ".parcial" + out.extension().string());
            },
            O_WRONLY);
        fd = nuevo.fd;
        parcial = std::move(nuevo.ruta);
        plataforma::Orden orden;
        orden.argumentos = {herramientas::ruta("ffmpeg"), "-nostdin", "-y"};
        orden.argumentos.insert(orden.argumentos.end(), args.begin(), args.end());
        orden.argumentos.push_back("-f");
        orden.argumentos.push_back(out.extension() == ".wav" ? "wav" : "mjpeg");
        orden.argumentos.push_back(std::string("file:") + plataforma::ARCHIVO_HEREDADO);
        orden.limite_s = timeout;
        orden.salida = plataforma::Flujo::descartar;
        orden.errores = plataforma::Flujo::descartar;
        orden.archivo = fd;
        const auto r = plataforma::ejecutar(orden);
        ::close(fd);
        fd = -1;
        if (r.ok()) {
            plataforma::reemplazar(parcial, out);
            return out.string();
        }
    } catch (const std::exception& e) {
        if (detail::es_parada(e) || dynamic_cast<const plataforma::EnlaceEnProyecto*>(&e)) {
            borrar();
            throw;
        }
    }
    borrar();
    return std::nullopt;
}

std::optional<std::string> _extract_thumb(const std::string& video_file, double t, const fs::path& thumb_dir) {
    plataforma::crear_carpetas(thumb_dir);
    const fs::path out = thumb_dir / nombre_copia(video_file, ".jpg");
    std::error_code ec;
    if (fs::exists(out, ec)) return out.string();
    // The decoder reads the footage held open here, not its name: what took the name since is not read.
    const plataforma::Metraje metraje(video_file);
    if (!metraje) return std::nullopt;
    return _ffmpeg_a(out,
                     {"-ss", dos_decimales(t), "-i", metraje.url_hijo(), "-frames:v", "1", "-vf", "scale=480:-2",
                      "-q:v", "4"},
                     30.0);
}

std::optional<std::string> _extract_audio(const std::string& video_file, double t, const fs::path& out_dir,
                                          double dur) {
    plataforma::crear_carpetas(out_dir);
    const fs::path out = out_dir / nombre_copia(video_file, ".wav");
    std::error_code ec;
    if (fs::exists(out, ec)) return out.string();
    const plataforma::Metraje metraje(video_file);
    if (!metraje) return std::nullopt;
    return _ffmpeg_a(out,
                     {"-ss", dos_decimales(t), "-i", metraje.url_hijo(), "-t", herramientas::repr_real(dur),
                      "-vn", "-ac", "1", "-ar", "16000"},
                     60.0);
}

Valor _write_speech_candidates(const Valor& all_selected, const Valor& transcripts, const fs::path& data_folder,
                               const Valor& fa_dado) {
    const fs::path thumbs = data_folder / "speech_thumbs";
    const fs::path audio = data_folder / "speech_audio";

    // Partials left by writers that are gone.
    std::vector<fs::path> parciales;
    for (const auto& carpeta : {thumbs, audio}) {
        // Looked at before anything in it is listed or removed: a link in its place is the project's damage.
        plataforma::revisar_carpeta(carpeta);
        std::error_code ec;
        for (fs::directory_iterator it(carpeta, ec), fin; !ec && it != fin; it.increment(ec))
            if (it->path().filename().string().find(".parcial") != std::string::npos) parciales.push_back(it->path());
    }
    herramientas::barrer_parciales(parciales);

    // The speech clips of each file, files in the order of their first speech clip.
    std::vector<std::pair<std::string, std::vector<Valor>>> grupos;
    std::map<std::string, std::size_t, std::less<>> indice;
    for (const Valor& c : all_selected.elementos()) {
        if (!c.obtener("is_speech").verdad()) continue;
        const std::string& vf = c["video_file"].como_texto();
        auto [it, nuevo] = indice.try_emplace(vf, grupos.size());
        if (nuevo) grupos.emplace_back(vf, std::vector<Valor>{});
        grupos[it->second].second.push_back(c);
    }

    const auto dominante = _dominant_language(transcripts);
    std::vector<Valor> candidatos;
    // Each file's picture and sound are taken from the file: the bar counts the files done.
    std::size_t hechos = 0;
    for (const auto& [vf, clips] : grupos) {
        const Valor* primero = &clips.front();
        double duracion = 0.0;
        for (const Valor& c : clips) {
            if (c["in_point"].como_real() < (*primero)["in_point"].como_real()) primero = &c;
            c["out_point"].como_real();
            duracion += c["estimated_duration"].como_real();
        }
        Valor tr = transcripts.obtener(vf);
        if (!tr.verdad()) tr = Valor::mapa();
        // Its span and its voice from the same words: the voice inside the speech, not all the file's.
        const auto habla = discursos::discurso_de(tr);
        const double voz = habla ? herramientas::redondear(habla->voz, 1) : voicekit::voice_seconds_in_range(tr);
        const auto run = voicekit::longest_run(tr);
        const double escucha = run ? (run->first + run->second) / 2.0
                                   : ((*primero)["in_point"].como_real() + (*primero)["out_point"].como_real()) / 2.0;
        std::string extracto = voicekit::run_text(tr, run);
        if (extracto.empty())
            extracto = voicekit::words_in_range(tr, 0.0, std::numeric_limits<double>::infinity()).second;
        extracto = primeros(extracto, 400);
        const Valor rot = clips.front().obtener("video_rotation");

        Valor cand = Valor::mapa();
        cand.poner("video_file", vf);
        cand.poner("file_name", fs::path(vf).filename().string());
        cand.poner("speech_duration", herramientas::redondear(habla ? habla->largo : duracion, 1));
        cand.poner("voice_seconds", voz);
        cand.poner("strong", _speech_strong(transcripts, vf, dominante));
        cand.poner("hebreo", voicekit::is_hebrew_text(extracto));
        cand.poner("clip_count", static_cast<std::int64_t>(clips.size()));
        cand.poner("transcript_excerpt", extracto);
        const auto th = _extract_thumb(vf, escucha, thumbs);
        cand.poner("thumbnail", th ? Valor(*th) : Valor());
        const auto au = _extract_audio(vf, escucha - 6.0, audio);
        cand.poner("audio", au ? Valor(*au) : Valor());
        cand.poner("video_rotation", rot.es_nulo() ? Valor(0) : rot);
        candidatos.push_back(cand);
        eventos::detalle(fs::path(vf).filename().string());
        eventos::progreso(static_cast<std::int64_t>(++hechos), static_cast<std::int64_t>(grupos.size()), "videos");
    }
    std::stable_sort(candidatos.begin(), candidatos.end(), [](const Valor& a, const Valor& b) {
        return a["voice_seconds"].como_real() > b["voice_seconds"].como_real();
    });
    Valor lista = Valor::lista();
    for (auto& c : candidatos) lista.agregar(c);

    try {
        Valor usados = Valor::mapa();
        for (const auto& [vf, clips] : grupos) {
            double ini = clips.front()["in_point"].como_real();
            double fin = clips.front()["out_point"].como_real();
            for (const Valor& c : clips) {
                ini = std::min(ini, c["in_point"].como_real());
                fin = std::max(fin, c["out_point"].como_real());
            }
            usados.poner(vf, Valor::lista({ini, fin}));
        }
        const Valor fa = fa_dado.verdad() ? fa_dado : Valor::mapa();
        lista = discursos::enriquecer(lista, fa, transcripts, data_folder, usados);
    } catch (const std::exception& e) {
        if (detail::es_parada(e)) throw;
        linea("ERROR cutlist: no se pudieron enriquecer los discursos: " + tipo_de(e) + ": " + e.what());
    }

    Valor registro = Valor::mapa({{"version", 1}, {"candidates", lista}});
    herramientas::OpcionesJson op;
    op.indent = 2;
    op.ensure_ascii = false;
    // A folder in its place is the record's damage: kept aside, the record written.
    herramientas::apartar_si_ocupado(data_folder / "speech_candidates.json");
    herramientas::escribir_json(data_folder / "speech_candidates.json", registro, op);
    linea("  [SpeechGate] " + std::to_string(lista.tamano()) +
          " archivo(s) candidatos a discurso → speech_candidates.json");
    return registro;
}

}  // namespace vion::cutlist
