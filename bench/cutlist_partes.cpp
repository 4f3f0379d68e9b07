// The useful parts of a 60 s failing segment of a 1080p clip (one profile and one gate decision per second): their
// wall time over a bare decode of the same segment. The clip is made once into the temporary folder and reused; the
// profiles are measured afresh (empty cache) at every run.
#include <cstdio>
#include <filesystem>

#include "analysis/shotsense.h"
#include "comun.h"
#include "plan/cutlist.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;

int main() {
    const fs::path dir = fs::temp_directory_path() / "corvelle-bench";
    fs::create_directories(dir);
    const std::string clip = (dir / "partes_1080p_90s.mp4").string();
    // A shaky stretch from 40 s: the segment fails as a whole and keeps its first 30 s or so.
    if (!vion::banco::clip_generado(
            clip, {"-f", "lavfi", "-i", "testsrc2=size=2304x1296:rate=25:duration=90", "-vf",
                   "crop=1920:1080:x='192+if(gt(t,40),120*sin(t*40),0)':y='108+if(gt(t,40),80*cos(t*37),0)'", "-c:v",
                   "libx264", "-preset", "veryfast", "-g", "50", "-pix_fmt", "yuv420p"}))
        return 1;
    vion::shotsense::_wp_cache.vaciar();
    const Valor seg = Valor::mapa({{"start", 10.0}, {"end", 70.0}});
    vion::cutlist::Partes p;
    const double t_partes = vion::banco::segundos([&] { p = vion::cutlist::_partes_utiles(clip, seg, 1.5); });
    const double t_decode = vion::banco::decodificar({clip}, {"-ss", "10", "-t", "60"});
    std::printf("segment: 60 s of a 1920x1080 H.264 clip, %zu good part(s), %zu rejected\n", p.buenos.size(),
                p.resto.size());
    std::printf("useful parts: %.2f s   bare decode of the segment: %.2f s   ratio (parts / decode): %.3f\n", t_partes,
                t_decode, t_partes / t_decode);
    return 0;
}
