// The sequencer's tables, escaping, colours, rates, sequence size and name, the preset menu and the editor's view
// of rotation.
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "core/config.h"
#include "core/plataforma.h"
#include "export/sequencer.h"
#include "export/sequencer/interno.h"
#include "export/sequencer_prueba.h"
#include "fixtures/fixtures.h"

namespace {

namespace fs = std::filesystem;
namespace sq = vion::sequencer;
using vion::herramientas::Valor;
using vion::prueba::J;

// The ampersand has to be handled without touching the entities the function itself writes, and
// text that already looks escaped is escaped again: "&amp;" becomes "&amp;amp;", so a reader gets
// back exactly what was typed.
TEST(SequencerTablas, Escapado) {
    const struct {
        Valor entrada;
        // In the table, the literals after \x01 and \x1F are split because a hexadecimal escape
        // takes in all the hexadecimal digits that follow, and "b" and "c" are such digits. The
        // bytes EF BF BE and EF BF BF are U+FFFE and U+FFFF, which XML forbids; U+FFFD is allowed
        // and stays.
        std::string salida;
    } casos[] = {
        {"Cam A & B <2>", "Cam A &amp; B &lt;2&gt;"},
        {"say \"hi\" it's", "say &quot;hi&quot; it&apos;s"},
        {"&amp;", "&amp;amp;"},
        {"Cámara 1 / día", "Cámara 1 / día"},
        {12, "12"},
        {2.5, "2.5"},
        // Characters XML cannot hold are dropped; bytes that are not UTF-8 become U+FFFD.
        {"a\x01" "b\x1F" "c\tz\n\r", "abc\tz\n\r"},
        {"x\xEF\xBF\xBEy\xEF\xBF\xBFz\xEF\xBF\xBD", "xyz\xEF\xBF\xBD"},
        {"C0001\xFF.MP4", "C0001\xEF\xBF\xBD.MP4"},
    };
    for (const auto& c : casos) EXPECT_EQ(sq::_x(c.entrada), c.salida) << c.salida;
    EXPECT_EQ(sq::_x("plain"), "plain");
    EXPECT_EQ(sq::_x(std::string("<")), "&lt;");
}

TEST(SequencerTablas, ColorALab) {
    // The expected values carry three decimals, so the tolerance is half of the last one.
    auto cerca = [](std::array<double, 3> lab, double l, double a, double b) {
        EXPECT_NEAR(lab[0], l, 0.0005);
        EXPECT_NEAR(lab[1], a, 0.0005);
        EXPECT_NEAR(lab[2], b, 0.0005);
    };
    cerca(sq::_lab("#F2D600"), 85.489, -6.957, 85.568);
    cerca(sq::_lab("#5BB8F0"), 71.417, -11.112, -36.098);
    const auto negro = sq::_lab("#000000");
    // Black is compared exactly: zero input must give zeros, with no offset left over from the
    // conversion.
    EXPECT_EQ(negro[0], 0.0);
    EXPECT_EQ(negro[1], 0.0);
    EXPECT_EQ(negro[2], 0.0);
    const auto blanco = sq::_lab("#FFFFFF");
    // White gets a tight bound on lightness and a loose one on the two colour axes, where rounded
    // conversion coefficients can leave a small residue.
    EXPECT_NEAR(blanco[0], 100.0, 1e-9);
    EXPECT_NEAR(blanco[1], 0.0, 0.02);
    EXPECT_NEAR(blanco[2], 0.0, 0.02);
    // Leading "#" signs are optional and may repeat, and case does not matter. What remains must
    // be exactly six hexadecimal digits: five, seven, a "G" or nothing at all throws.
    for (const char* otro : {"5BB8F0", "##5BB8F0", "#5bb8f0"}) EXPECT_EQ(sq::_lab(otro), sq::_lab("#5BB8F0")) << otro;
    for (const char* malo : {"#5BB8F", "#5BB8F0F", "#5BB8G0", ""}) EXPECT_THROW(sq::_lab(malo), std::invalid_argument);
}

TEST(SequencerTablas, ColoresDelUsuario) {
    Valor buenos = Valor::lista();
    // The sixteen entries alternate upper and lower case, so both spellings are covered by the
    // list that must be accepted.
    for (int k = 0; k < 16; ++k) buenos.agregar(k % 2 ? "#a1b2c3" : "#A1B2C3");
    ASSERT_TRUE(sq::colores_aceptados(buenos));
    EXPECT_EQ(sq::colores_aceptados(buenos)->size(), 16u);
    const Valor malos[] = {"#A1B2C", "#A1B2C3 ", "A1B2C3D", " #A1B2C3", 7, Valor()};
    for (const Valor& malo : malos) {
        // A deep copy per round keeps the bad values apart: the list under test has fifteen good
        // entries and one bad one at index 5, so a rejection can come from that entry alone.
        // Spaces around a colour are not trimmed.
        Valor l = buenos.profunda();
        l[5] = malo;
        EXPECT_FALSE(sq::colores_aceptados(l)) << vion::herramientas::repr(malo);
    }
    Valor quince = buenos.profunda();
    // Removing one entry leaves fifteen valid colours, which shows that the count itself is
    // checked.
    quince.sacar_en();
    EXPECT_FALSE(sq::colores_aceptados(quince));
    EXPECT_FALSE(sq::colores_aceptados(Valor("#A1B2C3")));
}

// Unknown keys are treated in three ways. A language without a table, such as "fr" or "de", falls
// back to Spanish; a preset number that does not exist gives a null pointer, which callers must
// test; and an unknown editor throws.
TEST(SequencerTablas, IdiomasYPresets) {
    EXPECT_EQ(sq::nombres("en")[3], "Full");
    EXPECT_EQ(sq::nombres("fr")[0], "Seleccionados");
    EXPECT_EQ(sq::carpetas("de").microfonos, "Audio de micrófonos");
    EXPECT_EQ(sq::carpetas("en").sin_usar, "unused");
    EXPECT_EQ(sq::SEQUENCE_PRESETS[0].clave, "1");
    EXPECT_EQ(sq::preset_secuencia("5")->alto, 3840);
    EXPECT_EQ(sq::preset_secuencia("6"), nullptr);
    EXPECT_THROW(sq::marcas_aplicadas("avid"), std::out_of_range);
}

TEST(SequencerTiempos, FramesYRates) {
    // Halves round to the even frame: 2.5 gives 2 and 3.5 gives 4. In the ordinary case 10 s at
    // 29.97 is 299.7 and becomes 300. Without a rate, 30 is used.
    EXPECT_EQ(sq::s2f(2.5, 1), 2);
    EXPECT_EQ(sq::s2f(3.5, 1), 4);
    EXPECT_EQ(sq::s2f(10, 29.97002997002997), 300);
    EXPECT_EQ(sq::s2f(1.0), 30);

    // A measured rate is replaced by one the document can express: a whole number, or a whole
    // number x 1000/1001. The nearest one does not simply win: 30.005 counts as 30, but 30.013
    // goes to 29.97 although 30 is closer. 24.5 rounds to the even 24 and becomes 23.976.
    const struct {
        double fps, xml;
    } velocidades[] = {{29.97, 29.97002997002997}, {23.976, 23.976023976023978}, {59.94, 59.94005994005994},
                       {25, 25},   {30, 30},   {29.98, 29.97002997002997},  {29.985, 29.97002997002997},
                       {29.99, 29.97002997002997}, {30.013, 29.97002997002997}, {30.005, 30},  {24.5, 23.976023976023978},
                       {10, 10},   {5, 5},     {1, 1}};
    for (const auto& v : velocidades) {
        // The comparison is exact on purpose of the values listed: frames are counted with this
        // number, and a slightly different rate would shift counts on long clips.
        EXPECT_EQ(sq::velocidad_xml(v.fps), v.xml) << v.fps;
        // Counted at the rate the document declares for it.
        const std::string rb = sq::rate_block(v.fps);
        // The offset 10 is the length of the "<timebase>" tag, and the number parser stops at the
        // next "<". The block holds a single flag, so finding TRUE anywhere in it is enough to
        // apply the 1000/1001 factor.
        const double base = std::stod(rb.substr(rb.find("<timebase>") + 10));
        EXPECT_EQ(rb.find("TRUE") != std::string::npos ? base * 1000.0 / 1001.0 : base, v.xml) << rb;
    }

    const struct {
        double fps;
        const char* texto;
    } rates[] = {{25, "<rate><timebase>25</timebase><ntsc>FALSE</ntsc></rate>"},
                 {29.97, "<rate><timebase>30</timebase><ntsc>TRUE</ntsc></rate>"},
                 {29.98, "<rate><timebase>30</timebase><ntsc>TRUE</ntsc></rate>"},
                 {29.985, "<rate><timebase>30</timebase><ntsc>TRUE</ntsc></rate>"},
                 {29.99, "<rate><timebase>30</timebase><ntsc>TRUE</ntsc></rate>"},
                 {24.5, "<rate><timebase>24</timebase><ntsc>TRUE</ntsc></rate>"}};
    for (const auto& r : rates) EXPECT_EQ(sq::rate_block(r.fps), r.texto) << r.fps;
    EXPECT_EQ(sq::rate_block(), "<rate><timebase>30</timebase><ntsc>FALSE</ntsc></rate>");
}

// Frame count and rate as ffprobe counts them.
std::pair<long long, double> por_ffprobe(const std::string& ruta) {
    // Counting packets reads through the file without decoding it, and gives a frame count that
    // does not depend on the library under test. The output is one key=value pair per line.
    auto r = vion::plataforma::ejecutar({"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_packets",
                                         "-show_entries", "stream=nb_read_packets,r_frame_rate", "-of",
                                         "default=noprint_wrappers=1", ruta},
                                        60.0);
    EXPECT_TRUE(r.ok()) << r.errores;
    std::istringstream in(r.salida);
    std::string linea;
    // The count starts at -1, which no real file can have, so a missing line shows up as a
    // mismatch. The helper returns a value and therefore cannot use the ASSERT macros; a failed
    // ffprobe is recorded and the function goes on.
    long long cuenta = -1;
    double rate = 0;
    while (std::getline(in, linea)) {
        if (linea.rfind("nb_read_packets=", 0) == 0) cuenta = std::stoll(linea.substr(16));
        if (linea.rfind("r_frame_rate=", 0) == 0) {
            const auto barra = linea.find('/');
            // The rate is printed as a fraction such as 30000/1001. The offsets 16 and 13 are the
            // lengths of the two prefixes, and the two halves are divided as doubles to keep the
            // fractional part.
            rate = std::stod(linea.substr(13, barra - 13)) / std::stod(linea.substr(barra + 1));
        }
    }
    return {cuenta, rate};
}

TEST(SequencerTiempos, InfoDeArchivo) {
    const struct {
        std::string ruta;
        long long frames;
        double fps;
    } casos[] = {{vion::fixtures::ruta("testsrc2_640x360_25.mp4"), 100, 25.0},
                 {vion::fixtures::ruta("testsrc2_640x360_2997.mp4"), 120, 30000.0 / 1001.0},
                 {"/usr/share/doc/opencv-doc/examples/data/vtest.avi", 795, 10.0}};
    for (const auto& c : casos) {
        // The second argument is the length in seconds to fall back on. These files open, so the
        // 1.0 must have no influence: it would have given 30 frames and not 100, 120 or 795.
        const auto [frames, fps] = sq::get_file_info(c.ruta, 1.0);
        EXPECT_EQ(frames, c.frames) << c.ruta;
        EXPECT_DOUBLE_EQ(fps, c.fps) << c.ruta;
        const auto [frames_probe, fps_probe] = por_ffprobe(c.ruta);
        EXPECT_EQ(frames, frames_probe) << c.ruta;
        EXPECT_NEAR(fps, fps_probe, 1e-9) << c.ruta;
    }
    // One counted opening per call.
    vion::config::reiniciar_aperturas();
    // The counter is reset just before, so it reflects this call alone. The blank after the 1 in
    // the expected text keeps 10 or more openings from matching.
    sq::get_file_info(casos[0].ruta, 1.0);
    EXPECT_NE(vion::config::aperturas_texto().find("video: 1 "), std::string::npos) << vion::config::aperturas_texto();

    // What does not open takes the longest use at 30 fps (382.5 rounds to the even 382).
    const fs::path dir = vion::fixtures::carpeta_temporal("sequencer.info");
    // The stream is a temporary, so the text is flushed and the file closed at the end of the
    // statement, before it is read. A file with the wrong content and one that does not exist must
    // give the same answer: 12.75 x 30 = 382.5, rounded to the even side.
    std::ofstream(dir / "no_es_video.mp4") << "texto";
    for (const fs::path& p : {dir / "no_es_video.mp4", dir / "falta.mp4"}) {
        const auto [frames, fps] = sq::get_file_info(p.string(), 12.75);
        EXPECT_EQ(frames, 382);
        EXPECT_EQ(fps, 30.0);
    }
}

// Clips start at 1.0 and not at 0, so a length taken from the end alone would be wrong by a
// second. The length may be zero or negative, which one case below relies on.
Valor clip(int w, int h, int rot, double dur) {
    return Valor::mapa({{"clip_width", w}, {"clip_height", h}, {"video_rotation", rot}, {"start", 1.0},
                        {"end", 1.0 + dur}});
}

TEST(SequencerTiempos, TamanoDeSecuencia) {
    using P = std::pair<std::int64_t, std::int64_t>;
    EXPECT_EQ(sq::secuencia_dominante(Valor::lista()), P(1920, 1080));
    // The size with the most seconds wins, measured as the picture stands after rotation. 90 and
    // -90 swap width and height, so 30 s of turned 1920x1080 outweigh 20 s upright and give
    // 1080x1920; 180 leaves the size as it is.
    EXPECT_EQ(sq::secuencia_dominante(Valor::lista({clip(1920, 1080, 0, 20), clip(1920, 1080, 90, 30)})),
              P(1080, 1920));
    EXPECT_EQ(sq::secuencia_dominante(Valor::lista({clip(1920, 1080, 0, 20), clip(1920, 1080, -90, 30)})),
              P(1080, 1920));
    EXPECT_EQ(sq::secuencia_dominante(Valor::lista({clip(1920, 1080, 0, 20), clip(1920, 1080, 180, 30)})),
              P(1920, 1080));
    // Clips without positive length still yield a size from the list and not the default: neither
    // total exceeds zero, so the first one stands.
    EXPECT_EQ(sq::secuencia_dominante(Valor::lista({clip(1280, 720, 0, 0), clip(1920, 1080, 0, -3)})), P(1280, 720));
    // Equal totals: the size met first.
    EXPECT_EQ(sq::secuencia_dominante(Valor::lista({clip(1280, 720, 0, 5), clip(1920, 1080, 0, 5)})), P(1280, 720));
    EXPECT_EQ(sq::secuencia_dominante(J(R"([{"start": 0, "end": 4}])")), P(1920, 1080));

    // The dominant size here is vertical, with 30 s against 10 s. Asking for an orientation it
    // does not have swaps its sides, even if no clip has that shape, and a square cannot change.
    // An unknown word such as "diagonal" leaves the dominant size alone.
    const Valor upright = Valor::lista({clip(1080, 1920, 0, 30), clip(1920, 1080, 0, 10)});
    EXPECT_EQ(sq::secuencia_para(upright, "vertical"), P(1080, 1920));
    EXPECT_EQ(sq::secuencia_para(upright, "horizontal"), P(1920, 1080));
    EXPECT_EQ(sq::secuencia_para(upright, "diagonal"), P(1080, 1920));
    EXPECT_EQ(sq::secuencia_para(Valor::lista({clip(1920, 1080, 0, 3)}), "vertical"), P(1080, 1920));
    EXPECT_EQ(sq::secuencia_para(Valor::lista({clip(1080, 1080, 0, 3)}), "horizontal"), P(1080, 1080));
}

TEST(SequencerTiempos, NombresYTraduccion) {
    // The initializers must follow the order in which the fields are declared. When several kinds
    // are set, music wins over changes, and changes win over both full and added. The number is
    // padded to two digits but not cut, so 100 stays whole, and an unknown language uses the
    // Spanish names.
    EXPECT_EQ(sq::nombre_secuencia({.run = 3}), "Seleccionados 03");
    EXPECT_EQ(sq::nombre_secuencia({.run = 12, .idioma = "en", .completa = true}), "Full 12");
    EXPECT_EQ(sq::nombre_secuencia({.run = 2, .sumados = true, .completa = true, .cambios = true}), "Mis cambios 02");
    EXPECT_EQ(sq::nombre_secuencia({.run = 1, .music = true, .idioma = "en", .cambios = true}), "Music 01");
    EXPECT_EQ(sq::nombre_secuencia({.run = 5, .sumados = true}), "Sumados 05");
    EXPECT_EQ(sq::nombre_secuencia({.run = 100, .idioma = "en"}), "Selects 100");
    EXPECT_EQ(sq::nombre_secuencia({.run = 7, .idioma = "pt"}), "Seleccionados 07");
    EXPECT_EQ(sq::nombre_secuencia(), "Seleccionados 01");

    EXPECT_EQ(sq::traducir("reaccion", "es"), "reaccion");
    // Labels are split at " + " with its blanks and translated piece by piece; a piece without a
    // translation is kept, so half of a label may stay in Spanish. Without the blanks the text is
    // one unknown label and comes back unchanged.
    EXPECT_EQ(sq::traducir("aplauso + risa", "en"), "applause + laughter");
    EXPECT_EQ(sq::traducir("aplauso + fiesta", "en"), "applause + fiesta");
    EXPECT_EQ(sq::traducir("aplauso+risa", "en"), "aplauso+risa");
    EXPECT_EQ(sq::traducir("", "en"), "");
}

TEST(SequencerTiempos, MenuDePresets) {
    // The whole menu is compared byte for byte, including the uneven width of the title row, so a
    // change to a preset's text or order has to be repeated here.
    const std::string tabla =
        "\n"
        "┌─────────────────────────────────────────┐\n"
        "│        Seleccionar tipo de secuencia       │\n"
        "├─────────────────────────────────────────┤\n"
        "│  [1] 1920×1080  16:9 HD Landscape ← predeterminado\n"
        "│  [2] 1080×1920  9:16 HD Vertical\n"
        "│  [3] 1080×1080  1:1 Square\n"
        "│  [4] 3840×2160  16:9 4K Landscape\n"
        "│  [5] 2160×3840  9:16 4K Vertical\n"
        "└─────────────────────────────────────────┘\n"
        "Opción [1]: ";
    const struct {
        const char* entrada;
        std::int64_t ancho, alto;
        // The answer is trimmed before it is compared with the preset numbers. A wrong answer is
        // not asked again: it prints a notice and takes the first preset. An empty line and the
        // end of input take it silently, so a run without a terminal cannot hang here.
        std::string cola;
    } casos[] = {
        {" 3 \n", 1080, 1080, "  → Secuencia: 1080×1080 (1:1 Square)\n\n"},
        {"\n", 1920, 1080, "  → Secuencia: 1920×1080 (16:9 HD Landscape)\n\n"},
        {"6\n", 1920, 1080, "  Opción inválida — usando 1920×1080\n  → Secuencia: 1920×1080 (16:9 HD Landscape)\n\n"},
        {"1920x1080\n", 1920, 1080,
         "  Opción inválida — usando 1920×1080\n  → Secuencia: 1920×1080 (16:9 HD Landscape)\n\n"},
        {"5", 2160, 3840, "  → Secuencia: 2160×3840 (9:16 4K Vertical)\n\n"},
        {"", 1920, 1080, "  → Secuencia: 1920×1080 (16:9 HD Landscape)\n\n"},  // end of input
    };
    for (const auto& c : casos) {
        std::istringstream in(c.entrada);
        std::ostringstream out;
        EXPECT_EQ(sq::select_sequence_preset(in, out), std::make_pair(c.ancho, c.alto)) << c.entrada;
        EXPECT_EQ(out.str(), tabla + c.cola) << c.entrada;
    }
}

using vion::fixtures::Entorno;

TEST(SequencerRotacion, BuzonDelConector) {
    const fs::path dir = vion::fixtures::carpeta_temporal("sequencer.buzon");
    {
        // Asking for the mailbox path must not create it, since the function may be called just to
        // look. The settings live in separate blocks so that one ends before the next begins.
        Entorno e("VION_CONECTOR_DIR", (dir / "buzon").c_str());
        EXPECT_EQ(sq::_buzon_conector(), dir / "buzon");
        EXPECT_FALSE(fs::exists(dir / "buzon"));
    }
    {
        Entorno e("VION_CONECTOR_DIR", "relativo/buzon");
        // A relative value is resolved against the current folder, so the result stays valid if
        // the process later changes folder.
        EXPECT_EQ(sq::_buzon_conector(), fs::current_path() / "relativo" / "buzon");
    }
    const fs::path porDefecto = vion::plataforma::carpeta_datos() / "Corvelle" / "conector";
    {
        // An empty variable counts as unset; taken literally it would resolve to the current
        // folder. The unset case at the end must give the same default.
        Entorno e("VION_CONECTOR_DIR", "");
        EXPECT_EQ(sq::_buzon_conector(), porDefecto);
    }
    Entorno e("VION_CONECTOR_DIR", nullptr);
    EXPECT_EQ(sq::_buzon_conector(), porDefecto);
}

TEST(SequencerRotacion, EditorPremiere) {
    const fs::path dir = vion::fixtures::carpeta_temporal("sequencer.editor");
    const fs::path buzon = dir / "buzon", raiz = dir / "Applications", otra = dir / "Adobe", vacia = dir / "vacia";
    for (const fs::path& p : {buzon, raiz, otra, vacia}) fs::create_directories(p);
    fs::create_directories(raiz / "Adobe Premiere Pro 2025");
    fs::create_directories(otra / "Adobe Premiere Pro 2026");
    // The other product carries a higher year than any of the Premiere folders, so a search that
    // took just the year from the folder name would choose 2031 and answer wrongly.
    fs::create_directories(otra / "Adobe After Effects 2031");
    // The last root does not exist. It must be skipped without an error and without hiding what
    // the other two contain.
    const std::vector<fs::path> raices = {raiz, otra, dir / "falta"};
    auto etiquetas = [&](const std::string& texto) { std::ofstream(buzon / "etiquetas.json") << texto; };

    const struct {
        const char* etiquetas;
        const char* editor;
    } buzones[] = {{R"({"version": "26.1.0"})", "premiere26"}, {R"({"version": "27.0"})", "premiere"},
                   {R"({"version": 25})", "premiere26"},       {R"({"version": "28"})", "premiere"},
                   {R"({"version": 26.5})", "premiere26"}};
    // Major versions up to 26 give "premiere26" and later ones "premiere", whether the version is
    // text or a number. The answer is the same with and without folders to search, which shows
    // that a readable version outranks the installed ones.
    for (const auto& b : buzones) {
        etiquetas(b.etiquetas);
        EXPECT_EQ(sq::editor_premiere(buzon, raices), b.editor) << b.etiquetas;
        EXPECT_EQ(sq::editor_premiere(buzon, {}), b.editor) << b.etiquetas;
    }
    // Without a readable version the installed folders decide (2025 and 2026 give 26), else 27.
    for (const char* malo : {"{", R"({"colores": []})", R"({"version": "beta"})", R"(["version"])", R"({"version": null})"}) {
        etiquetas(malo);
        // Broken JSON, a missing key, text without a number, a list in place of an object and null
        // all lead to the folder search. The same content is tried with an empty root, where
        // nothing is found and the newest behaviour is assumed.
        EXPECT_EQ(sq::editor_premiere(buzon, raices), "premiere26") << malo;
        EXPECT_EQ(sq::editor_premiere(buzon, {vacia}), "premiere") << malo;
    }
    fs::remove(buzon / "etiquetas.json");
    EXPECT_EQ(sq::editor_premiere(buzon, raices), "premiere26");
    // The newest installed year decides: 2025 and 2026 are still present, and adding 2027 is
    // enough to change the answer.
    fs::create_directories(raiz / "Adobe Premiere Pro 2027");
    EXPECT_EQ(sq::editor_premiere(buzon, raices), "premiere");
    // On this system the default application folders are absent.
    EXPECT_EQ(sq::editor_premiere(vacia), "premiere");

    // With no folder given, the mailbox of VION_CONECTOR_DIR.
    etiquetas(R"({"version": "26.1.0"})");
    // The roots are left to their default here, so the version in the file is what produces
    // "premiere26".
    Entorno e("VION_CONECTOR_DIR", buzon.c_str());
    EXPECT_EQ(sq::editor_premiere(), "premiere26");
}

TEST(SequencerRotacion, ComoLoVe) {
    // For "premiere" a quarter-turn flag swaps the sides and is subtracted from the rotation: 0 -
    // (-90) = 90, and -90 - 90 = -180, written as 180. In these cases "premiere26" ignores a
    // quarter-turn flag but reports 180 for a half turn, and "resolve" ignores both. Results are
    // brought into the range above -180 up to 180, so 270 and -450 both become -90.
    const struct {
        int rotacion, marca;
        const char* editor;
        sq::Visto visto;
    } casos[] = {
        {0, -90, "premiere", {1080, 1920, 90}},   {0, 90, "premiere", {1080, 1920, -90}},
        {90, 90, "premiere", {1080, 1920, 0}},    {-90, 90, "premiere", {1080, 1920, 180}},
        {0, -90, "premiere26", {1920, 1080, 0}},  {0, 180, "premiere26", {1920, 1080, 180}},
        {0, 180, "resolve", {1920, 1080, 0}},     {270, 0, "premiere", {1920, 1080, -90}},
        {270, 0, "premiere26", {1920, 1080, -90}}, {270, 0, "resolve", {1920, 1080, -90}},
        {-180, 0, "premiere", {1920, 1080, 180}}, {-450, 0, "resolve", {1920, 1080, -90}},
    };
    for (const auto& c : casos)
        EXPECT_EQ(sq::como_lo_ve(1920, 1080, c.rotacion, c.marca, c.editor), c.visto)
            << c.rotacion << " " << c.marca << " " << c.editor;
    EXPECT_THROW(sq::como_lo_ve(1920, 1080, 0, 0, "avid"), std::out_of_range);
    // With nothing known about the clip or its file, the result is still complete: 1920x1080
    // without rotation, not an error.
    EXPECT_EQ(sq::_visto(Valor::mapa(), Valor::mapa(), "premiere"),
              J(R"({"clip_width": 1920, "clip_height": 1080, "video_rotation": 0})"));
}

TEST(SequencerRotacion, GirarParaPremiere) {
    // The phone file is already described upright, 1080x1920 with rotation 0, and its flag of -90
    // records how it was stored. That flag is what lets the "premiere" result go back to 1920x1080
    // turned by 90.
    const Valor fa = J(R"({
        "/v/phone.mp4": {"metadata": {"width": 1080, "height": 1920, "video_rotation": 0, "rot_flag": -90}},
        "/v/4k.mp4": {"metadata": {"width": 3840, "height": 2160, "video_rotation": 180, "rot_flag": 0}},
        "/v/vacio.mp4": {"metadata": {}},
        "/v/sin_tamano.mp4": {"metadata": {"width": 0, "height": 2160, "video_rotation": 90}}
    })");
    // The clip's own fields win, and the gaps are filled one by one from the file's metadata: a
    // clip width of 1280 is joined with the file's height of 2160. A metadata width of 0 discards
    // the metadata as a whole, so its rotation of 90 is dropped too, while a rotation given by the
    // clip itself is kept.
    const Valor clips = J(R"([
        {"video_file": "/v/phone.mp4", "clip_width": 1080, "clip_height": 1920, "video_rotation": 0, "start": 2.0},
        {"video_file": "/v/4k.mp4"},
        {"video_file": "/v/vacio.mp4"},
        {"video_file": "/v/4k.mp4", "clip_width": 1280},
        {"video_file": "/v/sin_tamano.mp4"},
        {"video_file": "/v/otro.mp4", "video_rotation": 90},
        {"start": 1.0}
    ])");
    // A deep copy is taken before the call so that a change made inside a nested clip would be
    // noticed in the comparison further down.
    const Valor original = clips.profunda();
    const Valor premiere = sq::girar_para_premiere(clips, fa, "premiere");
    EXPECT_EQ(premiere, J(R"([
        {"video_file": "/v/phone.mp4", "clip_width": 1920, "clip_height": 1080, "video_rotation": 90, "start": 2.0},
        {"video_file": "/v/4k.mp4", "clip_width": 3840, "clip_height": 2160, "video_rotation": 180},
        {"video_file": "/v/vacio.mp4", "clip_width": 1920, "clip_height": 1080, "video_rotation": 0},
        {"video_file": "/v/4k.mp4", "clip_width": 1280, "clip_height": 2160, "video_rotation": 180},
        {"video_file": "/v/sin_tamano.mp4", "clip_width": 1920, "clip_height": 1080, "video_rotation": 0},
        {"video_file": "/v/otro.mp4", "video_rotation": 90, "clip_width": 1920, "clip_height": 1080},
        {"start": 1.0, "clip_width": 1920, "clip_height": 1080, "video_rotation": 0}
    ])"));
    EXPECT_EQ(clips, original);
    // Replaced values keep their place among the keys, so the written order does not change for
    // clips that already had these fields.
    EXPECT_EQ(premiere[0].claves(), (std::vector<std::string>{"video_file", "clip_width", "clip_height",
                                                               "video_rotation", "start"}));
    for (const char* editor : {"premiere26", "resolve"}) {
        const Valor v = sq::girar_para_premiere(clips, fa, editor);
        EXPECT_EQ(v[0]["clip_width"], Valor(1080)) << editor;
        EXPECT_EQ(v[0]["clip_height"], Valor(1920)) << editor;
        EXPECT_EQ(v[0]["video_rotation"], Valor(0)) << editor;
    }
    // No editor: the mailbox decides, asked once.
    const fs::path buzon = vion::fixtures::carpeta_temporal("sequencer.girar");
    std::ofstream(buzon / "etiquetas.json") << R"({"version": "26.0.1"})";
    Entorno e("VION_CONECTOR_DIR", buzon.c_str());
    // The folder's version 26.0.1 leads to "premiere26", for which the phone clip keeps rotation
    // 0. The "premiere" rule would give 90, so this value shows which editor was chosen.
    EXPECT_EQ(sq::girar_para_premiere(clips, fa)[0]["video_rotation"], Valor(0));
}

