// The record value: kinds, access, changes, copies, equality and hash.
#include "core/herramientas.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <unordered_map>

namespace vion::herramientas {

namespace {

[[noreturn]] void falla_tipo(const Valor& v, const char* quiere) {
    throw ErrorTipo(std::string("se esperaba ") + quiere + ", no " + v.nombre_tipo());
}

// Python index rule: negative counts from the end.
std::size_t indice_lista(const Lista& l, long long i, bool sin_signo) {
    // With three elements, -1 becomes 2 and is accepted, while -4 becomes -1 and throws.
    long long n = static_cast<long long>(l.size());
    // A negative i with sin_signo set stands for an unsigned index too large for long long. It
    // must fail here, or the rule below would count it from the end.
    if (sin_signo && i < 0) throw std::out_of_range("list index out of range");
    long long j = i < 0 ? i + n : i;
    if (j < 0 || j >= n) throw std::out_of_range("list index out of range");
    return static_cast<std::size_t>(j);
}

// Casting back restores the unsigned number: -1 with sin_signo set prints as 18446744073709551615,
// not as "-1".
std::string texto_entero(long long i, bool sin_signo) {
    return sin_signo ? std::to_string(static_cast<unsigned long long>(i)) : std::to_string(i);
}

// The running hash h and the new part x play different roles, so the result depends on the order
// of mixing. Lists need that; the map hash gets round it by adding up separately mixed entries.
std::size_t mezclar(std::size_t h, std::size_t x) {
    return h ^ (x + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

std::size_t hash_texto(std::string_view s) { return std::hash<std::string_view>{}(s); }

}  // namespace

// ---- Mapa -------------------------------------------------------------------------------------------------

namespace {
// Up to this many entries a map has no hash table and is searched by a plain scan.
constexpr std::size_t MAPA_PEQUENO = 8;

}  // namespace

// Going through poner means that a repeated key keeps its first position and takes its last value.
Mapa::Mapa(std::initializer_list<Entrada> entradas) {
    for (const auto& e : entradas) poner(e.first, e.second);
}
Mapa::Mapa(const Mapa& otro) {
    reservar(otro.n_);
    try {
        // n_ rises only after an entry has been built, so if a copy throws, soltar destroys
        // exactly the finished ones. The destructor would not run for a constructor that throws.
        for (; n_ < otro.n_; ++n_) new (&en(n_)) Entrada(otro.en(n_));
    } catch (...) {
        soltar();
        throw;
    }
    // The table holds entry positions, not addresses, and the copy has the same order, so it can
    // be taken over as it is.
    tabla_ = otro.tabla_;
}
// Only the block pointers change hands and the entries stay where they are in memory. The source
// is left as a valid empty map, with paso_ back at 2 for a first block of four slots.
Mapa::Mapa(Mapa&& otro) noexcept
    : cercanos_(std::exchange(otro.cercanos_, {})),
      lejanos_(std::move(otro.lejanos_)),
      bloques_(std::exchange(otro.bloques_, 0)),
      paso_(std::exchange(otro.paso_, 2)),
      n_(std::exchange(otro.n_, 0)),
      tabla_(std::move(otro.tabla_)) {
    otro.lejanos_.clear();
    otro.tabla_.clear();
}
Mapa& Mapa::operator=(const Mapa& otro) {
    if (this != &otro) {
        // The copy is finished before anything in this map is released, so if copying throws, the
        // target keeps its contents.
        Mapa copia(otro);
        *this = std::move(copia);
    }
    return *this;
}
Mapa& Mapa::operator=(Mapa&& otro) noexcept {
    if (this != &otro) {
        // The entries and blocks held so far must go first, because the next lines overwrite the
        // only pointers to them.
        soltar();
        cercanos_ = std::exchange(otro.cercanos_, {});
        lejanos_ = std::move(otro.lejanos_);
        bloques_ = std::exchange(otro.bloques_, 0);
        paso_ = std::exchange(otro.paso_, 2);
        n_ = std::exchange(otro.n_, 0);
        tabla_ = std::move(otro.tabla_);
        otro.lejanos_.clear();
        otro.tabla_.clear();
    }
    return *this;
}
Mapa::~Mapa() { soltar(); }

// Blocks are raw memory from ::operator new of which only the first n_ slots hold objects, so
// entries are destroyed by hand before the blocks are freed. Resetting the fields afterwards
// leaves an empty map that can be filled again, and makes a second call harmless.
void Mapa::soltar() noexcept {
    for (std::size_t i = 0; i < n_; ++i) en(i).~Entrada();
    n_ = 0;
    for (std::size_t k = 0; k < bloques_; ++k) ::operator delete(bloque(k));
    cercanos_ = {};
    lejanos_.clear();
    bloques_ = 0;
    paso_ = 2;
    tabla_.clear();
}

Mapa::Entrada& Mapa::en(std::size_t i) noexcept {
    auto [k, j] = bloque_de(i);
    return bloque(k)[j];
}
const Mapa::Entrada& Mapa::en(std::size_t i) const noexcept {
    auto [k, j] = bloque_de(i);
    return bloque(k)[j];
}

// The first block has 2^paso_ slots and each further block doubles the total: with paso_ 2, the
// capacity runs 4, 8, 16, 32.
std::size_t Mapa::capacidad() const noexcept {
    return bloques_ == 0 ? 0 : std::size_t(1) << (paso_ + bloques_ - 1);
}

// Growth adds blocks and does not move existing entries, so references to values stay valid while
// keys are added. If no block exists yet, the first one is sized to hold everything: n = 20 rounds
// up to 32, so paso_ becomes 5. Once a block exists paso_ must stay fixed, since positions are
// worked out from it.
void Mapa::reservar(std::size_t n) {
    if (bloques_ == 0 && n > (std::size_t(1) << paso_))
        paso_ = static_cast<std::uint32_t>(std::bit_width(std::bit_ceil(n)) - 1);
    while (capacidad() < n) {
        auto* b = static_cast<Entrada*>(::operator new(tam_bloque(bloques_) * sizeof(Entrada)));
        if (bloques_ < CERCANOS) {
            cercanos_[bloques_] = b;
        } else {
            // The first CERCANOS pointers are stored in the object, later ones in a vector whose
            // growth can throw. The new block has no owner until it is stored, so it is freed here
            // in that case.
            try {
                lejanos_.push_back(b);
            } catch (...) {
                ::operator delete(b);
                throw;
            }
        }
        // Counted only once the pointer is stored, because soltar frees as many blocks as this
        // says.
        ++bloques_;
    }
}

// Returns the position in insertion order, or -1 if the key is absent. An empty table means that
// the map is small and its blocks are scanned in order.
std::ptrdiff_t Mapa::posicion(std::string_view clave) const noexcept {
    if (tabla_.empty()) {
        std::size_t i = 0;
        for (std::size_t k = 0; i < n_; ++k) {
            const Entrada* b = bloque(k);
            for (std::size_t j = 0, t = tam_bloque(k); j < t && i < n_; ++j, ++i)
                if (b[j].first == clave) return static_cast<std::ptrdiff_t>(i);
        }
        return -1;
    }
    std::size_t mascara = tabla_.size() - 1;
    // Linear probing: a collision moves on to the next slot, wrapping at the end. The search for
    // an absent key stops at the first -1, which exists because the table has at least twice as
    // many slots as entries.
    for (std::size_t p = hash_texto(clave) & mascara;; p = (p + 1) & mascara) {
        std::int32_t i = tabla_[p];
        if (i < 0) return -1;
        if (en(static_cast<std::size_t>(i)).first == clave) return i;
    }
}

// Rebuilds the table from the entries, or just drops it when the map is small enough to scan. The
// size must be a power of two for the mask to work, and at least twice n_: nine entries need 18
// slots and get 32.
void Mapa::indexar() {
    tabla_.clear();
    if (n_ <= MAPA_PEQUENO) return;
    std::size_t cap = 16;
    while (cap < n_ * 2) cap <<= 1;
    tabla_.assign(cap, -1);
    std::size_t mascara = cap - 1;
    std::size_t i = 0;
    for (const auto& e : *this) {
        std::size_t p = hash_texto(e.first) & mascara;
        while (tabla_[p] >= 0) p = (p + 1) & mascara;
        tabla_[p] = static_cast<std::int32_t>(i++);
    }
}

// The pointer survives the adding of other keys, but borrar shifts later entries down, after which
// it may show another key's value or a destroyed entry.
Valor* Mapa::buscar(std::string_view clave) noexcept {
    auto i = posicion(clave);
    return i < 0 ? nullptr : &en(static_cast<std::size_t>(i)).second;
}
const Valor* Mapa::buscar(std::string_view clave) const noexcept {
    auto i = posicion(clave);
    return i < 0 ? nullptr : &en(static_cast<std::size_t>(i)).second;
}

// An absent key is inserted with a default-constructed value, so even reading through this
// operator can grow the map; buscar does not.
Valor& Mapa::operator[](std::string_view clave) {
    if (Valor* v = buscar(clave)) return *v;
    return poner(clave, Valor());
}

Valor& Mapa::poner(std::string_view clave, Valor v) {
    auto i = posicion(clave);
    // An existing key keeps its position and its stored text; only the value is replaced.
    if (i >= 0) {
        auto& e = en(static_cast<std::size_t>(i)).second;
        e = std::move(v);
        return e;
    }
    // Room is made and the entry built before n_ is raised, so if either throws, the map still
    // holds the same entries.
    reservar(n_ + 1);
    Entrada& nueva = *new (&en(n_)) Entrada(std::string(clave), std::move(v));
    std::size_t n = ++n_;
    if (n > MAPA_PEQUENO) {
        // The ninth entry finds no table and builds one of 32 slots. Entries 10 to 16 are added to
        // it directly, and the 17th needs 34 slots, so the table is rebuilt with 64.
        if (tabla_.size() < n * 2) {
            indexar();
        } else {
            std::size_t mascara = tabla_.size() - 1;
            std::size_t p = hash_texto(clave) & mascara;
            while (tabla_[p] >= 0) p = (p + 1) & mascara;
            tabla_[p] = static_cast<std::int32_t>(n - 1);
        }
    }
    return nueva.second;
}

bool Mapa::borrar(std::string_view clave) {
    auto i = posicion(clave);
    if (i < 0) return false;
    // Later entries move down one place to keep insertion order, so the cost grows with the number
    // of entries behind the erased one. The last slot is then left over and is destroyed.
    for (std::size_t j = static_cast<std::size_t>(i); j + 1 < n_; ++j) en(j) = std::move(en(j + 1));
    en(n_ - 1).~Entrada();
    --n_;
    // Every position after the erased entry has changed, so the table has to be rebuilt. Going
    // from nine entries to eight drops it and returns to scanning.
    indexar();
    return true;
}

// Frees the blocks as well as the entries, so no capacity is kept for refilling.
void Mapa::limpiar() noexcept { soltar(); }

// ---- Valor: construction and kinds ----------------------------------------------------------------------

Valor::Valor(Lista l) : dato_(std::make_shared<Lista>(std::move(l))) {}
// Lists and maps sit behind a shared_ptr, which lets several values refer to one container. A
// change made through one of them is then seen through the others.
Valor::Valor(Mapa m) : dato_(std::make_shared<Mapa>(std::move(m))) {}

Valor Valor::lista() { return Valor(Lista{}); }
Valor Valor::lista(std::initializer_list<Valor> elementos) { return Valor(Lista(elementos)); }
Valor Valor::mapa() { return Valor(Mapa{}); }
Valor Valor::mapa(std::initializer_list<std::pair<std::string, Valor>> entradas) {
    Mapa m;
    for (const auto& e : entradas) m.poner(e.first, e.second);
    return Valor(std::move(m));
}

// The names are Python's, and they end up in the messages of falla_tipo and clave_de.
const char* Valor::nombre_tipo() const noexcept {
    switch (tipo()) {
        case Tipo::nulo: return "NoneType";
        case Tipo::booleano: return "bool";
        case Tipo::entero: return "int";
        case Tipo::real: return "float";
        case Tipo::texto: return "str";
        case Tipo::lista: return "list";
        case Tipo::mapa: return "dict";
    }
    return "?";
}

// Strict: an integer 0 or 1 is a type error here, although como_entero accepts a boolean.
bool Valor::como_bool() const {
    if (!es_bool()) falla_tipo(*this, "bool");
    return std::get<bool>(dato_);
}

// Booleans count as 1 and 0, and reals lose their fraction towards zero, so -2.7 gives -2. Text is
// not parsed; it throws like the other kinds.
std::int64_t Valor::como_entero() const {
    switch (tipo()) {
        case Tipo::booleano: return std::get<bool>(dato_) ? 1 : 0;
        case Tipo::entero: return std::get<std::int64_t>(dato_);
        case Tipo::real: {
            double d = std::trunc(std::get<double>(dato_));
            // The upper limit is 2^63 itself and is excluded, because the largest int64 has no
            // exact double. Writing the test as a negation also catches NaN, for which both
            // comparisons are false. Without it the cast below would be undefined.
            if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
                throw ErrorTipo("el número " + repr_real(std::get<double>(dato_)) +
                                            " no cabe en un entero");
            return static_cast<std::int64_t>(d);
        }
        default: falla_tipo(*this, "un número");
    }
}

double Valor::como_real() const {
    switch (tipo()) {
        case Tipo::booleano: return std::get<bool>(dato_) ? 1.0 : 0.0;
        // Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.0.
        case Tipo::entero: return static_cast<double>(std::get<std::int64_t>(dato_));
        case Tipo::real: return std::get<double>(dato_);
        default: falla_tipo(*this, "un número");
    }
}

const std::string& Valor::como_texto() const {
    if (!es_texto()) falla_tipo(*this, "str");
    return std::get<std::string>(dato_);
}
std::string& Valor::como_texto() {
    if (!es_texto()) falla_tipo(*this, "str");
    return std::get<std::string>(dato_);
}
// The reference leads into the shared container itself, not into a private copy.
Lista& Valor::como_lista() {
    if (!es_lista()) falla_tipo(*this, "list");
    return *std::get<std::shared_ptr<Lista>>(dato_);
}
const Lista& Valor::como_lista() const {
    if (!es_lista()) falla_tipo(*this, "list");
    return *std::get<std::shared_ptr<Lista>>(dato_);
}
Mapa& Valor::como_mapa() {
    if (!es_mapa()) falla_tipo(*this, "dict");
    return *std::get<std::shared_ptr<Mapa>>(dato_);
}
const Mapa& Valor::como_mapa() const {
    if (!es_mapa()) falla_tipo(*this, "dict");
    return *std::get<std::shared_ptr<Mapa>>(dato_);
}

std::vector<double> Valor::como_reales() const {
    const Lista& l = como_lista();
    std::vector<double> r;
    r.reserve(l.size());
    // A null element becomes NaN so that positions are kept. Other elements that are not numeric
    // throw through como_real.
    for (const auto& x : l) r.push_back(x.es_nulo() ? std::numeric_limits<double>::quiet_NaN() : x.como_real());
    return r;
}

bool Valor::bool_o(bool defecto) const noexcept { return es_bool() ? std::get<bool>(dato_) : defecto; }

// The same conversion as como_entero, but NaN, a real out of range or a kind without a number
// gives defecto. como_entero is called only for the kinds where it cannot throw, as noexcept
// demands.
std::int64_t Valor::entero_o(std::int64_t defecto) const noexcept {
    switch (tipo()) {
        case Tipo::booleano:
        case Tipo::entero: return como_entero();
        case Tipo::real: {
            double d = std::trunc(std::get<double>(dato_));
            if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return defecto;
            return static_cast<std::int64_t>(d);
        }
        default: return defecto;
    }
}

double Valor::numero_o(double defecto) const noexcept {
    switch (tipo()) {
        case Tipo::booleano:
        case Tipo::entero:
        case Tipo::real: return como_real();
        default: return defecto;
    }
}

std::string Valor::texto_o(std::string_view defecto) const {
    return es_texto() ? std::get<std::string>(dato_) : std::string(defecto);
}

// Python's truth rule: null, zero, empty text and empty containers are false.
bool Valor::verdad() const noexcept {
    switch (tipo()) {
        case Tipo::nulo: return false;
        case Tipo::booleano: return std::get<bool>(dato_);
        case Tipo::entero: return std::get<std::int64_t>(dato_) != 0;
        case Tipo::real: return std::get<double>(dato_) != 0.0;  // NaN is true, as in Python
        case Tipo::texto: return !std::get<std::string>(dato_).empty();
        case Tipo::lista: return !std::get<std::shared_ptr<Lista>>(dato_)->empty();
        case Tipo::mapa: return !std::get<std::shared_ptr<Mapa>>(dato_)->empty();
    }
    return false;
}

std::size_t Valor::tamano() const noexcept {
    switch (tipo()) {
        case Tipo::texto: {
            std::size_t n = 0;
            // Counts code points, assuming UTF-8, by skipping continuation bytes of the form
            // 10xxxxxx: "año" takes four bytes and counts as 3.
            for (unsigned char c : std::get<std::string>(dato_))
                if ((c & 0xC0) != 0x80) ++n;
            return n;
        }
        case Tipo::lista: return std::get<std::shared_ptr<Lista>>(dato_)->size();
        case Tipo::mapa: return std::get<std::shared_ptr<Mapa>>(dato_)->size();
        default: return 0;
    }
}

// ---- Valor: access --------------------------------------------------------------------------------------

Valor& Valor::operator[](std::string_view clave) {
    // A null value turns into an empty map on first use, so nested paths can be built by plain
    // assignment. Other kinds that are not maps throw.
    if (es_nulo()) *this = mapa();
    return como_mapa()[clave];
}

// The const form cannot insert, so an absent key throws out_of_range, and a null value is a type
// error.
const Valor& Valor::operator[](std::string_view clave) const {
    const Valor* v = como_mapa().buscar(clave);
    if (!v) throw std::out_of_range("falta la clave " + repr_texto(clave));
    return *v;
}

// On a list the number is an index and may count from the end. Otherwise it becomes a text key, so
// 5 looks up "5" and -1 looks up "-1", and a null value turns into a map.
Valor& Valor::en_entero(long long i, bool sin_signo) {
    if (es_lista()) {
        auto& l = como_lista();
        return l[indice_lista(l, i, sin_signo)];
    }
    return (*this)[std::string_view(texto_entero(i, sin_signo))];
}

const Valor& Valor::en_entero(long long i, bool sin_signo) const {
    if (es_lista()) {
        const auto& l = como_lista();
        return l[indice_lista(l, i, sin_signo)];
    }
    return (*this)[std::string_view(texto_entero(i, sin_signo))];
}

// The default is returned both for an absent key and for a value that is not a map. A key that is
// present with a null value returns that null.
Valor Valor::obtener(std::string_view clave, const Valor& defecto) const {
    const Valor* v = buscar(clave);
    return v ? *v : defecto;
}

Valor* Valor::buscar(std::string_view clave) noexcept {
    return es_mapa() ? std::get<std::shared_ptr<Mapa>>(dato_)->buscar(clave) : nullptr;
}
const Valor* Valor::buscar(std::string_view clave) const noexcept {
    return es_mapa() ? std::get<std::shared_ptr<Mapa>>(dato_)->buscar(clave) : nullptr;
}

// The meaning depends on the kind: a key in a map, an equal text element in a list, a substring in
// a text. Empty text is therefore found in every text value.
bool Valor::contiene(std::string_view clave) const {
    switch (tipo()) {
        case Tipo::mapa: return como_mapa().contiene(clave);
        case Tipo::lista:
            for (const auto& x : como_lista())
                if (x.es_texto() && x.como_texto() == clave) return true;
            return false;
        case Tipo::texto: return std::get<std::string>(dato_).find(clave) != std::string::npos;
        default: return false;
    }
}

bool Valor::contiene(const Valor& x) const {
    switch (tipo()) {
        case Tipo::mapa:
            // clave_de throws for containers, so they are answered here: a list or map cannot be a
            // key.
            if (x.es_contenedor()) return false;
            // Keys are compared as text, so the integer 1 finds the key "1".
            return como_mapa().contiene(clave_de(x));
        case Tipo::lista:
            for (const auto& e : como_lista())
                if (e == x) return true;
            return false;
        case Tipo::texto: return x.es_texto() && contiene(std::string_view(x.como_texto()));
        default: return false;
    }
}

std::vector<std::string> Valor::claves() const {
    std::vector<std::string> r;
    if (!es_mapa()) return r;
    r.reserve(tamano());
    for (const auto& e : como_mapa()) r.push_back(e.first);
    return r;
}

// ---- Valor: changes -------------------------------------------------------------------------------------

Valor& Valor::poner(std::string_view clave, Valor v) {
    if (es_nulo()) *this = mapa();
    return como_mapa().poner(clave, std::move(v));
}

// A key that is already there wins, even if its value is null, and v is then dropped.
Valor& Valor::por_defecto(std::string_view clave, Valor v) {
    if (es_nulo()) *this = mapa();
    auto& m = como_mapa();
    if (Valor* x = m.buscar(clave)) return *x;
    return m.poner(clave, std::move(v));
}

void Valor::actualizar(const Valor& otro) {
    if (es_nulo()) *this = mapa();
    auto& m = como_mapa();
    // Updating a map with itself changes nothing, so it stops before walking the entries it would
    // be writing to.
    if (otro.mismo(*this)) return;
    for (const auto& e : otro.como_mapa()) m.poner(e.first, e.second);
}

Valor& Valor::agregar(Valor v) {
    if (es_nulo()) *this = lista();
    auto& l = como_lista();
    l.push_back(std::move(v));
    return l.back();
}

void Valor::insertar(std::int64_t indice, Valor v) {
    if (es_nulo()) *this = lista();
    auto& l = como_lista();
    auto n = static_cast<std::int64_t>(l.size());
    // Out of range positions are clamped instead of throwing. With three elements, -1 inserts
    // before the last one, -10 at the front and 99 at the end.
    std::int64_t j = indice < 0 ? indice + n : indice;
    if (j < 0) j = 0;
    if (j > n) j = n;
    l.insert(l.begin() + j, std::move(v));
}

void Valor::extender(const Valor& otra) {
    if (es_nulo()) *this = lista();
    auto& l = como_lista();
    // Inserting a list's own range into itself would use iterators that the insertion invalidates,
    // so the elements are copied first.
    Lista copia_de = otra.como_lista();  // a list extended by itself doubles, as in Python
    l.insert(l.end(), copia_de.begin(), copia_de.end());
}

// Returns whether the key was there. Unlike poner, it does not turn a null value into a map but
// throws.
bool Valor::borrar(std::string_view clave) {
    if (!es_mapa()) falla_tipo(*this, "dict");
    return como_mapa().borrar(clave);
}

// A list index out of range throws, whereas an absent map key only returns false.
bool Valor::borrar_entero(long long i, bool sin_signo) {
    if (es_lista()) {
        auto& l = como_lista();
        l.erase(l.begin() + static_cast<std::ptrdiff_t>(indice_lista(l, i, sin_signo)));
        return true;
    }
    return borrar(std::string_view(texto_entero(i, sin_signo)));
}

Valor Valor::sacar(std::string_view clave, const Valor& defecto) {
    if (!es_mapa()) falla_tipo(*this, "dict");
    auto& m = como_mapa();
    Valor* v = m.buscar(clave);
    if (!v) return defecto;
    // The value must be taken out before borrar, which moves the next entry into this slot or
    // destroys it.
    Valor r = std::move(*v);
    m.borrar(clave);
    return r;
}

Valor Valor::sacar_en(std::int64_t indice) {
    auto& l = como_lista();
    // Checked apart from the index only to give the message for an empty list; indice_lista would
    // throw anyway.
    if (l.empty()) throw std::out_of_range("pop from empty list");
    std::size_t j = indice_lista(l, indice, false);
    Valor r = std::move(l[j]);
    l.erase(l.begin() + static_cast<std::ptrdiff_t>(j));
    return r;
}

// Empties the container in place, so every value that shares it sees it empty.
void Valor::limpiar() {
    if (es_lista()) como_lista().clear();
    else if (es_mapa()) como_mapa().limpiar();
    else falla_tipo(*this, "list o dict");
}

// ---- Valor: copies, identity, equality, hash -----------------------------------------------------------

Valor Valor::copia() const {
    // Only the outer container is new. Its elements are copied as they are, without going down
    // into nested containers as profunda does.
    if (es_lista()) return Valor(Lista(como_lista()));
    if (es_mapa()) return Valor(Mapa(como_mapa()));
    return *this;
}

namespace {
// The memo maps each source container to its copy. A map that appears twice in a list is copied
// once and appears twice in the result, so sharing inside the structure is kept.
Valor profunda_con(const Valor& v, std::unordered_map<const void*, Valor>& memo) {
    if (!v.es_contenedor()) return v;
    auto it = memo.find(v.identidad());
    if (it != memo.end()) return it->second;
    if (v.es_lista()) {
        Valor r = Valor::lista();
        // Recorded before it is filled, so a container that holds itself finds its copy in the
        // memo and the recursion ends. This works because r and the memo share one container, and
        // what is added through dst shows in both.
        memo.emplace(v.identidad(), r);
        auto& dst = r.como_lista();
        dst.reserve(v.como_lista().size());
        for (const auto& x : v.como_lista()) dst.push_back(profunda_con(x, memo));
        return r;
    }
    Valor r = Valor::mapa();
    memo.emplace(v.identidad(), r);
    auto& dst = r.como_mapa();
    // Reserving first lets the new map hold all the entries in a single block.
    dst.reservar(v.como_mapa().size());
    for (const auto& e : v.como_mapa()) dst.poner(e.first, profunda_con(e.second, memo));
    return r;
}
}  // namespace

Valor Valor::profunda() const {
    std::unordered_map<const void*, Valor> memo;
    return profunda_con(*this, memo);
}

const void* Valor::identidad() const noexcept {
    if (es_lista()) return std::get<std::shared_ptr<Lista>>(dato_).get();
    if (es_mapa()) return std::get<std::shared_ptr<Mapa>>(dato_).get();
    return nullptr;
}

bool Valor::mismo(const Valor& otro) const noexcept {
    // Containers are the same only if they are one object, so two equal lists are not. A container
    // and a scalar differ because the scalar's identity is null. Scalars fall back on ==, which
    // makes 1 and 1.0 the same.
    if (es_contenedor() || otro.es_contenedor()) return identidad() == otro.identidad();
    try {
        return *this == otro;
    } catch (...) {
        return false;
    }
}

namespace {
// Exact comparison of an integer with a double, as Python does (no rounding of the integer).
bool entero_igual_real(std::int64_t i, double d) {
    // Excludes NaN, infinities and values that the cast below could not represent. Converting the
    // double and not the integer keeps 9007199254740993 different from 9007199254740992.0.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return false;
    if (std::trunc(d) != d) return false;
    return static_cast<std::int64_t>(d) == i;
}
}  // namespace

bool operator==(const Valor& a, const Valor& b) {
    using T = Valor::Tipo;
    T ta = a.tipo(), tb = b.tipo();
    bool na = ta == T::booleano || ta == T::entero || ta == T::real;
    bool nb = tb == T::booleano || tb == T::entero || tb == T::real;
    // Numeric kinds compare by value across types, so true, 1 and 1.0 are equal. Two NaN values
    // are not.
    if (na && nb) {
        if (ta == T::real && tb == T::real) return std::get<double>(a.dato_) == std::get<double>(b.dato_);
        if (ta == T::real) return entero_igual_real(b.como_entero(), std::get<double>(a.dato_));
        if (tb == T::real) return entero_igual_real(a.como_entero(), std::get<double>(b.dato_));
        return a.como_entero() == b.como_entero();
    }
    if (ta != tb) return false;
    switch (ta) {
        case T::nulo: return true;
        case T::texto: return std::get<std::string>(a.dato_) == std::get<std::string>(b.dato_);
        case T::lista: {
            // One shared list is equal to itself without a look at its elements, even if it holds
            // NaN or itself.
            if (a.identidad() == b.identidad()) return true;
            const auto& la = a.como_lista();
            const auto& lb = b.como_lista();
            if (la.size() != lb.size()) return false;
            for (std::size_t i = 0; i < la.size(); ++i)
                if (!la[i].mismo(lb[i]) && !(la[i] == lb[i])) return false;
            return true;
        }
        case T::mapa: {
            if (a.identidad() == b.identidad()) return true;
            const auto& ma = a.como_mapa();
            const auto& mb = b.como_mapa();
            if (ma.size() != mb.size()) return false;
            // Order is ignored. Keys are unique and the sizes match, so finding each key of one
            // map in the other is enough.
            for (const auto& e : ma) {
                const Valor* o = mb.buscar(e.first);
                if (!o) return false;
                if (!e.second.mismo(*o) && !(e.second == *o)) return false;
            }
            return true;
        }
        default: return false;
    }
}

// Values that are equal must hash alike, so the cases follow operator==: true, 1 and 1.0 all hash
// as the integer 1.
std::size_t Valor::hash() const {
    switch (tipo()) {
        case Tipo::nulo: return 0x5bd1e995;
        case Tipo::booleano:
        case Tipo::entero: return std::hash<std::int64_t>{}(como_entero());
        case Tipo::real: {
            double d = std::get<double>(dato_);
            // A whole real in the int64 range takes the integer's hash, and -0.0 becomes 0 on the
            // way. Others, such as 2.5 or 1e19, equal no integer and can use the hash for doubles.
            if (d >= -9223372036854775808.0 && d < 9223372036854775808.0 && std::trunc(d) == d)
                return std::hash<std::int64_t>{}(static_cast<std::int64_t>(d));
            if (std::isnan(d)) return 0x7ff8;
            return std::hash<double>{}(d);
        }
        case Tipo::texto: return hash_texto(std::get<std::string>(dato_));
        case Tipo::lista: {
            std::size_t h = 0x345678;
            for (const auto& x : como_lista()) h = mezclar(h, x.hash());
            return h;
        }
        case Tipo::mapa: {
            // Order-independent, since map equality ignores order.
            std::size_t h = 0x9876;
            for (const auto& e : como_mapa()) h += mezclar(hash_texto(e.first), e.second.hash());
            return h;
        }
    }
    return 0;
}

// Gives the text under which a value serves as a map key. Different values can share one: the
// integer 1 and the text "1" both give "1", and null gives the same key as the text "null".
std::string clave_de(const Valor& v) {
    switch (v.tipo()) {
        case Valor::Tipo::texto: return v.como_texto();
        case Valor::Tipo::entero: return std::to_string(v.como_entero());
        case Valor::Tipo::real: {
            double d = v.como_real();
            if (std::isnan(d)) return "NaN";
            if (std::isinf(d)) return d < 0 ? "-Infinity" : "Infinity";
            return repr_real(d);
        }
        case Valor::Tipo::booleano: return v.como_bool() ? "true" : "false";
        case Valor::Tipo::nulo: return "null";
        default:
            throw std::invalid_argument(std::string("keys must be str, int, float, bool or None, not ") +
                                        v.nombre_tipo());
    }
}

}  // namespace vion::herramientas
