// What every build pays to look for the user's saved editor project, and what reading a large one costs.
// 1. find_project under a 20,000-file footage tree with no project newer than the plan (every quick rebuild),
//    against a bare recursive listing of the same tree.
// 2. _sequence_tracks of a project whose XML is 50 MB, against a bare inflate of the same file.
// Prints the ratios. An optional argument names the folder to work in (default: a new one in the temporary folder).
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "comun.h"
#include "plan/likejournal.h"

using namespace vion;
namespace fs = std::filesystem;

namespace {

// Builds two inputs on disk and times a library call on each against a floor that does only the
// unavoidable reading. The first is a wide tree of empty footage files, searched with a date later
// than all of them; the second is one large compressed project made by `proyecto_grande`. `main`
// alternates the call and its floor within each round, so both meet similar cache conditions, and
// keeps the best time of each.
void escribir(const fs::path& p, const std::string& s) {
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary);
    f << s;
}

// Compresses at level 6 in a single call. `gzwrite` takes its length as an unsigned int, hence the
// cast; the 50 MB document fits easily.
void gzip_a(const fs::path& p, const std::string& xml) {
    gzFile f = gzopen(p.c_str(), "wb6");
    gzwrite(f, xml.data(), static_cast<unsigned>(xml.size()));
    gzclose(f);
}

// Disco/Boda/camN/DCIM/NNN/C*.MP4: 20,000 files in 4 levels below the grandparent root, and old projects.
void arbol(const fs::path& disco) {
    // `n` runs on across cameras and folders, so no file name repeats: 4 x 20 x 250 gives C0 to
    // C19999, and C5000 is the first file of cam1.
    int n = 0;
    for (int cam = 0; cam < 4; ++cam)
        for (int d = 0; d < 20; ++d)
            for (int k = 0; k < 250; ++k, ++n)
                escribir(disco / "Boda" / ("cam" + std::to_string(cam)) / "DCIM" / (std::to_string(100 + d) + "CANON") /
                             ("C" + std::to_string(n) + ".MP4"),
                         "");
    // `main` passes this folder to `find_project` as the starting point of the search.
    fs::create_directories(disco / "Boda" / "Vionworks");
    for (int i = 0; i < 5; ++i)
        gzip_a(disco / "Boda" / "Premiere" / ("v" + std::to_string(i) + ".prproj"), "<P>Boda</P>");
}

