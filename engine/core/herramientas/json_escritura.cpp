// The one JSON writer: Python json.dumps texts over Valor.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <ostream>

#include "core/herramientas.h"
#include "core/herramientas/interno.h"

namespace vion::herramientas {

namespace {

// Turns a value tree into JSON text by recursive descent, appending to one string that is either
// the caller's result or a staging buffer for a stream. Each value goes through one dispatch
// method, and containers call back into it one level deeper. With a stream, that method empties
// the buffer whenever a finished value leaves it at 64 KiB or more, and the entry point flushes
// the remainder. A stack of the containers still open turns a cycle into an exception.
constexpr std::size_t BLOQUE = 1 << 16;
const char* const HEX = "0123456789abcdef";

// Holds references to the output string and the options, so both must outlive it.
class Escritor {
public:
    Escritor(std::string& out, std::ostream* flujo, const OpcionesJson& op) : out_(out), flujo_(flujo), op_(op) {
        if (op.separators) {
            sep_item_ = op.separators->first;
            sep_clave_ = op.separators->second;
        } else {
            // With indentation a newline follows each comma, so the default separator drops its
            // trailing space.
            sep_item_ = op.indent ? "," : ", ";
            sep_clave_ = ": ";
        }
        // A negative indent counts as 0: still one item per line, but with no leading spaces.
        if (op.indent) paso_ = std::string(static_cast<std::size_t>(std::max(0, *op.indent)), ' ');
    }

    void valor(const Valor& v, int nivel) {
        switch (v.tipo()) {
            case Valor::Tipo::nulo: out_.append("null"); break;
            case Valor::Tipo::booleano: out_.append(v.como_bool() ? "true" : "false"); break;
            case Valor::Tipo::entero: {
                char b[24];
                // The longest 64-bit integer, -9223372036854775808, takes 20 characters. to_chars
                // writes no terminator, so the end comes from r.ptr.
                auto r = std::to_chars(b, b + sizeof b, std::get<std::int64_t>(v.dato()));
                out_.append(b, r.ptr);
                break;
            }
            case Valor::Tipo::real: real(std::get<double>(v.dato())); break;
            case Valor::Tipo::texto: texto(std::get<std::string>(v.dato())); break;
            case Valor::Tipo::lista: lista(v, nivel); break;
            case Valor::Tipo::mapa: mapa(v, nivel); break;
        }
        // This also runs for nested values, so the buffer may be emptied while a container is half
        // written. Don't keep a position in out_ across a call to valor.
        if (flujo_ && out_.size() >= BLOQUE) vaciar();
    }

    void vaciar() {
        // Without a stream the string is the caller's result and must not be cleared.
        if (!flujo_) return;
        flujo_->write(out_.data(), static_cast<std::streamsize>(out_.size()));
        out_.clear();
    }

private:
    void real(double d) {
        // Non-finite numbers are never written: standard JSON readers (the front end) refuse NaN.
        if (!std::isfinite(d)) {
            out_.append("null");
            return;
        }
        detail::escribir_real(out_, d);
    }

    void texto(std::string_view s) {
        out_.push_back('"');
        std::size_t i = 0, n = s.size();
        while (i < n) {
            // Copy runs that need no escape at once.
            std::size_t j = i;
            if (op_.ensure_ascii) {
                while (j < n) {
                    unsigned char c = static_cast<unsigned char>(s[j]);
                    if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') break;
                    ++j;
                }
            } else {
                while (j < n) {
                    unsigned char c = static_cast<unsigned char>(s[j]);
                    if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
                    ++j;
                }
            }
            out_.append(s.data() + i, j - i);
            i = j;
            if (i >= n) break;
            unsigned char c = static_cast<unsigned char>(s[i]);
            if (c < 0x80) {
                escape_ascii(c);
                ++i;
                continue;
            }
            std::size_t antes = i;
            char32_t cp;
            if (!detail::utf8_siguiente(s, i, cp)) {
                // A byte that is not UTF-8 (a Linux file name): its escaped surrogate in either layout, which the
                // reader turns back into the byte. Written as itself it would make a file no JSON reader accepts.
                u_escape(0xDC00u | c);
                // Only the one bad byte is consumed, so decoding resumes at the next byte and a
                // valid character there survives.
                i = antes + 1;
                continue;
            }
            if (!op_.ensure_ascii) {
                out_.append(s.data() + antes, i - antes);
            } else if (cp < 0x10000) {
                u_escape(static_cast<unsigned>(cp));
            } else {
                unsigned v = static_cast<unsigned>(cp) - 0x10000;
                u_escape(0xD800 | (v >> 10));
                u_escape(0xDC00 | (v & 0x3FF));
            }
        }
        out_.push_back('"');
    }

