// `vion analizar` of one camera and a recorder left running for hours (48 kHz 24-bit, a toast at the hours' middle
// under the camera), against a bare decode of what the microphone stage reads (`ffmpeg -i X -f null -` of the
// recorder and of the camera), with the peak resident memory of the whole process tree.
//
//   bench_vion_grabadora_larga [hours=6] [camera_minutes=1] [flac|wav] [silencio|sala]
//
// `silencio` (the default): room tone only around the toast, digital silence elsewhere; `sala`: the room's tone all
// through the recorder and the camera. The media are made at the start under the system's temporary folder and
// removed at the end (the recorder is a few MB of FLAC or a GB of WAV for two hours, its copy at the camera's clock
// as much again). Prints the decodes, the analysis with its stages and the microphone stage's parts, and the two
// ratios of the goals: the microphone stage against a decode of what it reads (goal: within 10), the peak against
// 1 GB (goal: under 1, at any length). With VION_BENCH_CONSERVAR set, the media and the project are left in place
// (their folder printed) to compare the results of two builds; remove them after.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "comun.h"
#include "core/herramientas.h"
#include "core/plataforma.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;

namespace {

constexpr const char* BRINDIS =
    "Good evening everyone. Thank you all for being here tonight. My name is Daniel, and I have known the groom since "
    "we were seven years old, when we built a boat out of cardboard and sank it in his grandmother's pond. He has "
    "always been the one who jumps first and thinks later, and somehow it always works out. So please raise your "
    "glasses with me. Cheers!";

bool correr(const std::vector<std::string>& orden) {
    const auto r = vion::plataforma::ejecutar(orden, 7200.0);
    if (!r.ok()) std::fprintf(stderr, "%s failed: %s\n", orden[0].c_str(), r.errores.c_str());
    return r.ok();
}

// The timing record's stages and the microphone stage's parts.
std::string etapas(const fs::path& proyecto) {
    fs::path ultimo;
    std::error_code ec;
    for (const auto& f : fs::directory_iterator(proyecto / "registros", ec)) {
        const std::string n = f.path().filename().string();
        if (n.ends_with("-analizar.tiempos.json") && f.path() > ultimo) ultimo = f.path();
    }
    if (ultimo.empty()) return "(no timing record)";
    const auto t = vion::herramientas::leer_json(ultimo);
    if (!t) return "(timing record unreadable)";
    std::string r;
    char b[96];
    for (const auto& x : t->obtener("etapas").elementos()) {
        std::snprintf(b, sizeof b, "%s%s %.1f", r.empty() ? "" : ", ", x.obtener("id").texto_o("?").c_str(),
                      x.obtener("s").numero_o(0.0));
        r += b;
    }
    const Valor partes = t->obtener("microfonos_partes");
    if (partes.es_mapa() && !partes.vacio()) {
        r += "; microphone stage:";
        for (const auto& [k, v] : partes.entradas()) {
            std::snprintf(b, sizeof b, " %s %.1f", k.c_str(), v.numero_o(0.0));
            r += b;
        }
    }
    return r;
}

// Seconds of one stage of the last analysis (0 when the record does not have it).
double etapa(const fs::path& proyecto, const std::string& id) {
    fs::path ultimo;
    std::error_code ec;
    for (const auto& f : fs::directory_iterator(proyecto / "registros", ec)) {
        const std::string n = f.path().filename().string();
        if (n.ends_with("-analizar.tiempos.json") && f.path() > ultimo) ultimo = f.path();
    }
    const auto t = ultimo.empty() ? std::nullopt : vion::herramientas::leer_json(ultimo);
    if (!t) return 0.0;
    for (const auto& x : t->obtener("etapas").elementos())
        if (x.obtener("id").texto_o("") == id) return x.obtener("s").numero_o(0.0);
    return 0.0;
}

}  // namespace

