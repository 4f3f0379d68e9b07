// The microphone tracks, the camera-audio fill of speech blocks and the Soundbites sequence.
#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "core/eventos.h"
#include "export/sequencer/interno.h"
#include "export/sequencer_prueba.h"
#include "fixtures/fixtures.h"

namespace {

namespace fs = std::filesystem;
namespace sq = vion::sequencer;
namespace pr = vion::prueba;
using vion::herramientas::Valor;
using vion::prueba::J;
using R = std::vector<sq::Rango>;

// Rate block for 25 fps, passed to the code under test and expected back unchanged in the text. In
// these tests 1 second is 25 frames, so expected positions are seconds times 25.
const std::string RB25 = "<rate><timebase>25</timebase><ntsc>FALSE</ntsc></rate>";
// Indent of the children of a clip item on the microphone tracks. The item itself sits at 18
// spaces and its track at 16, and the exact-text checks depend on these widths.
const std::string S20 = std::string(20, ' ');

// The part of a clip item that the tests compare: its id, its switch, the file frames it plays
// (in, out) and the timeline frames it occupies (start, end). Names, links and rates are left out,
// so they need text checks of their own.
struct Clip {
    std::string id, enabled;
    long long in, out, start, end;
    bool operator==(const Clip&) const = default;
};
// Lets GoogleTest print a readable clip when a comparison fails, for example "seq-a7 TRUE 50-80
// @100-130".
std::ostream& operator<<(std::ostream& o, const Clip& c) {
    return o << c.id << " " << c.enabled << " " << c.in << "-" << c.out << " @" << c.start << "-" << c.end;
}

// The clip items of a text, in order.
std::vector<Clip> clips(const std::string& texto) {
    // [^] matches line breaks too, which a dot does not do in this grammar, and *? stops at the
    // nearest tag. The pattern does not stop at the closing tag of an item: one that lacked a tag
    // would take it from the next item. The expression is static because building it is slow.
    static const std::regex re(
        "<clipitem id=\"([^\"]+)\">[^]*?<enabled>(\\w+)</enabled>[^]*?<in>(-?\\d+)</in><out>(-?\\d+)</out>\\s*"
        "<start>(-?\\d+)</start><end>(-?\\d+)</end>");
    std::vector<Clip> r;
    for (std::sregex_iterator it(texto.begin(), texto.end(), re), fin; it != fin; ++it)
        r.push_back({(*it)[1], (*it)[2], std::stoll((*it)[3]), std::stoll((*it)[4]), std::stoll((*it)[5]),
                     std::stoll((*it)[6])});
    return r;
}

// Counts the places where the text occurs. The search resumes one character after a hit, so
// overlapping hits count as well.
std::size_t cuenta(const std::string& texto, const std::string& aguja) {
    std::size_t n = 0;
    for (std::size_t p = texto.find(aguja); p != std::string::npos; p = texto.find(aguja, p + 1)) ++n;
    return n;
}

// Expected link to a plane's picture: ci is the plane's number in the seq-v id and lugar its
// 1-based place on the video track. The track is fixed at 1, so an angle on another track needs
// its text written out.
std::string enlace_video(int ci, int lugar) {
    return "\n" + S20 + "<link><linkclipref>seq-v" + std::to_string(ci) +
           "</linkclipref><mediatype>video</mediatype><trackindex>1</trackindex><clipindex>" + std::to_string(lugar) +
           "</clipindex></link>";
}
// Expected link to a microphone piece. The number n runs on through the lanes, while clip starts
// again at 1 on each track: with two lanes of two pieces, piece 4 is clip 2 of track 3. Microphone
// lanes begin at track 2. Unlike the picture's link, this one carries a group index.
std::string enlace_audio(int n, int pista, int clip) {
    return "\n" + S20 + "<link><linkclipref>soundbench-" + std::to_string(n) +
           "</linkclipref><mediatype>audio</mediatype><trackindex>" + std::to_string(pista) +
           "</trackindex><clipindex>" + std::to_string(clip) + "</clipindex><groupindex>1</groupindex></link>";
}

// Gives each test a folder named after it, with three silent WAV files of 30 seconds. They have to
// be real files because the expected lengths (750 frames) are read from them; a file that cannot
// be read counts as 1 frame.
struct Microfonos : ::testing::Test {
    fs::path dir;
    std::string a, b, f;
    void SetUp() override {
        dir = vion::fixtures::carpeta_temporal(std::string("sequencer.mic.") +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        a = pr::wav_silencio(dir / "A.wav", 30);
        b = pr::wav_silencio(dir / "B.wav", 30);
        f = pr::wav_silencio(dir / "F.wav", 30);  // 750 frames at 25 fps
    }
    // Builds the description of a microphone piece: the file and the second of the file at which
    // the piece begins. Without a lane name the key is left out altogether, not stored as an empty
    // text.
    Valor pieza(const std::string& archivo, double inicio, const std::string& pista = "") {
        Valor r = Valor::mapa({{"archivo", archivo}, {"inicio_en_archivo", inicio}});
        if (!pista.empty()) r.poner("pista", pista);
        return r;
    }
};

TEST_F(Microfonos, DosPlanosConAlternativa) {
    // Two planes that play one recording in sequence, each with the same stretch of a second
    // microphone as its alternative. Second 10.0 becomes file frame 250, so the second piece
    // continues where the first stops.
    Valor r1 = pieza(a, 0.0, "A"), r2 = pieza(a, 10.0, "A");
    r1.poner("otras", Valor::lista({pieza(b, 0.0, "B")}));
    r2.poner("otras", Valor::lista({pieza(b, 10.0, "B")}));
    sq::RegistroAudio reg;
    // Order of an item's values: the piece, the plane's first and last timeline frames, the frames
    // it may extend before and after the plane, the plane's number and its place on the video
    // track.
    const auto res = sq::_pista_soundbench({{r1, 0, 250, 0, 0, 1, 1}, {r2, 250, 500, 0, 0, 2, 2}}, 25, RB25, reg);

    // Numbers go lane by lane, not plane by plane: lane A takes 1 and 2, lane B takes 3 and 4. The
    // alternatives hold the same frames as the sounding pieces but are switched off.
    EXPECT_EQ(clips(res.pistas), (std::vector<Clip>{{"soundbench-1", "TRUE", 0, 250, 0, 250},
                                                     {"soundbench-2", "TRUE", 250, 500, 250, 500},
                                                     {"soundbench-3", "FALSE", 0, 250, 0, 250},
                                                     {"soundbench-4", "FALSE", 250, 500, 250, 500}}));
    // The link block of a plane: its picture first, then its pieces in number order, the muted
    // alternative included. Editors need the same block in each member for the group to move as
    // one.
    const std::string bloque1 = enlace_video(1, 1) + enlace_audio(1, 2, 1) + enlace_audio(3, 3, 1);
    const std::string bloque2 = enlace_video(2, 2) + enlace_audio(2, 2, 2) + enlace_audio(4, 3, 2);
    EXPECT_EQ(res.enlaces, (std::map<std::int64_t, std::string>{{1, bloque1}, {2, bloque2}}));
    // Coverage counts sounding pieces. The alternative lies over the same frames and adds no
    // second range.
    EXPECT_EQ(res.cubierto, (std::map<std::int64_t, R>{{1, {{0, 250}}}, {2, {{250, 500}}}}));
    // Files get their ids in lane order.
    EXPECT_EQ(reg.en(a).id, "audio-1");
    EXPECT_EQ(reg.en(b).id, "audio-2");

    const std::string t16 = std::string(16, ' ');
    // The whole text of the first item, with its line breaks and indents. The duration is that of
    // the file (750 frames), not of the stretch played (250), and the link block comes last, after
    // the source track.
    const std::string primera =
        t16 + "<track>\n" + std::string(18, ' ') + "<clipitem id=\"soundbench-1\">\n" + S20 + "<name>A</name>\n" + S20 +
        "<enabled>TRUE</enabled>\n" + S20 + "<duration>750</duration>\n" + S20 + RB25 + "\n" + S20 +
        "<in>0</in><out>250</out>\n" + S20 + "<start>0</start><end>250</end>\n" + S20 + "<file id=\"audio-1\"/>\n" +
        S20 + "<sourcetrack><mediatype>audio</mediatype><trackindex>1</trackindex></sourcetrack>" + bloque1 + "\n" +
        std::string(18, ' ') + "</clipitem>\n";
    EXPECT_EQ(res.pistas.substr(0, primera.size()), primera);
    EXPECT_EQ(cuenta(res.pistas, t16 + "<track>\n"), 2u);
    // The text ends at the closing tag with no line break after it, so whoever inserts it must add
    // one.
    const std::string cola = "\n" + t16 + "</track>";
    EXPECT_EQ(res.pistas.substr(res.pistas.size() - cola.size()), cola);
    // Every piece is a group member here, so each carries its plane's block.
    EXPECT_EQ(cuenta(res.pistas, bloque2), 2u);

    // With no items there is no empty track either: the text and the maps come back empty.
    sq::RegistroAudio vacio;
    const auto nada = sq::_pista_soundbench({}, 25, RB25, vacio);
    EXPECT_EQ(nada.pistas, "");
    EXPECT_TRUE(nada.enlaces.empty());
    EXPECT_TRUE(nada.cubierto.empty());
}

TEST_F(Microfonos, CarrilesYSeguidores) {
    // Equal numbers of enabled pieces: lanes by name.
    {
        // Lane M comes second in the input but first by name. Its piece, at frame 100, therefore
        // becomes number 1 and its file audio-1, while plane 1 links to piece 2 on track 3.
        sq::RegistroAudio reg;
        const auto res = sq::_pista_soundbench(
            {{pieza(a, 0, "Z/rec#"), 0, 100, 0, 0, 1, 1}, {pieza(b, 0, "M/rec#"), 100, 200, 0, 0, 2, 2}}, 25, RB25,
            reg);
        EXPECT_EQ(clips(res.pistas)[0].id, "soundbench-1");
        EXPECT_EQ(clips(res.pistas)[0].start, 100);
        EXPECT_EQ(res.enlaces.at(1), enlace_video(1, 1) + enlace_audio(2, 3, 1));
        EXPECT_EQ(reg.en(b).id, "audio-1");
    }
    // A follower sounds as its leader does, on its own lane's track (a shot that changes microphone at a speaker's
    // turn). Every piece laid for the plane is linked to its picture, whatever frames it holds: each part of the
    // plane's sound, an alternative, a piece that runs past the plane over its block (an editor's J and L cuts).
    {
        // The leader lasts 4 s, which is 100 frames, and the follower enters at second 4.0 of the
        // plane. The follower's file starts at its own second 0, so it plays file frames 0-150 at
        // timeline frames 100-250.
        Valor r = pieza(a, 0.0, "A");
        r.poner("duracion", 4.0);
        Valor sigue = pieza(b, 0.0, "X");
        sigue.poner("desde", 4.0);
        r.poner("siguen", Valor::lista({sigue}));
        sq::RegistroAudio reg;
        const auto res = sq::_pista_soundbench({{r, 0, 250, 0, 0, 1, 3}}, 25, RB25, reg);
        EXPECT_EQ(clips(res.pistas), (std::vector<Clip>{{"soundbench-1", "TRUE", 0, 100, 0, 100},
                                                         {"soundbench-2", "TRUE", 0, 150, 100, 250}}));
        EXPECT_EQ(cuenta(res.pistas, "<track>"), 2u);
        const std::string partes = enlace_video(1, 3) + enlace_audio(1, 2, 1) + enlace_audio(2, 3, 1);
        EXPECT_EQ(res.enlaces.at(1), partes);
        EXPECT_EQ(cuenta(res.pistas, partes), 2u);
        // The members are the ids of the plane's pieces in number order.
        EXPECT_EQ(res.miembros.at(1), (std::vector<std::string>{"soundbench-1", "soundbench-2"}));
        // The two ranges touch at frame 100 and are still kept apart, one for each sounding piece.
        // Code that reads them has to cope with ranges that share an edge.
        EXPECT_EQ(res.cubierto.at(1), (R{{0, 100}, {100, 250}}));

        // An alternative without a duration runs over the whole plane on a third lane, track 4.
        // That makes three items, each with four links (the picture and three pieces), hence the
        // count of 12.
        r.poner("otras", Valor::lista({pieza(f, 0.0, "B")}));
        sq::RegistroAudio reg2;
        const auto con_otra = sq::_pista_soundbench({{r, 0, 250, 0, 0, 1, 3}}, 25, RB25, reg2);
        EXPECT_EQ(con_otra.enlaces.at(1), partes + enlace_audio(3, 4, 1));
        EXPECT_EQ(cuenta(con_otra.pistas, "<link>"), 3u * 4u);
        // Two speakers' lavaliers, the turn at 4 s: each lane sounds in one stretch and lies muted in the other, its
        // items in the order they play.
        Valor muda = pieza(b, 0.0, "X");
        muda.poner("duracion", 4.0);
        // The muted follower returns to the leader's file and lane: second 4.0 gives file frames
        // 100-250, right after the leader's 0-100. Two lanes are therefore enough for the four
        // pieces.
        Valor muda_sigue = pieza(a, 4.0, "A");
        muda_sigue.poner("desde", 4.0);
        muda.poner("siguen", Valor::lista({muda_sigue}));
        r.poner("otras", Valor::lista({muda}));
        sq::RegistroAudio reg4;
        const auto turnos = sq::_pista_soundbench({{r, 0, 250, 0, 0, 1, 3}}, 25, RB25, reg4);
        EXPECT_EQ(clips(turnos.pistas), (std::vector<Clip>{{"soundbench-1", "TRUE", 0, 100, 0, 100},
                                                            {"soundbench-2", "FALSE", 100, 250, 100, 250},
                                                            {"soundbench-3", "FALSE", 0, 100, 0, 100},
                                                            {"soundbench-4", "TRUE", 0, 150, 100, 250}}));
        EXPECT_EQ(turnos.cubierto.at(1), (R{{0, 100}, {100, 250}}));
        sq::RegistroAudio reg3;
        // Second 1.0 of the file is frame 25, so the 25 frames allowed before the plane all exist
        // and the piece starts at 100 - 25 = 75. It is still linked to its own plane's picture.
        const auto sobre_bloque = sq::_pista_soundbench({{pieza(f, 1.0, "B"), 100, 350, 25, 0, 1, 1}}, 25, RB25, reg3);
        EXPECT_EQ(clips(sobre_bloque.pistas)[0].start, 75);
        EXPECT_EQ(sobre_bloque.enlaces.at(1), enlace_video(1, 1) + enlace_audio(1, 2, 1));
        // An angle's own piece names the angle's picture on its track.
        sq::RegistroAudio reg5;
        // Same piece, but its plane is number 4, second on video track 3. The track has to be set
        // by hand, since an item names track 1 unless told otherwise.
        sq::ItemSoundbench del_angulo{pieza(f, 1.0, "B"), 100, 350, 0, 0, 4, 2};
        del_angulo.pista_video = 3;
        const auto angulo = sq::_pista_soundbench({del_angulo}, 25, RB25, reg5);
        EXPECT_EQ(angulo.enlaces.at(4).substr(0, enlace_video(4, 2).size()),
                  "\n" + S20 + "<link><linkclipref>seq-v4</linkclipref><mediatype>video</mediatype><trackindex>3"
                                "</trackindex><clipindex>2</clipindex></link>");
    }
}

TEST_F(Microfonos, Tramos) {
    const std::string falta = (dir / "falta.wav").string();
    // Returns the piece with one key set, so that a row of the table can be written as a single
    // expression.
    auto con = [](Valor r, const char* clave, Valor v) {
        r.poner(clave, v);
        return r;
    };
    // The extra frames are limited by the file. With second 0.2 only 5 of the 30 frames before
    // exist, so the piece goes from 100 back to 95. With second 19.2 it would stop at file frame
    // 730, and of the 50 frames after only 20 remain: it ends at 270. A piece that starts late
    // (desde) is not extended back, and one that stops early (duracion) is not extended forward.
    const struct {
        const char* caso;
        Valor r;
        std::int64_t tl_start, tl_end, antes, despues;
        // Order of the expected values: file id, file length in frames, in, out, start, end. Where
        // the plane already runs beyond the file (725 to 975 of 750), the out point is kept to
        // match the plane and nothing is added after it.
        sq::Tramo tramo;
    } casos[] = {
        {"inicio 12 s", pieza(f, 12.0), 0, 250, 0, 0, {"audio-1", 750, 300, 550, 0, 250}},
        {"desde 0.4 s: no stretch back", con(pieza(f, 0.0), "desde", 0.4), 100, 350, 30, 0,
         {"audio-1", 750, 0, 240, 110, 350}},
        {"antes 30 over 5 frames of file", pieza(f, 0.2), 100, 350, 30, 0, {"audio-1", 750, 0, 255, 95, 350}},
        {"despues 50 with 20 left", pieza(f, 19.2), 0, 250, 0, 50, {"audio-1", 750, 480, 750, 0, 270}},
        {"duracion before the end", con(pieza(f, 0.0), "duracion", 4.0), 0, 250, 0, 50, {"audio-1", 750, 0, 100, 0, 100}},
        {"duracion null", con(pieza(f, 0.0), "duracion", Valor()), 0, 250, 0, 0, {"audio-1", 750, 0, 250, 0, 250}},
        {"out already past the file", pieza(f, 29.0), 0, 250, 0, 50, {"audio-1", 750, 725, 975, 0, 250}},
        {"another spelling of the file", pieza(dir.string() + "//./F.wav", 0.0), 0, 25, 0, 0,
         {"audio-1", 750, 0, 25, 0, 25}},
        {"unreadable file", pieza(falta, 0.0), 0, 250, 0, 50, {"audio-2", 1, 0, 250, 0, 250}},
    };
    // One register serves all the rows, so a file keeps the id it got in the first row that used
    // it.
    sq::RegistroAudio reg;
    for (const auto& c : casos)
        EXPECT_EQ(sq::_tramo_soundbench(c.r, c.tl_start, c.tl_end, c.antes, c.despues, reg, 25), c.tramo) << c.caso;
    // Nine rows leave two entries: the other spelling of the path finds the same file, and the
    // unreadable one is registered with a length of 1 frame.
    EXPECT_EQ(reg.size(), 2u);
    // The in point keeps the file's offset to the plane: its second 5.002 at the plane's 0 (125.05 frames), the piece
    // from the plane's 5.019 (frame 125) plays the file's frame 250, not 10.021 rounded on its own (251). The plane's
    // start moved onto a frame moves the file's second with it.
    EXPECT_EQ(sq::_tramo_soundbench(con(con(pieza(f, 10.021), "desde", 5.019), "duracion", 4.0), 0, 250, 0, 0, reg, 25),
              (sq::Tramo{"audio-1", 750, 250, 350, 125, 225}));
    // The last argument is a shift in seconds: 0.04 s is one frame, so in and out go from 300-550
    // to 301-551 while the place on the timeline stays.
    EXPECT_EQ(sq::_tramo_soundbench(pieza(f, 12.0), 0, 250, 0, 0, reg, 25, 0.04),
              (sq::Tramo{"audio-1", 750, 301, 551, 0, 250}));
    // The file and its second are both required. Without either one the call throws instead of
    // assuming a value.
    EXPECT_THROW(sq::_tramo_soundbench(J(R"({"inicio_en_archivo": 0})"), 0, 10, 0, 0, reg, 25), std::out_of_range);
    EXPECT_THROW(sq::_tramo_soundbench(Valor::mapa({{"archivo", f}}), 0, 10, 0, 0, reg, 25), std::out_of_range);
}

// A piece whose file's second at the plane falls between two frames plays a stretch of its file cut for its clip,
// whose frame at the plane holds that very sample; one already on a frame, or a timeline written without a folder
// for stretches, plays its own file.
TEST_F(Microfonos, PiezaAlCuadroDeSuClip) {
    // Noise, not silence, because the test compares samples and silence would match at any
    // position. The format is mono, 16 bits, 48000 samples a second, so a sample is 2 bytes; the
    // offsets below rely on that.
    const std::string ruido = vion::fixtures::hacer(
        "sequencer_mic_ruido.wav", {"sox", "-R", "-n", "-r", "48000", "-c", "1", "-b", "16", "{salida}", "synth", "30",
                                    "pinknoise", "vol", "0.3"});
    // Returns the sample bytes of a WAV file: it finds the "data" mark and skips 8 bytes, 4 for
    // the mark and 4 for the size.
    const auto muestras = [](const std::string& ruta) {
        std::ifstream f(ruta, std::ios::binary);
        const std::string b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        return b.substr(b.find("data") + 8);
    };
    // The test does not create this folder; the stretch is expected to be written in it.
    const fs::path carpeta = dir / "al_cuadro";
    // Second 12.013 is 300.325 frames, between two frames, so this piece needs a stretch cut for
    // it. The next one, 12.04, is exactly frame 301. The camera file's name, A001, ends up in the
    // name of the stretch.
    const sq::ItemSoundbench entre{pieza(ruido, 12.013, "Z"), 0, 250, 0, 0, 1, 1, 1, 0.0, "/c/A001.MP4", 0.0, 20.0};
    const sq::ItemSoundbench justo{pieza(ruido, 12.04, "Z"), 250, 500, 0, 0, 2, 2, 1, 0.0, "/c/A001.MP4", 10.0, 20.0};
    sq::RegistroAudio reg;
    const auto res = sq::_pista_soundbench({entre, justo}, 25, RB25, reg, carpeta);
    const auto items = clips(res.pistas);
    ASSERT_EQ(items.size(), 2u) << res.pistas;
    const auto entradas = reg.entradas();
    ASSERT_EQ(entradas.size(), 2u);
    // The stretch takes the recording's place in the register for the first piece. The clip keeps
    // the recording's name, so an editor does not see the name of the cut file.
    const std::string tramo = entradas[0].first;
    EXPECT_EQ(fs::path(tramo).parent_path(), carpeta);
    EXPECT_TRUE(fs::path(tramo).filename().string().starts_with("sequencer_mic_ruido_A001_")) << tramo;
    EXPECT_NE(res.pistas.find("<name>sequencer_mic_ruido</name>"), std::string::npos) << res.pistas;
    // The stretch's frame at the plane starts with the file's sample at 12.013 s.
    const std::string de_tramo = muestras(tramo), del_archivo = muestras(ruido);
    // Byte offsets into the samples. A frame is 48000 / 25 = 1920 samples of 2 bytes, so j is the
    // clip's in point within the stretch. Second 12.013 is sample 576624, so i is that moment in
    // the recording. The 2000 bytes compared are 1000 samples, about half a frame.
    const auto j = static_cast<std::size_t>(items[0].in * 1920 * 2), i = static_cast<std::size_t>(576624 * 2);
    EXPECT_EQ(de_tramo.substr(j, 2000), del_archivo.substr(i, 2000));
    EXPECT_EQ(entradas[1].first, ruido);
    EXPECT_EQ(items[1].in, 301);

    // Without a folder the in point is rounded to the nearest frame, 300.325 to 300, and the
    // recording itself is registered.
    sq::RegistroAudio sin;
    const auto propia = clips(sq::_pista_soundbench({entre}, 25, RB25, sin).pistas);
    ASSERT_EQ(propia.size(), 1u);
    EXPECT_EQ(sin.entradas()[0].first, ruido);
    EXPECT_EQ(propia[0].in, 300);

    // A stretch that cannot be written (a file where its folder goes): the piece plays from its own file, and the
    // run's answer names the lost step.
    const fs::path tapada = dir / "tapada";
    // A plain file stands where the parent folder would be, so no folder can be created beneath it
    // and the write has to fail.
    std::ofstream(tapada) << "x";
    sq::RegistroAudio fallida;
    // Failed steps are kept outside the register and outlive a single call. The list must be empty
    // here, or the count of 1 below would not prove that this call added the entry.
    ASSERT_TRUE(vion::eventos::_etapas_fallidas().vacio());
    const auto suya = clips(sq::_pista_soundbench({entre}, 25, RB25, fallida, tapada / "al_cuadro").pistas);
    ASSERT_EQ(suya.size(), 1u);
    EXPECT_EQ(fallida.entradas()[0].first, ruido);
    const Valor perdidas = vion::eventos::_etapas_fallidas();
    ASSERT_EQ(perdidas.tamano(), 1u);
    EXPECT_EQ(perdidas[0]["etapa"], Valor("al_cuadro"));
}

TEST(SequencerMicrofonos, HuecosYNivel) {
    using H = std::vector<std::pair<double, double>>;
    // Gaps in seconds of a plane of 10 s. In the last row the leader covers 0-3 and its followers,
    // listed out of order, 4.5-5.5 and 6-8; the alternative spans the whole plane but closes no
    // gap, since it does not sound. A null duration means up to the end of the plane. Short gaps
    // are reported too, such as 0.9 s.
    const struct {
        const char* r;
        H huecos;
    } casos[] = {
        {R"({"desde": 0.9})", {{0.0, 0.9}}},
        {R"({"desde": 1.2})", {{0.0, 1.2}}},
        {R"({"duracion": 8.5})", {{8.5, 10.0}}},
        {R"({"duracion": 9.0})", {{9.0, 10.0}}},
        {R"({"duracion": null, "desde": 0})", {}},
        {R"({"duracion": 3.0, "otras": [{"desde": 0, "duracion": 10}],
             "siguen": [{"desde": 6.0, "duracion": 2.0}, {"desde": 4.5, "duracion": 1.0}]})",
         {{3.0, 4.5}, {5.5, 6.0}, {8.0, 10.0}}},
    };
    for (const auto& c : casos) EXPECT_EQ(sq::_huecos_sin_microfono(J(c.r), 10.0), c.huecos) << c.r;