    void escape_ascii(unsigned char c) {
        switch (c) {
            case '"': out_.append("\\\""); break;
            case '\\': out_.append("\\\\"); break;
            case '\b': out_.append("\\b"); break;
            case '\f': out_.append("\\f"); break;
            case '\n': out_.append("\\n"); break;
            case '\r': out_.append("\\r"); break;
            case '\t': out_.append("\\t"); break;
            default: u_escape(c);
        }
    }

    // Writes the low 16 bits as four lowercase hex digits; anything larger must be split by the
    // caller first.
    void u_escape(unsigned v) {
        char b[6] = {'\\', 'u', HEX[(v >> 12) & 0xF], HEX[(v >> 8) & 0xF], HEX[(v >> 4) & 0xF], HEX[v & 0xF]};
        out_.append(b, 6);
    }

    void abrir(const Valor& v) {
        const void* id = v.identidad();
        // Only the containers on the current path are listed, so one that appears twice as a
        // sibling passes and only one nested inside itself throws. By then, earlier text may
        // already be in the output or the stream.
        if (std::find(abiertos_.begin(), abiertos_.end(), id) != abiertos_.end())
            throw std::invalid_argument("Circular reference detected");
        abiertos_.push_back(id);
    }

    void salto(int nivel) {
        out_.push_back('\n');
        for (int k = 0; k < nivel; ++k) out_.append(paso_);
    }

    void lista(const Valor& v, int nivel) {
        const Lista& l = v.como_lista();
        // An empty list stays on one line even with indentation, and returning before abrir leaves
        // the stack with nothing to pop.
        if (l.empty()) {
            out_.append("[]");
            return;
        }
        abrir(v);
        out_.push_back('[');
        bool primero = true;
        for (const auto& x : l) {
            if (!primero) out_.append(sep_item_);
            primero = false;
            if (op_.indent) salto(nivel + 1);
            valor(x, nivel + 1);
        }
        // The closing bracket lines up with the line that opened the list: with indent 2, [1] at
        // level 0 puts 1 after two spaces and the bracket at column 0.
        if (op_.indent) salto(nivel);
        out_.push_back(']');
        abiertos_.pop_back();
    }

    void mapa(const Valor& v, int nivel) {
        const Mapa& m = v.como_mapa();
        if (m.empty()) {
            out_.append("{}");
            return;
        }
        abrir(v);
        out_.push_back('{');
        auto entrada = [&](const Mapa::Entrada& e, bool primero) {
            if (!primero) out_.append(sep_item_);
            if (op_.indent) salto(nivel + 1);
            texto(e.first);
            out_.append(sep_clave_);
            valor(e.second, nivel + 1);
        };
        if (op_.sort_keys) {
            // Sorts pointers, so neither the map's own order nor its entries are touched or
            // copied.
            std::vector<const Mapa::Entrada*> orden;
            orden.reserve(m.size());
            for (const auto& e : m) orden.push_back(&e);
            // Byte order of UTF-8 is code point order.
            std::sort(orden.begin(), orden.end(), [](auto* a, auto* b) { return a->first < b->first; });
            bool primero = true;
            for (auto* e : orden) {
                entrada(*e, primero);
                primero = false;
            }
        } else {
            bool primero = true;
            for (const auto& e : m) {
                entrada(e, primero);
                primero = false;
            }
        }
        if (op_.indent) salto(nivel);
        out_.push_back('}');
        abiertos_.pop_back();
    }

    std::string& out_;
    std::ostream* flujo_;
    const OpcionesJson& op_;
    std::string sep_item_, sep_clave_, paso_;
    std::vector<const void*> abiertos_;
};

}  // namespace

void json_texto(std::string& salida, const Valor& v, const OpcionesJson& opciones) {
    // Appends after whatever salida already holds.
    Escritor e(salida, nullptr, opciones);
    e.valor(v, 0);
}

std::string json_texto(const Valor& v, const OpcionesJson& opciones) {
    std::string s;
    json_texto(s, v, opciones);
    return s;
}

void json_escribir(std::ostream& salida, const Valor& v, const OpcionesJson& opciones) {
    std::string buf;
    buf.reserve(BLOQUE * 2);
    Escritor e(buf, &salida, opciones);
    e.valor(v, 0);
    // Sends what is left below the block size; without it a short document would never reach the
    // stream.
    e.vaciar();
}

}  // namespace vion::herramientas