std::string bloque_motion(const std::string& escala, std::optional<int> rotacion) {
    // The line breaks and indentation belong to the expected text, which is compared character by
    // character.
    auto parametro = [](const std::string& id, const std::string& nombre, const std::string& valor, int mn, int mx) {
        return "\n                          <parameter authoringApp=\"PremierePro\">"
               "\n                            <parameterid>" + id + "</parameterid><name>" + nombre + "</name>"
               "\n                            <valuemin>" + std::to_string(mn) + "</valuemin><valuemax>" +
               std::to_string(mx) + "</valuemax><value>" + valor + "</value>"
               "\n                          </parameter>";
    };
    std::string r =
        "\n                    <filter>"
        "\n                      <effect>"
        "\n                        <name>Basic Motion</name><effectid>basic</effectid>"
        "\n                        <effectcategory>motion</effectcategory><effecttype>motion</effecttype>"
        "\n                        <mediatype>video</mediatype>";
    r += parametro("scale", "Scale", escala, 0, 1000);
    // Without a rotation the parameter is left out entirely and not written as 0, so a clip that
    // is merely scaled has one parameter.
    if (rotacion) r += parametro("rotation", "Rotation", std::to_string(*rotacion), -8640, 8640);
    return r + "\n                      </effect>\n                    </filter>";
}