    // No level, a whole 0 and a decimal 0 all mean unchanged sound, and no filter is written.
    for (const Valor& nada : {Valor(), Valor(0), Valor(0.0)}) EXPECT_EQ(sq::_nivel_xml(nada), "");
    const std::string s22 = "\n" + std::string(22, ' ');
    // Decibels become a linear gain, 10^(dB/20), to four decimals: 6 gives 1.9953, -6 gives
    // 0.5012. A whole gain keeps one decimal, so 20 gives "10.0".
    EXPECT_EQ(sq::_nivel_xml(6), "\n" + S20 + "<filter><effect><name>Audio Levels</name><effectid>audiolevels</effectid>" +
                                     s22 + "<effectcategory>audiolevels</effectcategory><effecttype>audiolevels</effecttype>" +
                                     s22 + "<mediatype>audio</mediatype><parameter><parameterid>level</parameterid><name>Level</name>" +
                                     s22 + "<valuemin>0</valuemin><valuemax>3.98109</valuemax><value>1.9953</value>" +
                                     s22 + "</parameter></effect></filter>");
    EXPECT_NE(sq::_nivel_xml(-6.0).find("<value>0.5012</value>"), std::string::npos);
    EXPECT_NE(sq::_nivel_xml(20).find("<value>10.0</value>"), std::string::npos);
}

