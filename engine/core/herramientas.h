// The engine's shared utilities: the record value `Valor` with its one JSON writer and reader, Python-style
// rounding and texts, atomic writers, the sweep of partial files, tool lookup, start-up checks and pack references.
#pragma once

#include <array>
#include <bit>
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace vion::herramientas {

class Valor;
class Mapa;
using Lista = std::vector<Valor>;

// ---------------------------------------------------------------------------------------------------------------
// Valor: null, bool, 64-bit integer, double, text, list, map (insertion order kept).
//
// Lists and maps have reference semantics: copying a Valor shares the container, so a change made through one
// holder is seen by every holder (as with the records the stages pass around). `copia()` is the shallow copy,
// `profunda()` the deep one. Null, booleans, numbers and texts are plain values.
//
// Equality is deep and follows Python: 1 == 1.0, true == 1, a list never equals a map; `hash()` agrees with it.
// Map keys are texts; where a number is used as a key it stands for its text ("7", "2.5"), as the JSON writer
// would write it.
// ---------------------------------------------------------------------------------------------------------------
template <class T>
concept EnteroValor = std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> &&
                      !std::same_as<T, char8_t> && !std::same_as<T, char16_t> && !std::same_as<T, char32_t> &&
                      !std::same_as<T, wchar_t>;

class Valor {
public:
    enum class Tipo { nulo, booleano, entero, real, texto, lista, mapa };

    Valor() noexcept = default;
    Valor(std::nullptr_t) noexcept {}
    Valor(bool b) noexcept : dato_(b) {}
    // Integers beyond the 64-bit signed range become doubles (as the reader does).
    template <EnteroValor I>
    Valor(I i) noexcept {
        if constexpr (std::is_signed_v<I>) {
            dato_ = static_cast<std::int64_t>(i);
        } else if (static_cast<std::uint64_t>(i) <= static_cast<std::uint64_t>(INT64_MAX)) {
            dato_ = static_cast<std::int64_t>(i);
        } else {
            dato_ = static_cast<double>(i);
        }
    }
    Valor(double d) noexcept : dato_(d) {}
    Valor(float f) noexcept : dato_(static_cast<double>(f)) {}
    Valor(const char* s) : dato_(std::string(s ? s : "")) {}
    Valor(std::string s) noexcept : dato_(std::move(s)) {}
    Valor(std::string_view s) : dato_(std::string(s)) {}
    Valor(const std::filesystem::path& p) : dato_(p.string()) {}
    // Wrap an existing list or map (its content is moved into a new shared container).
    explicit Valor(Lista l);
    explicit Valor(Mapa m);

    static Valor lista();
    static Valor lista(std::initializer_list<Valor> elementos);
    static Valor mapa();
    static Valor mapa(std::initializer_list<std::pair<std::string, Valor>> entradas);
    // A list of the elements of a vector (numbers, texts, bools, Valor).
    template <class T>
    static Valor lista_de(const std::vector<T>& xs) {
        Lista l;
        l.reserve(xs.size());
        for (const auto& x : xs) l.emplace_back(x);
        return Valor(std::move(l));
    }

    // Kind.
    Tipo tipo() const noexcept { return static_cast<Tipo>(dato_.index()); }
    bool es_nulo() const noexcept { return tipo() == Tipo::nulo; }
    bool es_bool() const noexcept { return tipo() == Tipo::booleano; }
    bool es_entero() const noexcept { return tipo() == Tipo::entero; }
    bool es_real() const noexcept { return tipo() == Tipo::real; }
    // An int or a double (not a bool).
    bool es_numero() const noexcept { return es_entero() || es_real(); }
    bool es_texto() const noexcept { return tipo() == Tipo::texto; }
    bool es_lista() const noexcept { return tipo() == Tipo::lista; }
    bool es_mapa() const noexcept { return tipo() == Tipo::mapa; }
    bool es_contenedor() const noexcept { return es_lista() || es_mapa(); }
    // Python's type name: "NoneType", "bool", "int", "float", "str", "list", "dict".
    const char* nombre_tipo() const noexcept;

    // Strict accessors: they throw std::invalid_argument on another kind.
    bool como_bool() const;                 // bool only
    std::int64_t como_entero() const;       // int, bool, or a finite double truncated toward zero (Python int())
    double como_real() const;               // int, bool or double
    const std::string& como_texto() const;  // text only
    std::string& como_texto();
    Lista& como_lista();                    // list only
    const Lista& como_lista() const;
    Mapa& como_mapa();                      // map only
    const Mapa& como_mapa() const;

    // A list of numbers as doubles, a null standing for "not measured" (NaN). std::invalid_argument on
    // anything else.
    std::vector<double> como_reales() const;

    // Lenient accessors with a default for anything that is not of the kind (null, missing, other kinds).
    bool bool_o(bool defecto) const noexcept;               // a bool, else defecto
    std::int64_t entero_o(std::int64_t defecto) const noexcept;  // an int/bool, or a finite double truncated
    double numero_o(double defecto) const noexcept;         // an int/bool/double as double
    std::string texto_o(std::string_view defecto) const;    // a text

    // Python truth: null, false, 0, 0.0, "", [] and {} are false.
    bool verdad() const noexcept;
    explicit operator bool() const noexcept { return verdad(); }
    // Python's `a or b`: this value when true, else `otro`.
    const Valor& o(const Valor& otro) const noexcept { return verdad() ? *this : otro; }

    // Size of a list or map, or the number of characters (code points) of a text; 0 for anything else.
    std::size_t tamano() const noexcept;
    bool vacio() const noexcept { return tamano() == 0; }

    // Map access. The non-const form turns a null into an empty map and inserts null for a missing key;
    // the const form throws std::out_of_range for a missing key (and std::invalid_argument on a non-map).
    Valor& operator[](std::string_view clave);
    Valor& operator[](const char* clave) { return (*this)[std::string_view(clave)]; }
    Valor& operator[](const std::string& clave) { return (*this)[std::string_view(clave)]; }
    const Valor& operator[](std::string_view clave) const;
    const Valor& operator[](const char* clave) const { return (*this)[std::string_view(clave)]; }
    const Valor& operator[](const std::string& clave) const { return (*this)[std::string_view(clave)]; }
    // On a list: the index (negative counts from the end, as in Python; out of range throws std::out_of_range).
    // On a map: the key written as decimal text.
    template <EnteroValor I>
    Valor& operator[](I i) { return en_entero(static_cast<long long>(i), std::is_unsigned_v<I>); }
    template <EnteroValor I>
    const Valor& operator[](I i) const { return en_entero(static_cast<long long>(i), std::is_unsigned_v<I>); }

    // Python's dict.get: the value under `clave`, or `defecto` when the key is missing or this is not a map.
    Valor obtener(std::string_view clave, const Valor& defecto = Valor()) const;
    // The value under `clave`, or nullptr when missing or this is not a map.
    Valor* buscar(std::string_view clave) noexcept;
    const Valor* buscar(std::string_view clave) const noexcept;
    // Python's `in`: on a map the key, on a list an equal element, on a text a substring.
    bool contiene(std::string_view clave) const;
    bool contiene(const char* clave) const { return contiene(std::string_view(clave)); }
    bool contiene(const std::string& clave) const { return contiene(std::string_view(clave)); }
    bool contiene(const Valor& x) const;
    // Keys of a map in order (empty for anything else).
    std::vector<std::string> claves() const;

    // Changes. `poner` sets a key (a null becomes a map); an existing key keeps its place.
    Valor& poner(std::string_view clave, Valor v);
    // Python's dict.setdefault: the value under `clave`, inserting `v` first when missing.
    Valor& por_defecto(std::string_view clave, Valor v);
    // Python's dict.update: every entry of the map `otro`, in its order.
    void actualizar(const Valor& otro);
    // Append to a list (a null becomes a list); returns the stored element.
    Valor& agregar(Valor v);
    void push_back(Valor v) { agregar(std::move(v)); }
    // Python's list.insert (index clamped like Python's).
    void insertar(std::int64_t indice, Valor v);
    // Append every element of the list `otra`.
    void extender(const Valor& otra);
    // Remove a map key (returns whether it was there).
    bool borrar(std::string_view clave);
    bool borrar(const char* clave) { return borrar(std::string_view(clave)); }
    bool borrar(const std::string& clave) { return borrar(std::string_view(clave)); }
    // On a list, remove the element at the index (negative from the end; out of range throws std::out_of_range);
    // on a map, remove the key written as decimal text (returns whether it was there).
    template <EnteroValor I>
    bool borrar(I i) { return borrar_entero(static_cast<long long>(i), std::is_unsigned_v<I>); }
    // Python's dict.pop(clave, defecto) and list.pop(indice).
    Valor sacar(std::string_view clave, const Valor& defecto = Valor());
    Valor sacar_en(std::int64_t indice = -1);
    // Remove everything from a list or map.
    void limpiar();

    // Iteration: `for (auto& x : v.elementos())`, `for (auto& [k, x] : v.entradas())`.
    Lista& elementos() { return como_lista(); }
    const Lista& elementos() const { return como_lista(); }
    Mapa& entradas() { return como_mapa(); }
    const Mapa& entradas() const { return como_mapa(); }

    // Shallow copy (new container, same elements) and deep copy (identity of shared parts kept, like Python's
    // copy.deepcopy); for plain values both are the value itself.
    Valor copia() const;
    Valor profunda() const;
    // Python's `is` for containers (the same shared container); plain values compare with ==.
    bool mismo(const Valor& otro) const noexcept;
    // Address of the shared container (nullptr for plain values): identity for memos and cycle checks.
    const void* identidad() const noexcept;

    friend bool operator==(const Valor& a, const Valor& b);
    std::size_t hash() const;

    // Direct access for the reader and writer.
    using Dato = std::variant<std::monostate, bool, std::int64_t, double, std::string, std::shared_ptr<Lista>,
                              std::shared_ptr<Mapa>>;
    const Dato& dato() const noexcept { return dato_; }

private:
    Valor& en_entero(long long i, bool sin_signo);
    const Valor& en_entero(long long i, bool sin_signo) const;
    bool borrar_entero(long long i, bool sin_signo);

    Dato dato_;
};

// The map of a Valor: entries in insertion order, with a hash index once it grows.
//
// Entries live in blocks that never move (each new block doubles the room), so that a reference to a value stays valid
// while other keys are added: `m["nuevo"] = m["viejo"]` evaluates the right side first, and the insertion on the
// left must not free what it refers to. Removing a key moves the later entries up, as a list would.
class Mapa {
public:
    using Entrada = std::pair<std::string, Valor>;

    // Walks the blocks in order: a step is a pointer increment, and a block's end moves it to the next block.
    template <bool Constante>
    class Iterador {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = Entrada;
        using difference_type = std::ptrdiff_t;
        using pointer = std::conditional_t<Constante, const Entrada*, Entrada*>;
        using reference = std::conditional_t<Constante, const Entrada&, Entrada&>;
        using Dueno = std::conditional_t<Constante, const Mapa*, Mapa*>;

        Iterador() = default;
        Iterador(Dueno m, std::size_t i) : m_(m), i_(i) { situar(); }
        operator Iterador<true>() const requires(!Constante) { return Iterador<true>(m_, i_); }

        reference operator*() const { return *p_; }
        pointer operator->() const { return p_; }
        Iterador& operator++() {
            ++i_;
            if (++p_ == fin_) situar();
            return *this;
        }
        Iterador operator++(int) {
            Iterador t = *this;
            ++*this;
            return t;
        }
        Iterador& operator--() {
            --i_;
            situar();
            return *this;
        }
        Iterador operator--(int) {
            Iterador t = *this;
            --*this;
            return t;
        }
        friend bool operator==(const Iterador& a, const Iterador& b) { return a.i_ == b.i_; }

    private:
        void situar() {
            if (!m_ || i_ >= m_->n_) {
                p_ = fin_ = nullptr;
                return;
            }
            auto [k, j] = m_->bloque_de(i_);
            p_ = m_->bloque(k) + j;
            fin_ = m_->bloque(k) + m_->tam_bloque(k);
        }
        Dueno m_ = nullptr;
        std::size_t i_ = 0;
        pointer p_ = nullptr;
        pointer fin_ = nullptr;
    };
    using iterator = Iterador<false>;
    using const_iterator = Iterador<true>;

    Mapa() = default;
    Mapa(std::initializer_list<Entrada> entradas);
    Mapa(const Mapa&);
    Mapa(Mapa&&) noexcept;
    Mapa& operator=(const Mapa&);
    Mapa& operator=(Mapa&&) noexcept;
    ~Mapa();

    // Keys must not be changed through the iterators.
    iterator begin() noexcept { return iterator(this, 0); }
    iterator end() noexcept { return iterator(this, n_); }
    const_iterator begin() const noexcept { return const_iterator(this, 0); }
    const_iterator end() const noexcept { return const_iterator(this, n_); }
    std::size_t size() const noexcept { return n_; }
    bool empty() const noexcept { return n_ == 0; }

    Valor* buscar(std::string_view clave) noexcept;
    const Valor* buscar(std::string_view clave) const noexcept;
    bool contiene(std::string_view clave) const noexcept { return buscar(clave) != nullptr; }
    // Inserts null for a missing key.
    Valor& operator[](std::string_view clave);
    // Sets a key; an existing key keeps its place.
    Valor& poner(std::string_view clave, Valor v);
    bool borrar(std::string_view clave);
    void limpiar() noexcept;
    // Room for `n` entries without another block.
    void reservar(std::size_t n);

private:
    static constexpr std::size_t CERCANOS = 4;  // blocks whose address the map holds itself

    // Block 0 holds 2^paso_ entries and block k > 0 as many as all before it, 2^paso_ << (k - 1), starting there:
    // the room doubles as with a vector, and no entry ever moves.
    std::pair<std::size_t, std::size_t> bloque_de(std::size_t i) const noexcept {
        const std::size_t alto = i >> paso_;
        if (alto == 0) return {0, i};
        const std::size_t k = static_cast<std::size_t>(std::bit_width(alto));
        return {k, i - (std::size_t(1) << (paso_ + k - 1))};
    }
    std::size_t tam_bloque(std::size_t k) const noexcept {
        return k == 0 ? std::size_t(1) << paso_ : std::size_t(1) << (paso_ + k - 1);
    }

    Entrada& en(std::size_t i) noexcept;
    const Entrada& en(std::size_t i) const noexcept;
    Entrada* bloque(std::size_t k) const noexcept { return k < CERCANOS ? cercanos_[k] : lejanos_[k - CERCANOS]; }
    std::size_t capacidad() const noexcept;
    void soltar() noexcept;
    std::ptrdiff_t posicion(std::string_view clave) const noexcept;
    void indexar();

    // Only the first n_ entries, in order, are constructed. A map reserved before its first block (a copy) gets
    // one block of the room it asked for.
    std::array<Entrada*, CERCANOS> cercanos_{};
    std::vector<Entrada*> lejanos_;
    std::uint32_t bloques_ = 0;
    std::uint32_t paso_ = 2;
    std::size_t n_ = 0;
    std::vector<std::int32_t> tabla_;  // open addressing over the entries (empty while the map is small)
};

// The text a value stands for as a map key, as the JSON writer writes keys: a text as itself, an integer in
// decimal, a double by the float rule, true/false/null as "true"/"false"/"null". A container throws
// std::invalid_argument.
std::string clave_de(const Valor& v);

}  // namespace vion::herramientas