TEST(SequencerRotacion, MotionBlock) {
    // The full text is spelled out once here, independently of the helper above, so that a mistake
    // shared by the helper and the table below would still be noticed. A half turn keeps the
    // sides, hence a scale of 100.0.
    EXPECT_EQ(sq::motion_block(180, 1920, 1080, 1920, 1080),
              "\n                    <filter>\n                      <effect>\n"
              "                        <name>Basic Motion</name><effectid>basic</effectid>\n"
              "                        <effectcategory>motion</effectcategory><effecttype>motion</effecttype>\n"
              "                        <mediatype>video</mediatype>\n"
              "                          <parameter authoringApp=\"PremierePro\">\n"
              "                            <parameterid>scale</parameterid><name>Scale</name>\n"
              "                            <valuemin>0</valuemin><valuemax>1000</valuemax><value>100.0</value>\n"
              "                          </parameter>\n"
              "                          <parameter authoringApp=\"PremierePro\">\n"
              "                            <parameterid>rotation</parameterid><name>Rotation</name>\n"
              "                            <valuemin>-8640</valuemin><valuemax>8640</valuemax><value>180</value>\n"
              "                          </parameter>\n"
              "                      </effect>\n                    </filter>");
    // A turned clip is fitted by default, 1080 / 1920 = 56.25, and fills the frame when scaling is
    // asked for, 1920 / 1080 = 177.7778. An upright clip is scaled just on request and takes the
    // larger ratio: 4000x3000 compares 1920/4000 = 48 with 1080/3000 = 36 and uses 48. With no
    // rotation and a scale of 100 the block is empty, so untouched clips carry no filter.
    const struct {
        int rot, cw, ch;
        bool escalar;
        std::string texto;
    } casos[] = {
        {0, 1920, 1080, false, ""},
        {0, 1920, 1080, true, ""},
        {90, 1920, 1080, false, bloque_motion("56.25", 90)},
        {90, 1920, 1080, true, bloque_motion("177.7778", 90)},
        {-90, 1920, 1080, false, bloque_motion("56.25", -90)},
        {0, 3840, 2160, true, bloque_motion("50.0", std::nullopt)},
        {0, 4000, 3000, true, bloque_motion("48.0", std::nullopt)},
        {0, 4000, 3000, false, ""},
        // A size of 0 never divides: the turned rule, else 1.0.
        {90, 0, 1080, true, bloque_motion("100.0", 90)},
        {90, 1920, 0, true, bloque_motion("56.25", 90)},
        {0, 0, 0, true, ""},
    };
    for (const auto& c : casos)
        EXPECT_EQ(sq::motion_block(c.rot, c.cw, c.ch, 1920, 1080, c.escalar), c.texto)
            << c.rot << " " << c.cw << "x" << c.ch << " " << c.escalar;
}

}  // namespace