// Plane records over one shared video track.
struct Relleno : ::testing::Test {
    // Clip item texts of the video track. Planes point to this vector, not to its elements, so it
    // can grow while planes made earlier are still in use.
    std::vector<std::string> pista_v;
    // Frames that already have sound, as timeline ranges keyed by plane number. A plane without an
    // entry has nothing covered.
    std::map<std::int64_t, R> cubierto, a1_de;
    // Planes whose camera sound already has an item. A fill adds to this set, and later fills read
    // it to choose ids, so tests that reuse a plane number clear it first.
    std::set<std::int64_t> enlazado;
    // Receives the filled pieces, one text for each clip item, added at the end. It is not emptied
    // between calls.
    std::vector<std::string> seq_audio;

    // Makes a plane and also puts its clip item on the shared track, so calling it changes the
    // fixture even if the result is dropped. The file number is ci + 10 and the in point 1000, so
    // that a mix-up of plane and file numbers, or of timeline and file frames, shows in the
    // results.
    sq::Plano plano(std::int64_t ci, std::int64_t track, const std::string& vf, std::int64_t a, std::int64_t b) {
        sq::Plano p;
        p.ci = ci;
        p.i = ci + 10;
        p.track = track;
        p.vf = vf;
        p.tl_start = a;
        p.tl_end = b;
        p.in_f = 1000;
        p.dur_f = b - a;
        p.nombre = "cam" + std::to_string(ci);
        p.voz = true;
        pista_v.push_back("<clipitem id=\"seq-v" + std::to_string(ci) + "\"><file id=\"file-" + std::to_string(p.i) +
                          "\"/></clipitem>");
        p.pista_v = &pista_v;
        // Taken after the item is added, so the place counts from 1, as clip indexes do.
        p.lugar = static_cast<std::int64_t>(pista_v.size());
        return p;
    }
    // Runs the fill on the fixture's shared state and tells whether it laid anything. The rate
    // block is made from the same fps, so the two cannot disagree.
    bool rellenar(const std::vector<sq::Bloque>& bloques, double fps = 25,
                  const std::optional<std::set<std::string>>& con_audio = std::nullopt) {
        return sq::_rellenar_bloques(bloques, cubierto, a1_de, enlazado, seq_audio, fps, sq::rate_block(fps),
                                     con_audio);
    }
};

