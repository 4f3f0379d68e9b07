// The engine's record value `Valor`: null, bool, integer, double, text, list and map (the map `Mapa`).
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
#include <iterator>
#include <memory>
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
// What the strict accessors throw on a value of another kind: a record read as holding what it does not.
class ErrorTipo : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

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

    // Strict accessors: they throw ErrorTipo (a std::invalid_argument) on another kind.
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
