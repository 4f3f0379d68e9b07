// Private pieces of the engine command line shared by its sources.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/proyecto.h"
#include "mando/mando.h"
#include "review/hoja.h"

namespace vion::mando::detail {

enum class Tipo { texto, entero, decimal, bandera, repetible, eleccion, posicionales, hora };

// An option's default as the parser hands it on (an integer default of a decimal option stays an integer).
struct Defecto {
    enum class Clase { ninguno, falso, texto, entero, real } clase = Clase::ninguno;
    std::string texto;
    std::int64_t entero = 0;
    double real = 0.0;
    static Defecto ninguno() { return {}; }
    static Defecto falso() { return {Clase::falso, "", 0, 0.0}; }
    static Defecto de_texto(const char* t) { return {Clase::texto, t, 0, 0.0}; }
    static Defecto de_entero(std::int64_t n) { return {Clase::entero, "", n, 0.0}; }
    static Defecto de_real(double x) { return {Clase::real, "", 0, x}; }
};

struct Opcion {
    std::string nombre;  // "--camara", or the positional's field name
    Tipo tipo;
    Defecto defecto;
    bool requerida;
    int grupo;  // 0: none
    std::string ayuda;
    std::string metavar;
    std::vector<std::string> opciones;  // the choices of an eleccion
};

struct Grupo {
    int id;
    bool requerido;  // exactly one (true) or at most one (false)
};

struct Comando {
    std::string nombre;
    std::vector<Opcion> opciones;
    std::vector<Grupo> grupos;
    FuncionComando funcion;
};

const std::vector<Comando>& gramatica();
// The one-line description of a command word in the program's help (empty for none).
const char* descripcion(std::string_view comando);
// A command the application's tests run and the program's listings leave out.
bool interna(std::string_view comando);
// Options whose value is a JSON text: "@" and a path there gives the value as the file's content (the application
// passes a list too long for one argument so; no JSON text begins with "@").
bool opcion_de_json(std::string_view nombre);

// The field name of an option: no leading dashes, hyphens as underscores.
std::string campo_de(const std::string& opcion);

// A project folder as the editors' side records it: its real path, else its absolute path when it cannot be
// resolved.
std::string ruta_real(const std::string& d);

}  // namespace vion::mando::detail