TEST_F(Relleno, Bloques) {
    // A plane heads a block if it is marked with a value other than zero or if an angle refers to
    // its file. This one is neither, and the one marked 0.0 gets no block either.
    sq::Plano suelto = plano(1, 0, "/suelto.mp4", 0, 100);
    sq::Plano marcado = plano(2, 0, "/marcado.mp4", 100, 200);
    marcado.bloque = 12.5;
    sq::Plano cero = plano(3, 0, "/cero.mp4", 200, 300);
    cero.bloque = 0.0;
    sq::Plano h1 = plano(4, 0, "/h.mp4", 300, 400);
    sq::Plano k = plano(5, 0, "/k.mp4", 400, 500);
    k.bloque = 3.0;
    sq::Plano h2 = plano(6, 0, "/h.mp4", 500, 600);
    auto angulo = [&](std::int64_t ci, std::int64_t track, std::int64_t a, const char* ref) {
        sq::Plano p = plano(ci, track, "/ang" + std::to_string(ci) + ".mp4", a, a + 50);
        p.ref = ref;
        return p;
    };
    // Angles 7, 8 and 9 refer to /h.mp4 and are expected by track, then by start: 9 (track 1,
    // frame 10), 8 (track 1, frame 50), 7 (track 2). Angle 10 refers to a file that no plane has,
    // so it appears in no block.
    const std::vector<sq::Plano> planos = {suelto, marcado, cero, h1, angulo(7, 2, 0, "/h.mp4"), k,
                                           angulo(8, 1, 50, "/h.mp4"), angulo(9, 1, 10, "/h.mp4"),
                                           angulo(10, 1, 0, "/nadie.mp4"), h2};
    const auto bloques = sq::_bloques(planos);
    ASSERT_EQ(bloques.size(), 3u);
    EXPECT_EQ(bloques[0].cabeza.ci, 2);
    EXPECT_TRUE(bloques[0].angulos.empty());
    // The later plane of a file heads its block, in the place where the file first occurs.
    EXPECT_EQ(bloques[1].cabeza.ci, 6);
    std::vector<std::int64_t> orden;
    for (const auto& p : bloques[1].angulos) orden.push_back(p.ci);
    EXPECT_EQ(orden, (std::vector<std::int64_t>{9, 8, 7}));
    EXPECT_EQ(bloques[2].cabeza.ci, 5);

    EXPECT_FALSE(rellenar({}));
    EXPECT_TRUE(seq_audio.empty());
}

