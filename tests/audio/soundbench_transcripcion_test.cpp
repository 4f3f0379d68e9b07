// The stage's speech recognition: a batch on the pool gives what one-by-one recognition gives (real recogniser on
// English espeak-ng speech), the batch rules with a counting stand-in model, the worker count, and the memory on
// disk.
#include <dirent.h>
#include <sched.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "audio/soundbench.h"
#include "audio/soundbench/interno.h"
#include "core/config.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"
#include "fixtures/en_json.h"
#include "layers/sync_medios.h"
#include "speech/transcriptor.h"

using namespace vion;
using herramientas::Valor;
namespace sb = vion::soundbench;
namespace fs = std::filesystem;

namespace {

std::size_t hilos_vivos() {
    std::size_t n = 0;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (const dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') ++n;
        ::closedir(d);
    }
    return n;
}

sb::PedidoTranscripcion pedido(const std::string& ruta, std::optional<double> ini = std::nullopt,
                               std::optional<double> dur = std::nullopt, bool con_segmentos = false,
                               std::optional<std::string> idioma = std::nullopt) {
    return {ruta, ini, dur, con_segmentos, idioma};
}

// A stand-in model: counts its recognitions, answers the file's name, fails for a missing file, and takes its time
// over a file named "lento". Over one named "espera" it asks for helpers once before anyone can be waiting on it
// (`antes_de_esperar`), says it has (`pidio`), then until it is granted some (`dados`) or ten seconds pass.
std::atomic<int> reconocidos{0};
// The most recognisers the stage held while one of these was at work.
std::atomic<int> mas_vivos{0};
std::atomic<int> antes_de_esperar{-1}, dados{0}, vivos_al_darlos{0};
std::atomic<bool> pidio{false};
class Falso : public transcriptor::Modelo {
public:
    transcriptor::Resultado transcribe(const std::string& audio, const transcriptor::Opciones& o) override {
        ++reconocidos;
        for (int v = sb::reconocedores_vivos(), m = mas_vivos.load(); v > m && !mas_vivos.compare_exchange_weak(m, v);) {
        }
        if (audio.find("lento") != std::string::npos) std::this_thread::sleep_for(std::chrono::milliseconds(400));
        if (audio.find("espera") != std::string::npos && o.mas_hilos) {
            antes_de_esperar = o.mas_hilos();
            pidio = true;
            for (int i = 0; i < 2000 && dados == 0; ++i) {
                dados += o.mas_hilos();
                if (dados == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            vivos_al_darlos = sb::reconocedores_vivos();
        }
        if (!fs::exists(audio)) throw std::runtime_error("no se pudo leer " + audio);
        transcriptor::Resultado r;
        const double ini = o.clip_timestamps.empty() ? 0.0 : o.clip_timestamps[0];
        r.segments.push_back({ini, ini + 1.0, " " + fs::path(audio).filename().string(), -0.25, 0.0, 0.0, {}});
        r.info.language = o.language.value_or("en");
        r.info.language_probability = 0.5;
        return r;
    }
};

// Puts the stand-in loader in place for a scope; `falla_desde` fails every load from that one on (counted from 1).
struct ConFalso {
    explicit ConFalso(int falla_desde = 0) : antes(sb::_cargar_modelo()) {
        reconocidos = 0;
        auto cargas = std::make_shared<std::atomic<int>>(0);
        sb::_cargar_modelo() = [cargas, falla_desde](const std::string&, int) -> std::unique_ptr<transcriptor::Modelo> {
            if (falla_desde && ++*cargas >= falla_desde) throw std::runtime_error("sin memoria para el modelo");
            return std::make_unique<Falso>();
        };
    }
    ~ConFalso() { sb::_cargar_modelo() = antes; }
    sb::CargarModelo antes;
};

std::string archivo(const fs::path& d, const std::string& nombre) {
    std::ofstream(d / nombre) << nombre;
    return (d / nombre).string();
}

}  // namespace

// Three 20 s English files, each whole with its segments and as an 8 s window, on two workers: the records equal one
// by one recognition, and the workers are gone when the call returns.
TEST(SoundbenchTranscripcion, LoteIgualAUnoPorUno) {
    fixtures::Entorno workers("VION_WORKERS", "6");
    ASSERT_EQ(sb::procesos_whisper(), 2);
    std::vector<sb::PedidoTranscripcion> pedidos;
    const char* textos[] = {fixtures::TEXTO_HABLA_EN,
                            "The band will start playing after dinner, so please find your seats and enjoy the food.",
                            "Thank you all for coming tonight. We could not have asked for better friends and family."};
    for (int i = 0; i < 3; ++i) {
        const std::string f = sync_medios::voz("tr_en_" + std::to_string(i) + ".wav", textos[i], "en", 140, 20);
        pedidos.push_back(pedido(f, std::nullopt, std::nullopt, true, std::nullopt));
        pedidos.push_back(pedido(f, 1.0, 8.0));
    }
    const auto t = sb::_transcriptor("base");
    const std::size_t antes = hilos_vivos();
    ASSERT_TRUE(t->precalcular(pedidos, {}));
    EXPECT_EQ(hilos_vivos(), antes);
    EXPECT_EQ(t->pendientes(), pedidos.size());
    std::vector<Valor> lote;
    for (const auto& p : pedidos) lote.push_back(t->transcribir(p));
    EXPECT_EQ(t->pendientes(), 0u);
    for (std::size_t i = 0; i < pedidos.size(); ++i) {
        const Valor serie = t->transcribir(pedidos[i]);
        EXPECT_EQ(herramientas::json_texto(lote[i]), herramientas::json_texto(serie)) << i;
        EXPECT_EQ(lote[i].claves(), (std::vector<std::string>{"texto", "idioma", "confianza", "segmentos", "claridad"}));
    }
    EXPECT_FALSE(lote[0]["segmentos"].vacio());
    EXPECT_TRUE(lote[1]["segmentos"].vacio() && lote[1]["claridad"].vacio());
    EXPECT_FALSE(lote[0]["texto"].como_texto().empty());
    EXPECT_EQ(lote[0]["idioma"].como_texto(), "en");
}

TEST(SoundbenchTranscripcion, ReglasDelLote) {
    const fs::path d = fixtures::carpeta_temporal("SoundbenchTranscripcion.reglas");
    const std::string a = archivo(d, "a.wav"), b = archivo(d, "b.wav"), lento = archivo(d, "lento.wav");
    ConFalso falso;
    fixtures::Entorno workers("VION_WORKERS", "6");
    const auto t = sb::_transcriptor("base");

    // One key (repeated), then only pending keys: no pool.
    EXPECT_FALSE(t->precalcular({pedido(a), pedido(a)}, {}));
    EXPECT_EQ(reconocidos, 0);
    {
        fixtures::Entorno uno("VION_WORKERS", "3");
        EXPECT_EQ(sb::procesos_whisper(), 1);
        EXPECT_FALSE(t->precalcular({pedido(a), pedido(b)}, {}));
        EXPECT_EQ(reconocidos, 0);
    }

    // Repeated keys once; progress in key order while the long first request ends last.
    std::vector<std::pair<double, std::string>> avance;
    ASSERT_TRUE(t->precalcular({pedido(lento), pedido(a), pedido(lento), pedido(b)},
                               [&](double f, const std::string& n) { avance.emplace_back(f, n); }));
    EXPECT_EQ(reconocidos, 3);
    // Each request named by its recording's path, for the caller to name as it shows recordings.
    const std::vector<std::pair<double, std::string>> esperado = {
        {0.0, lento}, {1.0 / 3, lento}, {2.0 / 3, a}, {1.0, b}};
    EXPECT_EQ(avance, esperado);
    EXPECT_FALSE(t->precalcular({pedido(a), pedido(b)}, {}));  // all pending
    EXPECT_EQ(herramientas::json_texto(t->transcribir(pedido(a))),
              R"({"texto": " a.wav", "idioma": "en", "confianza": 0.5, "segmentos": [], "claridad": []})");
    EXPECT_EQ(reconocidos, 3);
    t->transcribir(pedido(a));  // handed out once: now recognised anew
    EXPECT_EQ(reconocidos, 4);
    // A window of length 0 is the whole file, a key of its own.
    EXPECT_EQ(t->transcribir(pedido(a, 0.0, 0.0))["texto"].como_texto(), " a.wav");
    EXPECT_EQ(reconocidos, 5);

    // A worker's error is raised by the first call for it only.
    const std::string falta = (d / "falta.wav").string();
    ASSERT_TRUE(t->precalcular({pedido(falta), pedido(b, 2.0, 3.0, true, "es")}, {}));
    const int n = reconocidos;
    EXPECT_THROW(t->transcribir(pedido(falta)), std::runtime_error);
    EXPECT_EQ(reconocidos, n);
    EXPECT_THROW(t->transcribir(pedido(falta)), std::runtime_error);
    EXPECT_EQ(reconocidos, n + 1);
    EXPECT_EQ(herramientas::json_texto(t->transcribir(pedido(b, 2.0, 3.0, true, "es"))),
              R"({"texto": " b.wav", "idioma": "es", "confianza": 0.5, "segmentos": [[2.0, " b.wav"]], )"
              R"("claridad": [[2.0, 3.0, -0.25]]})");

    // An error of the first progress call reaches the caller.
    EXPECT_THROW(t->precalcular({pedido(a, 1.0, 1.0), pedido(b, 1.0, 1.0)},
                                [](double, const std::string&) { throw std::logic_error("barra rota"); }),
                 std::logic_error);
}

// A worker whose model cannot be made breaks the pool: what came before it in order stays ready, the rest is
// recognised one by one.
TEST(SoundbenchTranscripcion, PoolRoto) {
    const fs::path d = fixtures::carpeta_temporal("SoundbenchTranscripcion.roto");
    const std::string lento = archivo(d, "lento.wav"), a = archivo(d, "a.wav"), b = archivo(d, "b.wav");
    fixtures::Entorno workers("VION_WORKERS", "6");
    {
        ConFalso falso(3);  // the engine's own load and one worker's succeed
        const auto t = sb::_transcriptor("base");
        EXPECT_FALSE(t->precalcular({pedido(a), pedido(lento), pedido(b)}, {}));
        EXPECT_LE(t->pendientes(), 2u);
        for (const auto& r : {a, lento, b}) EXPECT_EQ(t->transcribir(pedido(r))["texto"].como_texto(), " " + fs::path(r).filename().string());
        EXPECT_EQ(t->pendientes(), 0u);
    }
    // Failing later progress calls: the same fallback (the first transcriber gone, its model's room free again).
    ConFalso sano;
    const auto u = sb::_transcriptor("base");
    int llamadas = 0;
    EXPECT_FALSE(u->precalcular({pedido(a), pedido(b)}, [&](double, const std::string&) {
        if (++llamadas == 2) throw std::runtime_error("canal cerrado");
    }));
    EXPECT_EQ(u->pendientes(), 1u);
}

// Requests heard in the background: one begun is waited for and handed out once, the one without a language
// standing for the same in the language it found; one not begun is heard by the caller and dropped; one that failed
// is heard again by the caller.
TEST(SoundbenchTranscripcion, AdelantadasEnElFondo) {
    const fs::path d = fixtures::carpeta_temporal("SoundbenchTranscripcion.fondo");
    const std::string lento = archivo(d, "lento.wav"), a = archivo(d, "a.wav");
    const std::string falta = (d / "falta.wav").string();
    ConFalso falso;
    const auto t = sb::_transcriptor("base");
    const auto empezadas = [](int n) {
        while (reconocidos < n) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    t->adelantar({pedido(lento, std::nullopt, std::nullopt, true), pedido(a, std::nullopt, std::nullopt, true)});
    empezadas(1);
    // The second waits behind the slow first: not begun, so heard here.
    EXPECT_EQ(t->transcribir(pedido(a, std::nullopt, std::nullopt, true))["texto"].como_texto(), " a.wav");
    EXPECT_EQ(reconocidos, 2);
    EXPECT_FALSE(t->precalcular({pedido(lento, std::nullopt, std::nullopt, true, "en")}, {}));
    EXPECT_EQ(herramientas::json_texto(t->transcribir(pedido(lento, std::nullopt, std::nullopt, true, "en"))),
              R"({"texto": " lento.wav", "idioma": "en", "confianza": 1.0, "segmentos": [[0.0, " lento.wav"]], )"
              R"("claridad": [[0.0, 1.0, -0.25]]})");
    EXPECT_EQ(reconocidos, 2);
    t->transcribir(pedido(lento, std::nullopt, std::nullopt, true, "en"));  // handed out once
    EXPECT_EQ(reconocidos, 3);

    // A language other than the one found is heard anew; a failure too, and its error reaches the caller.
    t->adelantar({pedido(a, std::nullopt, std::nullopt, true), pedido(falta, std::nullopt, std::nullopt, true)});
    empezadas(5);
    EXPECT_EQ(t->transcribir(pedido(a, std::nullopt, std::nullopt, true, "es"))["idioma"], Valor("es"));
    EXPECT_EQ(reconocidos, 6);
    EXPECT_THROW(t->transcribir(pedido(falta, std::nullopt, std::nullopt, true)), std::runtime_error);
    EXPECT_EQ(reconocidos, 7);

    // Gone while one is heard: the transcriber waits for it.
    const auto u = sb::_transcriptor("base");
    u->adelantar({pedido(lento)});
}

// A whole recording heard in the background takes no room from the rest of the stage until someone waits on it;
// then the waiting transcriber's own model gives up its place, and the recognition takes every place left in the
// budget as its helpers, given back when it ends. The transcriber loads its model again for a request of its own.
TEST(SoundbenchTranscripcion, EsperadaEnElFondoTomaElLugarLibre) {
    const int cupo = sb::reconocedores_a_la_vez();
    if (cupo < 2) GTEST_SKIP() << "one core: no room for a helper";
    const fs::path d = fixtures::carpeta_temporal("SoundbenchTranscripcion.esperada");
    const std::string entera = archivo(d, "espera.wav"), otra = archivo(d, "otra.wav");
    ConFalso falso;
    antes_de_esperar = -1, dados = 0, vivos_al_darlos = 0, pidio = false;
    {
        const auto t = sb::_transcriptor("base");
        t->adelantar({pedido(entera, std::nullopt, std::nullopt, true)});
        for (int i = 0; i < 2000 && !pidio; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(pidio) << "the background recognition is offered no helpers";
        EXPECT_EQ(antes_de_esperar, 0);
        EXPECT_EQ(t->transcribir(pedido(entera, std::nullopt, std::nullopt, true))["texto"].como_texto(), " espera.wav");
        // The background's model and its helpers fill the budget: the transcriber's own is not among them.
        EXPECT_EQ(dados, cupo - 1);
        EXPECT_EQ(vivos_al_darlos, cupo);
        // The helpers' places are back (the background's own goes as its thread ends).
        EXPECT_LE(sb::reconocedores_vivos(), 1);
        EXPECT_EQ(t->transcribir(pedido(otra))["texto"].como_texto(), " otra.wav");
    }
    EXPECT_EQ(sb::reconocedores_vivos(), 0);
}

// However many workers the machine offers, the recognisers alive at once (the transcriber's own, a batch's workers,
// their helpers and the background hearing) stay within the budget, and each request is still answered: on the
// machine's cores and on one core alone (no background thread, no helpers).
TEST(SoundbenchTranscripcion, ReconocedoresDentroDelPresupuesto) {
    const fs::path d = fixtures::carpeta_temporal("SoundbenchTranscripcion.presupuesto");
    std::vector<std::string> archivos;
    for (int i = 0; i < 6; ++i) archivos.push_back(archivo(d, "lento_" + std::to_string(i) + ".wav"));
    const std::string entera = archivo(d, "lento_entera.wav");
    ConFalso falso;
    fixtures::Entorno workers("VION_WORKERS", "30");  // ten workers a batch
    cpu_set_t propio;
    ASSERT_EQ(::sched_getaffinity(0, sizeof propio, &propio), 0);
    for (const bool un_nucleo : {false, true}) {
        if (un_nucleo) {
            cpu_set_t uno;
            CPU_ZERO(&uno);
            for (int c = 0; c < CPU_SETSIZE; ++c) {
                if (CPU_ISSET(c, &propio)) {
                    CPU_SET(c, &uno);
                    break;
                }
            }
            ASSERT_EQ(::sched_setaffinity(0, sizeof uno, &uno), 0);
        }
        const int cupo = sb::reconocedores_a_la_vez();
        EXPECT_LE(cupo, plataforma::nucleos_disponibles().value_or(cupo)) << un_nucleo;
        if (un_nucleo) {
            EXPECT_EQ(cupo, 1);
        }
        mas_vivos = 0;
        {
            const auto t = sb::_transcriptor("base");
            t->adelantar({pedido(entera, std::nullopt, std::nullopt, true)});
            std::vector<sb::PedidoTranscripcion> pedidos;
            for (const auto& f : archivos) pedidos.push_back(pedido(f, 0.0, 5.0));
            t->precalcular(pedidos, {});
            for (const auto& p : pedidos)
                EXPECT_EQ(t->transcribir(p)["texto"].como_texto(), " " + fs::path(p.ruta).filename().string());
            EXPECT_EQ(t->transcribir(pedido(entera, std::nullopt, std::nullopt, true))["texto"].como_texto(),
                      " lento_entera.wav");
            EXPECT_GE(mas_vivos.load(), 1);
            EXPECT_LE(mas_vivos.load(), cupo) << un_nucleo;
        }
        EXPECT_EQ(sb::reconocedores_vivos(), 0) << un_nucleo;
    }
    ASSERT_EQ(::sched_setaffinity(0, sizeof propio, &propio), 0);
}

// The recognisers alive at once follow the cores the process may use up to what the memory budget holds (four
// at work within 1 GB beside the listening's own memory), never under one.
TEST(SoundbenchTranscripcion, ReconocedoresPorNucleosYMemoria) {
    ASSERT_EQ(static_cast<int>((sb::GB_OBJETIVO - sb::GB_FUERA_DE_RECONOCEDORES) / sb::GB_POR_RECONOCEDOR), 4);
    cpu_set_t propio;
    ASSERT_EQ(::sched_getaffinity(0, sizeof propio, &propio), 0);
    std::vector<int> nucleos;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &propio)) nucleos.push_back(c);
    for (const auto& [n, esperado] : std::vector<std::pair<int, int>>{{1, 1}, {2, 2}, {3, 3}, {4, 4}, {6, 4}, {15, 4}}) {
        // A quota under the affinity (a container's) caps it: those cases are not this machine's.
        if (n > static_cast<int>(nucleos.size()) || n > plataforma::nucleos_disponibles().value_or(n)) continue;
        cpu_set_t k;
        CPU_ZERO(&k);
        for (int i = 0; i < n; ++i) CPU_SET(nucleos[static_cast<std::size_t>(i)], &k);
        ASSERT_EQ(::sched_setaffinity(0, sizeof k, &k), 0);
        EXPECT_EQ(sb::reconocedores_a_la_vez(), esperado) << n << " cores";
    }
    ASSERT_EQ(::sched_setaffinity(0, sizeof propio, &propio), 0);
}

TEST(SoundbenchTranscripcion, ProcesosWhisper) {
    for (const auto& [w, n] : std::vector<std::pair<const char*, int>>{{"1", 1}, {"3", 1}, {"6", 2}, {"30", 10}}) {
        fixtures::Entorno e("VION_WORKERS", w);
        EXPECT_EQ(sb::procesos_whisper(), n) << w;
    }
    fixtures::Entorno e("VION_WORKERS", nullptr);
    const int n = sb::procesos_whisper();
    EXPECT_GE(n, 1);
    EXPECT_LE(n, std::max(1, config::trabajadores(2.0)));
}

namespace {

// A transcriber that counts its calls and answers the path and window.
class Contador : public sb::Transcribir {
public:
    int llamadas = 0;
    std::vector<std::size_t> lotes;
    Valor transcribir(const sb::PedidoTranscripcion& p) override {
        ++llamadas;
        if (!fs::exists(p.ruta)) throw std::runtime_error("no existe");
        return Valor::mapa({{"texto", fs::path(p.ruta).filename().string()},
                            {"idioma", p.idioma ? Valor(*p.idioma) : Valor("en")},
                            {"confianza", 0.5},
                            {"segmentos", Valor::lista()},
                            {"claridad", Valor::lista()}});
    }
    bool con_precalcular() const override { return true; }
    bool precalcular(const std::vector<sb::PedidoTranscripcion>& p, const sb::Avance&) override {
        lotes.push_back(p.size());
        return false;
    }
    std::vector<std::string> adelantados;
    void adelantar(const std::vector<sb::PedidoTranscripcion>& p) override {
        for (const auto& x : p) adelantados.push_back(fs::path(x.ruta).filename().string());
    }
};

std::string leer(const fs::path& p) {
    std::ifstream f(p);
    return {std::istreambuf_iterator<char>(f), {}};
}

}  // namespace

TEST(SoundbenchTranscripcion, Memoria) {
    const fs::path d = fixtures::carpeta_temporal("SoundbenchTranscripcion.memoria");
    const std::string a = archivo(d, "a.wav"), b = archivo(d, "b.wav");
    const fs::path mem = d / "soundbench" / "transcripciones.json";
    EXPECT_EQ(sb::con_memoria(nullptr, mem), nullptr);
    EXPECT_FALSE(fs::exists(mem.parent_path()));

    auto c1 = std::make_shared<Contador>();
    auto m1 = sb::con_memoria(c1, mem);
    EXPECT_EQ(m1->transcribir(pedido(a))["texto"].como_texto(), "a.wav");
    m1->transcribir(pedido(a));
    m1->transcribir(pedido(a, std::nullopt, std::nullopt, false, "en"));  // another language
    m1->transcribir(pedido(a, 2.0, 8.0));                                // another window
    m1->transcribir(pedido(a, std::nullopt, std::nullopt, true));       // with segments
    EXPECT_EQ(c1->llamadas, 4);
    EXPECT_THROW(m1->transcribir(pedido((d / "falta.wav").string())), std::runtime_error);
    const Valor guardada = *herramientas::leer_json(mem);
    EXPECT_EQ(guardada.tamano(), 4u);
    EXPECT_EQ(guardada.claves()[0], sb::clave("base", pedido(a)));

    // A second run: everything from the memory, nothing written; the batch sends on only what is missing.
    const auto escrito = fs::last_write_time(mem);
    auto c2 = std::make_shared<Contador>();
    auto m2 = sb::con_memoria(c2, mem);
    EXPECT_TRUE(m2->con_precalcular());
    m2->precalcular({pedido(a), pedido(b), pedido(a, 2.0, 8.0)}, {});
    EXPECT_EQ(c2->lotes, std::vector<std::size_t>{1});
    m2->transcribir(pedido(a));
    m2->transcribir(pedido(a, 2.0, 8.0));
    EXPECT_EQ(c2->llamadas, 0);
    EXPECT_EQ(fs::last_write_time(mem), escrito);
    // Started ahead only where the memory holds the file's whole words in no language.
    m2->adelantar({pedido(a, std::nullopt, std::nullopt, true), pedido(b, std::nullopt, std::nullopt, true),
                   pedido(a, std::nullopt, std::nullopt, true, "en")});
    EXPECT_EQ(c2->adelantados, std::vector<std::string>{"b.wav"});
    // A touched file misses and adds an entry beside the old one; another model misses.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    fs::last_write_time(a, fs::file_time_type::clock::now());
    m2->transcribir(pedido(a));
    EXPECT_EQ(c2->llamadas, 1);
    auto m3 = sb::con_memoria(c2, mem, Valor(), "small");
    m3->transcribir(pedido(a));
    EXPECT_EQ(c2->llamadas, 2);
    EXPECT_EQ(herramientas::leer_json(mem)->tamano(), 6u);
}

TEST(SoundbenchTranscripcion, MemoriaSemillasYFallos) {
    const fs::path d = fixtures::carpeta_temporal("SoundbenchTranscripcion.semillas");
    const std::string a = archivo(d, "a.wav"), b = archivo(d, "b.wav"), c = archivo(d, "c.wav");
    const fs::path mem = d / "transcripciones.json";
    // A memory that is not JSON starts empty; seeds from the earlier results, an entry of the file winning.
    std::ofstream(mem) << "{no es json";
    auto cont = std::make_shared<Contador>();
    const Valor previas = Valor::mapa(
        {{a, Valor::mapa({{"idioma", "en"},
                          {"confianza", 0.9},
                          {"segmentos", Valor::lista({Valor::lista({0.5, "hola"}), Valor::lista({2.0, "todos"})})},
                          {"claridad", Valor::lista({Valor::lista({0.5, 1.5, -0.2})})}})},
         {b, Valor::mapa({{"claridad", Valor::lista({Valor::lista({0.0, 1.0, -0.3})})}})},
         {c, Valor::mapa({{"idioma", "en"}})}});
    auto m = sb::con_memoria(cont, mem, previas);
    EXPECT_EQ(herramientas::json_texto(m->transcribir(pedido(a, std::nullopt, std::nullopt, true, "en"))),
              R"({"texto": "hola todos", "idioma": "en", "confianza": 0.9, "segmentos": [[0.5, "hola"], [2.0, "todos"]], )"
              R"("claridad": [[0.5, 1.5, -0.2]]})");
    EXPECT_EQ(herramientas::json_texto(m->transcribir(pedido(b, std::nullopt, std::nullopt, true))),
              R"({"texto": "", "idioma": null, "confianza": null, "segmentos": [], "claridad": [[0.0, 1.0, -0.3]]})");
    EXPECT_EQ(cont->llamadas, 0);
    m->transcribir(pedido(c, std::nullopt, std::nullopt, true, "en"));  // no seed for c
    EXPECT_EQ(cont->llamadas, 1);
    // The file now holds the seeds and the new entry, on one line with non-ASCII as it is.
    const std::string texto = leer(mem);
    EXPECT_EQ(std::count(texto.begin(), texto.end(), '\n'), 0);
    EXPECT_EQ(herramientas::leer_json(mem)->tamano(), 3u);

    // A path with "ñ": the key escapes it, the file keeps it.
    const std::string n = archivo(d, "año.wav");
    struct stat st {};
    ASSERT_EQ(::stat(n.c_str(), &st), 0);
    const std::string f = std::to_string(st.st_size) + ":" +
                          std::to_string(static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec);
    EXPECT_EQ(sb::firma(n), f);
    EXPECT_EQ(sb::firma((d / "falta.wav").string()), std::nullopt);
    const std::string ruta_esc = vion::fixtures::en_json((d / "año.wav").string());
    EXPECT_EQ(sb::clave("base", pedido(n, 1.5, 8.0, false, "es")),
              "[\"base\", \"" + f + "\", \"" + ruta_esc + "\", 1.5, 8.0, false, \"es\"]");
    const fs::path sola = d / "sola" / "transcripciones.json";
    auto m4 = sb::con_memoria(std::make_shared<Contador>(), sola);
    m4->transcribir(pedido(n));
    EXPECT_EQ(leer(sola), "{\"" + [&] {
        std::string k = sb::clave("base", pedido(n));
        std::string e;
        for (char ch : k) e += (ch == '"' || ch == '\\') ? std::string("\\") + ch : std::string(1, ch);
        return e;
    }() + "\": {\"texto\": \"año.wav\", \"idioma\": \"en\", \"confianza\": 0.5, \"segmentos\": [], \"claridad\": []}}");

    // A memory that cannot be written (its folder is a file): the warning, and the record all the same.
    std::ofstream(d / "archivo") << "x";
    auto m5 = sb::con_memoria(std::make_shared<Contador>(), d / "archivo" / "transcripciones.json");
    EXPECT_EQ(m5->transcribir(pedido(a))["texto"].como_texto(), "a.wav");
}
