// The prompt tokenizer: the SentencePiece model file read by hand and a unigram segmentation.
#include <algorithm>
#include <cstring>
#include <limits>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "core/herramientas.h"
#include "layers/imagen_texto.h"

namespace vion::imagen_texto {

namespace {

// The protocol-buffer wire format, only as far as a model file needs it.
class Lector {
public:
    // Only a view is kept, so the bytes must outlive the reader and every block it returns.
    explicit Lector(std::string_view b) : b_(b) {}
    bool fin() const { return i_ >= b_.size(); }
    // Each byte carries seven bits, lowest group first, and its top bit says that more follow: AC
    // 02 gives 44 + (2 << 7) = 300. A tenth byte that still asks for more is an error.
    std::uint64_t varint() {
        std::uint64_t v = 0;
        for (int corr = 0; corr < 64; corr += 7) {
            if (fin()) throw ErrorModelo("tokenizador truncado");
            const auto c = static_cast<unsigned char>(b_[i_++]);
            v |= static_cast<std::uint64_t>(c & 0x7f) << corr;
            if (!(c & 0x80)) return v;
        }
        throw ErrorModelo("tokenizador mal formado");
    }
    std::string_view bloque(std::size_t n) {
        // Since i_ never passes the end, the subtraction cannot wrap, whereas i_ + n could with a
        // huge length from the file.
        if (n > b_.size() - i_) throw ErrorModelo("tokenizador truncado");
        std::string_view r = b_.substr(i_, n);
        i_ += n;
        return r;
    }
    // Skips a field of the given wire type.
    void saltar(int tipo) {
        switch (tipo) {
            case 0: varint(); break;
            case 1: bloque(8); break;
            case 2: bloque(static_cast<std::size_t>(varint())); break;
            case 5: bloque(4); break;
            default: throw ErrorModelo("tokenizador mal formado");
        }
    }

private:
    std::string_view b_;
    std::size_t i_ = 0;
};

constexpr const char* MARCA = "\xe2\x96\x81";  // U+2581, the word-boundary mark

// A byte that cannot start a character counts as length 1, so a scan over malformed text still
// moves forward.
std::size_t largo_utf8(unsigned char c) {
    if (c < 0x80) return 1;
    if ((c >> 5) == 0x6) return 2;
    if ((c >> 4) == 0xe) return 3;
    if ((c >> 3) == 0x1e) return 4;
    return 1;
}

}  // namespace

// A piece's id is its position among the pieces in the file, so every piece is stored, even one of
// a type that text never matches.
Tokenizador Tokenizador::de_modelo(const std::string& bytes) {
    Tokenizador t;
    Lector l(bytes);
    while (!l.fin()) {
        const std::uint64_t clave = l.varint();
        const int campo = static_cast<int>(clave >> 3), tipo = static_cast<int>(clave & 7);
        // The key packs field number and wire type: 0A is field 1, type 2, a piece. Other fields
        // are skipped by their wire type alone.
        if (campo != 1 || tipo != 2) {
            l.saltar(tipo);
            continue;
        }
        Lector p(l.bloque(static_cast<std::size_t>(l.varint())));
        Pieza pz;
        while (!p.fin()) {
            const std::uint64_t k = p.varint();
            const int c = static_cast<int>(k >> 3), w = static_cast<int>(k & 7);
            if (c == 1 && w == 2) {
                std::string_view s = p.bloque(static_cast<std::size_t>(p.varint()));
                pz.texto.assign(s.data(), s.size());
            } else if (c == 2 && w == 5) {
                std::string_view s = p.bloque(4);
                // The score is four raw bytes at any alignment, hence memcpy; they are taken in
                // the machine's own byte order, which fits the little-endian format on a
                // little-endian machine.
                std::memcpy(&pz.puntos, s.data(), 4);
            } else if (c == 3 && w == 0) {
                pz.tipo = static_cast<int>(p.varint());
            } else {
                p.saltar(w);
            }
        }
        t.piezas_.push_back(std::move(pz));
    }
    if (t.piezas_.empty()) throw ErrorModelo("tokenizador sin piezas");
    t.minimo_ = std::numeric_limits<float>::max();
    for (std::size_t i = 0; i < t.piezas_.size(); ++i) {
        const Pieza& pz = t.piezas_[i];
        const auto id = static_cast<std::int64_t>(i);
        if (pz.tipo == desconocido && t.unk_ < 0) t.unk_ = id;
        if (pz.tipo == control && pz.texto == "</s>") t.eos_ = id;
        // Only normal and user pieces can be matched, so a literal "</s>" in a text never yields
        // the control id. For duplicate texts emplace keeps the first id.
        if (pz.tipo == normal || pz.tipo == usuario) {
            t.ids_.emplace(pz.texto, id);
            t.largo_max_ = std::max(t.largo_max_, pz.texto.size());
            t.minimo_ = std::min(t.minimo_, pz.puntos);
        }
    }
    if (t.eos_ < 0 || t.unk_ < 0) throw ErrorModelo("tokenizador sin </s> o <unk>");
    return t;
}

std::string Tokenizador::canonico(const std::string& texto) {
    std::string r;
    bool hueco = true;
    for (char c : herramientas::minusculas(texto)) {
        const auto u = static_cast<unsigned char>(c);
        // Punctuation vanishes without leaving a gap, so "don't" becomes "dont". The test for '\0'
        // is needed because strchr also finds the terminator.
        if (u < 0x80 && std::strchr("!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~", c) != nullptr && c != '\0') continue;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            hueco = true;
            continue;
        }
        // The mark is written only when a word's first byte arrives, so runs of blanks give one
        // mark and trailing blanks none.
        if (hueco) r += MARCA;
        hueco = false;
        r += c;
    }
    return r;
}