TEST_F(Relleno, HuecoDeUnSegundo) {
    // A gap is filled when it is longer than one second, counted in whole frames of the rounded
    // rate. At 25 fps, cover up to 75 of 100 leaves 25 frames and no fill, while 74 leaves 26 and
    // fills. At 29.97 the limit is 30 frames: 70 leaves 30, 69 leaves 31.
    const struct {
        double fps;
        std::int64_t cubre_hasta;
        bool relleno;
    } casos[] = {{25, 75, false}, {25, 74, true}, {29.97, 70, false}, {29.97, 69, true}};
    for (const auto& c : casos) {
        // Output and linked planes carry over from one case to the next, and the same plane number
        // is used each time, so both are emptied first.
        seq_audio.clear();
        enlazado.clear();
        sq::Plano h = plano(1, 0, "/h.mp4", 0, 100);
        h.bloque = 1.0;
        a1_de[1] = {{0, c.cubre_hasta}};
        EXPECT_EQ(rellenar({{h, {}}}, c.fps), c.relleno) << c.fps << " " << c.cubre_hasta;
        EXPECT_EQ(seq_audio.size(), c.relleno ? 1u : 0u);
    }
}

TEST_F(Relleno, PiezasYEnlaces) {
    plano(6, 0, "/otro.mp4", 0, 100);  // another clip item before it on the track
    sq::Plano h = plano(7, 0, "/h.mp4", 100, 400);
    // From here on the plane's file number differs from the one written in its clip item, which is
    // why that text is replaced below.
    h.i = 3;
    // A file frame is 50 plus the distance from the plane's start at 100: the piece at 200-250
    // plays 150-200.
    h.in_f = 50;
    // The name is already escaped and has to reach the text as it is; escaping it again would give
    // "&amp;amp;".
    h.nombre = "Cam &amp; 1";
    h.etiqueta = "\n" + S20 + "<labels><label2>Yellow</label2></labels>";
    h.bloque = 9.0;
    pista_v[1] = "<clipitem id=\"seq-v7\"><file id=\"file-3\"/><file id=\"file-3\"/></clipitem>";
    // Given out of order on purpose. The free parts must still come out in time order: 100-130,
    // 200-250 and 300-400. Each is longer than 25 frames, so each is filled.
    cubierto[7] = {{250, 300}, {130, 200}};
    EXPECT_TRUE(rellenar({{h, {}}}));
    EXPECT_EQ(clips(seq_audio[0] + seq_audio[1] + seq_audio[2]),
              (std::vector<Clip>{{"seq-a7", "TRUE", 50, 80, 100, 130},
                                 {"seq-a7-b1", "TRUE", 150, 200, 200, 250},
                                 {"seq-a7-b2", "TRUE", 250, 350, 300, 400}}));
    const std::string s18 = std::string(18, ' ');
    EXPECT_EQ(seq_audio[0], s18 + "<clipitem id=\"seq-a7\">\n" + S20 + "<masterclipid>masterclip-3</masterclipid>\n" +
                                S20 + "<name>Cam &amp; 1</name>\n" + S20 + "<enabled>TRUE</enabled>\n" + S20 +
                                "<duration>300</duration>\n" + S20 + RB25 + "\n" + S20 + "<in>50</in><out>80</out>\n" +
                                S20 + "<start>100</start><end>130</end>\n" + S20 + "<file id=\"file-3\"/>\n" + S20 +
                                "<sourcetrack><mediatype>audio</mediatype><trackindex>1</trackindex></sourcetrack>" +
                                h.etiqueta + "\n" + s18 + "</clipitem>");
    EXPECT_NE(seq_audio[1].find(h.etiqueta), std::string::npos);
    // The document links the plane's picture and every piece at its end, once A1 holds them in order.
    for (const auto& x : seq_audio) EXPECT_EQ(x.find("<link>"), std::string::npos);
    // The fill leaves the picture's items untouched, and also the coverage it was given, order
    // included.
    EXPECT_EQ(pista_v[1], "<clipitem id=\"seq-v7\"><file id=\"file-3\"/><file id=\"file-3\"/></clipitem>");
    EXPECT_EQ(pista_v[0], "<clipitem id=\"seq-v6\"><file id=\"file-16\"/></clipitem>");
    EXPECT_EQ(enlazado, (std::set<std::int64_t>{7}));
    EXPECT_EQ(cubierto.at(7), (R{{250, 300}, {130, 200}}));

    // A plane whose camera sound has an item already numbers its pieces from -b0.
    seq_audio.clear();
    const std::string antes = pista_v[1];
    // Coverage has not changed, so the same three gaps are filled again. The plane is now in the
    // linked set, so the plain id seq-a7 is taken and the numbering starts at -b0.
    EXPECT_TRUE(rellenar({{h, {}}}));
    ASSERT_EQ(seq_audio.size(), 3u);
    EXPECT_EQ(clips(seq_audio[0])[0].id, "seq-a7-b0");
    EXPECT_EQ(clips(seq_audio[2])[0].id, "seq-a7-b2");
    EXPECT_EQ(pista_v[1], antes);
}

