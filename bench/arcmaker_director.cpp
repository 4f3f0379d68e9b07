// The story director on a 300-clip plan (two speeches, music blocks of party and calm footage over six source
// files) with its clip profiles stored and both songs' analyses cached, against a bare read of those inputs (the
// plan, the profiles file, the candidates and the two analyses). Prints the ratio of the two wall times.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "analysis/shotsense.h"
#include "comun.h"
#include "music/arcmaker.h"
#include "music/beatmeter.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;

namespace {

// Writes a song and its finished analysis. The audio file holds just the text "audio", so its
// sound could never be decoded; the beats, sections and tempo come from the JSON stored at the
// path beatmeter gives for that song, under beatmeter's own version constant.
void cancion(const fs::path& p, double dur) {
    std::ofstream(p) << "audio";
    Valor beats = Valor::lista();
    // Beats every 0.5 s agree with the 120 bpm stored below: a 180 s song gets 359 of them, from
    // 0.5 to 179.5. Steps of 0.5 are exact in a double, so the sum doesn't drift.
    for (double t = 0.5; t < dur; t += 0.5) beats.agregar(t);
    Valor secciones = Valor::lista();
    // Sections of 20 s alternate verse and chorus, starting with a verse: 9 for 180 s, 12 for 240
    // s. The min would cut the last one short for a length that isn't a multiple of 20.
    for (double s = 0; s < dur; s += 20)
        secciones.agregar(Valor::mapa({{"start", s}, {"end", std::min(dur, s + 20)},
                                       {"label", static_cast<int>(s / 20) % 2 ? "chorus" : "verse"},
                                       {"energy", 0.5}, {"chorus_confidence", 0.5}}));
    vion::herramientas::escribir_json(vion::beatmeter::_cache_path(p),
                                      Valor::mapa({{"version", vion::beatmeter::ANALYSIS_VERSION},
                                                   {"file", p.string()}, {"duration", dur}, {"bpm", 120.0},
                                                   {"beats", beats}, {"sections", secciones}}));
}

}  // namespace

int main() {
    const fs::path d = fs::temp_directory_path() / ("vion_bench_director_" + std::to_string(getpid()));
    fs::create_directories(d);
    std::vector<std::string> videos;
    // Each video lasts one second, while the plan below cuts as late as 150 s into it. The clip
    // times exist only in the plan and the profiles.
    for (int i = 0; i < 6; ++i) {
        const std::string v = (d / ("v" + std::to_string(i) + ".mp4")).string();
        if (!vion::banco::clip_generado(v, {"-f", "lavfi", "-t", "1", "-i", "testsrc2=size=64x36:rate=5"})) return 1;
        videos.push_back(v);
    }
    cancion(d / "calma.wav", 180.0);
    cancion(d / "fiesta.wav", 240.0);
    std::ofstream(d / "music_selection.json") << R"({"approved": ["a", "b"]})";
    std::ofstream(d / "music_candidates.json")
        << R"({"candidates": [{"id": "a", "title": "Calma", "file": ")" << (d / "calma.wav").string()
        << R"(", "slot_fit": {"emotional": 0.9, "party": 0.1}}, {"id": "b", "title": "Fiesta", "file": ")"
        << (d / "fiesta.wav").string() << R"(", "slot_fit": {"emotional": 0.1, "party": 0.9}}]})";
    // 300 clips of 3 s: a speech at 0 and at 150, calm footage before the second speech, party footage after.
    Valor tl = Valor::lista(), perfiles = Valor::mapa();
    for (int i = 0; i < 300; ++i) {
        const std::string v = videos[i % 6];
        // The integer division matters: clips go round the six files and the start moves on by 3 s
        // after each round. Clip 13 is file 1 from 6 to 9 s, and no two clips share both file and
        // start.
        const double s = 3.0 * (i / 6);
        const bool voz = i == 0 || i == 150;
        Valor c = Valor::mapa({{"video_file", v}, {"start", s}, {"end", s + 3.0}, {"duration", 3.0},
                               {"section", voz ? "speech" : (i < 150 ? "couple" : "dance")}, {"score", (i % 7) / 7.0},
                               {"session_index", 0}, {"absolute_start", 1000.0 + i}});
        if (voz) c.poner("is_speech", true);
        tl.agregar(c);
        Valor zoom = Valor::lista(), shake = Valor::lista(), motion = Valor::lista();
        // 29 samples at a 0.1 s step span 2.8 s of the 3 s clip. Every fifth clip gets a single
        // zoom spike, at sample 10.
        for (int k = 0; k < 29; ++k) {
            zoom.agregar(k == 10 && i % 5 == 0 ? 0.2 : 0.01);
            shake.agregar(1.0);
            motion.agregar(0.1 * ((i + k) % 10));
        }
        Valor emb = Valor::lista();
        // A fixed formula keeps the embeddings the same from run to run yet different between
        // neighbours: clip 1 starts 5/13, 9/13. The pattern repeats every 13 clips.
        for (int k = 0; k < 16; ++k) emb.agregar(((i * 31 + k * 17) % 13) / 13.0);
        // The key takes the same file, start and end as the timeline entry, so change both
        // together.
        perfiles.poner(vion::shotsense::_clave_clip(v, s, s + 3.0),
                       Valor::mapa({{"video_file", v}, {"start", s}, {"end", s + 3.0},
                                    {"clave", vion::shotsense::_wp_file_key(v)}, {"quality_ok", i % 11 != 0},
                                    {"framing", i % 3 ? "wide" : "close"}, {"siglip", false}, {"embedding", emb},
                                    {"sample_step", 0.1}, {"zoom", zoom}, {"shake_curve", shake}, {"motion", motion},
                                    {"motion_peak_t", s + 1.5}}));
    }
    const Valor plan = Valor::mapa({{"timeline", tl}});
    vion::herramientas::escribir_json(d / "edit_plan.json", plan);
    vion::herramientas::escribir_json(d / vion::shotsense::CLIP_PROFILES,
                                      Valor::mapa({{"version", 6}, {"profiles", perfiles}}));
    const double lectura = vion::banco::segundos([&] {
        // These names are spelled out here, so they must follow the paths that the writes above
        // get from _cache_path and CLIP_PROFILES.
        for (const char* f : {"edit_plan.json", "clip_profiles.json", "music_candidates.json", "music_selection.json",
                              "calma.wav.music.json", "fiesta.wav.music.json"})
            (void)vion::herramientas::leer_json(d / f);
    });
    double director = 1e9;
    std::ostringstream nada;
    // Keeps whatever the director prints to std::cout out of the report. The old buffer has to go
    // back before `nada` is destroyed, or std::cout would be left pointing at a dead one.
    auto* antes = std::cout.rdbuf(nada.rdbuf());
    for (int i = 0; i < 3; ++i)
        director = std::min(director, vion::banco::segundos([&] {
                                // A failed plan ends the program, so its time can't pass for a
                                // result.
                                if (!vion::arcmaker::ensure_story_plan(plan, d)) std::abort();
                            }));
    std::cout.rdbuf(antes);
    std::printf("bare read %.3f s, ensure_story_plan %.3f s, ensure_story_plan / read: %.1f\n", lectura, director,
                director / lectura);
    fs::remove_all(d);
    return 0;
}
