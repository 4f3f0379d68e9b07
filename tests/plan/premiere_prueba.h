// Hand-written Premiere projects for the editor-feedback tests: the object chain the readers walk, gzipped here
// (optionally as two gzip members, as a file appended to by a second writer would be), with times set by hand.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "plan/likejournal.h"

namespace prueba {

namespace fs = std::filesystem;

inline std::string gzip(std::string_view datos) {
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::bad_alloc();
    std::string out(deflateBound(&z, static_cast<uLong>(datos.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(datos.data()));
    z.avail_in = static_cast<uInt>(datos.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

inline void escribir(const fs::path& p, std::string_view bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string leer(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The project as gzip; `dos_miembros` cuts the text in two and gzips each half on its own.
inline void escribir_gz(const fs::path& p, std::string_view xml, bool dos_miembros = false) {
    if (!dos_miembros) return escribir(p, gzip(xml));
    const std::size_t mitad = xml.size() / 2;
    escribir(p, gzip(xml.substr(0, mitad)) + gzip(xml.substr(mitad)));
}

// Modification (and access) time in epoch seconds, to the nanosecond.
inline void fijar_mtime(const fs::path& p, double t) {
    timespec ts[2];
    ts[0].tv_sec = ts[1].tv_sec = static_cast<time_t>(std::floor(t));
    ts[0].tv_nsec = ts[1].tv_nsec = static_cast<long>(std::llround((t - std::floor(t)) * 1e9));
    if (::utimensat(AT_FDCWD, p.c_str(), ts, AT_SYMLINK_NOFOLLOW) != 0) throw std::runtime_error("utimensat");
}

inline std::string ticks(double s) {
    std::ostringstream o;
    o << static_cast<long long>(std::llround(s * vion::likejournal::TICKS));
    return o.str();
}

// One clip of a track: its sub-clip name, source in and out (seconds) and, when >= 0, its colour label index.
struct Clip {
    std::string nombre;
    double in = 0.0;
    double out = 0.0;
    int etiqueta = -1;
    std::string etiqueta_texto = {};  // a label text of its own, instead of the index
};

// A project whose video tracks hold these clips, each through the whole object chain (VideoClipTrack >
// TrackItem -> VideoClipTrackItem > ClipTrackItem > SubClip -> SubClip object > Name, Clip -> VideoClip >
// InPoint, OutPoint, label). `mencion` goes into a media path, where the reader looks for the event's folder.
inline std::string proyecto(const std::vector<std::vector<Clip>>& pistas, const std::string& mencion,
                            const std::string& extra = "") {
    std::ostringstream pistas_xml, objetos;
    int id = 1000;
    for (std::size_t t = 0; t < pistas.size(); ++t) {
        pistas_xml << "<VideoClipTrack ObjectID=\"" << ++id << "\"><ClipTrack><ClipItems><TrackItems>";
        for (std::size_t i = 0; i < pistas[t].size(); ++i) {
            const Clip& c = pistas[t][i];
            const int item = ++id, sub = ++id, clip = ++id;
            pistas_xml << "<TrackItem Index=\"" << i << "\" ObjectRef=\"" << item << "\"/>";
            objetos << "<VideoClipTrackItem ObjectID=\"" << item << "\"><ClipTrackItem><ComponentOwner/>"
                    << "<SubClip ObjectRef=\"" << sub << "\"/></ClipTrackItem></VideoClipTrackItem>\n";
            objetos << "<SubClip ObjectID=\"" << sub << "\"><Name>" << c.nombre << "</Name><Clip ObjectRef=\"" << clip
                    << "\"/></SubClip>\n";
            objetos << "<VideoClip ObjectID=\"" << clip << "\"><Clip><InPoint>" << ticks(c.in) << "</InPoint><OutPoint>"
                    << ticks(c.out) << "</OutPoint>";
            if (!c.etiqueta_texto.empty())
                objetos << "<asl.clip.label.name>" << c.etiqueta_texto << "</asl.clip.label.name>";
            else if (c.etiqueta >= 0)
                objetos << "<asl.clip.label.name>BE.Prefs.LabelColors." << c.etiqueta << "</asl.clip.label.name>";
            objetos << "</Clip></VideoClip>\n";
        }
        pistas_xml << "</TrackItems></ClipItems></ClipTrack></VideoClipTrack>\n";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<PremiereData Version=\"3\">\n"
           "<Media ObjectID=\"1\"><ActualMediaFilePath>/media/u/" + mencion +
           "/cam1/A001.MP4</ActualMediaFilePath></Media>\n<Sequence ObjectID=\"2\"><TrackGroups>" + pistas_xml.str() +
           "</TrackGroups></Sequence>\n" + objetos.str() + extra + "</PremiereData>\n";
}

}  // namespace prueba