TEST_F(Relleno, AngulosYPermisos) {
    // Where the head has no picture, the angle on the lower track fills alone.
    {
        // The head has picture at 100-200 and both angles at 0-150. The head fills its own frames,
        // and the angle on track 1 gives only what is left, 0-100; the angle on track 2 adds
        // nothing.
        sq::Plano h = plano(1, 0, "/h.mp4", 100, 200);
        sq::Plano a1 = plano(2, 1, "/a1.mp4", 0, 150), a2 = plano(3, 2, "/a2.mp4", 0, 150);
        a1.ref = a2.ref = "/h.mp4";
        EXPECT_TRUE(rellenar({{h, {a1, a2}}}));
        std::string todo;
        for (const auto& s : seq_audio) todo += s;
        EXPECT_EQ(clips(todo), (std::vector<Clip>{{"seq-a1", "TRUE", 1000, 1100, 100, 200},
                                                  {"seq-a2", "TRUE", 1000, 1100, 0, 100}}));
    }
    // Silent files never fill; with a list of files known to carry audio, a plane outside a speech fills only
    // from a listed file, and then switched off.
    const struct {
        bool mudo, voz;
        // No list and an empty list differ. Without a list, a plane outside a speech fills
        // switched on; with an empty one it does not fill at all. A plane in a speech fills
        // whatever the list says.
        std::optional<std::set<std::string>> con_audio;
        const char* enabled;  // nullptr: no fill
    } casos[] = {
        {true, true, std::nullopt, nullptr},
        {false, false, std::set<std::string>{}, nullptr},
        {false, false, std::set<std::string>{"/h.mp4"}, "FALSE"},
        {false, true, std::set<std::string>{}, "TRUE"},
        {false, false, std::nullopt, "TRUE"},
    };
    for (const auto& c : casos) {
        seq_audio.clear();
        enlazado.clear();
        sq::Plano h = plano(1, 0, "/h.mp4", 0, 100);
        h.bloque = 1.0;
        h.mudo = c.mudo;
        h.voz = c.voz;
        EXPECT_EQ(rellenar({{h, {}}}, 25, c.con_audio), c.enabled != nullptr) << c.mudo << c.voz;
        if (c.enabled) {
            EXPECT_EQ(clips(seq_audio.at(0))[0].enabled, c.enabled);
        }
    }
}

