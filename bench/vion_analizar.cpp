// `vion analizar` (transcription off) against the floors of the same footage, run side by side so that all see
// the same load: a bare decode (`ffmpeg -i X -f null -` of each clip in turn, the floor any reader of every frame
// pays), the viewer copy of each clip made by ffmpeg one after another and the same copies started at once (the
// analysis reads its cameras side by side and writes those copies), then the single read pass alone over the same
// clips (the readers at once, writing viewer copies, as the analysis runs them), then a whole analysis of a new
// project, in rounds; each round also prints the analysis's stages from its timing record.
//
// Events: "1080p", three cameras of 40 s of 1080p30 H.264 High with B-frames and AAC, four hard cuts each;
// "1080p20", the same of 20 s; "personas", three cameras of 20 s of 1080p30 whose first half is a street with
// walkers (OpenCV's vtest.avi scaled up, from another point of it for each camera) and the second a generated
// picture, so that the people search has people to find; "opencv", OpenCV's sample clips (vtest.avi, Megamind.avi, tree.avi) as three
// cameras; "4k", one 30 s 2160p30 clip, whose run also prints the peak resident memory of the whole process tree.
//
//   bench_vion_analizar [rounds=3] [events=1080p,opencv,4k]
//
// Prints each round and the median ratios (goal: analysis 1.3x or less of the bare decode, never above 1.5x; at
// most 1.2x of the copies made at once on 1080p, 1.5x on opencv; read pass 1.2x or less; the 4K tree at most
// 1.5 GB), each with its CPU-seconds ratio beside it.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "analysis/pasada.h"
#include "core/config.h"
#include "core/herramientas.h"
#include "core/plataforma.h"
#include "comun.h"

namespace fs = std::filesystem;

using vion::banco::segundos;

