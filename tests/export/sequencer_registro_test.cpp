// The audio file registry and its WAV header reader, and the music track.
#include <regex>

#include <gtest/gtest.h>

#include "export/sequencer/interno.h"
#include "export/sequencer_prueba.h"
#include "fixtures/fixtures.h"

namespace {

namespace fs = std::filesystem;
namespace sq = vion::sequencer;
namespace pr = vion::prueba;
using vion::herramientas::Valor;
using vion::prueba::J;

// The format options have to sit between -n and {salida}: sox applies options to the file named
// after them, and words after the output name are read as effects.
std::string sox(const std::string& nombre, std::vector<std::string> formato, const std::string& segundos) {
    std::vector<std::string> args = {"sox", "-n"};
    args.insert(args.end(), formato.begin(), formato.end());
    for (const char* a : {"{salida}", "synth"}) args.push_back(a);
    args.push_back(segundos);
    for (const char* a : {"sine", "440"}) args.push_back(a);
    return vion::fixtures::hacer(nombre, args);
}

TEST(SequencerRegistro, CabecerasDeArchivosReales) {
    const std::string mono24 = sox("sq_mono24.wav", {"-r", "48000", "-c", "1", "-b", "24"}, "10");
    const std::string real32 = sox("sq_real32.wav", {"-r", "44100", "-c", "2", "-e", "floating-point", "-b", "32"}, "3");
    const std::string mp3 = vion::fixtures::hacer(
        "sq_tono.mp3", {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=d=2", "-c:a", "libmp3lame",
                        "{salida}"});
    const std::string falta = vion::fixtures::carpeta_temporal("sequencer.reg_real") + "/falta.wav";

    sq::RegistroAudio reg;
    EXPECT_EQ(sq::_archivo_audio(reg, mono24, 25), "audio-1");
    EXPECT_EQ(reg.en(mono24), (sq::ArchivoAudio{"audio-1", 250, 48000, 1}));
    // A 32-bit float recording reads like PCM: its own length, whatever the fallback.
    EXPECT_EQ(sq::_archivo_audio(reg, real32, 25, 12.4), "audio-2");
    // 3.0 s at 25 fps is 75 frames; the fallback of 12.4 s would have given 310.
    EXPECT_EQ(reg.en(real32), (sq::ArchivoAudio{"audio-2", 75, 44100, 2}));
    EXPECT_DOUBLE_EQ(sq::_dur_wav_s(real32), 3.0);
    // Compressed or missing: the fallback length (1 frame without one), 48000 Hz, 2 channels.
    EXPECT_EQ(sq::_archivo_audio(reg, mp3, 25, 12.4), "audio-3");
    // 12.4 × 25 = 310, although the tone itself lasts 2 s, which would be 50 frames.
    EXPECT_EQ(reg.en(mp3), (sq::ArchivoAudio{"audio-3", 310, 48000, 2}));
    EXPECT_EQ(sq::_archivo_audio(reg, falta, 25), "audio-4");
    EXPECT_EQ(reg.en(falta), (sq::ArchivoAudio{"audio-4", 1, 48000, 2}));
    // _dur_wav_s has no fallback argument and reports an unreadable file as 0.0.
    EXPECT_EQ(sq::_dur_wav_s(mp3), 0.0);

    // The first registration decides the record.
    EXPECT_EQ(sq::_archivo_audio(reg, mono24, 30, 99.0), "audio-1");
    // At 30 fps the same file would be 300 frames long, yet the record keeps the 250 counted at
    // 25. Lengths are stored in frames, so one registry should serve a single frame rate.
    EXPECT_EQ(reg.en(mono24).frames, 250);
    EXPECT_EQ(reg.size(), 4u);
    EXPECT_EQ(reg.entradas()[2].first, mp3);
    EXPECT_THROW(reg.en("/otro.wav"), std::out_of_range);
}

TEST(SequencerRegistro, RecorridoDeTrozos) {
    const fs::path dir = vion::fixtures::carpeta_temporal("sequencer.reg_trozos");
    // If the reader did not skip the pad byte, it would look for the next chunk id one byte early
    // and miss the fmt or data chunk that follows.
    const std::string lista = pr::chunk("LIST", "INFOx");  // odd size: one pad byte follows
    // Length is data bytes / block size / rate: pcm16.wav holds 32000 bytes in 4-byte blocks at
    // 8000 Hz, so 1.0 s. Sample sizes round up to whole bytes, so 12 bits take 2.
    // una_hora_dice.wav claims 7200000 bytes but holds 1000, so 0.5 s. solo_cabecera.wav has no
    // samples and is still readable, at 0.0 s, which is not the same as nullopt. fmt has to come
    // before data: data_antes.wav has both and is refused.
    const struct {
        const char* nombre;
        std::vector<std::string> trozos;
        std::optional<sq::InfoAudio> info;  // nothing: unreadable
    } casos[] = {
        {"pcm16.wav", {pr::fmt_simple(1, 2, 8000, 16), pr::data(8000 * 4)}, sq::InfoAudio{1.0, 8000, 2}},
        {"lista_impar.wav", {pr::fmt_simple(1, 1, 8000, 16), lista, pr::data(4000 * 2)}, sq::InfoAudio{0.5, 8000, 1}},
        {"lista_antes.wav", {lista, pr::fmt_simple(1, 1, 8000, 8), pr::data(2000)}, sq::InfoAudio{0.25, 8000, 1}},
        {"ext_pcm.wav", {pr::fmt_extensible(1, 1, 1000, 24), pr::data(3 * 1500)}, sq::InfoAudio{1.5, 1000, 1}},
        {"ext_real.wav", {pr::fmt_extensible(3, 2, 1000, 32), pr::data(8 * 500)}, sq::InfoAudio{0.5, 1000, 2}},
        {"real64.wav", {pr::fmt_simple(3, 1, 1000, 64), pr::data(8 * 2000)}, sq::InfoAudio{2.0, 1000, 1}},
        {"bits12.wav", {pr::fmt_simple(1, 1, 1000, 12), pr::data(2 * 1000)}, sq::InfoAudio{1.0, 1000, 1}},
        {"rate0.wav", {pr::fmt_simple(1, 1, 0, 16), pr::data(2 * 96000)}, sq::InfoAudio{2.0, 48000, 1}},
        // The samples the file holds, whatever the data size claims; 0 or all ones read to the end.
        {"una_hora_dice.wav", {pr::fmt_simple(1, 1, 1000, 16), "data" + pr::le(3600 * 2000, 4) + std::string(1000, '\0')},
         sq::InfoAudio{0.5, 1000, 1}},
        {"solo_cabecera.wav", {pr::fmt_simple(1, 1, 1000, 16), "data" + pr::le(40000, 4)}, sq::InfoAudio{0.0, 1000, 1}},
        {"grabando.wav", {pr::fmt_simple(1, 1, 1000, 16), "data" + pr::le(0, 4) + std::string(2000, '\0')},
         sq::InfoAudio{1.0, 1000, 1}},
        {"grabando_ff.wav", {pr::fmt_simple(1, 1, 1000, 16), "data" + pr::le(0xFFFFFFFFu, 4) + std::string(1000, '\0')},
         sq::InfoAudio{0.5, 1000, 1}},
        {"data_antes.wav", {pr::data(2000), pr::fmt_simple(1, 1, 1000, 16)}, std::nullopt},
        {"sin_data.wav", {pr::fmt_simple(1, 1, 1000, 16)}, std::nullopt},
        {"sin_fmt.wav", {pr::data(2000)}, std::nullopt},
        {"cero_canales.wav", {pr::fmt_simple(1, 0, 1000, 16), pr::data(2000)}, std::nullopt},
        {"cero_bits.wav", {pr::fmt_simple(1, 1, 1000, 0), pr::data(2000)}, std::nullopt},
        {"adpcm.wav", {pr::fmt_simple(2, 1, 1000, 4), pr::data(2000)}, std::nullopt},
        {"ext_otro.wav", {pr::fmt_extensible(2, 1, 1000, 16), pr::data(2000)}, std::nullopt},
        {"fmt_corto.wav", {pr::chunk("fmt ", std::string(14, '\1')), pr::data(2000)}, std::nullopt},
    };
    for (const auto& c : casos) {
        const fs::path p = dir / c.nombre;
        pr::escribir_wav(p, c.trozos);
        // No readable case in the table lasts 7.5 s, so that length can only come from the
        // fallback.
        const sq::InfoAudio info = sq::_info_audio(p.string(), 7.5);
        const sq::InfoAudio esperado = c.info.value_or(sq::InfoAudio{7.5, 48000, 2});
        EXPECT_DOUBLE_EQ(info.duracion, esperado.duracion) << c.nombre;
        EXPECT_EQ(info.frecuencia, esperado.frecuencia) << c.nombre;
        EXPECT_EQ(info.canales, esperado.canales) << c.nombre;
        // The WAV length reads a rate of 0 as 1.
        const double dur = !c.info ? 0.0 : std::string(c.nombre) == "rate0.wav" ? 96000.0 : esperado.duracion;
        // The two readers differ on rate0.wav: its 96000 samples last 2.0 s at the 48000 Hz that
        // _info_audio puts in place of 0, but 96000 s at 1 Hz here.
        EXPECT_DOUBLE_EQ(sq::_dur_wav_s(p.string()), dur) << c.nombre;
    }
    // One file has the wrong tag, the other ends after 4 bytes, before the 12-byte RIFF header is
    // complete. Both must come back with the defaults.
    std::ofstream(dir / "riff_no.wav") << "RIFX0000WAVEfmt ";
    std::ofstream(dir / "corto.wav") << "RIFF";
    for (const char* n : {"riff_no.wav", "corto.wav"}) EXPECT_EQ(sq::_info_audio((dir / n).string()).frecuencia, 48000);

    // Two spellings of one file are two records.
    sq::RegistroAudio reg;
    const std::string a = (dir / "pcm16.wav").string();
    EXPECT_EQ(sq::_archivo_audio(reg, a, 25), "audio-1");
    // The path operator / does not normalise, so this string keeps its "./", and the registry
    // compares the text of paths, not the files they lead to.
    EXPECT_EQ(sq::_archivo_audio(reg, (dir / "." / "pcm16.wav").string(), 25), "audio-2");
    EXPECT_EQ(sq::_archivo_audio(reg, a, 25), "audio-1");
}

TEST(SequencerMusica, Ganancia) {
    // The factor is 10^(dB/20) rounded to 4 decimals: -18 gives 0.12589, stored as 0.1259. The
    // exact comparisons here depend on that rounding.
    EXPECT_EQ(sq::_db_gain(-18.0), 0.1259);
    EXPECT_EQ(sq::_db_gain(-12.0), 0.2512);
    EXPECT_EQ(sq::_db_gain(-6.0), 0.5012);
    EXPECT_EQ(sq::_db_gain(0.0), 1.0);
    // Two points at one time form a step. Beyond the ends the first or last level holds (-1 gives
    // 0.0, 9 gives 0.8). Between points the level is interpolated: 2 lies halfway from 1.0 at time
    // 1 to 0.5 at time 3, so 0.75.
    const std::vector<std::pair<double, double>> env = {{0, 0.0}, {1, 1.0}, {1, 1.0}, {3, 0.5}, {3, 0.8}};
    EXPECT_EQ(sq::_piecewise(env, -1), 0.0);
    EXPECT_EQ(sq::_piecewise(env, 0.5), 0.5);
    EXPECT_EQ(sq::_piecewise(env, 2), 0.75);
    EXPECT_EQ(sq::_piecewise(env, 3), 0.5);  // a shared time: the lowest level
    EXPECT_EQ(sq::_piecewise(env, 9), 0.8);
}

// (frame, level text) of every keyframe of a track.
std::vector<std::pair<long long, std::string>> claves(const std::string& pista) {
    std::vector<std::pair<long long, std::string>> r;
    // Matches just this compact spelling, so a keyframe laid out with spaces or line breaks would
    // drop out of the list. The level stays text, which makes "1.0" and "1" different in the
    // comparisons.
    static const std::regex re("<keyframe><when>(-?\\d+)</when><value>([^<]*)</value></keyframe>");
    for (std::sregex_iterator it(pista.begin(), pista.end(), re), fin; it != fin; ++it)
        r.emplace_back(std::stoll((*it)[1]), (*it)[2]);
    return r;
}

// song_out is derived so that the span in the song equals the span on the timeline: 10 to 70 with
// song_in 4.0 ends at 64.0.
Valor cancion(double t0, double t1, double song_in, const std::string& archivo = "/no/song.wav") {
    return Valor::mapa({{"title", "Song"}, {"file", archivo}, {"song_duration", 200.0}, {"song_in", song_in},
                        {"song_out", song_in + (t1 - t0)}, {"timeline_start", t0}, {"timeline_end", t1}});
}

TEST(SequencerMusica, PistaDeUnaCancion) {
    const std::string archivo = vion::fixtures::carpeta_temporal("sequencer.musica") + "/Tema & <1>.wav";
    Valor s = cancion(10.0, 70.0, 4.0, archivo);
    s["title"] = "Tema & <1>";
    const Valor music = Valor::mapa({{"songs", Valor::lista({s})}, {"duck_ranges", J("[[20.0, 30.0]]")}});
    sq::RegistroAudio reg;
    const std::string rb = sq::rate_block(30);
    const std::string pista = sq::_music_track_xml(s, 1, music, 30, rb, reg);
    // The file is never written, so its length comes from song_duration: 200 s at 30 fps is 6000
    // frames.
    EXPECT_EQ(reg.en(archivo), (sq::ArchivoAudio{"audio-1", 6000, 48000, 2}));
    // Keyframe times count frames of the song file, not of the timeline: second t becomes (t - 10
    // + 4) × 30. The default fades take 1.5 s in (120 to 165) and 3 s out (1830 to 1920). The
    // speech from 20 to 30 maps to 420 to 720, with a 0.5 s ramp outside each end (405 and 735),
    // so the music is already down when it begins. 0.1259 is -18 dB, the level used when duck_db
    // is absent.
    const std::string esperado =
        "                <track>\n"
        "                  <clipitem id=\"music-1\">\n"
        "                    <name>Tema &amp; &lt;1&gt;</name>\n"
        "                    <enabled>TRUE</enabled>\n"
        "                    <duration>6000</duration>\n"
        "                    <rate><timebase>30</timebase><ntsc>FALSE</ntsc></rate>\n"
        "                    <in>120</in><out>1920</out>\n"
        "                    <start>300</start><end>2100</end>\n"
        "                    <file id=\"audio-1\"/>\n"
        "                    <filter>\n"
        "                      <effect>\n"
        "                        <name>Audio Levels</name>\n"
        "                        <effectid>audiolevels</effectid>\n"
        "                        <effectcategory>audiolevels</effectcategory>\n"
        "                        <effecttype>audiolevels</effecttype>\n"
        "                        <mediatype>audio</mediatype>\n"
        "                        <parameter>\n"
        "                          <parameterid>level</parameterid>\n"
        "                          <name>Level</name>\n"
        "                          <valuemin>0</valuemin>\n"
        "                          <valuemax>3.98109</valuemax>\n"
        "                          <value>1</value>\n"
        "                          <keyframe><when>120</when><value>0.0</value></keyframe>"
        "<keyframe><when>165</when><value>1.0</value></keyframe>"
        "<keyframe><when>405</when><value>1.0</value></keyframe>"
        "<keyframe><when>420</when><value>0.1259</value></keyframe>"
        "<keyframe><when>720</when><value>0.1259</value></keyframe>"
        "<keyframe><when>735</when><value>1.0</value></keyframe>"
        "<keyframe><when>1830</when><value>1.0</value></keyframe>"
        "<keyframe><when>1920</when><value>0.0</value></keyframe>\n"
        "                        </parameter>\n"
        "                      </effect>\n"
        "                    </filter>\n"
        "                  </clipitem>\n"
        "                </track>";
    EXPECT_EQ(pista, esperado);
}

TEST(SequencerMusica, FundidosYAgachados) {
    using K = std::vector<std::pair<long long, std::string>>;
    sq::RegistroAudio reg;
    const std::string rb = sq::rate_block(30);
    // An inner song crossfades at both ends; ducking that begins before it multiplies its fade-in.
    {
        const Valor a = cancion(0.0, 60.0, 0.0), b = cancion(60.0, 90.0, 0.0), c = cancion(90.0, 120.0, 0.0);
        const Valor music = Valor::mapa({{"songs", Valor::lista({a, b, c})},
                                         {"crossfade", J(R"({"at": 60.0, "duration": 2.0})")},
                                         {"duck_db", -12.0},
                                         {"duck_ranges", J("[[50.0, 61.0]]")}});
        // The 2 s crossfade rises from frame 0 to 60, while the speech that ends at 61.0 releases
        // the music from frame 30 to 45. The levels multiply: at 30, 0.5 × 0.2512 (-12 dB) =
        // 0.1256; at 45, 0.75 × 1.0 = 0.75.
        EXPECT_EQ(claves(sq::_music_track_xml(b, 2, music, 30, rb, reg)),
                  (K{{0, "0.0"}, {30, "0.1256"}, {45, "0.75"}, {60, "1.0"}, {840, "1.0"}, {900, "0.0"}}));
        // An equal record is not the first entry: the crossfade applies, not the block's fades.
        const Valor igual = a.profunda();
        // The first song is recognised by identity, not by value. Passing a itself would give the
        // default 1.5 s fade-in, ending at frame 45; its deep copy gets the 2 s crossfade, ending
        // at 60. Callers must therefore pass the very record that is in the list.
        EXPECT_EQ(claves(sq::_music_track_xml(igual, 1, music, 30, rb, reg)).at(1), (std::pair<long long, std::string>{60, "1.0"}));
    }
    // Shorter than its fades.
    const Valor corta = cancion(0.0, 2.0, 0.0);
    // A fade-in of 1.5 s and a fade-out of 3 s don't fit in 2 s. The fade-in keeps its length and
    // the fade-out starts where it ends, at frame 45.
    EXPECT_EQ(claves(sq::_music_track_xml(corta, 1, Valor::mapa({{"songs", Valor::lista({corta})}}), 30, rb, reg)),
              (K{{0, "0.0"}, {45, "1.0"}, {60, "0.0"}}));
    // A fade of length 0 is a hard cut at full level, not a fade over the whole song: several songs without a
    // crossfade play their inner ones at 1.0 from end to end; a last song without fade-out holds 1.0 to its end.
    {
        const Valor a = cancion(0.0, 10.0, 0.0), b = cancion(10.0, 20.0, 5.0), c = cancion(20.0, 30.0, 0.0);
        // A null crossfade and one of length 0 must give the same result.
        for (const Valor& cf : {Valor(), J(R"({"duration": 0.0})")}) {
            const Valor music = Valor::mapa({{"songs", Valor::lista({a, b, c})}, {"crossfade", cf}});
            // b starts 5 s into its file, so its 10 s run from frame 150 to 450.
            EXPECT_EQ(claves(sq::_music_track_xml(b, 2, music, 30, rb, reg)), (K{{150, "1.0"}, {450, "1.0"}}));
            // The last song still gets the default 3 s fade-out, from 210 to 300; just its start
            // is a hard cut.
            EXPECT_EQ(claves(sq::_music_track_xml(c, 3, music, 30, rb, reg)),
                      (K{{0, "1.0"}, {210, "1.0"}, {300, "0.0"}}));
        }
        // An explicit 0, whether written as a real or as an integer, switches a fade off and is
        // not replaced by the default length.
        const Valor sola = Valor::mapa({{"songs", Valor::lista({a})}, {"fade_in_s", 0.0}, {"fade_out_s", 0}});
        EXPECT_EQ(claves(sq::_music_track_xml(a, 1, sola, 30, rb, reg)), (K{{0, "1.0"}, {300, "1.0"}}));
    }
    // Ramps that cross; a range past the end is cut there; times equal to 3 decimals merge and are evaluated at
    // the rounded time (1.0002 joins the fade's 1.0; 1.5002 is read at 1.5).
    {
        const Valor s = cancion(0.0, 60.0, 0.0);
        // The first ramp starts at 1.5002 - 0.5 = 1.0002, which merges with the end of the fade-in
        // at 1.0. Read at 1.5, just before the ramp's end, the level is 0.1262 and not yet 0.1259.
        // The range from 55 to 70 is cut at the song's end, where the fade-out from 1710 still
        // brings it to 0.0, and the one from 90 to 95 adds no keyframes.
        const Valor music = Valor::mapa(
            {{"songs", Valor::lista({s})},
             {"fade_in_s", 1.0},
             {"duck_ranges", J("[[1.5002, 10.0], [20.0, 30.0], [30.2, 40.0], [55.0, 70.0], [90, 95]]")}});
        EXPECT_EQ(claves(sq::_music_track_xml(s, 1, music, 30, rb, reg)),
                  (K{{0, "0.0"},      {30, "1.0"},      {45, "0.1262"},   {300, "0.1259"}, {315, "1.0"},
                     {585, "1.0"},    {600, "0.1259"},  {891, "1.0"},     {900, "0.1259"}, {906, "0.1259"},
                     {915, "1.0"},    {1200, "0.1259"}, {1215, "1.0"},    {1635, "1.0"},   {1650, "0.1259"},
                     {1710, "0.1259"}, {1800, "0.0"}}));
    }
    // A speech from the song's first frame: ducked from there, under its fade-in, with or without one (the ramp
    // cut at the song's start left a full-level point there, and the song slid down over the whole speech).
    {
        const Valor s = cancion(0.0, 60.0, 0.0);
        for (const auto& [entrada, esperado] :
             {std::pair{Valor(), K{{0, "0.0"}, {45, "0.1259"}, {600, "0.1259"}, {615, "1.0"}, {1710, "1.0"}, {1800, "0.0"}}},
              std::pair{Valor(0.0), K{{0, "0.1259"}, {600, "0.1259"}, {615, "1.0"}, {1710, "1.0"}, {1800, "0.0"}}}}) {
            Valor music = Valor::mapa({{"songs", Valor::lista({s})}, {"duck_ranges", J("[[0.0, 20.0]]")}});
            // A null entrada leaves the key out, which selects the default 1.5 s fade-in (frame
            // 45), while 0.0 is set explicitly and starts the song at the ducked level. music is
            // built anew in each pass, so the setting doesn't carry over.
            if (!entrada.es_nulo()) music.poner("fade_in_s", entrada);
            EXPECT_EQ(claves(sq::_music_track_xml(s, 1, music, 30, rb, reg)), esperado);
        }
    }
    // What the track requires.
    Valor sin_file = cancion(0.0, 2.0, 0.0);
    sin_file.borrar("file");
    EXPECT_THROW(sq::_music_track_xml(sin_file, 1, Valor::mapa({{"songs", Valor::lista({sin_file})}}), 30, rb, reg),
                 std::out_of_range);
    // songs in the block and file in the song are required, and a missing one throws. The fades,
    // crossfade, duck_db and duck_ranges may be left out, as the cases above do.
    EXPECT_THROW(sq::_music_track_xml(corta, 1, Valor::mapa(), 30, rb, reg), std::out_of_range);
}

}  // namespace
