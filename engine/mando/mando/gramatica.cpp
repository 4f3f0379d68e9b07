// The command table: every engine command with its option grammar and its function, in the order the usage
// report lists them. The dispatcher reads the functions from here.
#include <string_view>
#include <utility>

#include "core/ajustes.h"
#include "mando/mando/interno.h"

namespace vion::mando::detail {
namespace {

using T = Tipo;

// The fields of Opcion are filled by position: name, type, default, required, group, help, metavar
// and list of choices. The 0 is the group, so an option made here belongs to none until en_grupo
// gives it a number. A field added to or moved within Opcion has to be followed in each of these
// helpers and in the entries below that spell out Opcion{...} themselves.
Opcion texto(const char* n, bool req = false, const char* ayuda = "", const char* metavar = "") {
    return Opcion{n, T::texto, Defecto::ninguno(), req, 0, ayuda, metavar, {}};
}
// An option with a default is never required: leaving it out is a valid call that gets def. The
// value is still free text, so a word outside the list its help gives is not stopped by this
// table; cmd_enviar, for one, checks --editor itself and refuses with editor_invalido.
Opcion texto_def(const char* n, const char* def, const char* ayuda = "") {
    return Opcion{n, T::texto, Defecto::de_texto(def), false, 0, ayuda, "", {}};
}
// The default is false rather than none, so a flag that was not given reads as a plain no.
Opcion bandera(const char* n, const char* ayuda = "") {
    return Opcion{n, T::bandera, Defecto::falso(), false, 0, ayuda, "", {}};
}
// For options given once per value, such as --camara A=x --camara B=y. With req set, at least one
// is needed; there is no default list to fall back on.
Opcion repetible(const char* n, bool req = false, const char* ayuda = "", const char* metavar = "") {
    return Opcion{n, T::repetible, Defecto::ninguno(), req, 0, ayuda, metavar, {}};
}
// Takes no help text; callers that have one wrap the result in con_ayuda.
Opcion entero(const char* n, Defecto def = Defecto::ninguno(), bool req = false) {
    return Opcion{n, T::entero, def, req, 0, "", "", {}};
}
// The default may be of any Defecto kind, not only a real: --espera gives de_entero(10) and
// --centro de_real(0.0). The code that reads the option has to accept the kind its default has.
Opcion decimal(const char* n, Defecto def = Defecto::ninguno(), bool req = false, const char* ayuda = "") {
    return Opcion{n, T::decimal, def, req, 0, ayuda, "", {}};
}
// The accepted words travel with the option. There is no default and it is never required, so
// leaving it out stays distinct from choosing the first word; a choice with a default, such as
// --idioma of crear, is written out in full instead.
Opcion eleccion(const char* n, std::vector<std::string> opciones, const char* ayuda = "") {
    return Opcion{n, T::eleccion, Defecto::ninguno(), false, 0, ayuda, "", std::move(opciones)};
}
// Takes the option by value and hands back the changed one, so that it can wrap a helper call
// inside the braces of a command's entry. The number means something only within that command,
// where it has to match one in its list of groups.
Opcion en_grupo(Opcion o, int grupo) {
    o.grupo = grupo;
    return o;
}
// Replaces the help rather than adding to it. It takes a std::string because the review controls
// put theirs together at run time, which the const char* parameters of the other helpers do not
// suit.
Opcion con_ayuda(Opcion o, std::string ayuda) {
    o.ayuda = std::move(ayuda);
    return o;
}
constexpr const char* AYUDA_PROYECTO = "carpeta del proyecto (la que se dio a crear)";
// Nearly every command that works on a project starts from this one, so the name and its help stay
// the same across the table. The optional form below takes its own help, since what happens
// without a project differs by command.
Opcion proyecto_req() { return texto("--proyecto", true, AYUDA_PROYECTO); }
Opcion proyecto_opc(const char* ayuda) { return texto("--proyecto", false, ayuda); }

constexpr const char* AYUDA_SOLO_INSPECCIONAR = "JSON {carpeta: [archivos]}: cámaras de archivos sueltos";
// For the commands that keep a camera list (crear and camaras); inspeccionar has its own text
// above, without the closing remark.
constexpr const char* AYUDA_SOLO = "JSON {carpeta: [archivos]}: cámaras de archivos sueltos (se lee sólo eso)";

// What each review control does; the values it takes come from the controls' own table, which the refusals
// name too.
std::vector<Opcion> opciones_ajustes() {
    // The first word of each row is used twice: with "--" in front it is the option's name, and
    // bare it is the key given to ajustes::permitidos. It therefore has to be spelled as the
    // controls' own table spells it. The rows' order is the order of the options.
    const std::pair<const char*, const char*> que[] = {
        {"mov", "tolerancia a los planos movidos o temblorosos; más alto deja pasar más (0.5 de fábrica)"},
        {"nit", "la forma antigua de --foc y --luz: pone los dos (un --foc o --luz dado gana)"},
        {"foc", "tolerancia al desenfoque; más alto deja pasar más (0.5 de fábrica)"},
        {"luz", "tolerancia a la luz mala; más alto deja pasar más (0.5 de fábrica)"},
        {"exi", "tolerancia a los planos menos interesantes; más alto baja la puntuación mínima (0.5 de fábrica)"},
        {"dur", "duración mínima de un plano; más bajo la alarga (a -2, 32 veces la de fábrica); de 0.5 arriba "
                "cuenta como 0.5"},
        {"frag", "fragmentos por vídeo: 0 uno, 1 dos, 2 tres, 3 sin límite (de fábrica)"},
        {"cont", "duración máxima de las tomas unidas: 0 no las une (tope de fábrica, 25 s), 1 las une sin tope "
                 "(de fábrica), 2 hasta 10 s, 3 hasta 60 s, de 5 a 3600 esos segundos, de -2 a -3600 esos "
                 "segundos en negativo"},
    };
    // The help speaks of seven controls while the table has eight rows: nit is only the old way of
    // setting foc and luz together. With --proyecto and --preset in front, the command ends up
    // with ten options.
    std::vector<Opcion> o{proyecto_req(),
                          con_ayuda(texto("--preset"), ajustes::nombres_de_presets() +
                                                           ": los siete controles de ese juego; los controles dados "
                                                           "aquí van encima")};
    // The name is built in a string that dies at the end of each pass, and only its c_str() is
    // handed on. This holds as long as Opcion keeps its own copy of the name; a bare pointer there
    // would dangle.
    for (const auto& [control, texto_ayuda] : que) {
        const std::string nombre = std::string("--") + control;
        // The string_view makes this a comparison of text; two const char* would compare
        // addresses. Only frag and cont count in whole numbers, the other controls take fractions
        // such as 0.5.
        const bool entera = std::string_view(control) == "frag" || std::string_view(control) == "cont";
        // No default is given in either case, because 0 is a real setting (frag 0 is one fragment
        // per video, cont 0 joins no takes) and could not also stand for "not given".
        Opcion op = entera ? entero(nombre.c_str()) : decimal(nombre.c_str());
        // The help reads as the allowed values, a colon and the explanation. Taking the values
        // from ajustes keeps the help in step when a limit changes there.
        o.push_back(con_ayuda(std::move(op), std::string(ajustes::permitidos(control)) + ": " + texto_ayuda));
    }
    return o;
}

// Each entry is a name, its options, its groups and its function; an empty third field means no
// groups. A new command also needs a row in descripcion under exactly the same name, or its
// description comes out empty, and a place in interna if it is not for public use.
std::vector<Comando> construir() {
    std::vector<Comando> g;
    // Adds to g by reference, so each call lands at the point of the list where it is written,
    // between the push_back calls around it.
    auto solo_proyecto = [&](const char* nombre, FuncionComando f) { g.push_back({nombre, {proyecto_req()}, {}, std::move(f)}); };

    g.push_back({"version", {}, {}, cmd_version});
    g.push_back({"diagnostico", {proyecto_opc("carpeta del proyecto: se mide su disco (sin ella, el de la carpeta personal)")}, {}, cmd_diagnostico});
    g.push_back({"informe", {proyecto_opc("carpeta del proyecto: suma su estado y sus últimos registros")}, {}, cmd_informe});
    // The folders carry no dashes because they are positional: what is left on the line once the
    // options are taken. No helper makes that type, hence the full Opcion. At least one folder is
    // required.
    g.push_back({"inspeccionar",
                 {Opcion{"carpetas", T::posicionales, Defecto::ninguno(), true, 0,
                         "CARPETA…: las carpetas de material que se leen (vídeos, fotos, modelo de cámara)", "", {}},
                  texto("--solo", false, AYUDA_SOLO_INSPECCIONAR)},
                 {}, cmd_inspeccionar});
    // Only the project, its name and one --camara are required; everything else has a default or
    // may be absent. --dias names a JSON file, unlike --solo and --audio-archivos, whose JSON goes
    // on the line itself, which is why opcion_de_json lists those two and not --dias.
    g.push_back({"crear",
                 {texto("--proyecto", true, "carpeta donde se crea el proyecto (su registro y sus resultados)"),
                  texto("--nombre", true, "nombre del proyecto, el que ven la aplicación y el editor"),
                  repetible("--camara", true, "NOMBRE=CARPETA"),
                  texto("--dias", false,
                        "ARCHIVO JSON {days: [{folders: [...]}]}: las carpetas de cada día, en orden; se guarda como "
                        "dias.json"),
                  Opcion{"--idioma", T::eleccion, Defecto::de_texto("es"), false, 0,
                         "es|en: idioma de los discursos (sólo en se transcribe aquí)", "", {"es", "en"}},
                  texto_def("--secuencia", "auto", "auto|horizontal|vertical: orientación de las secuencias"),
                  bandera("--sin-escalar", "clips de otro tamaño quedan al 100% en la secuencia"),
                  texto_def("--editor", "premiere", "premiere|resolve: el editor al que se manda el corte"),
                  bandera("--sin-transcribir", "no se transcriben los discursos (se buscan igual)"),
                  bandera("--sin-discursos", "no hay discursos: no se buscan ni se protegen"),
                  bandera("--foco-personas", "mide el foco sobre las personas: más preciso, tarda más"),
                  bandera("--audio-camara",
                          "los planos que no son discurso llevan su audio de cámara, apagado y enlazado"),
                  texto("--solo", false, AYUDA_SOLO),
                  texto("--audio-archivos", false, "JSON [archivos]: de la carpeta de audio se leen sólo esos"),
                  texto("--audio", false, "carpeta con el audio de micrófonos (solapa, consola, grabadora)"),
                  texto("--frases", false, "frases a buscar para los fragmentos útiles, separadas por comas"),
                  texto_def("--precision", "normal", "rapida|normal|fina: paso de las curvas"),
                  bandera("--previa", "una primera pasada rápida con un resultado provisional, que la fina confirma")},
                 {}, cmd_crear});
    g.push_back({"audio-camara",
                 {proyecto_req(), bandera("--quitar", "los planos dejan de llevar su audio de cámara (sin ella, lo llevan)")}, {}, cmd_audio_camara});
    g.push_back({"frases", {proyecto_opc("carpeta del proyecto: sus frases (sin ella, las de fábrica)")}, {}, cmd_frases});
    g.push_back({"extensiones", {}, {}, cmd_extensiones});
    g.push_back({"licencias", {bandera("--sin-abrir", "sólo responde dónde está el archivo de avisos, sin abrirlo")}, {}, cmd_licencias});
    g.push_back({"contar-audio", {texto("--carpeta", true, "carpeta de audio que se cuenta: archivos, aparatos y tiempo estimado")}, {}, cmd_contar_audio});
    // Nothing but the project is required here, so a call with none of the other options passes
    // the table and its meaning is left to cmd_audio.
    g.push_back({"audio",
                 {proyecto_req(), texto("--carpeta", false, "carpeta con el audio de micrófonos que toma el proyecto"),
                  bandera("--quitar", "el proyecto deja de tener carpeta de micrófonos"),
                  texto("--frases", false, "frases a buscar para los fragmentos útiles, separadas por comas"),
                  texto("--archivos", false,
                        "JSON [archivos]: de la carpeta se leen sólo esos; [] la vuelve a leer entera")},
                 {}, cmd_audio});
    // Without --interfaz no language is passed at all, which is not the same as asking for "es".
    g.push_back({"analizar",
                 {proyecto_req(), eleccion("--interfaz", {"es", "en"}, "idioma de la app: el de sus avisos")},
                 {}, cmd_analizar});
    solo_proyecto("discursos", cmd_discursos);
    solo_proyecto("estado", cmd_estado);
    solo_proyecto("descartar", cmd_descartar);
    solo_proyecto("hoja", cmd_hoja);
    solo_proyecto("mesa", cmd_mesa);
    solo_proyecto("espacio", cmd_espacio);
    solo_proyecto("dicho", cmd_dicho);
    // Both commands share one grammar. The pair type is spelled out in each element because a loop
    // over a braced list needs elements whose type can be deduced, and bare inner braces have
    // none.
    for (const auto& [c, f] : {std::pair<const char*, FuncionComando>{"miniaturas", cmd_miniaturas},
                               std::pair<const char*, FuncionComando>{"medios", cmd_medios}})
        g.push_back({c, {proyecto_req(), bandera("--reanudar", "saca la pausa de «Liberar espacio» y prepara el visor")},
                     {}, f});
    // --idioma here is the language of the report; in crear the same option is the language of the
    // speeches, with "es" as its default.
    g.push_back({"confianza",
                 {proyecto_req(), bandera("--guardar", "además escribe el informe en HTML en el proyecto"),
                  bandera("--abrir", "guarda y abre el HTML"), eleccion("--idioma", {"es", "en"}, "idioma del informe")},
                 {}, cmd_confianza});
    g.push_back({"liberar",
                 {proyecto_req(),
                  bandera("--huerfanos", "también el audio corregido que ningún micrófono del proyecto usa")},
                 {}, cmd_liberar});
    g.push_back({"detener", {proyecto_req(), bandera("--forzar", "SIGKILL al que no atendió la pausa")}, {}, cmd_detener});
    g.push_back({"ajustes", opciones_ajustes(), {}, cmd_ajustes});
    // The piece is named by its clip, start and end both when it goes in and when it is released,
    // so all three are required with --quitar too. Defecto::ninguno() is passed only to reach the
    // req parameter after it.
    g.push_back({"rescatar",
                 {proyecto_req(), texto("--video", true, "RUTA del vídeo del que se rescata el trozo"),
                  decimal("--inicio", Defecto::ninguno(), true, "segundo del vídeo donde empieza el trozo"),
                  decimal("--fin", Defecto::ninguno(), true, "segundo del vídeo donde acaba el trozo"),
                  bandera("--quitar", "suelta ese trozo en vez de meterlo en el corte")},
                 {}, cmd_rescatar});
    g.push_back({"fijar",
                 {proyecto_req(),
                  texto("--cambios", true,
                        "JSON: [{\"id\"|(\"video_file\",\"start\",\"end\"), \"estado\": dentro|fuera|libre}]")},
                 {}, cmd_fijar});
    // The pairs at the end describe the groups numbered by en_grupo. Group 1 is what the call is
    // about, the clock camera or the camera to correct; group 2 is how it is corrected, by hand or
    // back to the measured value. Choosing the clock camera with --hora auto needs nothing from
    // group 2, so only group 1 is marked true. That --camara goes with --corr or --libre is said
    // in its help, not by the groups.
    g.push_back({"reloj",
                 {proyecto_req(),
                  en_grupo(Opcion{"--hora", T::hora, Defecto::ninguno(), false, 0, "índice de la cámara de hora, o auto",
                                  "", {}},
                           1),
                  en_grupo(con_ayuda(entero("--camara"), "índice de la cámara cuyo reloj se corrige (con --corr o --libre)"), 1),
                  en_grupo(decimal("--corr", Defecto::ninguno(), false, "segundos que se suman al reloj de esa cámara, a mano"), 2),
                  en_grupo(bandera("--libre", "quita la corrección a mano: vuelve la medida"), 2)},
                 {{1, true}, {2, false}}, cmd_reloj});
    g.push_back({"duplicar",
                 {proyecto_req(), texto("--destino", true, "carpeta nueva donde queda la copia (no debe existir)"),
                  texto("--nombre", true, "nombre de la copia")}, {}, cmd_duplicar});
    // The cameras are passed as the whole final list, not as a change to the current one: to add a
    // third camera, the call repeats the two that were there.
    g.push_back({"camaras",
                 {proyecto_req(), repetible("--camara", true, "NOMBRE=CARPETA (la lista final)"),
                  repetible("--entera", false, "CARPETA que vuelve entera: deja de leer sólo sus archivos sueltos"),
                  texto("--solo", false, AYUDA_SOLO)},
                 {}, cmd_camaras});
    g.push_back({"armar",
                 {proyecto_req(), bandera("--rapido", "rearmar sobre las curvas, sin leer el video"),
                  eleccion("--interfaz", {"es", "en"}, "idioma de la app: nombres en Premiere")},
                 {}, cmd_armar});
    // The three options are alternative ways of giving decisions, so they share group 1. Repeating
    // --marcar for several videos is still a single choice from that group.
    g.push_back({"decidir-discursos",
                 {proyecto_req(),
                  en_grupo(texto("--decisiones", false,
                                 "JSON, o RUTA de un archivo JSON, con las respuestas del usuario a cada discurso"),
                           1),
                  en_grupo(repetible("--marcar", false, "vídeo del proyecto que se marca como discurso; una vez por vídeo",
                                     "RUTA"),
                           1),
                  en_grupo(texto("--poner", false, "[{id, piezas}]: los discursos marcados a mano, tal cual", "JSON"), 1)},
                 {{1, true}}, cmd_decidir_discursos});
    // No group ties these options together, though they serve separate uses: --archivo with one or
    // more --clip searches, while --poner, --quitar and --ondas each stand for another operation.
    // Telling them apart falls to cmd_enlazar_audio.
    g.push_back({"enlazar-audio",
                 {proyecto_req(), texto("--archivo", false, "audio elegido: se buscan en él los --clip"),
                  repetible("--clip", false, "clip que se busca en el --archivo; una vez por clip", "RUTA"),
                  texto("--poner", false, "[{clip, audio, pos_s, modo}] tal cual (a mano, rehacer)", "JSON"),
                  repetible("--quitar", false, "clip que deja de tener audio enlazado", "RUTA"),
                  texto("--ondas", false, "{clip, audio, pos_s}: las dos ondas para alinear a mano", "JSON")},
                 {}, cmd_enlazar_audio});
    // cmd_enviar asks for these without the dashes and with underscores (solo_sumados), so a
    // renamed option has to change there too. --solo-sumados clashes with --previsto and
    // --secuencias, but _opciones_envio refuses that, not a group. --fps is text so that the same
    // function can parse it and answer fps_invalido: 29.97 passes, 0 and 1000 do not. The default
    // of --espera is an integer on a decimal option, which is why espera_de looks for both kinds
    // of number.
    g.push_back({"enviar",
                 {bandera("--solo-sumados", "sólo manda los planos sumados (rescatados) desde el último envío"),
                  bandera("--previsto", "sólo responde las secuencias que escribiría, con sus nombres y duraciones"),
                  proyecto_req(),
                  texto_def("--editor", "premiere",
                            "premiere|resolve|otro: el editor que recibe el corte (otro: sólo la ruta del XML)"),
                  texto("--secuencias", false,
                        "ids separados por comas (seleccionados, rechazados, completa, cambios): las secuencias del XML"),
                  texto("--fps", false, "cuadros por segundo de las secuencias, con punto decimal (29.97)"), decimal("--espera", Defecto::de_entero(10), false, "segundos esperando que Premiere confirme"),
                  eleccion("--interfaz", {"es", "en"}, "idioma de la app: nombres en Premiere")},
                 {}, cmd_enviar});
    g.push_back({"abrir-resolve", {}, {}, cmd_abrir_resolve});
    // --giro is a plain integer, so the table itself does not hold it to the four angles in its
    // help. With neither option given, the strips are not turned and are centred on second 0.
    g.push_back({"cuadros",
                 {proyecto_req(), texto("--video", true, "RUTA del vídeo cuyas tiras de cuadros se hacen"),
                  con_ayuda(entero("--giro", Defecto::de_entero(0)), "grados que se giran los cuadros: 0, 90, 180 o 270"),
                  decimal("--centro", Defecto::de_real(0.0), false, "segundo del vídeo alrededor del que se hacen")},
                 {}, cmd_cuadros});
    g.push_back({"vista-previa",
                 {proyecto_req(), texto("--archivo", true, "RUTA del vídeo del que se hace la copia pequeña que se reproduce")}, {}, cmd_vista_previa});
    // The default of 600 steps at a tenth of a second each makes about a minute, the same length
    // as --corto, which runs outside the long-job wrapper.
    g.push_back({"_espera",
                 {proyecto_opc("carpeta del proyecto donde corre (sin ella, una temporal)"),
                  bandera("--corto", "espera un minuto sin avanzar, fuera del envoltorio de trabajos largos"),
                  con_ayuda(entero("--pasos", Defecto::de_entero(600)), "cuántos pasos de un décimo de segundo da antes de acabar")},
                 {}, cmd_espera});
    return g;
}

}  // namespace

// The comparison is by text and has to match the whole name. An unknown command gives an empty
// string, never null, and the pointers returned are to literals, so they stay valid for the life
// of the program. These texts are in English, unlike the options' help.
const char* descripcion(std::string_view comando) {
    static const std::pair<const char*, const char*> t[] = {
        {"version", "Reports engine version, event-contract version and the public command list."},
        {"diagnostico", "Reports what the engine finds of its tools, models and machine."},
        {"informe", "Builds a plain-text support report (system, engine version, diagnosis, project status, latest "
                    "run logs)."},
        {"inspeccionar", "Quick inspection of camera folders with a time estimate."},
        {"crear", "Creates the project record in the project folder."},
        {"audio-camara", "Switches the project's camera-audio option on or off."},
        {"frases", "The key phrases: the project's own list, the defaults and suggestions."},
        {"extensiones", "The file extensions and folder names the engine recognises."},
        {"licencias", "Returns, and unless told not to opens, the notices file of the outside components."},
        {"contar-audio", "Counts the audio files of a folder and estimates their processing time."},
        {"audio", "Sets, changes or removes the microphone folder."},
        {"analizar", "The analysis job."},
        {"discursos", "The speech search job."},
        {"estado", "The project status the application shows."},
        {"descartar", "Cancels the project: removes what the program wrote in the folder."},
        {"hoja", "The contact sheet: the project's chosen and discarded shots."},
        {"mesa", "Returns the review table."},
        {"espacio", "What the project occupies and what can be freed."},
        {"dicho", "The project-wide index of everything said."},
        {"miniaturas", "Prepares the thumbnails of the thumbnail pack."},
        {"medios", "Prepares the media catalogue (technical data, waveforms, viewer copies)."},
        {"confianza", "The trust report, optionally saved as HTML and opened."},
        {"liberar", "Frees space in the project."},
        {"detener", "Pauses, or with --forzar kills, a job left running."},
        {"ajustes", "Reads or changes the review controls."},
        {"rescatar", "Forces a piece of a clip into the cut, or releases it."},
        {"fijar", "Applies a batch of in, out or free decisions to pieces of the cut."},
        {"reloj", "Chooses the clock camera, or sets or frees a camera's manual clock correction."},
        {"duplicar", "Duplicates the project into a new folder."},
        {"camaras", "Sets the final camera list of the project."},
        {"armar", "Builds the cut."},
        {"decidir-discursos", "Records the user's speech decisions, or marks or replaces hand-marked speeches."},
        {"enlazar-audio", "Links microphone audio to clips by hand (search, set, remove, or the two waveforms for "
                          "manual alignment)."},
        {"enviar", "Writes the timelines of a send and hands them to the editor."},
        {"abrir-resolve", "Starts DaVinci Resolve."},
        {"cuadros", "Strips of small frames of one clip for scrubbing."},
        {"vista-previa", "Makes the small playable copy of one clip and returns its path."},
        {"_espera", "Test job of the long-job wrapper."},
    };
    for (const auto& [c, d] : t)
        if (comando == c) return d;
    return "";
}

// The leading underscore is only a convention: another internal command would have to be named
// here as well.
bool interna(std::string_view comando) { return comando == "_espera"; }

// Goes by the option's name alone, dashes included, whatever the command: --solo counts in
// inspeccionar, crear and camaras, and --poner in both decidir-discursos and enlazar-audio. The
// match is exact, so --archivos is in and --archivo, which takes a path, is not. A new option that
// reuses one of these names is treated as JSON too. --decisiones is listed although its value may
// also be a path.
bool opcion_de_json(std::string_view nombre) {
    for (const char* o : {"--solo", "--audio-archivos", "--archivos", "--cambios", "--decisiones", "--poner", "--ondas"})
        if (nombre == o) return true;
    return false;
}

// The table is built on the first call, once even if several threads ask together, and is const
// from then on, so references to its commands and options stay valid until the program ends.
// Building it calls into ajustes for the presets and limits, which therefore happens at that first
// call and not during static initialisation.
const std::vector<Comando>& gramatica() {
    static const std::vector<Comando> g = construir();
    return g;
}

}  // namespace vion::mando::detail