TEST(SequencerRelleno, SinCubrir) {
    // Ranges include their start and exclude their end. The covered ones may come unsorted, touch,
    // nest or reach outside the span: with 10-90 and 20-30 the inner range must not reopen frames,
    // so 90-100 is what remains after 90. A span whose end is not after its start gives no ranges.
    const struct {
        std::int64_t a, b;
        R cubierto, libres;
    } casos[] = {
        {0, 10, {}, {{0, 10}}},
        {10, 10, {}, {}},
        {12, 10, {}, {}},
        {0, 100, {{20, 30}, {30, 40}}, {{0, 20}, {40, 100}}},
        {0, 100, {{50, 60}, {-10, 20}}, {{20, 50}, {60, 100}}},
        {10, 100, {{0, 30}}, {{30, 100}}},
        {0, 100, {{20, 30}, {100, 120}, {50, 60}}, {{0, 20}, {30, 50}, {60, 100}}},
        {0, 100, {{10, 90}, {20, 30}}, {{0, 10}, {90, 100}}},
        {0, 100, {{0, 100}}, {}},
    };
    for (const auto& c : casos) EXPECT_EQ(sq::_sin_cubrir(c.a, c.b, c.cubierto), c.libres) << c.a << "-" << c.b;
}

TEST(SequencerSoundbites, Secuencia) {
    // Times may be numbers or texts with spaces around them. The moment of zero length is dropped
    // and takes no number. One without a description is kept, and its name ends after the
    // separator.
    const Valor fichas = J(R"({"/r/mic.wav": {"duracion_s": 3600, "soundbites": [
        {"inicio": 10, "fin": 12, "que": "risa", "por": "risa"},
        {"inicio": "20.0", "fin": " 21.2 ", "que": "aplauso + risa"},
        {"inicio": 30, "fin": 30, "que": "nada"},
        {"inicio": 40.0, "fin": 43.0}]}})");
    sq::RegistroAudio reg;
    const std::string s = sq::_secuencia_soundbites(fichas, 25, 3, reg, "es", {});
    const std::string s22 = std::string(22, ' ');
    // Expected text of one item. Here the children sit at 22 spaces, not 20, and there are no
    // links, since the sequence has no picture.
    auto pieza = [&](int n, const std::string& nombre, int in, int out, int start, int end) {
        return std::string(20, ' ') + "<clipitem id=\"sb-" + std::to_string(n) + "\">\n" + s22 + "<name>" + nombre +
               "</name>\n" + s22 + "<enabled>TRUE</enabled>\n" + s22 + "<duration>90000</duration>\n" + s22 + RB25 +
               "\n" + s22 + "<in>" + std::to_string(in) + "</in><out>" + std::to_string(out) + "</out>\n" + s22 +
               "<start>" + std::to_string(start) + "</start><end>" + std::to_string(end) + "</end>\n" + s22 +
               "<file id=\"audio-1\"/>\n" + s22 +
               "<sourcetrack><mediatype>audio</mediatype><trackindex>1</trackindex></sourcetrack>\n" +
               std::string(20, ' ') + "</clipitem>\n";
    };
    // Moments are laid end to end whatever their place in the recording: 50, 30 and 75 frames fill
    // 0-50, 50-80 and 80-155, which gives the duration of 155. The sequence number is padded to
    // two digits, and a longer one such as 123 stays whole.
    EXPECT_EQ(s, "        <sequence>\n"
                 "          <name>Soundbites 03 (3 momentos)</name>\n"
                 "          <duration>155</duration>\n"
                 "          " + RB25 + "\n"
                 "          <in>-1</in><out>-1</out>\n"
                 "          <media>\n"
                 "            <audio>\n"
                 "              <track>\n" +
                     pieza(1, "mic · risa", 250, 300, 0, 50) + pieza(2, "mic · aplauso + risa", 500, 530, 50, 80) +
                     pieza(3, "mic · ", 1000, 1075, 80, 155) +
                     "              </track>\n"
                     "            </audio>\n"
                     "          </media>\n"
                     "        </sequence>");
    // The length comes from the recording's card: 3600 s at 25 fps is 90000 frames.
    EXPECT_EQ(reg.en("/r/mic.wav"), (sq::ArchivoAudio{"audio-1", 90000, 48000, 2}));

    sq::RegistroAudio reg_en;
    const std::string en = sq::_secuencia_soundbites(fichas, 25, 123, reg_en, "en", {});
    // The language changes the title's count word and the descriptions; a description joined with
    // " + " is translated part by part.
    EXPECT_NE(en.find("<name>Soundbites 123 (3 moments)</name>"), std::string::npos);
    EXPECT_NE(en.find("<name>mic · applause + laughter</name>"), std::string::npos);

    sq::RegistroAudio otro;
    // A recording without moments, or with one that ends before it starts, gives no sequence at
    // all, and its file is not registered.
    EXPECT_EQ(sq::_secuencia_soundbites(J(R"({"/r/a.wav": {}, "/r/b.wav": {"soundbites": [{"inicio": 5, "fin": 4}]}})"),
                                        25, 1, otro, "es", {}),
              "");
    EXPECT_TRUE(otro.empty());
    // A time that is not a number throws instead of being skipped like an empty moment.
    EXPECT_THROW(sq::_secuencia_soundbites(J(R"({"/r/a.wav": {"soundbites": [{"inicio": "x", "fin": 4}]}})"), 25, 1,
                                           otro, "es", {}),
                 std::invalid_argument);
}

