// The microphone stage: listen to the folder, place every recording in the day, find its key moments, synchronise
// it to the frame, write the clock-corrected copies and save the results. In one pass, or in two phases around the
// analysis's speech probe (the second measures only the voice clips the probe added and writes the copies).
#include <algorithm>
#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "audio/soundbench/interno.h"
#include "core/config.h"
#include "core/plataforma.h"

namespace vion::soundbench {

namespace fs = std::filesystem;
using herramientas::Valor;

Fases& fases() {
    static Fases f;
    return f;
}

namespace {

// Without a recogniser nothing is recognised: every request answers an empty record.
class SinReconocer : public Transcribir {
public:
    Valor transcribir(const PedidoTranscripcion&) override { return Valor::mapa(); }
};

// Leftover temporaries directly in the output folder: the writers' own (NAME.<pid>-<n>.tmp, kept while their
// writer lives: an analysis job may be writing a copy here) and hidden ".*.tmp" names that carry no writer.
void barrer_salida(const fs::path& salida) {
    std::error_code ec;
    if (!fs::is_directory(salida, ec)) return;
    std::vector<fs::path> archivos;
    for (fs::directory_iterator it(salida, ec), fin; !ec && it != fin; it.increment(ec)) {
        const std::string n = it->path().filename().string();
        std::error_code e2;
        if (!it->is_regular_file(e2)) continue;
        if (n.size() > 5 && n.front() == '.' && n.ends_with(".tmp") && !herramientas::pid_de_temporal(n)) {
            fs::remove(it->path(), e2);  // one already gone is no error
            continue;
        }
        archivos.push_back(it->path());
    }
    herramientas::barrer_temporales(archivos);
}

// A project file the stage cannot do without: read and parsed, a JSON object; otherwise the stage stops.
Valor leer_obligado(const fs::path& ruta) {
    Valor v;
    try {
        v = herramientas::json_leer(plataforma::leer_texto(ruta));
    } catch (const std::exception& e) {
        throw std::runtime_error("no se pudo leer " + ruta.filename().string() + ": " + e.what());
    }
    if (!v.es_mapa()) throw std::runtime_error(ruta.filename().string() + " no es un objeto JSON");
    return v;
}

// The earlier results of this folder, whatever their version: the transcription memory starts from them.
Valor semilla_de(const fs::path& datos, const std::string& carpeta) {
    try {
        const Valor doc = herramientas::json_leer(plataforma::leer_texto(datos / ARCHIVO_RESULTADOS));
        if (!doc.es_mapa() || doc.obtener("carpeta_audio").texto_o("") != carpeta) return Valor::mapa();
        const Valor a = doc.obtener("archivos");
        return a.es_mapa() ? a : Valor::mapa();
    } catch (const std::exception&) {
        return Valor::mapa();
    }
}

// "7 archivos: 2 sin_voz, 1 vacio, 4 voz": the classes in text order.
std::string conteo(const Valor& fichas) {
    std::map<std::string, int> n;
    for (const auto& [ruta, f] : fichas.entradas()) n[herramientas::str(f.obtener("clase"))]++;
    std::string r = std::to_string(fichas.tamano()) + " archivos: ";
    bool primero = true;
    for (const auto& [clase, k] : n) {
        if (!primero) r += ", ";
        primero = false;
        r += std::to_string(k) + " " + clase;
    }
    return r;
}

std::optional<std::set<std::string>> union_de(const ClipsDeVoz& a, const ClipsDeVoz& b) {
    if (!a || !b) return std::nullopt;
    std::set<std::string> u = *a;
    u.insert(b->begin(), b->end());
    return u;
}

// A closing step that runs once: a second call is a caller's mistake.
Cierre una_vez(std::function<void(const ClipsDeVoz&)> f) {
    auto hecho = std::make_shared<bool>(false);
    return [f = std::move(f), hecho](const ClipsDeVoz& voz) {
        if (*hecho) throw std::logic_error("el cierre de la medición de micrófonos ya se llamó");
        *hecho = true;
        f(voz);
    };
}

// Where the stage's bar stands once the recordings are listened to, and once they are placed in the day.
constexpr double PARTE_ESCUCHAR = 0.3;
constexpr double PARTE_UBICAR = 0.65;

// What the closing phase needs of the first one; only the closing step holds it.
struct EstadoFases {
    fs::path datos, salida;
    std::string carpeta;
    Valor footage;
    Valor fichas0;  // the records before synchronisation, never changed
    Valor memo;     // what the synchronisation measured, so that nothing is measured twice
    ClipsDeVoz v_pre;
    Valor fichas;
};

}  // namespace

Valor _cerrar_sincronia(const Valor& fichas0, const Valor& footage, const ClipsDeVoz& solo, Valor* memo,
                        bool copiar, const std::function<void(double)>& avance) {
    Valor fichas = copiar ? fichas0.profunda() : fichas0;
    Cronometro c("sincronia");
    // The recordings' lines and clips take nearly all of it; the chains, the twins and the clipping the rest.
    const auto parte = [&](double desde, double hasta) {
        return [&avance, desde, hasta](double x) {
            if (avance) avance(desde + (hasta - desde) * x);
        };
    };
    const Valor r = sincronizar_todos(fichas, footage, 2, solo, memo, parte(0.0, 0.9));
    for (const auto& [ruta, s] : r.entradas()) fichas[ruta].poner("sincronia", s);
    encadenar(fichas, footage, solo, memo);
    poner_por_otras_grabaciones(fichas);
    parte(0.9, 1.0)(0.3);
    heredar_copias(fichas, memo);
    parte(0.9, 1.0)(0.6);
    medir_recortes(fichas, memo);
    if (avance) avance(1.0);
    return fichas;
}

Valor _copias_y_guardar(Valor& fichas, const fs::path& datos, const fs::path& salida, const std::string& carpeta,
                        bool avance, const ClipsDeVoz& voz) {
    std::vector<std::string> listos;
    {
        Cronometro c("copias");
        listos = preparar_copias(fichas, salida, voz);
    }
    guardar_soundbench(datos, fichas, carpeta);
    if (avance) _avance(1.0);
    _aviso("listo. " + std::to_string(listos.size()) + " archivo(s) sirven para reemplazar audio de discurso.");
    return fichas;
}

std::pair<Valor, Cierre> procesar(const fs::path& carpeta_audio, const fs::path& carpeta_datos,
                                  std::shared_ptr<Transcribir> transcribir, const std::string& modelo_nombre,
                                  bool rehacer, bool diferir) {
    if (fases().procesar) return fases().procesar(carpeta_audio, carpeta_datos, diferir);
    const fs::path datos = carpeta_datos;
    const fs::path salida = datos / CARPETA_SALIDA;
    const std::string carpeta = carpeta_audio.string();

    barrer_salida(salida);
    const Valor footage = leer_obligado(datos / "footage_analysis.json");
    std::error_code ec;
    const Valor transcripts =
        fs::exists(datos / "transcripts.json", ec) ? leer_obligado(datos / "transcripts.json") : Valor::mapa();

    if (!rehacer) {
        Valor previas = ya_medido(datos, carpeta);
        if (!previas.vacio()) {
            bool falto_copia = false;
            for (const auto& [ruta, f] : previas.entradas()) falto_copia |= f.obtener("copia_fallo").verdad();
            if (falto_copia) {
                _aviso("el audio ya estaba medido; vuelvo a preparar las copias que no entraron en el disco");
                preparar_copias(previas, salida);
                // The copies take minutes: what the background pass merged meanwhile is folded in under the lock.
                BloqueoResultados bloqueo(datos);
                sumar_lo_escrito(datos, previas, version_guardada(datos));
                guardar_soundbench(datos, previas, carpeta);
            } else {
                _aviso("el audio de esta carpeta ya estaba medido (" + std::to_string(previas.tamano()) +
                       " archivos, " + std::to_string(para_reemplazar(previas).size()) +
                       " listo(s) para reemplazar). No lo mido de nuevo.");
            }
            if (!diferir) return {previas, Cierre()};
            // The build-time completion measures the (microphone, voice shot) pairs never measured.
            return {previas, una_vez([datos](const ClipsDeVoz&) { completar_planos_de_voz(datos, Valor()); })};
        }
        transcribir = con_memoria(transcribir, salida / ARCHIVO_TRANSCRIPCIONES, semilla_de(datos, carpeta),
                                  modelo_nombre);
    }
    SinReconocer sin;
    Transcribir& reconocer = transcribir ? *transcribir : static_cast<Transcribir&>(sin);

    // The stage's three steps take about a third of its time each, measured on events of a few cameras and
    // recorders: the listening, the placing in the day, the synchronisation to the frame.
    _aviso("escuchando los archivos de audio…");
    Valor fichas;
    // The day trace (the cameras' sound read whole) is only needed once a recording has voice: it is built while
    // the candidates' words are heard, and let go unfinished when none has voice.
    std::atomic<bool> sin_voz{false};
    // The first clip of each camera the placing's correlation reads, decoded after the trace in the same wait.
    std::optional<CacheCamaras> camaras_gcc;
    camaras_gcc.emplace();
    std::future<Trazo> trazo;
    // Left early (a failed listening), the trace is stopped before it is waited for.
    struct Soltar {
        std::atomic<bool>& parar;
        ~Soltar() { parar = true; }
    } soltar{sin_voz};
    std::vector<std::string> avisos_trazo;  // given where the trace is taken
    const auto armar_trazo = [&] {
        return envolvente_del_evento(footage, SR_HUELLA, salida / "trazo_islas.npz", &sin_voz, &avisos_trazo);
    };
    {
        Cronometro c("escuchar");
        // Built from the decode as it arrives: only the envelope (a few MB for an hour) is held beside the
        // recognisers.
        fichas = clasificar_carpeta(
            carpeta_audio, transcribir.get(), 90.0,
            [](double f, const std::string& n) { _avance(PARTE_ESCUCHAR * f, n); },
            [&] {
                try {
                    // One decode beside the recognisers at a time: the trace, then the cameras' first clips.
                    trazo = std::async(std::launch::async, [&] {
                        Trazo t = armar_trazo();
                        for (const std::string& c : primeros_clips_gcc(clips_para_gcc(footage))) {
                            if (sin_voz) break;
                            try {
                                pcm_de_camara(c, SR_GCC, &*camaras_gcc);
                            } catch (const std::exception&) {
                                // Read again, in its turn, by the votes.
                            }
                        }
                        return t;
                    });
                } catch (const std::system_error&) {
                    // No thread for it: built after the listening, if a recording has voice.
                }
            });
    }
    _aviso(conteo(fichas));

    // The reaction detector reads each recording whole (seconds for hours of sound, a stream, little memory): it runs
    // beside the placing, which waits mostly on decodes of the cameras.
    const auto para_soundbites = [](const Valor& f) {
        return !(f.obtener("clase") == Valor(std::string(CLASE_VACIO)) || f.obtener("duplicado_de").verdad());
    };
    std::vector<std::string> con_reacciones;
    for (const auto& [ruta, f] : fichas.entradas())
        if (para_soundbites(f)) con_reacciones.push_back(ruta);
    std::future<std::map<std::string, std::vector<Momento>>> reacciones;
    const auto buscar_reacciones = [con_reacciones] {
        std::map<std::string, std::vector<Momento>> r;
        for (const std::string& ruta : con_reacciones) r[ruta] = momentos_por_reaccion(ruta);
        return r;
    };
    try {
        reacciones = std::async(std::launch::async, buscar_reacciones);
    } catch (const std::system_error&) {
        // No thread for it: each recording's reactions are found in the soundbites' loop.
    }

    Cronometro ubicar("ubicar", false);
    bool hay_voz = false;
    for (const auto& [ruta, f] : fichas.entradas()) hay_voz |= f.obtener("clase") == Valor(std::string(CLASE_VOZ));
    // No voice recording, no day trace: nothing more is read or built.
    if (!hay_voz) sin_voz = true;
    Trazo dia;
    if (hay_voz) {
        dia = trazo.valid() ? trazo.get() : armar_trazo();
        for (const std::string& a : avisos_trazo) _aviso(a);
    } else if (trazo.valid()) {
        try {
            trazo.get();
        } catch (const std::exception&) {
            // A trace no recording needs fails no one.
        }
    }
    _aviso("buscando en qué momento del día va cada uno…");
    _avance(PARTE_ESCUCHAR);
    const Valor anclas = anclar_todos(fichas, footage, transcripts, reconocer, dia.env, dia.t0, SR_HUELLA,
                                      [](double x, const std::string& n) {
                                          _avance(PARTE_ESCUCHAR + (PARTE_UBICAR - PARTE_ESCUCHAR) * x, n);
                                      },
                                      dia.islas, &*camaras_gcc);
    camaras_gcc.reset();  // not held through the synchronisation's own reads
    for (const auto& [ruta, a] : anclas.entradas()) {
        Valor& f = fichas[ruta];
        if (!f.es_mapa()) f = Valor::mapa();
        f.poner("anclaje", a);
    }
    anclar_por_continuidad(fichas, footage);
    ubicar.detener();

    // The soundbites of each recording, from its words and the reactions found beside the placing; waited for once
    // the synchronisation is measured, and put in each set of records given.
    const auto soundbites = [&, fichas_leidas = fichas](std::initializer_list<Valor*> destinos) {
        const auto frases = leer_frases_clave(datos);
        _aviso("buscando momentos clave para soundbites" +
               (frases.empty() ? std::string(" (sólo energía: no declaraste frases)")
                               : " (" + std::to_string(frases.size()) + " frase(s) tuyas + energía)"));
        auto halladas = reacciones.valid() ? reacciones.get() : std::map<std::string, std::vector<Momento>>{};
        for (const auto& [ruta, f] : fichas_leidas.entradas()) {
            if (!para_soundbites(f)) continue;
            const Valor seg = f.obtener("segmentos");
            const Valor dur = f.obtener("duracion_s");
            const auto h = halladas.find(ruta);
            Valor sb = soundbites_con_reacciones(seg.verdad() ? seg : Valor::lista(),
                                                 h != halladas.end() ? std::move(h->second) : momentos_por_reaccion(ruta),
                                                 frases, dur.es_numero() ? dur.como_real() : 0.0);
            if (sb.vacio()) continue;
            const std::size_t n = sb.tamano();
            for (Valor* d : destinos) {
                Valor& g = (*d)[ruta];
                if (!g.es_mapa()) g = Valor::mapa();
                g.poner("soundbites", sb);
            }
            _aviso("  " + fs::path(ruta).filename().string() + ": " + std::to_string(n) + " momento(s)");
        }
    };

    _aviso("midiendo la sincronía al cuadro…");
    _avance(PARTE_UBICAR);
    const auto al_cuadro = [](double x) { _avance(PARTE_UBICAR + (1.0 - PARTE_UBICAR) * x); };
    if (!diferir) {
        const ClipsDeVoz voz = config::mic_solo_voz() ? clips_de_voz(datos) : std::nullopt;
        fichas = _cerrar_sincronia(fichas, footage, voz, nullptr, false, al_cuadro);
        soundbites({&fichas});
        return {_copias_y_guardar(fichas, datos, salida, carpeta, true, voz), Cierre()};
    }

    auto e = std::make_shared<EstadoFases>();
    e->datos = datos;
    e->salida = salida;
    e->carpeta = carpeta;
    e->footage = footage;
    e->fichas0 = fichas;
    e->memo = Valor::mapa();
    e->v_pre = clips_de_voz(datos);
    e->fichas = _cerrar_sincronia(e->fichas0, footage, e->v_pre, &e->memo, true, al_cuadro);
    soundbites({&e->fichas, &e->fichas0});
    guardar_soundbench(datos, e->fichas, carpeta, VERSION_RESULTADOS, true);
    _avance(1.0);
    Cierre cerrar = una_vez([e](const ClipsDeVoz& voz) {
        bool nuevos = false;
        if (e->v_pre) {
            if (!voz) nuevos = true;
            else
                for (const auto& c : *voz) nuevos |= !e->v_pre->contains(c);
        }
        // Run inside the step that calls it, whose bar it moves from 0 to 1 (the measuring, then the copies).
        if (nuevos) {
            _aviso("midiendo los planos de voz nuevos…");
            e->fichas = _cerrar_sincronia(e->fichas0, e->footage, union_de(voz, e->v_pre), &e->memo, true,
                                          [](double x) { _avance(0.8 * x); });
        }
        _avance(0.8);
        _copias_y_guardar(e->fichas, e->datos, e->salida, e->carpeta, true, union_de(voz, e->v_pre));
    });
    return {e->fichas, std::move(cerrar)};
}

}  // namespace vion::soundbench
