// The stand-in of yt-dlp of the music tests: first on PATH, it logs its arguments, answers listings from files
// and "downloads" a generated song with a cover picture.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/fixtures.h"

namespace vion::pruebas {

namespace fs = std::filesystem;
using fixtures::Entorno;

inline constexpr const char* FALSO_YTDLP = R"SH(#!/bin/bash
# Stand-in of yt-dlp: logs its arguments, answers listings from files, copies a song for a download.
# One write per run: listings run in parallel, and two printfs of two runs could interleave in the log.
linea="$(printf '%s\x1f' "$@")"
printf '%s\n' "$linea" >> "$FALSO_DIR/log"
objetivo="${@: -1}"
dir=""
prev=""
listado=0
for a in "$@"; do
  [ "$prev" = "-P" ] && dir="$a"
  [ "$a" = "-J" ] && listado=1
  prev="$a"
done
if [ $listado = 1 ]; then
  case "$objetivo" in
    ytsearch*) q="${objetivo#*:}"; f="$FALSO_DIR/listas/$q" ;;
    *list=RD*) id="${objetivo##*list=RD}"; f="$FALSO_DIR/mix/$id" ;;
    *) f="" ;;
  esac
  if [ -n "$f" ] && [ -f "$f" ]; then cat "$f"; exit 0; fi
  echo "ERROR: [youtube] no hay listado" >&2
  exit 1
fi
id="${objetivo##*v=}"
id="${id%%&*}"
if [ -e "$FALSO_DIR/falla/$id" ]; then echo "ERROR: [youtube] $id: Video unavailable" >&2; exit 1; fi
cp "$FALSO_CANCION" "$dir/$id.raw.mka"
echo "$dir/$id.raw.mka"
)SH";

// A test with the stand-in yt-dlp first on PATH, its canned listings in listas/ and mix/, its failures in falla/.
class SitioFalso : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fixtures::carpeta_temporal(std::string("sitio.") + ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "." +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
        const fs::path bin = fs::path(dir_) / "bin";
        fs::create_directories(bin);
        fs::create_directories(fs::path(dir_) / "listas");
        fs::create_directories(fs::path(dir_) / "mix");
        fs::create_directories(fs::path(dir_) / "falla");
        std::ofstream(bin / "yt-dlp") << FALSO_YTDLP;
        fs::permissions(bin / "yt-dlp", fs::perms::owner_all);
        // Pink noise with an MJPEG cover picture: without -vn the cover would become video in the .m4a.
        const std::string cancion = fixtures::hacer(
            "cancion_portada.mka",
            {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "anoisesrc=color=pink:duration=4:amplitude=0.05:seed=3",
             "-f", "lavfi", "-i", "testsrc2=size=64x64:rate=1:duration=1", "-map", "0:a", "-map", "1:v", "-c:a",
             "pcm_s16le", "-c:v", "mjpeg", "-frames:v", "1", "-disposition:v", "attached_pic", "{salida}"});
        path_ = std::make_unique<Entorno>("PATH", (bin.string() + ":" + std::getenv("PATH")).c_str());
        falso_ = std::make_unique<Entorno>("FALSO_DIR", dir_.c_str());
        cancion_ = std::make_unique<Entorno>("FALSO_CANCION", cancion.c_str());
        sitio_ = std::make_unique<Entorno>("VION_SITIO_VIDEO", nullptr);
    }

    void lista(const std::string& nombre, const std::string& json, const char* sub = "listas") {
        std::ofstream(fs::path(dir_) / sub / nombre) << json;
    }
    // The logged runs, each as its arguments.
    std::vector<std::vector<std::string>> corridas() {
        std::vector<std::vector<std::string>> r;
        std::ifstream f(fs::path(dir_) / "log");
        for (std::string l; std::getline(f, l);) {
            std::vector<std::string> args;
            std::size_t a = 0;
            for (std::size_t b; (b = l.find('\x1f', a)) != std::string::npos; a = b + 1) args.push_back(l.substr(a, b - a));
            r.push_back(args);
        }
        return r;
    }

    std::string dir_;
    std::unique_ptr<Entorno> path_, falso_, cancion_, sitio_;
};

}  // namespace vion::pruebas