TEST(SequencerSoundbites, OrdenYCopias) {
    // One recording for each case: a corrected copy in use, no copy, a copy in use whose moment is
    // empty, a copy that is the recording itself, and a copy the cut does not play. The last is
    // laid from the recording, so 2-3 s stays at frames 50-75.
    const Valor fichas = J(R"({
        "/r/rec.wav": {"audio_corregido": "/r/rec_corr.wav", "duracion_s": 22.0, "factor_copia": 1.0001,
                       "sincronia": {"saltos": [[10.0, 0.5], [20.0, -1.0]]},
                       "soundbites": [{"inicio": 20.4, "fin": 25.0, "que": "risa"}, {"inicio": 23.0, "fin": 24.0}]},
        "/r/Zoom & <1>.wav": {"duracion_s": 60, "soundbites": [{"inicio": 1.0, "fin": 2.0, "que": "aplauso"}]},
        "/r/solo_copia.wav": {"audio_corregido": "/r/solo_copia_c.wav", "soundbites": [{"inicio": 1, "fin": 1}]},
        "/r/misma.wav": {"audio_corregido": "/r/misma.wav", "soundbites": [{"inicio": 1, "fin": 1.4}]},
        "/r/no_usada.wav": {"audio_corregido": "/r/no_usada_c.wav", "soundbites": [{"inicio": 2, "fin": 3}]}
    })");
    // Files the cut plays. A corrected copy replaces its recording only if it is in this set.
    const std::set<std::string> usados = {"/r/rec_corr.wav", "/r/solo_copia_c.wav", "/r/misma.wav"};
    sq::RegistroAudio reg;
    const std::string s = sq::_secuencia_soundbites(fichas, 25, 7, reg, "en", usados);
    // Recordings by path text ("Z" before "m"); a copy the cut plays gives the mapped positions and stops at the
    // copy's last frame (22 s, 550 frames): 20.4 s lands on 20.5 / 1.0001 s.
    EXPECT_EQ(clips(s), (std::vector<Clip>{{"sb-1", "TRUE", 25, 50, 0, 25},
                                           {"sb-2", "TRUE", 25, 35, 25, 35},
                                           {"sb-3", "TRUE", 50, 75, 35, 60},
                                           {"sb-4", "TRUE", 512, 550, 60, 98}}));
    EXPECT_NE(s.find("<name>Zoom &amp; &lt;1&gt; · applause</name>"), std::string::npos);
    EXPECT_NE(s.find("<name>rec · laughter</name>"), std::string::npos);
    EXPECT_NE(s.find("<name>Soundbites 07 (4 moments)</name>"), std::string::npos);
    // Shows where the 512 above comes from: 20.5 / 1.0001 is about 20.498 s, or 512.4 frames.
    EXPECT_EQ(vion::sequencer::s2f(20.5 / 1.0001, 25), 512);
    std::vector<std::string> claves;
    for (const auto& [ruta, archivo] : reg.entradas()) claves.push_back(ruta + " " + archivo.id);
    // The copy that gives no piece is registered all the same; a recording played from itself only with a piece.
    EXPECT_EQ(claves, (std::vector<std::string>{"/r/Zoom & <1>.wav audio-1", "/r/misma.wav audio-2",
                                                "/r/no_usada.wav audio-3", "/r/rec_corr.wav audio-4",
                                                "/r/solo_copia_c.wav audio-5"}));
    EXPECT_EQ(reg.en("/r/rec_corr.wav").frames, 550);

    // A copy of the stretch the cameras cover (seconds 100 to 200 of a 2-hour recording): a moment in it is laid
    // from the copy, where its second 0 is the stretch's start; one before it from the recording itself.
    const Valor tramo = J(R"({
        "/r/largo.wav": {"audio_corregido": "/r/largo_c.wav", "duracion_s": 7200.0, "factor_copia": 1.0,
                         "cabeza_copia_s": -100.0, "tramo_copia_s": [100.0, 200.0],
                         "soundbites": [{"inicio": 50.0, "fin": 52.0}, {"inicio": 150.0, "fin": 151.0}]}
    })");
    sq::RegistroAudio reg_t;
    const std::string st = sq::_secuencia_soundbites(tramo, 25, 8, reg_t, "en", {"/r/largo_c.wav"});
    // Both in points are 1250 but in different files: second 50 of the recording, and second 150 -
    // 100 = 50 of the copy. The clips alone cannot tell them apart, so the lengths registered
    // below show that both files are in use.
    EXPECT_EQ(clips(st), (std::vector<Clip>{{"sb-1", "TRUE", 1250, 1300, 0, 50}, {"sb-2", "TRUE", 1250, 1275, 50, 75}}));
    // The copy is as long as its stretch, 100 s or 2500 frames, not as long as the recording's
    // 7200 s, which is 180000.
    EXPECT_EQ(reg_t.en("/r/largo_c.wav").frames, 2500);
    EXPECT_EQ(reg_t.en("/r/largo.wav").frames, 180000);
}

}  // namespace