int main(int argc, char** argv) {
    const double horas = argc > 1 ? std::atof(argv[1]) : 6.0;
    const int minutos = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    const bool wav = argc > 3 && std::string(argv[3]) == "wav";
    const bool toda_sala = argc > 4 && std::string(argv[4]) == "sala";
    const int largo = static_cast<int>(horas * 3600.0);
    const int medio = largo / 2;  // the toast's start, and the camera's from 10 s before it
    const int cam_s = 60 * minutos;
    const fs::path d = fs::temp_directory_path() / ("bench_grabadora_larga_" + std::to_string(getpid()));
    const fs::path cam = d / "medios" / "CERCA" / "A001.mp4",
                   grab = d / "medios" / "ZOOM" / (wav ? "LARGO.WAV" : "LARGO.FLAC");
    fs::create_directories(cam.parent_path());
    fs::create_directories(grab.parent_path());
    const std::string voz = (d / "voz.wav").string();
    std::printf("making a %.1f h recorder (%s, %s) and a %d min camera...\n", horas, wav ? "WAV" : "FLAC",
                toda_sala ? "room tone all through" : "room tone around the toast", minutos);
    std::fflush(stdout);
    // The room (pink noise) around the toast, ten minutes or all of the recorder, digital silence elsewhere: the
    // toast from 10 s into the camera; the recorder 35 ppm slow and starting 2.37 s before the camera's second 0 of
    // the event.
    const int sala_s = toda_sala ? largo : std::max(600, cam_s + 120);
    const std::string sala = "anoisesrc=seed=3:color=pink:amplitude=0.003:r=48000:d=" + std::to_string(sala_s);
    const int antes = toda_sala ? medio : sala_s / 2;  // seconds of the room before the toast
    const std::string formato = wav ? "pcm_s24le" : "flac";
    std::vector<std::string> grabar = {
        "ffmpeg", "-v", "error", "-y", "-nostdin", "-i", voz, "-filter_complex",
        "[0:a]aresample=48000,adelay=" + std::to_string(antes) + "000,apad=whole_dur=" + std::to_string(sala_s) +
            "[v];" + sala + "[n];[v][n]amix=inputs=2:duration=first:normalize=0,adelay=" +
            std::to_string(medio - antes) + "000,apad=whole_dur=" + std::to_string(largo) + ",atrim=0:" +
            std::to_string(largo) + ",asetrate=48000*1.000035,aresample=48000[s]",
        "-map", "[s]", "-ac", "1", "-ar", "48000", "-c:a", formato};
    if (!wav) grabar.insert(grabar.end(), {"-sample_fmt", "s32", "-bits_per_raw_sample", "24"});
    grabar.push_back(grab.string());
    if (!correr({"espeak-ng", "-v", "en-gb", "-s", "165", "-w", voz, BRINDIS}) || !correr(grabar) ||
        !correr({"ffmpeg", "-v", "error", "-y", "-nostdin", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25", "-i",
                 voz, "-filter_complex",
                 "[1:a]aresample=48000,adelay=10000,apad=whole_dur=" + std::to_string(cam_s) + "[v];" + sala +
                     ",atrim=" + std::to_string(antes - 10) + ":" + std::to_string(antes - 10 + cam_s) +
                     ",asetpts=N/SR/TB[n];[v][n]amix=inputs=2:duration=first:normalize=0[s]",
                 "-map", "0:v", "-map", "[s]", "-t", std::to_string(cam_s), "-c:v", "libx264", "-preset", "ultrafast",
                 "-c:a", "aac", "-metadata", "creation_time=2024-06-15T18:00:00Z", cam.string()}))
        return 1;

    const std::string vion = (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "vion").string();
    const double decodificacion = vion::banco::decodificar({grab.string()});
    const double leido = decodificacion + vion::banco::decodificar({cam.string()}, {"-vn"});
    const fs::path p = d / "proyecto";
    if (!correr({vion, "crear", "--proyecto", p.string(), "--nombre", "Banco", "--idioma", "en", "--camara",
                 "CERCA=" + cam.parent_path().string(), "--audio", grab.parent_path().string()}))
        return 1;
    vion::herramientas::escribir_json(p / "speech_overrides.json",
                                      Valor::mapa({{"files", Valor::mapa({{cam.string(), true}})}}));
    const auto a = vion::banco::correr_con_pico({vion, "analizar", "--proyecto", p.string()});
    std::string estado = "-";
    if (const auto sb = vion::herramientas::leer_json(p / "soundbench.json"))
        estado = sb->obtener("archivos").obtener(grab.string()).obtener("sincronia").obtener("estado").texto_o("-");
    const double microfonos = etapa(p, "microfonos");
    std::printf("bare decode of the %.1f h recorder: %.1f s; with the camera's sound: %.1f s\n", horas, decodificacion,
                leido);
    std::printf("vion analizar: %.1f s (exit %d, recorder's sync %s); stages: %s\n", a.s, a.codigo, estado.c_str(),
                etapas(p).c_str());
    std::printf("ratio analizar / decode %.2f, peak resident memory of the tree %.0f MB\n", a.s / decodificacion,
                static_cast<double>(a.pico) / 1e6);
    std::printf("microphone stage %.1f s: %.2f times a decode of what it reads (goal 10); peak %.2f of 1 GB (goal 1)\n",
                microfonos, microfonos / leido, static_cast<double>(a.pico) / 1e9);
    if (std::getenv("VION_BENCH_CONSERVAR"))
        std::printf("kept: %s\n", d.string().c_str());
    else
        fs::remove_all(d);
    return a.codigo == 0 ? 0 : 1;
}