template <>
struct std::hash<vion::herramientas::Valor> {
    std::size_t operator()(const vion::herramientas::Valor& v) const { return v.hash(); }
};

namespace vion::herramientas {

// ---------------------------------------------------------------------------------------------------------------
// JSON: one writer and one reader for every file and event.
// ---------------------------------------------------------------------------------------------------------------

// Layout of the written text, as Python's json.dumps takes it.
struct OpcionesJson {
    // Unset: the whole text on one line. n: one item per line, n blanks per level (0: line breaks, no blanks).
    std::optional<int> indent;
    // true: every character outside U+0020..U+007E as \uXXXX (surrogate pairs above U+FFFF); false: UTF-8.
    // Either way a byte that is not part of valid UTF-8 (a Linux file name may hold any bytes) is written as the
    // escaped lone surrogate \udcXX, which the reader turns back into that byte: every record that holds paths
    // keeps them byte for byte, whichever layout its owner chose.
    bool ensure_ascii = true;
    // (item separator, key separator); unset: (", ", ": ") on one line, (",", ": ") with an indent.
    std::optional<std::pair<std::string, std::string>> separators;
    // Keys in sorted order (by code point) instead of insertion order.
    bool sort_keys = false;
};

// Fails (std::invalid_argument) on a container that holds itself. Non-finite doubles are written as null.
std::string json_texto(const Valor& v, const OpcionesJson& opciones = {});
// The same text appended to `salida`.
void json_texto(std::string& salida, const Valor& v, const OpcionesJson& opciones = {});
// The same text written to a stream (in large blocks).
void json_escribir(std::ostream& salida, const Valor& v, const OpcionesJson& opciones = {});

// A text that is not valid JSON for the reader; `posicion` is the byte offset where reading stopped.
class ErrorJson : public std::invalid_argument {
public:
    ErrorJson(const std::string& mensaje, std::size_t posicion);
    std::size_t posicion() const noexcept { return posicion_; }

private:
    std::size_t posicion_;
};

// Strict JSON (UTF-8, one value, blanks around it) plus the literals NaN, Infinity and -Infinity.
// Key order is kept; a repeated key keeps its first place and its last value; an integer beyond 64 bits reads
// as a double. Throws ErrorJson.
Valor json_leer(std::string_view texto);
// What a reader of outside text may refuse beyond that.
struct OpcionesLectura {
    // Standard JSON only: the literals NaN, Infinity and -Infinity and numbers beyond the double range (1e400)
    // are refused, as a peer that speaks plain JSON would.
    bool estricto = false;
};
Valor json_leer(std::string_view texto, const OpcionesLectura& opciones);
// A JSON file: nullopt when it is missing or does not parse (then *ilegible tells which: true when the file
// exists but could not be read as JSON). Other file-system failures (no access) throw std::system_error.
std::optional<Valor> leer_json(const std::filesystem::path& ruta, bool* ilegible = nullptr);

// The tolerant reader of a JSON file: its value of any JSON kind, or `defecto` when it cannot be read (a
// system error: missing, no access, a folder) or is not UTF-8 JSON (std::invalid_argument). Nothing else is
// caught, and the kind of the value is the caller's to test.
Valor leer_json_o(const std::filesystem::path& ruta, const Valor& defecto = Valor());

// Keeps an unreadable file beside itself as NAME.ilegible-<epoch seconds> before a writer replaces it; one such
// copy per day is kept. Returns whether a copy was made now. Call it when the reader found the file unreadable.
// A folder, a FIFO or a link to a device in the file's place (something no rename replaces) moves aside whole,
// under that name.
bool apartar_ilegible(const std::filesystem::path& ruta);
// For the writers of a record: keeps aside whatever stands in its place and is not a regular file.
void apartar_si_ocupado(const std::filesystem::path& ruta);

// ---------------------------------------------------------------------------------------------------------------
// Python numbers and texts.
// ---------------------------------------------------------------------------------------------------------------

// Python's round(x, n): ties to even on the exact binary value of x.
double redondear(double x, int n);
// Python's round(x) with no digits: the nearest integer, ties to even (non-finite throws std::invalid_argument).
std::int64_t redondear(double x);

// Python's float() of a text: blanks around, a sign, decimal digits with an optional point and exponent (an
// underscore only between two digits), or inf, infinity, nan in any case; beyond the range an infinity, below it
// zero. nullopt for anything else (hexadecimal and "nan(...)" forms included). Not tied to the process locale.
std::optional<double> a_real(std::string_view texto);

// Python's repr of a float: shortest round-trip text, "2.0", "1e-05", "1e+16", "inf", "nan".
std::string repr_real(double x);
// Python's repr of a str: 'abc', "it's", with Python's escapes.
std::string repr_texto(std::string_view s);
// Python's repr and str of a value: None, True, 2.0, 'a', ['a', 'b'], {'k': 1}.
std::string repr(const Valor& v);
std::string str(const Valor& v);
// Python's repr of a set of texts, in the given order: {'xyz'}; an empty set is set().
std::string repr_conjunto(const std::vector<std::string>& elementos);
// Python's str.lower and str.upper of UTF-8 text (full Unicode case mapping, no locale): "ÉCOLE" -> "école",
// "straße" -> "STRASSE". Bytes that do not decode become U+FFFD.
std::string minusculas(std::string_view s);
std::string mayusculas(std::string_view s);
// A text compared without case or accents: lower-cased (as minusculas), decomposed by NFKD, and every character
// of a canonical combining class other than 0 dropped; nothing trimmed or recomposed ("Canción ÑANDÚ" ->
// "cancion nandu", "ŁÓDŹ" -> "łodz").
std::string sin_marcas(std::string_view s);
// Python's str.isspace of one code point, and str.strip(): white space removed at both ends of UTF-8 text.
bool es_blanco(std::int32_t c);
std::string recortar(std::string_view s);

// A regular expression read as Python reads one on text (ICU underneath): \w is a letter or digit of any script
// or "_" (ICU's own class also takes marks), \b the change between such a character and another or an end, \s
// Python's white space. Built once, then safe to use from any thread. std::invalid_argument for a bad pattern.
class Patron {
public:
    explicit Patron(std::string_view patron, bool sin_caso = false);
    ~Patron();
    Patron(Patron&&) noexcept;
    Patron& operator=(Patron&&) noexcept;
    // Whether it matches anywhere in the text (re.search).
    bool busca(std::string_view texto) const;
    // Every match, left to right and without overlap, replaced by `por` taken literally (re.sub).
    std::string reemplazar(std::string_view texto, std::string_view por) const;

private:
    struct Datos;
    std::unique_ptr<Datos> d_;
};
// A text taken literally inside a pattern (re.escape).
std::string escapar_patron(std::string_view texto);
// Python's str.isalpha of one code point: a letter of any of the five Unicode letter categories (false below 0).
bool es_letra(std::int32_t c);
// A decimal digit of any script (a regular expression's Unicode \d, category Nd); its value goes to `valor`.
bool es_digito(std::int32_t c, int* valor = nullptr);

// A short stable tag of a text (FNV-1a folded to 8 hex digits): it tells apart files with the same name in the
// names of the copies made from them.
std::string hash_corto(std::string_view texto);

// ---------------------------------------------------------------------------------------------------------------
// Atomic writers and the sweep of partial files.
// ---------------------------------------------------------------------------------------------------------------

// Writes a target through a temporary file beside it (NAME.<pid>-<n>.tmp): the callback writes the whole
// content into the stream, then flush, fsync, rename over the target and fsync of the folder. Any failure
// (including one thrown by the callback) removes the temporary and reaches the caller; the target is then as
// it was. The folder must exist.
void escribir_atomico(const std::filesystem::path& destino, const std::function<void(std::ostream&)>& escribir);
// A JSON record with the given layout.
void escribir_json(const std::filesystem::path& destino, const Valor& datos, const OpcionesJson& opciones = {});
// A text, unchanged (it must be UTF-8).
void escribir_texto(const std::filesystem::path& destino, std::string_view texto);
// A byte-for-byte copy of `origen` put in place at `destino` (temporary .NAME.<pid>-<n>.tmp), forced to the disk
// like every atomic write.
void copiar_atomico(const std::filesystem::path& origen, const std::filesystem::path& destino);
// Deletes the partial files (names holding ".parcial") whose writer is dead, that are an hour old or older, or
// that carry no writer's process id; keeps those of live writers. File-system errors on one file skip it.
void barrer_parciales(const std::vector<std::filesystem::path>& archivos);
// Deletes, among `archivos`, the writers' temporaries (NAME.<pid>-<n>.tmp, .NAME.<pid>-<n>.tmp) whose writer is
// dead or that are an hour old or older: what a writer killed between its create and its rename left. Other
// names and live writers' temporaries are kept; file-system errors on one file skip it.
void barrer_temporales(const std::vector<std::filesystem::path>& archivos);

// Whether `nombre` (a file name) is a writer's temporary of the target file name `destino`: NAME.tmp,
// NAME.<pid>-<n>.tmp, .NAME.tmp or .NAME.<pid>-<n>.tmp.
bool es_temporal_de(std::string_view nombre, std::string_view destino);
// The target file name of a writer's temporary name, or nullopt when `nombre` is not one.
std::optional<std::string> destino_de_temporal(std::string_view nombre);
// The writer's process id (its decimal digits) in NAME.<pid>-<n>.tmp or .NAME.<pid>-<n>.tmp, or nullopt.
std::optional<std::string> pid_de_temporal(std::string_view nombre);

// ---------------------------------------------------------------------------------------------------------------
// Tool lookup, start-up checks and pack references.
// ---------------------------------------------------------------------------------------------------------------

// The exit request: when nothing intercepts it, the command line writes `mensaje` to standard error and the
// process ends with `codigo`.
class SalidaPedida : public std::runtime_error {
public:
    explicit SalidaPedida(const std::string& mensaje, int codigo = 1)
        : std::runtime_error(mensaje), codigo_(codigo) {}
    int codigo() const noexcept { return codigo_; }

private:
    int codigo_;
};

// Full path of `ffmpeg` / `ffprobe`: the program in VION_FFMPEG_DIR (NAME, else NAME.exe, when executable),
// else the PATH search (absolute entries only); nullopt when not found. Nothing is cached.
std::optional<std::string> binario(std::string_view nombre);
// binario's answer, or `nombre` itself.
std::string ruta(std::string_view nombre);
// Throws SalidaPedida naming the missing ones when ffmpeg or ffprobe is not found.
void verificar();
// Loads what the run will need (the person detector when `detector`, the speech model `whisper` when named)
// and throws SalidaPedida naming everything that failed.
void verificar_modelos(const std::optional<std::string>& whisper = std::nullopt, bool detector = true);

// Loaders that verificar_modelos calls, set at start-up by the command line from the modules that own them. The
// detector's throws on failure (unset: the weights VION_RFDETR names are checked here); the speech one is given
// the model name and throws on failure (unset: no speech model is checked). The failure's kind in the message is the short
// name of the thrown type.
// The short name of the type of the exception being handled, without its namespace: "system_error",
// "ErrorMotor", "Exception"; "Error" outside a handler.
std::string tipo_en_curso();
void poner_cargador_detector(std::function<void()> cargar);
void poner_cargador_voz(std::function<void(const std::string&)> cargar);

// The choice, when the engine loads, between the base's FFmpeg and an own FFmpeg beside it. Only Windows
// resolves libraries by file name in a way that needs it; here it does nothing and changes no variable.
void ffmpeg_propia_windows();

// A media slice reference "path#offset-length" split into its parts; a plain path has neither number.
// Numbers too large for 64 bits are kept as UINT64_MAX (such a slice cannot be read).
struct RefPartida {
    std::string ruta;
    std::optional<std::uint64_t> desde;
    std::optional<std::uint64_t> largo;
};
RefPartida partir_ref(std::string_view ref);
// The bytes a reference designates: the slice (fewer at the end of the file), or the whole file.
// File-system failures throw std::system_error.
std::string leer_ref(std::string_view ref);

// ---------------------------------------------------------------------------------------------------------------
// The command lines of the module programs, read the way Python's argparse reads them.
// ---------------------------------------------------------------------------------------------------------------

enum class ClaseArgumento {
    valor,                // --name VALUE or --name=VALUE; the last one given wins
    bandera,              // --name: true when given
    lista,                // --name [VALUE ...]: every value up to the next option
    posicional,           // one value, required
    posicional_opcional,  // one value or none
    posicionales,         // any number of values
};

struct Argumento {
    std::string nombre;  // "--edit-plan", or the name of a positional
    ClaseArgumento clase = ClaseArgumento::valor;
    std::string ayuda;    // empty: left out of the help (an alias of the option before it)
    std::string destino;  // the key of the result; empty: the name without its dashes, "-" as "_"
    std::string metavar;  // empty: the destination in capitals
};

struct LineaDeOrdenes {
    std::string programa;     // empty: the file name of argv[0]
    std::string descripcion;  // the help's paragraph after the usage, when not empty
    std::vector<Argumento> argumentos;
    std::string uso;  // the usage text ("usage: ...", ending in a line feed); empty: made from the arguments
};

// The usage text made from the arguments: "usage: PROG [-h] [--opt OPT] ... positional", wrapped at 78 columns.
std::string uso_de(const LineaDeOrdenes& linea, const std::string& programa);
// Reads `argv` (program first) against `linea`: a map from each destination to a text (a value or a positional
// given), true or false (a flag), a list of texts (a list or the positionals), or null (not given). An option
// may be shortened to a prefix that names one option only; "--" ends the options; a word that reads as a
// negative number is a value. -h or --help writes the help on standard output and throws SalidaPedida("", 0);
// a usage error writes the usage and "PROG: error: ..." on standard error and throws SalidaPedida("", 2).
Valor leer_argumentos(const LineaDeOrdenes& linea, const std::vector<std::string>& argv);

}  // namespace vion::herramientas
