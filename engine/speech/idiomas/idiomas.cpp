// Reading typed languages, correcting a detected language, and the project's declared languages.
#include "speech/idiomas.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <system_error>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "core/herramientas.h"
#include "speech/voicekit.h"

namespace vion::idiomas {

using herramientas::Valor;

namespace {

// Anything but "es" or "en" falls back to the default, so `columna` and the lookups work with a
// known language and an unknown one is no error.
std::string_view ui_valida(std::string_view ui) { return ui == "es" || ui == "en" ? ui : UI_POR_DEFECTO; }

const std::vector<std::string_view>& columna(const Fila& f, std::string_view ui) { return ui == "en" ? f.en : f.es; }

// The pointer refers into `idx`: it holds only while that vector lives and is not modified.
const std::string* buscar(const std::vector<Par>& idx, const std::string& clave) {
    for (const auto& [k, c] : idx)
        if (k == clave) return &c;
    return nullptr;
}

// A repeated key keeps its place in the index but takes the newest code, as assigning to an
// ordered dictionary would.
void poner(std::vector<Par>& idx, std::string clave, std::string_view codigo) {
    for (auto& [k, c] : idx)
        if (k == clave) {
            c = std::string(codigo);
            return;
        }
    idx.emplace_back(std::move(clave), std::string(codigo));
}

void agregar_unico(std::vector<std::string>& v, const std::string& c) {
    if (std::find(v.begin(), v.end(), c) == v.end()) v.push_back(c);
}

}  // namespace

// Decomposing first is what lets a precomposed letter lose its accent: "ñ" becomes "n" plus a
// combining tilde, and only the tilde is dropped. Throws std::runtime_error when ICU fails.
std::string sin_acentos(std::string_view texto) {
    UErrorCode e = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(e);
    if (U_FAILURE(e)) throw std::runtime_error("ICU: sin normalización NFD");
    icu::UnicodeString u = nfd->normalize(icu::UnicodeString::fromUTF8(icu::StringPiece(texto.data(), static_cast<int32_t>(texto.size()))), e);
    if (U_FAILURE(e)) throw std::runtime_error("ICU: no se pudo normalizar");
    icu::UnicodeString sin_marcas;
    for (int32_t i = 0; i < u.length();) {
        const UChar32 c = u.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK) sin_marcas.append(c);
        // Characters outside the basic plane take two UTF-16 units; stepping by one would read
        // their second half as a character of its own.
        i += U16_LENGTH(c);
    }
    std::string s;
    sin_marcas.toUTF8String(s);
    return s;
}

std::string _plano(std::string_view texto) {
    const std::string s = voicekit::quitar_blancos(sin_acentos(texto));
    icu::UnicodeString bajo = icu::UnicodeString::fromUTF8(s);
    // The root locale keeps the result independent of the machine's language; under Turkish rules
    // "I" would not become "i" and names would stop matching.
    bajo.toLower(icu::Locale::getRoot());
    std::string out;
    bajo.toUTF8String(out);
    return out;
}

// Keys go through `_plano` just as typed text does in `interpretar`; both sides must use the same
// form or nothing matches. Names come first, then the native name, then the code. Repeats within a
// language merge: in Spanish, "español" as name and as native name gives the single key "espanol".
// If two languages shared a key, the later one in the table would take it.
std::vector<Par> _indice(std::string_view ui) {
    ui = ui_valida(ui);
    std::vector<Par> idx;
    for (const Fila& f : NOMBRES()) {
        for (auto n : columna(f, ui)) poner(idx, _plano(n), f.codigo);
        poner(idx, _plano(f.nativo), f.codigo);
        poner(idx, std::string(f.codigo), f.codigo);
    }
    return idx;
}

// Sorting uses the display name with its accents, so in Spanish "árabe" and "ídish" come after
// "ucraniano": their first letters have higher code points than any plain a to z.
std::vector<Par> catalogo(std::string_view ui) {
    ui = ui_valida(ui);
    std::vector<Par> out;
    for (const Fila& f : NOMBRES()) out.emplace_back(std::string(f.codigo), std::string(columna(f, ui).front()));
    // UTF-8 byte order is code-point order.
    std::stable_sort(out.begin(), out.end(), [](const Par& a, const Par& b) { return a.second < b.second; });
    return out;
}

std::string nombre(std::string_view codigo, std::string_view ui) {
    ui = ui_valida(ui);
    for (const Fila& f : NOMBRES())
        if (f.codigo == codigo) return std::string(columna(f, ui).front());
    return std::string(codigo);
}

