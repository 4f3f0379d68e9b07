// The stages of one build taken one at a time: the source table and the sequence rate, the Selects pass's camera
// audio and links, and the small operations of the build (A1 order, link renumbering, Full frames, tracks).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "export/sequencer/interno.h"
#include "export/sequencer_prueba.h"
#include "fixtures/fixtures.h"

namespace {

namespace fs = std::filesystem;
namespace sq = vion::sequencer;
using vion::herramientas::Valor;
using vion::prueba::J;

const bool sin_buzon = [] {
    ::setenv("VION_CONECTOR_DIR", "/nonexistent/corvelle-conector", 1);
    return true;
}();

Valor clip(const std::string& vf, double start, double end, std::initializer_list<std::pair<std::string, Valor>> mas = {}) {
    Valor c = Valor::mapa({{"video_file", vf}, {"start", start}, {"end", end}});
    for (const auto& [k, v] : mas) c.poner(k, v);
    return c;
}

struct Tabla {
    double seq_fps;
    std::vector<std::pair<std::int64_t, double>> fuentes;  // (tope, fps) by idx
};

Tabla tabla(const Valor& cut, const sq::OpcionesXml& o) {
    sq::Documento d(cut, o);
    sq::preparar_fuentes(d);
    Tabla t{d.seq_fps, {}};
    for (const auto& f : d.sources) t.fuentes.emplace_back(f.tope, f.fps);
    return t;
}

TEST(SequencerFuentes, Tasas) {
    const Valor tres = Valor::lista({clip("/v/a.mp4", 0, 1), clip("/v/b.mp4", 0, 1), clip("/v/c.mp4", 0, 1)});
    sq::OpcionesXml o;
    o.info_archivos = J(R"({"/v/a.mp4": [250, 25], "/v/b.mp4": [250, 25.0], "/v/c.mp4": [100, 29.97]})");
    Tabla t = tabla(tres, o);
    EXPECT_EQ(t.seq_fps, 25.0);  // 25 is not within 0.01 of 24.975
    EXPECT_EQ(t.fuentes[2].first, 83);
    EXPECT_EQ(t.fuentes[2].first, static_cast<std::int64_t>(100 / 29.97 * 25 + 1e-6));
    EXPECT_EQ(t.fuentes[0].first, 250);

    // A tie takes the first rate in table order; a rate the user gives goes through the same NTSC rule.
    o.info_archivos = J(R"({"/v/a.mp4": [100, 29.97], "/v/b.mp4": [250, 25], "/v/c.mp4": [90, 29.970003]})");
    EXPECT_NEAR(tabla(tres, o).seq_fps, 30000.0 / 1001.0, 1e-12);
    o.fps = 30.0;
    t = tabla(tres, o);
    EXPECT_EQ(t.seq_fps, 30.0);
    EXPECT_EQ(t.fuentes[0].first, static_cast<std::int64_t>(100 / 29.97 * 30 + 1e-6));
    o.fps = 29.97;
    EXPECT_EQ(tabla(tres, o).seq_fps, 30000.0 / 1001.0);

    // Phones measured at 30.013 and 30.018 fps are both written as 29.97: they vote together against a 25 fps
    // camera, and the sequence counts at the 29.97 it declares; a phone's 60 s end at its 1798th frame of 29.97.
    sq::OpcionesXml telefonos;
    telefonos.info_archivos = J(R"({"/v/a.mp4": [1801, 30.013], "/v/b.mp4": [250, 25], "/v/c.mp4": [1801, 30.018]})");
    t = tabla(tres, telefonos);
    EXPECT_EQ(t.seq_fps, 30000.0 / 1001.0);
    EXPECT_EQ(t.fuentes[0].first, 1798);

    // One 23.976 source: the NTSC rate, and its own frame count as the limit.
    sq::OpcionesXml uno;
    uno.info_archivos = J(R"({"/v/a.mp4": [1000, 23.976]})");
    t = tabla(Valor::lista({clip("/v/a.mp4", 0, 1)}), uno);
    EXPECT_EQ(t.seq_fps, 24000.0 / 1001.0);
    EXPECT_EQ(t.fuentes[0].first, 1000);

    // The plan's count and rate come before the analysis', unless its count is 0; a rate 0 in the analysis is
    // not used; a file nobody describes and that cannot be read lasts as long as its latest use, at 30.
    const Valor cut = Valor::lista({clip("/v/a.mp4", 0, 12.0, {{"fps", 50.0}, {"frame_count", 500}}),
                                    clip("/v/b.mp4", 0, 12.0, {{"fps", 50.0}, {"frame_count", 0}}),
                                    clip("/v/c.mp4", 0, 12.0), clip("/v/c.mp4", 30, 40.5)});
    sq::OpcionesXml mixto;
    mixto.info_archivos = J(R"({"/v/a.mp4": [100, 25], "/v/b.mp4": [100, 25], "/v/c.mp4": [100, 0]})");
    sq::Documento d(cut, mixto);
    sq::preparar_fuentes(d);
    ASSERT_EQ(d.sources.size(), 3u);
    EXPECT_EQ(std::pair(d.sources[0].total_frames, d.sources[0].fps), std::pair(std::int64_t{500}, 50.0));
    EXPECT_EQ(std::pair(d.sources[1].total_frames, d.sources[1].fps), std::pair(std::int64_t{100}, 25.0));
    EXPECT_EQ(std::pair(d.sources[2].total_frames, d.sources[2].fps), std::pair(std::int64_t{1215}, 30.0));

    // No source and no rate: no sequence rate can be chosen.
    EXPECT_THROW(tabla(Valor::lista(), sq::OpcionesXml{}), std::invalid_argument);
    sq::OpcionesXml con_fps;
    con_fps.fps = 25.0;
    EXPECT_EQ(tabla(Valor::lista(), con_fps).seq_fps, 25.0);
}

TEST(SequencerFuentes, TablaDeFuentes) {
    const fs::path dir = vion::fixtures::carpeta_temporal("sequencer.fuentes.tabla");
    const std::string r = (dir / "r.mp4").string(), b = (dir / "b.mp4").string();
    std::ofstream(r) << "";
    std::ofstream(b) << "";
    const Valor cut = Valor::lista({clip("/v/a.mp4", 0, 2, {{"camera_id", ""}, {"clip_width", 1280}}),
                                    clip(b, 0, 2, {{"camera_id", "cam_b"}})});
    sq::OpcionesXml o;
    o.info_archivos = J(R"({"/v/a.mp4": [100, 25], "/v/c.mp4": [100, 25]})");
    o.info_archivos->poner(r, Valor::lista({100, 25}));
    o.info_archivos->poner(b, Valor::lista({100, 25}));
    o.camaras = std::map<std::string, std::string>{{"/v/a.mp4", "cam_a"}, {r, "cam_r"}};
    o.rejected_clips = Valor::lista({clip(r, 0, 3, {{"clip_width", 720}, {"video_rotation", 90}, {"camera_id", "x"}}),
                                     clip(b, 0, 9), clip("/v/falta.mp4", 0, 1)});
    o.completa = J(R"([{"video_file": "/v/c.mp4", "dur": 5}, {"video_file": ")" + r + R"(", "dur": 8}])");
    o.cambios = J(R"([{"video_file": "/v/d.mp4", "start": 1, "end": 2}])");
    o.secuencias = {"seleccionados", "rechazados", "completa", "otra"};
    sq::Documento d(cut, o);
    sq::preparar_fuentes(d);
    ASSERT_EQ(d.sources.size(), 4u);  // My changes is not drawn: its file does not enter
    EXPECT_EQ(d.sources[0].camera_id, "cam_a");  // the clip's empty camera falls back to the map
    EXPECT_EQ(d.sources[0].clip_w, 1280);
    EXPECT_EQ(d.sources[1].max_end, 9.0);        // a discard only raises the end of a timeline file
    EXPECT_EQ(d.sources[1].camera_id, "cam_b");
    // A file first met as a discard keeps the discard's record; a later Full entry raises its end.
    EXPECT_EQ(d.sources[2].vf, r);
    EXPECT_EQ(d.sources[2].idx, 3);
    EXPECT_EQ(d.sources[2].clip_w, 720);
    EXPECT_EQ(d.sources[2].rot, 90);
    EXPECT_EQ(d.sources[2].camera_id, "cam_r");  // the discard's own camera is not used
    EXPECT_EQ(d.sources[2].max_end, 8.0);
    EXPECT_EQ(d.sources[3].vf, "/v/c.mp4");
    EXPECT_EQ(d.valid_rejected.size(), 2u);
    EXPECT_EQ(d.used_files, (std::set<std::string>{"/v/a.mp4", b, "/v/c.mp4", r}));
    EXPECT_TRUE(d.cambios.vacio());
    EXPECT_EQ(d.orden_camaras, (std::vector<std::string>{"cam_b"}));

    // Full alone: the cut's files still come first and count for the rate, but no sequence uses them.
    o.secuencias = {"completa"};
    sq::Documento solo(cut, o);
    sq::preparar_fuentes(solo);
    EXPECT_EQ(solo.sources[0].vf, "/v/a.mp4");
    EXPECT_EQ(solo.used_files, (std::set<std::string>{"/v/c.mp4", r}));
    EXPECT_TRUE(solo.valid_rejected.empty());
}

// The Selects pass alone: numbering, skips, places and who carries camera audio.
struct Pasada {
    sq::OpcionesXml o;
    std::unique_ptr<sq::Documento> d;
    std::string dicho;
    void correr(const Valor& cut) {
        d = std::make_unique<sq::Documento>(cut, o);
        testing::internal::CaptureStdout();
        sq::preparar_fuentes(*d);
        sq::maestros_de_video(*d);
        sq::pasada_seleccion(*d);
        dicho = testing::internal::GetCapturedStdout();
    }
    std::size_t links() const {
        std::size_t n = 0;
        for (const auto& x : d->seq_video)
            for (std::size_t p = x.find("<link>"); p != std::string::npos; p = x.find("<link>", p + 1)) ++n;
        return n;
    }
};

TEST(SequencerFuentes, AudioDeCamara) {
    const Valor pieza = J(R"({"archivo": "/a/mic.wav", "inicio_en_archivo": 0, "pista": "L"})");
    const Valor cut = Valor::lista({clip("/v/a.mp4", 0, 2), clip("/v/a.mp4", 3, 3.01), clip("/v/b.mp4", 2, 9),
                                    clip("/v/c.mp4", 0, 1, {{"soundbench", pieza}})});
    Pasada p;
    p.o.info_archivos = J(R"({"/v/a.mp4": [100, 25], "/v/b.mp4": [100, 25], "/v/c.mp4": [100, 25]})");
    p.correr(cut);
    // The zero-length clip is skipped without a number; the end past the file stops at its length.
    EXPECT_EQ(p.dicho, "  [XML] Skipped zero-duration clip: a @ 3.00-3.01\n");
    ASSERT_EQ(p.d->seq_video.size(), 3u);
    EXPECT_NE(p.d->seq_video[1].find("<clipitem id=\"seq-v2\">"), std::string::npos);
    EXPECT_NE(p.d->seq_video[1].find("<in>50</in><out>100</out>"), std::string::npos);
    EXPECT_NE(p.d->seq_video[1].find("<start>50</start><end>100</end>"), std::string::npos);
    // Without reemplazos the clip's own microphone piece replaces its sound: no camera audio, links to the mic.
    EXPECT_EQ(p.d->seq_audio.size(), 2u);
    EXPECT_EQ(p.d->soundbench_items.size(), 1u);
    EXPECT_NE(p.d->seq_video[2].find("soundbench-1"), std::string::npos);

    // Given reemplazos, even empty, the clips' own pieces are not read.
    p.o.reemplazos = std::map<std::int64_t, Valor>{};
    p.correr(cut);
    EXPECT_EQ(p.d->seq_audio.size(), 3u);
    EXPECT_TRUE(p.d->soundbench_items.empty());
    EXPECT_EQ(p.links(), 6u);
    // With a camera-audio set: its files' shots carry their sound switched off, the others none.
    p.o.con_audio = std::set<std::string>{"/v/b.mp4"};
    p.correr(cut);
    ASSERT_EQ(p.d->seq_audio.size(), 1u);
    EXPECT_NE(p.d->seq_audio[0].find("<clipitem id=\"seq-a2\">"), std::string::npos);
    EXPECT_NE(p.d->seq_audio[0].find("<enabled>FALSE</enabled>"), std::string::npos);
    EXPECT_EQ(p.links(), 2u);
    p.o.con_audio = std::set<std::string>{};
    p.correr(cut);
    EXPECT_TRUE(p.d->seq_audio.empty());
    EXPECT_EQ(p.links(), 0u);
    // A mute file's shots carry none either.
    p.o.con_audio.reset();
    p.o.sin_audio = {"/v/a.mp4"};
    p.correr(cut);
    EXPECT_EQ(p.d->seq_audio.size(), 2u);
    EXPECT_EQ(p.d->seq_video[0].find("<link>"), std::string::npos);
}

TEST(SequencerFuentes, OperacionesDeLaConstruccion) {
    // The A1 key reads a signed start; items without one have no key.
    EXPECT_EQ(sq::clave_a1("  <clipitem id=\"seq-a1\">\n <start>125</start><end>130</end>"), 125);
    EXPECT_EQ(sq::clave_a1("<start>-3</start>"), -3);
    EXPECT_THROW(sq::clave_a1("<start></start>"), std::invalid_argument);

    // Links go after those an item holds, else after its source track, else after its file element, a reference or
    // a whole definition alike; an item not in the text takes none.
    const std::string l = sq::enlace_xml("seq-a3-c0", false, 1, 4);
    EXPECT_EQ(l, "\n" + std::string(20, ' ') + "<link><linkclipref>seq-a3-c0</linkclipref><mediatype>audio</mediatype>"
                 "<trackindex>1</trackindex><clipindex>4</clipindex><groupindex>1</groupindex></link>");
    EXPECT_EQ(sq::enlace_xml("seq-v2", true, 3, 1).find("<groupindex>"), std::string::npos);
    const struct {
        std::string item, esperado;
    } casos[] = {
        {"<clipitem id=\"a\"><file id=\"f\"/><filter/></clipitem>", "<clipitem id=\"a\"><file id=\"f\"/>L<filter/></clipitem>"},
        {"<clipitem id=\"a\"><file id=\"f\"><name>x</name></file><labels/></clipitem>",
         "<clipitem id=\"a\"><file id=\"f\"><name>x</name></file>L<labels/></clipitem>"},
        {"<clipitem id=\"a\"><file id=\"f\"/><sourcetrack>1</sourcetrack></clipitem>",
         "<clipitem id=\"a\"><file id=\"f\"/><sourcetrack>1</sourcetrack>L</clipitem>"},
        {"<clipitem id=\"a\"><file id=\"f\"/><link>1</link><link>2</link><filter/></clipitem>",
         "<clipitem id=\"a\"><file id=\"f\"/><link>1</link><link>2</link>L<filter/></clipitem>"},
        // The item named, not one whose id begins with it, nor the links of the item after it.
        {"<clipitem id=\"a1\"><file id=\"f\"/></clipitem><clipitem id=\"a\"><file id=\"g\"/></clipitem>"
         "<clipitem id=\"b\"><file id=\"h\"/><link>9</link></clipitem>",
         "<clipitem id=\"a1\"><file id=\"f\"/></clipitem><clipitem id=\"a\"><file id=\"g\"/>L</clipitem>"
         "<clipitem id=\"b\"><file id=\"h\"/><link>9</link></clipitem>"},
    };
    for (const auto& c : casos) {
        std::string x = c.item;
        EXPECT_TRUE(sq::poner_enlaces(x, "a", "L"));
        EXPECT_EQ(x, c.esperado);
    }
    std::string sin = "<clipitem id=\"b\"><file id=\"f\"/></clipitem>";
    EXPECT_FALSE(sq::poner_enlaces(sin, "a", "L"));

    // Full frames: the file's end is its limit exactly, the rest held within 0..tf.
    EXPECT_EQ(sq::cuadro(10.0 - 0.0000005, 10.0, 300, 30.0), 300);
    EXPECT_EQ(sq::cuadro(9.98, 10.0, 299, 30.0), 299);
    EXPECT_EQ(sq::cuadro(-1.0, 10.0, 300, 30.0), 0);
    EXPECT_EQ(sq::cuadro(2.0, 10.0, 300, 30.0), 60);
    EXPECT_EQ(sq::cuadro(0.0, 0.0, 150, 30.0), 150);

    EXPECT_EQ(sq::pista_xml({}), std::string(16, ' ') + "<track>\n\n" + std::string(16, ' ') + "</track>");
    EXPECT_EQ(sq::pista_xml({"a", "b"}), std::string(16, ' ') + "<track>\na\nb\n" + std::string(16, ' ') + "</track>");

    const std::vector<std::string> orden = {"A", "B", "C", "A"};
    EXPECT_EQ(sq::clave_orden_camara(orden, "C"), (std::pair<std::size_t, std::string>{2, "C"}));
    EXPECT_EQ(sq::clave_orden_camara(orden, "Z"), (std::pair<std::size_t, std::string>{4, "Z"}));
}

TEST(SequencerFuentes, BinsYMaestros) {
    EXPECT_EQ(sq::_bin("x", {}), "");
    EXPECT_EQ(sq::_bin("A & B", {"  uno"}, "  "),
              "  <bin>\n    <name>A &amp; B</name>\n    <children>\n  uno\n    </children>\n  </bin>\n");
    EXPECT_EQ(sq::url_de_archivo("/a b/ñ~_.-x"), "file:///a%20b/%C3%B1~_.-x");
    EXPECT_THROW(sq::url_de_archivo("C:\\Footage\\a.mp4"), std::invalid_argument);
    EXPECT_THROW(sq::url_de_archivo("relativo/a.mp4"), std::invalid_argument);

    // The microphone bin of one registry: a copy the cut plays stands under its recording's name, the unplayed
    // recording under its own, a file only a sequence names under its own; a file registered for a piece the cut
    // did not lay in the end plays in no sequence and has no master clip; ids stay.
    const fs::path dir = vion::fixtures::carpeta_temporal("sequencer.fuentes.bins");
    const std::string rec = (dir / "rec.wav").string(), copia = vion::prueba::wav_silencio(dir / "rec_c.wav", 2);
    const std::string otra = vion::prueba::wav_silencio(dir / "otra.wav", 4), suelta = vion::prueba::wav_silencio(dir / "suelta.wav", 1);
    Valor fichas = Valor::mapa();
    fichas.poner(rec, Valor::mapa({{"audio_corregido", copia}, {"duracion_s", 2.0}}));
    fichas.poner(otra, Valor::mapa({{"audio_corregido", ""}}));
    // A second recording naming the same copy lists it once: its master clip's ids must stay unique.
    fichas.poner((dir / "rec_bis.wav").string(), Valor::mapa({{"audio_corregido", copia}}));
    const std::string huerfana = vion::prueba::wav_silencio(dir / "rec_c (C0001).wav", 1);
    sq::RegistroAudio reg;
    sq::_archivo_audio(reg, suelta, 25.0);
    sq::_archivo_audio(reg, huerfana, 25.0);
    const auto [bin, sb] = sq::_bins_soundbench(fichas, {copia, suelta}, 25.0, 1, &reg, "fr");
    EXPECT_EQ(sb, "");
    EXPECT_EQ(reg.en(suelta).id, "audio-1");
    EXPECT_EQ(reg.en(copia).id, "audio-3");
    EXPECT_EQ(reg.en(otra).id, "audio-4");
    EXPECT_EQ(reg.size(), 4u);
    EXPECT_EQ(bin.find("maestro-audio-2"), std::string::npos) << bin;
    EXPECT_NE(bin.find("<name>usados (2)</name>"), std::string::npos);
    EXPECT_NE(bin.find("<name>sin usar (1)</name>"), std::string::npos);
    EXPECT_NE(bin.find("<clip id=\"maestro-audio-3\">\n        <name>rec</name>"), std::string::npos);
    EXPECT_NE(bin.find("<name>rec_c.wav</name>"), std::string::npos);
    EXPECT_LT(bin.find("maestro-audio-3"), bin.find("maestro-audio-1"));
    EXPECT_EQ(bin.find("<clip id=\"maestro-audio-3\">", bin.find("<clip id=\"maestro-audio-3\">") + 1),
              std::string::npos);

    // Two recorders that write the same file names: each master clip is named by its folder as well.
    {
        for (const char* c : {"Lav 1 (best man)", "Lav 2 (maid of honour)"}) fs::create_directories(dir / c);
        const std::string lav1 = vion::prueba::wav_silencio(dir / "Lav 1 (best man)" / "TASCAM_0001.WAV", 1);
        const std::string lav2 = vion::prueba::wav_silencio(dir / "Lav 2 (maid of honour)" / "TASCAM_0001.WAV", 1);
        Valor dos = Valor::mapa();
        dos.poner(lav1, Valor::mapa({{"audio_corregido", ""}}));
        dos.poner(lav2, Valor::mapa({{"audio_corregido", ""}}));
        sq::RegistroAudio r2;
        const std::string b = sq::_bins_soundbench(dos, {lav1}, 25.0, 1, &r2, "en").first;
        EXPECT_NE(b.find("<name>TASCAM_0001 [Lav 1 (best man)]</name>"), std::string::npos) << b;
        EXPECT_NE(b.find("<name>TASCAM_0001 [Lav 2 (maid of honour)]</name>"), std::string::npos) << b;
        EXPECT_NE(b.find("(1)</name>"), std::string::npos);
    }
    // Two recordings the cut plays, one through its whole copy, the other only through the stretches of its copy
    // put on the frame for two clips: the bin holds the three files the sequence plays, not that second copy.
    {
        const std::string c1 = vion::prueba::wav_silencio(dir / "lav1_c.wav", 2), c2 = vion::prueba::wav_silencio(dir / "lav2_c.wav", 2);
        const std::string t1 = vion::prueba::wav_silencio(dir / "lav2_c_A001.wav", 1), t2 = vion::prueba::wav_silencio(dir / "lav2_c_A002.wav", 1);
        Valor dos = Valor::mapa();
        dos.poner((dir / "lav1.wav").string(), Valor::mapa({{"audio_corregido", c1}}));
        dos.poner((dir / "lav2.wav").string(), Valor::mapa({{"audio_corregido", c2}}));
        sq::RegistroAudio r3;
        for (const auto& [f, de] : {std::pair{c1, std::string()}, std::pair{t1, c2}, std::pair{t2, c2}}) {
            sq::_archivo_audio(r3, f, 25.0);
            r3.tender(f, true, de);
        }
        const std::string b = sq::_bins_soundbench(dos, r3.tendidos(), 25.0, 1, &r3, "en").first;
        EXPECT_NE(b.find("<name>used (3)</name>"), std::string::npos) << b;
        EXPECT_EQ(b.find("lav2_c.wav"), std::string::npos) << b;
        EXPECT_EQ(b.find("<name>unused"), std::string::npos) << b;
        for (const std::string& f : {c1, t1, t2}) EXPECT_NE(b.find(sq::url_de_archivo(f)), std::string::npos) << f;
    }
    const std::string m = sq::_maestro_audio(reg, copia, "x", 25.0);
    EXPECT_NE(m.find("<duration>50</duration>"), std::string::npos);
    EXPECT_NE(m.find("<samplerate>1000</samplerate></samplecharacteristics>\n" + std::string(18, ' ') +
                     "<channelcount>1</channelcount>"),
              std::string::npos);

    // Unreadable recordings are no master clips: an empty file, a header alone, one ffmpeg could not read; one whose
    // header claims an hour lists with the 20 s it holds.
    namespace pr = vion::prueba;
    const std::string vacio_wav = (dir / "vacio.wav").string(), cabecera = (dir / "cabecera.wav").string(),
                      hora = (dir / "hora.wav").string(), roto = (dir / "roto.wav").string();
    std::ofstream(vacio_wav).close();
    pr::escribir_wav(cabecera, {pr::fmt_simple(1, 2, 48000, 16), "data" + pr::le(20 * 48000 * 4, 4)});
    pr::escribir_wav(hora, {pr::fmt_simple(1, 1, 1000, 16), "data" + pr::le(3600 * 2000, 4) + std::string(20 * 2000, '\0')});
    pr::wav_silencio(roto, 3);
    Valor malas = Valor::mapa();
    for (const auto& r : {vacio_wav, cabecera, hora})
        malas.poner(r, Valor::mapa({{"clase", "vacio"}, {"audio_corregido", ""}}));
    malas.poner(roto, Valor::mapa({{"clase", "vacio"}, {"motivo", "ffmpeg no pudo leerlo"}}));
    sq::RegistroAudio reg2;
    const std::string b2 = sq::_bins_soundbench(malas, {}, 25.0, 1, &reg2, "en").first;
    EXPECT_EQ(reg2.size(), 1u);
    EXPECT_NE(b2.find("(1)</name>"), std::string::npos) << b2;
    EXPECT_NE(b2.find("<name>hora.wav</name>"), std::string::npos);
    EXPECT_NE(b2.find("<duration>500</duration>"), std::string::npos);
    for (const char* n : {"vacio.wav", "cabecera.wav", "roto.wav"}) EXPECT_EQ(b2.find(n), std::string::npos) << n;

    // Nothing to list: no bin at all.
    sq::RegistroAudio vacio;
    EXPECT_EQ(sq::_bins_soundbench(Valor::mapa(), {}, 25.0, 1, &vacio), (std::pair<std::string, std::string>{"", ""}));
}

}  // namespace
