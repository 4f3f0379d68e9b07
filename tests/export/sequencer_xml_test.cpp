// Every building block, with names no file system forbids, in a minimal xmeml document that xmllint accepts.
#include <gtest/gtest.h>

#include "core/plataforma.h"
#include "export/sequencer/interno.h"
#include "export/sequencer_prueba.h"
#include "fixtures/fixtures.h"

namespace {

namespace fs = std::filesystem;
namespace sq = vion::sequencer;
using vion::herramientas::Valor;

// An ampersand, markup, both quotes, non-ASCII, a control character and a byte that is not UTF-8.
const std::string RARO = "Cam & <1> \"q\" 'a' ñ\x01\xFF";

// Without --valid the tool checks well-formedness only, so the bare DOCTYPE needs no DTD. --noout
// drops the echoed tree, and complaints are read from errores.
vion::plataforma::Resultado xmllint(const fs::path& archivo) {
    return vion::plataforma::ejecutar({"xmllint", "--noout", archivo.string()}, 60.0);
}

TEST(SequencerXml, DocumentoBienFormado) {
    const fs::path dir = vion::fixtures::carpeta_temporal("sequencer.xml");
    const std::string mic = vion::prueba::wav_silencio(dir / (RARO + ".wav"), 20);
    const double fps = 29.97;
    const std::string rb = sq::rate_block(fps);
    sq::RegistroAudio reg;

    // Main sequence: one video clip item with its motion, camera-audio fill, microphone tracks, music.
    std::vector<std::string> pista_v = {"                  <clipitem id=\"seq-v1\">\n                    <name>" +
                                        sq::_x(RARO) + "</name>\n                    <file id=\"file-1\"/>" +
                                        sq::motion_block(90, 1920, 1080, 1920, 1080, true) +
                                        "\n                  </clipitem>"};
    sq::Plano p;
    p.ci = 1;
    p.i = 1;
    p.vf = "/v/" + RARO + ".mp4";
    p.tl_start = 0;
    p.tl_end = 300;
    p.dur_f = 300;
    p.nombre = sq::_x(RARO);
    p.etiqueta = "\n                    <labels><label2>Yellow</label2></labels>";
    p.bloque = 10.0;
    // p keeps only the address, so pista_v must outlive it; the same vector is spliced and printed
    // below.
    p.pista_v = &pista_v;
    // The covered range, 100 to 200, lies inside the clip's 0 to 300 and equals the microphone
    // take's place below.
    std::map<std::int64_t, std::vector<sq::Rango>> cubierto = {{1, {{100, 200}}}}, a1_de;
    std::set<std::int64_t> enlazado;
    std::vector<std::string> seq_audio;
    ASSERT_TRUE(sq::_rellenar_bloques(sq::_bloques({p}), cubierto, a1_de, enlazado, seq_audio, fps, rb, std::nullopt));

    Valor r = Valor::mapa({{"archivo", mic}, {"inicio_en_archivo", 1.0}, {"pista", RARO}, {"duracion", 4.0}});
    r.poner("otras", Valor::lista({Valor::mapa({{"archivo", mic}, {"inicio_en_archivo", 1.0}, {"pista", "b"}})}));
    const auto mics = sq::_pista_soundbench({{r, 100, 200, 0, 0, 1, 1}}, fps, rb, reg);
    // The microphone links go right after the file element and before the motion block. 19 is the
    // length of the searched literal, which must match the one in pista_v character for character.
    pista_v[0].insert(pista_v[0].find("<file id=\"file-1\"/>") + 19, mics.enlaces.at(1));
    const std::string hueco = "              <track>\n                  <clipitem id=\"seq-a1-b9\">" +
                              sq::_nivel_xml(Valor(-4.5)) + "\n                  </clipitem>\n              </track>";

    Valor song = Valor::mapa({{"title", RARO}, {"file", mic}, {"song_duration", 20.0}, {"song_in", 0.0},
                              {"song_out", 10.0}, {"timeline_start", 0.0}, {"timeline_end", 10.0}});
    const Valor music = Valor::mapa({{"songs", Valor::lista({song})}, {"duck_ranges", vion::prueba::J("[[2, 4]]")}});
    const std::string musica = sq::_music_track_xml(song, 1, music, fps, rb, reg);

    Valor ficha = Valor::mapa({{"duracion_s", 20.0}});
    ficha.poner("soundbites", vion::prueba::J(R"([{"inicio": 1, "fin": 3, "que": "risa"}])"));
    // The odd name replaces a plain word after parsing, since RARO's control character and stray
    // byte cannot stand raw in JSON text.
    ficha["soundbites"][0].poner("que", RARO);
    Valor fichas = Valor::mapa();
    fichas.poner(mic, ficha);
    const std::string soundbites = sq::_secuencia_soundbites(fichas, fps, 1, reg, "es", {});
    // An empty result would still leave the document well-formed, with the soundbite block
    // unchecked.
    ASSERT_FALSE(soundbites.empty());

    // The fill gives bare clip items, so they get their track here; mics.pistas and musica go
    // under audio as they are.
    std::string audio1 = "              <track>\n";
    for (const auto& s : seq_audio) audio1 += s + "\n";
    audio1 += "              </track>";
    // Plain concatenation: only the two names are escaped here, so each block has to arrive
    // escaped. soundbites follows the closing sequence tag as a sibling under children.
    const std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE xmeml>\n<xmeml version=\"5\">\n"
                            "  <project>\n    <name>" + sq::_x(RARO) + "</name>\n    <children>\n"
                            "      <sequence id=\"seq\">\n        <name>" + sq::_x(RARO) + "</name>\n        " + rb +
                            "\n        <media>\n          <video>\n            <track>\n" + pista_v[0] +
                            "\n            </track>\n          </video>\n          <audio>\n" + audio1 + "\n" +
                            mics.pistas + "\n" + musica + "\n" + hueco + "\n          </audio>\n        </media>\n"
                            "      </sequence>\n" + soundbites + "\n    </children>\n  </project>\n</xmeml>\n";
    // The writer refuses text that is not UTF-8, so this also proves the escaping gave UTF-8.
    vion::herramientas::escribir_texto(dir / "timeline.xml", doc);
    const auto r_ok = xmllint(dir / "timeline.xml");
    EXPECT_TRUE(r_ok.ok()) << r_ok.errores;
    // XML 1.0 forbids U+0001 even as a character reference, so the escaping has to drop it.
    EXPECT_EQ(doc.find('\x01'), std::string::npos);
    // The markup characters and quotes become entities, ñ passes through, \x01 leaves nothing
    // behind, and the byte FF becomes U+FFFD, written EF BF BD.
    EXPECT_NE(doc.find("Cam &amp; &lt;1&gt; &quot;q&quot; &apos;a&apos; ñ\xEF\xBF\xBD"), std::string::npos);

    // The check bites: the raw name is refused.
    std::ofstream(dir / "crudo.xml") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xmeml><name>" << RARO
                                     << "</name></xmeml>\n";
    // The temporary stream closes at the end of its statement, so the file is complete before
    // xmllint reads it.
    EXPECT_FALSE(xmllint(dir / "crudo.xml").ok());
}

}  // namespace
