/*
 * Makes small MP4 copies of candidate videos and skips those already up to date. The command line
 * reads the candidate list from the data folder and hands it to a loop, which derives each proxy's
 * path, compares file times and encodes what is missing or stale. Each encode runs in a child
 * process that writes to a partial file opened here, under a time limit taken from the clip's
 * duration. Only a successful result is renamed over the destination, so a failed encode leaves an
 * earlier proxy as it was.
 */
#include "speech/voicestand.h"

#include <atomic>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include "core/metraje.h"
#include "core/plataforma.h"
#include "core/proyecto.h"

namespace vion::voicestand {
namespace fs = std::filesystem;

namespace {

// The clip's duration in seconds, or nothing when the container does not tell.
std::optional<double> duracion(const fs::path& video) {
    AVFormatContext* f = nullptr;
    // Declared before the context is opened and kept until the function returns, because its URL
    // is what libavformat reads from.
    const plataforma::Metraje metraje(video);
    // avformat_open_input frees the context itself when it fails, so this early return has nothing
    // to close.
    if (!metraje || avformat_open_input(&f, metraje.url().c_str(), nullptr, nullptr) < 0) return std::nullopt;
    std::optional<double> d;
    if (avformat_find_stream_info(f, nullptr) >= 0 && f->duration > 0)
        d = static_cast<double>(f->duration) / AV_TIME_BASE;
    // Reached whether or not stream information was found, so an opened context is closed in both
    // cases.
    avformat_close_input(&f);
    return d;
}

// Time for one encode: a minute plus four times the clip (a 360p veryfast encode runs many times faster than
// real time); ten minutes when the duration is unknown.
double limite_s(const fs::path& video) {
    const auto d = duracion(video);
    // A 30 second clip gets 180 seconds.
    return d ? 60.0 + 4.0 * *d : 600.0;
}

}  // namespace

const std::vector<std::string>& CODIFICADOR() {
    // Built on the first call and kept for the life of the process, so the returned reference
    // stays valid.
    static const std::vector<std::string> c = plataforma::codificador_h264("900k", CRF);
    return c;
}

fs::path ruta_proxy(const fs::path& data_folder, const fs::path& video_file) {
    // The path is made absolute and normalised before hashing, so "x/../a.mp4" and "a.mp4" from
    // the same directory share a proxy. This is purely lexical: links are not resolved and the
    // video need not exist.
    const std::string completo = fs::absolute(video_file).lexically_normal().string();
    return data_folder / CARPETA / (video_file.stem().string() + "-" + herramientas::hash_corto(completo) + ".mp4");
}

bool proxy_al_dia(const fs::path& proxy, const fs::path& video_file) {
    std::error_code e1, e2;
    const auto tp = fs::last_write_time(proxy, e1);
    // A missing proxy has no readable time and ends here as not up to date.
    if (e1) return false;
    const auto tv = fs::last_write_time(video_file, e2);
    // A source that cannot be examined cannot make the proxy stale.
    return e2 || tp >= tv;
}

bool generar(const fs::path& video_file, const fs::path& destino, int alto) {
    const fs::path carpeta = destino.parent_path();
    plataforma::crear_carpetas(carpeta);
    std::vector<fs::path> parciales;
    for (const auto& e : fs::directory_iterator(carpeta))
        if (e.path().filename().string().find(".parcial") != std::string::npos) parciales.push_back(e.path());
    // The names are gathered before the sweep, so the directory is not altered while it is being
    // iterated.
    herramientas::barrer_parciales(parciales);

    // The footage as the encoder reaches it: the file held open here, not its name.
    const plataforma::Metraje metraje(video_file);
    // Checked before the partial file is created, so this return leaves nothing to remove.
    if (!metraje) return false;
    // In the filter, -2 makes ffmpeg derive the width from the aspect ratio and keep it even, as
    // H.264 with 4:2:0 colour needs: 1920x1080 becomes 640x360.
    std::vector<std::string> args = {herramientas::ruta("ffmpeg"), "-nostdin", "-v", "error", "-y", "-i",
                                     metraje.url_hijo(), "-vf",
                                     "scale=-2:" + std::to_string(alto)};
    args.insert(args.end(), CODIFICADOR().begin(), CODIFICADOR().end());
    for (const char* a : {"-c:a", "aac", "-b:a", "64k", "-movflags", "+faststart"}) args.emplace_back(a);
    // The encoder opens its output by name and follows links: it is handed the file opened here, where a link is
    // refused, never its name.
    for (const char* a : {"-f", "mp4"}) args.emplace_back(a);
    // The container is set by -f above, so it does not depend on this name having an extension.
    args.push_back(std::string("file:") + plataforma::ARCHIVO_HEREDADO);
    // Made new under a name no one can plant ahead.
    const auto [fd, parcial] = plataforma::crear_nuevo(
        [&](const std::string& sello) { return carpeta / (destino.stem().string() + "." + sello + ".parcial.mp4"); },
        O_WRONLY);

    plataforma::Orden orden;
    orden.argumentos = std::move(args);
    orden.limite_s = limite_s(video_file);
    orden.salida = plataforma::Flujo::descartar;
    orden.errores = plataforma::Flujo::descartar;
    // The descriptor stays owned by this function, which closes it on both the normal and the
    // exception path.
    orden.archivo = fd;
    plataforma::Resultado r;
    try {
        r = plataforma::ejecutar(orden);
    } catch (...) {
        ::close(fd);
        plataforma::quitar_archivo(parcial);
        throw;
    }
    ::close(fd);
    if (r.ok()) {
        // The partial lies in the same folder as the destination, so the rename stays within one
        // file system and readers never see a half-written proxy.
        plataforma::reemplazar(parcial, destino);
        return true;
    }
    plataforma::quitar_archivo(parcial);
    return false;
}

// Only new encodes are counted; proxies already in place and failed encodes are just printed. A
// failed encode does not stop the list, but an exception from generar does.
int generar_todas(const fs::path& data_folder, const herramientas::Valor& candidatos) {
    int hechos = 0;
    if (!candidatos.es_lista()) return 0;
    for (const auto& c : candidatos.elementos()) {
        const herramientas::Valor v = c.obtener("video_file");
        // Candidates without a usable path are skipped without a line of output.
        if (!v.es_texto() || v.como_texto().empty()) continue;
        const fs::path video = v.como_texto();
        const fs::path proxy = ruta_proxy(data_folder, video);
        const std::string stem = video.stem().string();
        if (proxy_al_dia(proxy, video)) {
            std::cout << "  [Proxy] " << stem << ": ya estaba" << std::endl;
            continue;
        }
        if (generar(video, proxy)) {
            ++hechos;
            std::cout << "  [Proxy] " << stem << ": listo" << std::endl;
        } else {
            std::cout << "  [Proxy] " << stem << ": no se pudo generar" << std::endl;
        }
    }
    return hechos;
}

// Returns 0 for help or a finished run, even if some encodes failed, 1 when the candidate file is
// absent or unreadable, and 2 when no folder is given.
int cli(int argc, char** argv) {
    if (argc > 1 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
        std::cout << "uso: voicestand <carpeta de datos>\n"
                     "  hace una copia liviana (voicestand/<video>.mp4 en la carpeta de datos) de cada video de los\n"
                     "  candidatos a discurso de su speech_candidates.json que no la tenga al día\n"
                  << std::flush;
        return 0;
    }
    if (argc < 2) {
        std::cout << "uso: voicestand <carpeta de datos>" << std::endl;
        return 2;
    }
    const fs::path carpeta = proyecto::absoluta(argv[1]);
    const fs::path archivo = carpeta / "speech_candidates.json";
    std::error_code ec;
    // With an error code, exists returns false instead of throwing, so a path that cannot be
    // examined is reported as absent.
    if (!fs::exists(archivo, ec)) {
        std::cout << "[Proxy] no hay speech_candidates.json en " << carpeta.string() << std::endl;
        return 1;
    }
    std::optional<herramientas::Valor> datos;
    try {
        datos = herramientas::leer_json(archivo);
    } catch (const std::exception&) {
        // Leaves datos empty, so a read failure and a file that is not a record share the message
        // below.
        datos.reset();
    }
    if (!datos || !datos->es_mapa()) {
        std::cout << "[Proxy] no se pudo leer " << archivo.string() << std::endl;
        return 1;
    }
    herramientas::Valor candidatos = datos->obtener("candidates", herramientas::Valor::lista());
    // A value of another kind is treated as an empty list, so the run reports 0 candidates and
    // still ends with 0.
    if (!candidatos.es_lista()) candidatos = herramientas::Valor::lista();
    std::cout << "  [Proxy] " << candidatos.tamano() << " candidato(s) a convertir" << std::endl;
    const int n = generar_todas(carpeta, candidatos);
    std::cout << "  [Proxy] " << n << " copia(s) nuevas" << std::endl;
    return 0;
}

}  // namespace vion::voicestand
