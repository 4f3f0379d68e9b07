// idiomas: the catalogue of the languages that may be spoken at an event. It reads what a user types into
// language codes (handing back, unguessed, what it did not recognise), stores and reads the languages declared for
// a project (`idiomas.json`), corrects a detected language against the declared ones, and shows the catalogue in
// the interface language.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vion::idiomas {

inline constexpr std::string_view UI_POR_DEFECTO = "es";
// The characters that separate the pieces of a typed list (a space is not one).
inline constexpr std::array<std::string_view, 6> SEPARADORES = {",", ";", "/", "\n", "\t", "|"};
// From this detection probability a detected language is kept even when it is not declared.
inline constexpr double CONFIANZA_PARA_IGNORAR_LA_LISTA = 0.85;

// One language of the catalogue: accepted names per interface language (display name first, all lower case) and
// its name in itself.
struct Fila {
    std::string_view codigo;
    std::vector<std::string_view> es;
    std::vector<std::string_view> en;
    std::string_view nativo;
};
// The 16 languages, in the catalogue's order.
const std::vector<Fila>& NOMBRES();

// Name of the project file of declared languages.
inline constexpr std::string_view ARCHIVO = "idiomas.json";

using Par = std::pair<std::string, std::string>;

// (code, display name) of every language, sorted by display name (code-point order).
std::vector<Par> catalogo(std::string_view ui = UI_POR_DEFECTO);

struct Lectura {
    std::vector<std::string> codigos;  // without repetitions, in order of first mention
    std::vector<std::string> raros;    // the pieces or words that matched nothing, as typed
    bool operator==(const Lectura&) const = default;
};
// What the user typed (none counts as the empty text).
Lectura interpretar(std::optional<std::string_view> texto, std::string_view ui = UI_POR_DEFECTO);

// The code to transcribe in and a short Spanish reason ("detectado", "detectado con confianza 0.91",
// "de tu lista"). `detectado`, `probabilidad` and `todas` are none when the recogniser did not give them.
std::pair<std::optional<std::string>, std::string> elegir_idioma(
    const std::optional<std::string>& detectado, std::optional<double> probabilidad,
    const std::optional<std::vector<std::pair<std::string, double>>>& todas,
    const std::vector<std::string>& permitidos = {}, double vara = CONFIANZA_PARA_IGNORAR_LA_LISTA);

// The declared codes of the project folder (catalogue codes, or codes the recogniser knows), in the file's order
// with repetitions; empty when the file is missing, unreadable or declares nothing. Never fails.
std::vector<std::string> leer_idiomas_del_proyecto(const std::filesystem::path& carpeta);

// Writes `idiomas.json` into `carpeta` (created with its parents when missing), the codes unchecked and the
// interface language as received. A folder or file that cannot be written fails as the system reports it.
void guardar_idiomas_del_proyecto(const std::filesystem::path& carpeta, const std::vector<std::string>& codigos,
                                  std::string_view ui = UI_POR_DEFECTO);

// The display name of a code in the interface language, or the code itself when the catalogue lacks it.
std::string nombre(std::string_view codigo, std::string_view ui = UI_POR_DEFECTO);

// The text in canonical decomposition (NFD) without its non-spacing marks (category Mn): accents fall away from
// their letters ("Canción" -> "Cancion").
std::string sin_acentos(std::string_view texto);
// Plain form: canonical decomposition, non-spacing marks removed, white space stripped at both ends, lower case.
std::string _plano(std::string_view texto);
// Name index of an interface language: plain form to code, in the order built.
std::vector<Par> _indice(std::string_view ui);
// Whether the recogniser's table of language codes (Whisper's 100) holds `codigo`.
bool _whisper_conoce(std::string_view codigo);

// The module's command line ("Catálogo de idiomas del evento"): --ui, --catalogo, --interpretar TEXTO. Returns
// the exit code.
int _cli(int argc, char** argv);

}  // namespace vion::idiomas
