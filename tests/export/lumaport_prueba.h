// Helpers shared by the Resolve export tests: hand-written XMEML parsed as the export parses it, files, a stand-in
// ffprobe.
#pragma once

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "export/lumaport/interno.h"
#include "fixtures/fixtures.h"

namespace vion::prueba {

namespace fs = std::filesystem;

inline std::string leer(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline void escribir(const fs::path& p, const std::string& texto) {
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary);
    f << texto;
}

// A document parsed from text the way the export parses a file (whitespace-only text kept).
struct Doc {
    pugi::xml_document doc;
    explicit Doc(const std::string& texto) {
        const auto r = doc.load_string(texto.c_str(), pugi::parse_default | pugi::parse_ws_pcdata);
        EXPECT_TRUE(r) << r.description() << " en " << r.offset;
    }
    lumaport::Nodo raiz() { return doc.document_element(); }
    lumaport::Nodo sel(const char* xpath) { return doc.select_node(xpath).node(); }
    std::string txt(const char* xpath) { return doc.select_node(xpath).node().text().get(); }
    std::size_t cuantos(const char* xpath) { return doc.select_nodes(xpath).size(); }
    std::string texto() {
        std::ostringstream ss;
        doc.save(ss, "", pugi::format_raw | pugi::format_no_declaration);
        return ss.str();
    }
};

// A file definition of Part-of-the-send form: id, path, duration and rate; `media` is the inner text of media.
inline std::string def_archivo(const std::string& id, const std::string& ruta, std::int64_t duracion, int tb,
                               bool ntsc, const std::string& media, const std::string& extra = "") {
    return "<file id=\"" + id + "\"><name>" + fs::path(ruta).filename().string() + "</name><pathurl>file://" + ruta +
           "</pathurl><duration>" + std::to_string(duracion) + "</duration><rate><timebase>" + std::to_string(tb) +
           "</timebase><ntsc>" + (ntsc ? "TRUE" : "FALSE") + "</ntsc></rate>" + extra + "<media>" + media +
           "</media></file>";
}
inline const std::string VIDEO_1080 =
    "<video><samplecharacteristics><width>1920</width><height>1080</height></samplecharacteristics></video>"
    "<audio><channelcount>2</channelcount></audio>";
inline const std::string SOLO_AUDIO = "<audio><channelcount>1</channelcount></audio>";

// A stand-in ffprobe in its own folder, named by VION_FFMPEG_DIR for the test: it appends its arguments to
// `argumentos.txt`, sleeps FAKE_DORMIR seconds when set, and prints `paquete.json` for a packet read and
// `sonda.json` otherwise.
struct FfprobeFalso {
    fs::path dir;
    explicit FfprobeFalso(const std::string& etiqueta) : dir(fixtures::carpeta_temporal(etiqueta)) {
        escribir(dir / "ffprobe",
                 "#!/bin/sh\n"
                 "printf '%s\\n' \"$*\" >> \"$(dirname \"$0\")/argumentos.txt\"\n"
                 "if [ -n \"$FAKE_DORMIR\" ]; then sleep \"$FAKE_DORMIR\"; fi\n"
                 "case \"$*\" in *-show_packets*) cat \"$(dirname \"$0\")/paquete.json\";; "
                 "*) cat \"$(dirname \"$0\")/sonda.json\";; esac\n");
        fs::permissions(dir / "ffprobe", fs::perms::owner_all);
        escribir(dir / "sonda.json", "{}");
        escribir(dir / "paquete.json", "{}");
        ::setenv("VION_FFMPEG_DIR", dir.c_str(), 1);
    }
    ~FfprobeFalso() {
        ::unsetenv("VION_FFMPEG_DIR");
        ::unsetenv("FAKE_DORMIR");
    }
    void sonda(const std::string& json) { escribir(dir / "sonda.json", json); }
    void paquete(const std::string& json) { escribir(dir / "paquete.json", json); }
    std::string argumentos() { return leer(dir / "argumentos.txt"); }
};

}  // namespace vion::prueba