std::string Tokenizador::canonico_nfkc(const std::string& texto) {
    UErrorCode e = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(e);
    if (U_FAILURE(e)) throw ErrorModelo("ICU sin NFKC");
    std::string plano;
    // Normalising comes before the blank test because NFKC turns forms such as the no-break space
    // into a plain space, which the loop then recognises.
    nfkc->normalize(icu::UnicodeString::fromUTF8(texto), e).toUTF8String(plano);
    if (U_FAILURE(e)) throw ErrorModelo("NFKC falló");
    std::string r;
    bool hueco = true;
    for (char c : plano) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            hueco = true;
            continue;
        }
        if (hueco) r += MARCA;
        hueco = false;
        r += c;
    }
    return r;
}

std::vector<std::int64_t> Tokenizador::codificar(const std::string& texto) const { return partir(canonico(texto)); }

// Finds the best split by dynamic programming over byte positions. If "a" and "b" score -2 each
// and "ab" -3, the text "ab" comes out as one piece, since -3 beats -4. An empty text gives no
// ids.
std::vector<std::int64_t> Tokenizador::partir(const std::string& s) const {
    const std::size_t n = s.size();
    // Best total score of a split of s[0, i), the last piece's start and id; an unknown character costs more than
    // the weakest piece.
    const float castigo = minimo_ - 10.0f;
    // Minus infinity marks a position no split has reached yet.
    std::vector<double> mejor(n + 1, -std::numeric_limits<double>::infinity());
    std::vector<std::size_t> desde(n + 1, 0);
    std::vector<std::int64_t> pieza(n + 1, unk_);
    mejor[0] = 0.0;
    for (std::size_t i = 0; i < n;) {
        // The start moves by whole characters, so no piece begins inside one; the minimum keeps a
        // character cut off at the end within the text.
        const std::size_t paso = std::min(largo_utf8(static_cast<unsigned char>(s[i])), n - i);
        if (mejor[i] == -std::numeric_limits<double>::infinity()) {
            i += paso;
            continue;
        }
        bool alguna = false;
        for (std::size_t len = 1; len <= largo_max_ && i + len <= n; ++len) {
            auto it = ids_.find(s.substr(i, len));
            if (it == ids_.end()) continue;
            if (len == paso) alguna = true;
            const double v = mejor[i] + piezas_[static_cast<std::size_t>(it->second)].puntos;
            // The strict comparison keeps the first split found on a tie, the one whose last piece
            // starts earlier.
            if (v > mejor[i + len]) {
                mejor[i + len] = v;
                desde[i + len] = i;
                pieza[i + len] = it->second;
            }
        }
        // The unknown piece is offered only when no piece covers exactly this character. Longer
        // pieces starting here still compete, and the step keeps the next position reachable.
        if (!alguna && mejor[i] + castigo > mejor[i + paso]) {
            mejor[i + paso] = mejor[i] + castigo;
            desde[i + paso] = i;
            pieza[i + paso] = unk_;
        }
        i += paso;
    }
    std::vector<std::int64_t> r;
    // Walks back from the end through each piece's start; a start is always before its end, so the
    // loop reaches 0. The ids come out last first, hence the reverse.
    for (std::size_t j = n; j > 0; j = desde[j]) r.push_back(pieza[j]);
    std::reverse(r.begin(), r.end());
    // Runs of unknown characters come out as one unknown piece.
    r.erase(std::unique(r.begin(), r.end(), [&](std::int64_t a, std::int64_t b) { return a == unk_ && b == unk_; }),
            r.end());
    return r;
}

}  // namespace vion::imagen_texto