// Each piece is tried whole, then word by word. For "Inglés, frances klingon; inglés" the first
// piece gives "en"; the second matches nothing whole, so "frances" gives "fr" and "klingon" goes
// to `raros`; the third repeats "en" and adds nothing. The result is {en, fr} and {klingon}.
Lectura interpretar(std::optional<std::string_view> texto, std::string_view ui) {
    const std::vector<Par> idx = _indice(ui);
    // Every separator is one ASCII byte, never part of a longer UTF-8 sequence.
    std::string t(texto.value_or(""));
    for (char& ch : t)
        for (auto sep : SEPARADORES)
            if (ch == sep.front()) ch = ',';
    Lectura r;
    std::size_t i = 0;
    // The last piece ends at t.size(), which sets `i` one past it and stops the loop. An empty
    // text makes one empty pass, skipped below.
    while (i <= t.size()) {
        std::size_t j = t.find(',', i);
        if (j == std::string::npos) j = t.size();
        const std::string pieza = voicekit::quitar_blancos(std::string_view(t).substr(i, j - i));
        i = j + 1;
        if (pieza.empty()) continue;
        // Trying the whole piece before its words lets a catalogue name containing a space match
        // as one.
        if (const std::string* c = buscar(idx, _plano(pieza))) {
            agregar_unico(r.codigos, *c);
            continue;
        }
        const std::vector<std::string> palabras = voicekit::palabras(pieza);
        std::vector<const std::string*> hallados;
        bool alguno = false;
        for (const auto& w : palabras) {
            hallados.push_back(buscar(idx, _plano(w)));
            alguno = alguno || hallados.back();
        }
        // Splitting is accepted only if some word is a language. Otherwise the piece goes to
        // `raros` in one part, so an unknown name of two words is reported as the user typed it.
        if (palabras.size() > 1 && alguno) {
            for (std::size_t k = 0; k < palabras.size(); ++k) {
                if (hallados[k]) {
                    agregar_unico(r.codigos, *hallados[k]);
                } else {
                    r.raros.push_back(palabras[k]);
                }
            }
        } else {
            r.raros.push_back(pieza);
        }
    }
    return r;
}

// The rules run from strongest to weakest: no declared list, a declared detection, a confident
// detection, then the best declared candidate. With {es, en} declared and "pt" detected at 0.60,
// scores of pt 0.60, en 0.10 and es 0.30 lead to "es"; at 0.91 "pt" would stay.
std::pair<std::optional<std::string>, std::string> elegir_idioma(
    const std::optional<std::string>& detectado, std::optional<double> probabilidad,
    const std::optional<std::vector<std::pair<std::string, double>>>& todas, const std::vector<std::string>& permitidos,
    double vara) {
    auto permitido = [&](const std::string& c) {
        return std::find(permitidos.begin(), permitidos.end(), c) != permitidos.end();
    };
    if (permitidos.empty()) return {detectado, "detectado"};
    if (detectado && permitido(*detectado)) return {detectado, "detectado"};
    // The threshold is inclusive: with the default `vara`, a probability of exactly 0.85 keeps the
    // detected language.
    if (probabilidad && *probabilidad >= vara) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.2f", *probabilidad);
        return {detectado, std::string("detectado con confianza ") + buf};
    }
    const std::pair<std::string, double>* mejor = nullptr;
    if (todas) {
        // The strict comparison keeps the first of equal scores. If no declared language was
        // scored, the first declared one is used; front() is valid because the empty list returned
        // earlier.
        for (const auto& par : *todas)
            if (permitido(par.first) && (!mejor || par.second > mejor->second)) mejor = &par;
    }
    return {mejor ? mejor->first : permitidos.front(), "de tu lista"};
}

std::vector<std::string> leer_idiomas_del_proyecto(const std::filesystem::path& carpeta) {
    std::vector<std::string> out;
    try {
        const auto datos = herramientas::leer_json(carpeta / ARCHIVO);
        if (!datos || !datos->es_mapa()) return out;
        const Valor lista = datos->obtener("idiomas");
        if (!lista.verdad() || !lista.es_lista()) return out;
        std::vector<std::string> conocidos;
        for (const Fila& f : NOMBRES()) conocidos.emplace_back(f.codigo);
        for (const Valor& v : lista.elementos()) {
            // Entries that are not text are skipped one by one, so a bad entry does not cost the
            // others.
            if (!v.es_texto()) continue;
            const std::string& c = v.como_texto();
            // The comparison is exact and case-sensitive: "es" is kept, "ES" is dropped.
            if (std::find(conocidos.begin(), conocidos.end(), c) != conocidos.end() || _whisper_conoce(c))
                out.push_back(c);
        }
    } catch (const std::exception&) {
        // A file that cannot be read declares nothing: transcription then runs as without the feature.
        out.clear();
    }
    return out;
}

void guardar_idiomas_del_proyecto(const std::filesystem::path& carpeta, const std::vector<std::string>& codigos,
                                  std::string_view ui) {
    // An existing folder is no error here; a failure to create it throws before anything is
    // written.
    std::filesystem::create_directories(carpeta);
    Valor lista = Valor::lista();
    for (const auto& c : codigos) lista.agregar(c);
    // `leer_idiomas_del_proyecto` reads back only "idiomas"; "ui" is stored beside it and does not
    // affect that reading.
    const Valor datos = Valor::mapa({{"idiomas", lista}, {"ui", std::string(ui)}});
    herramientas::OpcionesJson o;
    o.indent = 2;
    o.ensure_ascii = false;
    herramientas::escribir_texto(carpeta / ARCHIVO, herramientas::json_texto(datos, o));
}

}  // namespace vion::idiomas