// Writes tracks and the objects they refer to into separate streams, because the tracks go inside
// the sequence and the objects after it. Size is checked between tracks only, so the text ends up
// to one track of 300 clips above `bytes`.
std::string proyecto_grande(std::size_t bytes) {
    std::ostringstream pistas, objetos;
    // One counter numbers tracks and objects alike, so every ObjectID is unique: the first track
    // is 101 and its first clip takes 102, 103 and 104.
    int id = 100;
    std::size_t clips = 0;
    // Bulk that each clip carries three times, once in its track item and twice in its video clip,
    // so the parser has much to pass over besides the references.
    const std::string relleno =
        "<Node Version=\"1\"><Properties Version=\"1\"><MZ.Sequence.PreviewFrameSizeHeight>1080"
        "</MZ.Sequence.PreviewFrameSizeHeight><MZ.EditLine>-91445760000000000</MZ.EditLine></Properties></Node>"
        "<Param Index=\"0\"><StartKeyframe>-91445760000000000,0.,0,0,0,0,0,0</StartKeyframe></Param>";
    while (static_cast<std::size_t>(objetos.tellp()) + static_cast<std::size_t>(pistas.tellp()) < bytes) {
        pistas << "<VideoClipTrack ObjectID=\"" << ++id << "\"><ClipTrack><ClipItems><TrackItems>";
        for (int i = 0; i < 300; ++i, ++clips) {
            // The three ids form a chain to follow: the track points to `item`, which points to
            // `sub`, which points to `clip`, where the in and out points are.
            const int item = ++id, sub = ++id, clip = ++id;
            // The start point repeats every 997 clips, and the out point lies three steps later.
            // Clip 1000 starts at 3 x 254016000000 = 762048000000 and ends at 1524096000000. The
            // products need 64 bits.
            const long long in = static_cast<long long>(clips % 997) * 254016000000LL;
            pistas << "<TrackItem Index=\"" << i << "\" ObjectRef=\"" << item << "\"/>";
            objetos << "<VideoClipTrackItem ObjectID=\"" << item
                    << "\"><ClipTrackItem><ComponentOwner/><SubClip ObjectRef=\"" << sub << "\"/></ClipTrackItem>"
                    << relleno << "</VideoClipTrackItem>\n<SubClip ObjectID=\"" << sub
                    << "\"><Name>C" << clips % 4000 << " [cam_" << clips % 3 << "]</Name><Clip ObjectRef=\"" << clip
                    << "\"/></SubClip>\n<VideoClip ObjectID=\"" << clip << "\"><Clip><InPoint>" << in
                    << "</InPoint><OutPoint>" << in + 762048000000LL << "</OutPoint>" << relleno << relleno
                    << "</Clip></VideoClip>\n";
        }
        pistas << "</TrackItems></ClipItems></ClipTrack></VideoClipTrack>\n";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<PremiereData Version=\"3\"><Sequence>" + pistas.str() +
           "</Sequence>" + objetos.str() + "</PremiereData>\n";
}

// Inflates into one growing string and returns its length. `gzread` gives 0 at the end and -1 on
// an error, and both stop the loop.
std::size_t inflado_pelado(const fs::path& p) {
    gzFile f = gzopen(p.c_str(), "rb");
    // zlib accepts a new buffer size only before the first read, so this must stay ahead of the
    // loop.
    gzbuffer(f, 1 << 20);
    std::string out;
    char buf[1 << 18];
    for (int n; (n = gzread(f, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    gzclose(f);
    return out.size();
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path base = argc > 1 ? fs::path(argv[1])
                                   : fs::temp_directory_path() / ("bench_likejournal." + std::to_string(::getpid()));
    const fs::path disco = base / "Disco";
    arbol(disco);
    const fs::path datos = disco / "Boda" / "Vionworks";
    const double despues = 4e9;  // after every file of the tree

    double mejor_busqueda = 1e9, mejor_listado = 1e9;
    std::size_t entradas = 0;
    for (int vuelta = 0; vuelta < 10; ++vuelta) {
        mejor_busqueda = std::min(mejor_busqueda, banco::segundos([&] {
                                      // A project found here would mean the timed case is no
                                      // longer the one the printed line describes.
                                      if (likejournal::find_project(datos, despues)) std::puts("unexpected project");
                                  }));
        mejor_listado = std::min(mejor_listado, banco::segundos([&] {
                                     // Reset within each run, so the printed figure is one listing
                                     // and not the sum of ten. It counts folders as well as files.
                                     entradas = 0;
                                     for (auto it = fs::recursive_directory_iterator(disco);
                                          it != fs::recursive_directory_iterator(); ++it)
                                         ++entradas;
                                 }));
    }
    std::printf("find_project, %zu entries, no newer project: %.2f ms; bare listing: %.2f ms; ratio %.2f\n", entradas,
                mejor_busqueda * 1e3, mejor_listado * 1e3, mejor_busqueda / mejor_listado);

    const fs::path prproj = base / "grande.prproj";
    const std::string xml = proyecto_grande(std::size_t{50} << 20);
    gzip_a(prproj, xml);
    double mejor_pistas = 1e9, mejor_inflado = 1e9;
    std::size_t items = 0, inflado = 0;
    for (int vuelta = 0; vuelta < 3; ++vuelta) {
        mejor_pistas = std::min(mejor_pistas, banco::segundos([&] {
                                    // Cleared for the same reason: `items` ends as the clips of
                                    // one reading, summed over its tracks.
                                    items = 0;
                                    for (const auto& p : likejournal::_sequence_tracks(prproj)) items += p.size();
                                }));
        mejor_inflado = std::min(mejor_inflado, banco::segundos([&] { inflado = inflado_pelado(prproj); }));
    }
    std::printf("_sequence_tracks, %.1f MB XML (%.1f MB gzip), %zu clips: %.0f ms; bare inflate: %.0f ms; ratio %.2f\n",
                static_cast<double>(inflado) / 1e6, static_cast<double>(fs::file_size(prproj)) / 1e6, items,
                mejor_pistas * 1e3, mejor_inflado * 1e3, mejor_pistas / mejor_inflado);
    // A folder named by the user is kept with everything written in it; only the default one is
    // deleted.
    if (argc <= 1) fs::remove_all(base);
    return 0;
}