namespace {

const fs::path DIR = fs::temp_directory_path() / "corvelle-bench-analizar-cortes";
const char* const OPENCV = "/usr/share/doc/opencv-doc/examples/data/";

// A camera clip of `s` seconds made of five sources in turn, a hard cut between each two.
bool clip_con_cortes(const std::string& destino, const std::string& tam, int s, int camara,
                     const std::string& preset = "medium") {
    const std::string r = ":rate=30";
    const std::vector<std::string> fuentes = {
        "testsrc2=size=" + tam + r, "mandelbrot=size=" + tam + r,
        "life=size=" + tam + r + ":mold=10:ratio=0.5:death_color=#203040:life_color=#c0a080",
        "gradients=size=" + tam + r + ":speed=0.02", "cellauto=size=" + tam + r + ":rule=110"};
    std::vector<std::string> a;
    std::string grafo;
    const std::string tramo = std::to_string(s / 5.0);
    for (int k = 0; k < 5; ++k) {
        a.insert(a.end(), {"-f", "lavfi", "-t", tramo, "-i", fuentes[static_cast<std::size_t>((k + camara) % 5)]});
        grafo += "[" + std::to_string(k) + ":v]format=yuv420p,setsar=1[v" + std::to_string(k) + "];";
    }
    grafo += "[v0][v1][v2][v3][v4]concat=n=5:v=1:a=0[v]";
    a.insert(a.end(), {"-f", "lavfi", "-i", "sine=frequency=440:duration=" + std::to_string(s), "-filter_complex", grafo,
                       "-map", "[v]", "-map", "5:a", "-c:v", "libx264", "-preset", preset, "-pix_fmt", "yuv420p",
                       "-c:a", "aac", "-b:a", "128k"});
    return vion::banco::clip_generado(destino, a);
}

struct Evento {
    std::string nombre;
    std::vector<std::string> clips;  // one camera folder each
};

std::optional<Evento> preparar(const std::string& nombre) {
    Evento e{nombre, {}};
    if (nombre == "1080p" || nombre == "1080p20") {
        for (int c = 0; c < 3; ++c) {
            const fs::path d = DIR / nombre / ("Cam" + std::to_string(c + 1));
            fs::create_directories(d);
            const std::string clip = (d / ("C000" + std::to_string(c + 1) + ".MP4")).string();
            if (!clip_con_cortes(clip, "1920x1080", nombre == "1080p" ? 40 : 20, c)) return std::nullopt;
            e.clips.push_back(clip);
        }
    } else if (nombre == "personas") {
        const std::string calle = std::string(OPENCV) + "vtest.avi";
        if (!fs::exists(calle)) {
            std::fprintf(stderr, "opencv-doc is not installed\n");
            return std::nullopt;
        }
        for (int c = 0; c < 3; ++c) {
            const fs::path d = DIR / nombre / ("Cam" + std::to_string(c + 1));
            fs::create_directories(d);
            const std::string clip = (d / ("C000" + std::to_string(c + 1) + ".MP4")).string();
            const std::vector<std::string> a = {
                "-ss", std::to_string(c * 20), "-t", "10", "-i", calle, "-f", "lavfi", "-t", "10", "-i",
                "testsrc2=size=1920x1080:rate=30", "-f", "lavfi", "-i", "sine=frequency=440:duration=20",
                "-filter_complex",
                "[0:v]scale=1920:1080,fps=30,format=yuv420p,setsar=1[a];[1:v]format=yuv420p,setsar=1[b];"
                "[a][b]concat=n=2:v=1:a=0[v]",
                "-map", "[v]", "-map", "2:a", "-c:v", "libx264", "-preset", "medium", "-pix_fmt", "yuv420p", "-c:a",
                "aac", "-b:a", "128k"};
            if (!vion::banco::clip_generado(clip, a)) return std::nullopt;
            e.clips.push_back(clip);
        }
    } else if (nombre == "opencv") {
        int c = 0;
        for (const char* n : {"vtest.avi", "Megamind.avi", "tree.avi"}) {
            const fs::path d = DIR / nombre / ("Cam" + std::to_string(++c));
            fs::create_directories(d);
            const fs::path destino = d / n;
            if (!fs::exists(destino)) {
                if (!fs::exists(std::string(OPENCV) + n)) {
                    std::fprintf(stderr, "opencv-doc is not installed\n");
                    return std::nullopt;
                }
                fs::copy_file(std::string(OPENCV) + n, destino);
            }
            e.clips.push_back(destino.string());
        }
    } else if (nombre == "4k") {
        const fs::path d = DIR / nombre / "Cam1";
        fs::create_directories(d);
        const std::string clip = (d / "C0001.MP4").string();
        if (!clip_con_cortes(clip, "3840x2160", 30, 0, "veryfast")) return std::nullopt;
        e.clips.push_back(clip);
    } else {
        std::fprintf(stderr, "unknown event %s\n", nombre.c_str());
        return std::nullopt;
    }
    return e;
}

// CPU seconds (user and system) of this process, or of its children that have been waited for.
double cpu(int quien) {
    rusage r{};
    ::getrusage(quien, &r);
    return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// A run's wall time and CPU seconds.
struct Medida {
    double s = 0.0, cpu = 0.0;
};

// The bare decode of every clip in turn: wall and CPU seconds of the ffmpeg children.
Medida decodificar(const std::vector<std::string>& clips) {
    const double c0 = cpu(RUSAGE_CHILDREN);
    const double t = vion::banco::decodificar(clips);
    return {t, cpu(RUSAGE_CHILDREN) - c0};
}

// Runs a command to its end; its wall and CPU time and the peak resident memory of its tree.
std::pair<Medida, std::size_t> correr(const std::vector<std::string>& orden, bool ok_requerido = true) {
    const double c0 = cpu(RUSAGE_CHILDREN);
    const auto r = vion::banco::correr_con_pico(orden, ok_requerido);
    return {{r.s, cpu(RUSAGE_CHILDREN) - c0}, r.pico};
}

// The viewer copy of one clip as an ffmpeg run makes it (x264 veryfast CRF 30, no B-frames, a key frame each 0.5 s,
// 540 lines, AAC 96k), to /dev/null's neighbour under the bench folder.
std::vector<std::string> copia_ffmpeg(const std::string& clip, const fs::path& destino) {
    return {"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", clip, "-vf",
            "scale='if(gte(iw,ih),-2,min(540,iw))':'if(gte(iw,ih),min(540,ih),-2)'", "-c:v", "libx264", "-preset",
            "veryfast", "-crf", "30", "-bf", "0", "-g", "600", "-force_key_frames", "expr:gte(t,n_forced*0.5)", "-c:a",
            "aac", "-b:a", "96k", "-ac", "2", "-movflags", "+faststart", destino.string()};
}

// The floors of the analysis's own writes: the viewer copies of every clip one after another, and the same copies
// started at once (as the analysis reads its cameras side by side).
std::pair<Medida, Medida> copias(const Evento& e) {
    auto destino = [&](std::size_t i) { return DIR / "copias" / (e.nombre + "-ffmpeg-" + std::to_string(i) + ".mp4"); };
    double c0 = cpu(RUSAGE_CHILDREN);
    const double serie = segundos([&] {
        for (std::size_t i = 0; i < e.clips.size(); ++i) vion::plataforma::ejecutar(copia_ffmpeg(e.clips[i], destino(i)), 3600.0);
    });
    const double cpu_serie = cpu(RUSAGE_CHILDREN) - c0;
    c0 = cpu(RUSAGE_CHILDREN);
    const double juntas = segundos([&] {
        std::vector<std::thread> hilos;
        for (std::size_t i = 0; i < e.clips.size(); ++i)
            hilos.emplace_back([&, i] { vion::plataforma::ejecutar(copia_ffmpeg(e.clips[i], destino(i)), 3600.0); });
        for (auto& h : hilos) h.join();
    });
    const double cpu_juntas = cpu(RUSAGE_CHILDREN) - c0;
    for (std::size_t i = 0; i < e.clips.size(); ++i) {
        std::error_code ec;
        fs::remove(destino(i), ec);
    }
    return {{serie, cpu_serie}, {juntas, cpu_juntas}};
}

// The stages of the newest analysis timing record of a project: "antes 0.4, escenas 5.0, ... ; fondo: ...".
std::string etapas(const fs::path& proyecto) {
    fs::path ultimo;
    std::error_code ec;
    for (const auto& f : fs::directory_iterator(proyecto / "registros", ec)) {
        const std::string n = f.path().filename().string();
        if (n.size() > 22 && n.compare(n.size() - 22, 22, "-analizar.tiempos.json") == 0 && f.path() > ultimo)
            ultimo = f.path();
    }
    if (ultimo.empty()) return "(no timing record)";
    const auto t = vion::herramientas::leer_json(ultimo);
    if (!t) return "(timing record unreadable)";
    char b[64];
    std::snprintf(b, sizeof b, "antes %.1f", t->obtener("antes").numero_o(0.0));
    std::string r = b;
    for (const auto& x : t->obtener("etapas").elementos()) {
        std::snprintf(b, sizeof b, ", %s %.1f", x.obtener("id").texto_o("?").c_str(), x.obtener("s").numero_o(0.0));
        r += b;
    }
    const auto fondo = t->obtener("fondo");
    if (fondo.es_mapa() && !fondo.vacio()) {
        r += "; fondo:";
        for (const auto& [k, v] : fondo.entradas()) {
            std::snprintf(b, sizeof b, " %s %.1f", k.c_str(), v.numero_o(0.0));
            r += b;
        }
    }
    return r;
}

Medida pasada_sola(const Evento& e, int ronda) {
    // The decoder threads the analysis gives each of its parallel reads.
    auto bloque = vion::config::decodificando(static_cast<int>(e.clips.size()));
    const double c0 = cpu(RUSAGE_SELF);
    const double t = segundos([&] {
        std::vector<std::thread> hilos;
        for (std::size_t i = 0; i < e.clips.size(); ++i)
            hilos.emplace_back([&, i] {
                const fs::path copia = DIR / "copias" / (e.nombre + "-" + std::to_string(ronda) + "-" + std::to_string(i) + ".mp4");
                vion::pasada::LecturaChica l(e.clips[i], 30.0, 1 << 30, 0, vion::pasada::Hw::elegir, copia.string());
                while (!l.read().empty()) {
                }
                l.terminar_proxy();
                std::error_code ec;
                fs::remove(copia, ec);
            });
        for (auto& h : hilos) h.join();
    });
    return {t, cpu(RUSAGE_SELF) - c0};
}

double mediana(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int rondas = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::vector<std::string> nombres;
    {
        std::stringstream ss(argc > 2 ? argv[2] : "1080p,opencv,4k");
        for (std::string n; std::getline(ss, n, ',');)
            if (!n.empty()) nombres.push_back(n);
    }
    // build/bench/bench_vion_analizar -> build/vion
    const std::string vion = (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "vion").string();
    fs::create_directories(DIR / "copias");
    for (const auto& nombre : nombres) {
        auto e = preparar(nombre);
        if (!e) return 1;
        std::vector<double> r_analisis, r_pasada, c_analisis, c_pasada, r_serie, r_juntas;
        std::size_t pico_max = 0;
        for (int ronda = 1; ronda <= rondas; ++ronda) {
            const Medida bare = decodificar(e->clips);
            const auto [serie, juntas] = copias(*e);
            const Medida pasada = pasada_sola(*e, ronda);
            const fs::path proyecto = DIR / nombre / "proyecto";
            fs::remove_all(proyecto);
            std::vector<std::string> crear = {vion, "crear", "--proyecto", proyecto.string(), "--nombre", "Bench",
                                              "--sin-transcribir"};
            for (const auto& c : e->clips) {
                const fs::path carpeta = fs::path(c).parent_path();
                crear.push_back("--camara");
                crear.push_back(carpeta.filename().string() + "=" + carpeta.string());
            }
            correr(crear);
            const auto [analisis, pico] = correr({vion, "analizar", "--proyecto", proyecto.string()});
            const Medida bare2 = decodificar(e->clips);
            // The analysis against the bare decodes taken just before and just after it.
            const double base = (bare.s + bare2.s) / 2.0, base_cpu = (bare.cpu + bare2.cpu) / 2.0;
            r_analisis.push_back(analisis.s / base);
            r_pasada.push_back(pasada.s / bare.s);
            c_analisis.push_back(analisis.cpu / base_cpu);
            c_pasada.push_back(pasada.cpu / bare.cpu);
            pico_max = std::max(pico_max, pico);
            r_serie.push_back(analisis.s / serie.s);
            r_juntas.push_back(analisis.s / juntas.s);
            std::printf("%s round %d: viewer copies one after another %.2f s (analizar %.2fx), at once %.2f s "
                        "(analizar %.2fx); stages: %s\n",
                        nombre.c_str(), ronda, serie.s, analisis.s / serie.s, juntas.s, analisis.s / juntas.s,
                        etapas(proyecto).c_str());
            std::printf("%s round %d: bare decode %.2f s / %.2f s (CPU %.1f s), read pass %.2f s (%.2fx, CPU %.1f s), "
                        "vion analizar %.2f s (%.2fx, CPU %.1f s), peak resident memory of the tree %.0f MB\n",
                        nombre.c_str(), ronda, bare.s, bare2.s, base_cpu, pasada.s, pasada.s / bare.s, pasada.cpu,
                        analisis.s, analisis.s / base, analisis.cpu, static_cast<double>(pico) / 1e6);
            std::fflush(stdout);
        }
        // Wall time is the goal; CPU seconds say how much of a ratio a busy machine makes (with every core free,
        // the work beyond the decode runs beside it).
        std::printf("%s: ratio analizar / bare decode %.2f (median of %d; CPU %.2f), read pass / bare decode %.2f "
                    "(CPU %.2f), peak resident memory %.0f MB\n",
                    nombre.c_str(), mediana(r_analisis), rondas, mediana(c_analisis), mediana(r_pasada),
                    mediana(c_pasada), static_cast<double>(pico_max) / 1e6);
        std::printf("%s: ratio analizar / copies one after another %.2f, analizar / copies at once %.2f (goal: 1.2 on "
                    "1080p, 1.5 on opencv)\n",
                    nombre.c_str(), mediana(r_serie), mediana(r_juntas));
    }
    return 0;
}