namespace vion::mando {

// Pins of stretches into or out of the cut, and the review table answered fresh.
void cmd_rescatar(const Linea& args);
void cmd_fijar(const Linea& args);
void cmd_mesa(const Linea& args);
// Stores one decision ("dentro", "fuera" or "libre") on a stretch and appends its feedback line (`accion`), with
// the context of the table's shot `plano` when given, else of the plan; the stored list and the change.
std::pair<Valor, Valor> _fijar(const std::filesystem::path& d, const std::string& video_file, double start,
                               double end, const std::string& estado, const std::string& accion,
                               const Valor& plano = Valor());
// Whether the table read from the project folder must be published again before it is answered.
bool _mesa_vencida(const std::filesystem::path& d, const Valor& tabla);

// The workbench's media: the background media job, the contact sheet, the missing thumbnails, the frame strips of
// a clip and the playable copy of a speech candidate.
void cmd_medios(const Linea& args);
void cmd_hoja(const Linea& args);
void cmd_miniaturas(const Linea& args);
void cmd_cuadros(const Linea& args);
void cmd_vista_previa(const Linea& args);

// The speech search and the build: the user's style file (beside the engine; it need not exist), the probe's
// candidates (nothing when no search has run), those without the user's answer, the search itself (the edit-plan
// step in its probe mode) returning the pending ones, and the two commands.
std::string _estilo();
std::optional<Valor> _candidatos(const std::string& d);
Valor _pendientes(const std::string& d);
Valor _buscar_discursos(const std::string& d);
void cmd_discursos(const Linea& args);
// An exit request of a step run inside this process (the analyzer, the edit-plan step) as the command's failure:
// `interno` with the request's message as `detalle`, or, without one, `quien` and the status it ended with.
eventos::ErrorMotor _salida_como_error(const herramientas::SalidaPedida& e, const std::string& quien);
// A value of the wrong kind met by the plan step: the footage analysis's damage ("proyecto_danado" naming it).
eventos::ErrorMotor _analisis_danado(const herramientas::ErrorTipo& e);
void cmd_armar(const Linea& args);
// The first of the user's decision records `nombres` (of proyecto::DECISIONES) that is there but cannot be read as
// a whole, by the rule of its own reader; none when every one reads (or is absent).
std::optional<std::string> _decision_ilegible(const std::string& d,
                                              std::span<const std::string_view> nombres = proyecto::DECISIONES);
// Stops a job or a send that would go on without the user's hand edits: "cambios_ilegibles" naming that file.
void _exigir_decisiones(const std::string& d, std::span<const std::string_view> nombres = proyecto::DECISIONES);
// The build's pieces: whether a quick rebuild is accepted (asked for, and the last build completed), the curve
// stages it leaves out of the plan, the builder's argument list, and the pause handler that saves the profile
// caches and drops the people views before the job wrapper's own handler ends the process.
bool _rapido_valido(const Valor& p, bool rapido);
std::vector<std::string> _sin_armar(const std::string& d, const Valor& p, bool rapido);
std::vector<std::string> _argv_armar(const std::string& d, const Valor& p, bool rapido);
void _guardar_y_salir(int senal);

// The project's videos as the media catalogue takes them: (path, rotation, recording start).
std::vector<proyecto::VideoDeMedios> _videos_de_medios(const std::string& d);

// Whether the media job may go on: false once the project record says «Liberar espacio» paused the viewer. The
// record is read at most once every 0.5 s of the monotonic clock (`reloj`, seconds; unset: the steady clock),
// however often and from however many threads it is asked; a failed read keeps the last value seen.
class Seguir {
public:
    explicit Seguir(std::string d, std::function<double()> reloj = {});
    bool operator()();

private:
    std::string d_;
    std::function<double()> reloj_;
    std::mutex m_;
    double t_ = 0.0;
    bool pausa_ = false;
};

// The background microphone pass of the media job; logs and swallows its failures.
void _microfonos_de_fondo(const std::string& d, const std::function<bool()>& seguir);

// Republishes the review table; a failure is logged, never raised.
void _publicar_mesa(const std::string& d);

// The sink the thumbnail pass hands to the extraction: every event goes to the channel unchanged, and a
// "miniatura" republishes the review table once at least MINIATURAS_CADA seconds passed since the last time
// (`ultima`, monotonic seconds).
class Avisos : public hoja::Sumidero {
public:
    Avisos(std::string d, double ultima) : d_(std::move(d)), ultima_(ultima) {}
    void emitir(std::string_view tipo, const Valor& campos) override;

private:
    std::string d_;
    double ultima_;
};

// The missing thumbnails of today's cut, with the review table republished; the number made. With `todas` false a
// cut whose thumbnails are complete costs one signature check.
std::int64_t _miniaturas(const std::string& d, bool todas = false);

namespace prueba {
// Stand-ins for the thumbnail pass (an unset member keeps the real one): the contact sheet, the extraction, the
// compaction, the publication of the review table and the monotonic clock in seconds.
struct PasoMiniaturas {
    std::function<Valor(const std::string& d)> planos;
    std::function<std::int64_t(const std::string& d, const Valor& lista, hoja::Sumidero& sumidero,
                               std::optional<std::int64_t> tope)>
        generar;
    std::function<void(const std::string& d, const Valor& lista, double desde)> compactar;
    std::function<void(const std::string& d)> publicar;
    std::function<double()> reloj;
};
void fijar_miniaturas(PasoMiniaturas p);
}  // namespace prueba

}  // namespace vion::mando
