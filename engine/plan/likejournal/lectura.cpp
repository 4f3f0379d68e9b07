// Inflating, decoding and parsing editor project files, and the small element-tree helpers both readers share.
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/plataforma.h"
#include "plan/likejournal.h"
#include "plan/likejournal/interno.h"

namespace vion::likejournal {

namespace fs = std::filesystem;

namespace {

class Descriptor {
public:
    explicit Descriptor(const fs::path& ruta) : fd_(plataforma::abrir_registro(ruta)) {}
    ~Descriptor() { ::close(fd_); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

class Inflador {
public:
    Inflador() {
        std::memset(&z_, 0, sizeof z_);
        // 16 + window bits: gzip framing only.
        if (inflateInit2(&z_, 16 + MAX_WBITS) != Z_OK) throw std::bad_alloc();
    }
    ~Inflador() { inflateEnd(&z_); }
    Inflador(const Inflador&) = delete;
    Inflador& operator=(const Inflador&) = delete;
    z_stream& z() { return z_; }

private:
    z_stream z_;
};

}  // namespace

void inflar(const fs::path& archivo, std::size_t tope, const std::function<bool(std::string_view)>& trozo) {
    Descriptor f(archivo);
    Inflador inf;
    z_stream& z = inf.z();
    std::vector<unsigned char> entrada(std::size_t{1} << 20);
    std::vector<unsigned char> salida(std::size_t{1} << 18);
    std::size_t total = 0;
    bool en_miembro = true;   // the next input byte belongs to a member (not padding)
    bool empezado = false;    // the current member has received input
    for (;;) {
        ssize_t n;
        do {
            n = ::read(f.fd(), entrada.data(), entrada.size());
        } while (n < 0 && errno == EINTR);
        if (n < 0) throw std::system_error(errno, std::generic_category(), "no se pudo leer " + archivo.string());
        if (n == 0) break;
        z.next_in = entrada.data();
        z.avail_in = static_cast<uInt>(n);
        while (z.avail_in > 0) {
            if (!en_miembro) {
                // After a member: zero padding, then nothing or another member.
                while (z.avail_in > 0 && *z.next_in == 0) {
                    ++z.next_in;
                    --z.avail_in;
                }
                if (z.avail_in == 0) break;
                inflateReset(&z);
                en_miembro = true;
                empezado = false;
            }
            empezado = true;
            z.next_out = salida.data();
            z.avail_out = static_cast<uInt>(salida.size());
            const int r = inflate(&z, Z_NO_FLUSH);
            const std::size_t hecho = salida.size() - z.avail_out;
            if (r != Z_OK && r != Z_STREAM_END && !(r == Z_BUF_ERROR && hecho == 0))
                throw std::runtime_error(archivo.string() + ": no es un archivo gzip válido (" +
                                         (z.msg ? z.msg : "zlib " + std::to_string(r)) + ")");
            total += hecho;
            if (total > tope)
                throw Excedido(archivo.string() + ": descomprimido pasa de " + std::to_string(tope >> 20) +
                               " MiB; no se lee");
            if (hecho > 0 && !trozo(std::string_view(reinterpret_cast<const char*>(salida.data()), hecho))) return;
            if (r == Z_STREAM_END) en_miembro = false;
        }
    }
    if (en_miembro && empezado)
        throw std::runtime_error(archivo.string() + ": el archivo gzip termina antes de tiempo");
}

std::string inflar_todo(const fs::path& archivo, std::size_t tope) {
    std::string out;
    std::error_code ec;
    const auto tam = fs::file_size(archivo, ec);
    // Project XML inflates about tenfold; reserving avoids most of the regrowth.
    if (!ec) out.reserve(static_cast<std::size_t>(std::min<std::uintmax_t>(tam * 10, tope)));
    inflar(archivo, tope, [&](std::string_view t) {
        out.append(t);
        return true;
    });
    return out;
}

IndiceObjetos indexar(pugi::xml_node raiz, const char* buscado, std::vector<pugi::xml_node>* elementos,
                      std::size_t previstos) {
    IndiceObjetos idx;
    idx.reserve(previstos);
    por_nombre(raiz, nullptr, [&](pugi::xml_node n) {
        const char* nombre = n.name();
        if (buscado && nombre[0] == buscado[0] && std::strcmp(nombre, buscado) == 0) elementos->push_back(n);
        for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
            if (std::strcmp(a.name(), "ObjectID") == 0) {
                if (*a.value()) idx.insert_or_assign(std::string_view(a.value()), n);
                break;
            }
    });
    return idx;
}

std::unique_ptr<Documento> leer_documento(const fs::path& prproj, const char* buscado, std::size_t tope) {
    auto d = std::make_unique<Documento>();
    d->texto = inflar_todo(prproj, tope);
    if (!plataforma::es_utf8(d->texto)) d->texto = plataforma::utf8_con_reemplazo(d->texto);
    const pugi::xml_parse_result r =
        d->doc.load_buffer_inplace(d->texto.data(), d->texto.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!r)
        throw std::runtime_error(prproj.string() + ": el XML no se puede leer (" + r.description() + ", byte " +
                                 std::to_string(r.offset) + ")");
    if (!d->doc.document_element())
        throw std::runtime_error(prproj.string() + ": el XML no tiene elemento raíz");
    // About one object per 400 bytes of project text: reserving spares the index most of its rehashing.
    d->objetos = indexar(d->doc, buscado, &d->elementos, d->texto.size() / 400 + 64);
    return d;
}

std::string texto_de(pugi::xml_node n) {
    std::string t;
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_element) break;
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) t += c.value();
    }
    return t;
}

pugi::xml_node primero_dentro(pugi::xml_node n, const char* nombre) {
    pugi::xml_node hallado;
    if (!n) return hallado;
    for (pugi::xml_node c = n.first_child(); c;) {
        if (c.type() == pugi::node_element && std::strcmp(c.name(), nombre) == 0) return c;
        pugi::xml_node hijo = c.first_child();
        if (hijo) {
            c = hijo;
            continue;
        }
        while (c.parent() != n && !c.next_sibling()) c = c.parent();
        c = c.next_sibling();
    }
    return hallado;
}

pugi::xml_node resolver_ref(const IndiceObjetos& objetos, pugi::xml_node n) {
    if (!n) return {};
    const char* ref = n.attribute("ObjectRef").value();
    if (!*ref) return {};
    const auto it = objetos.find(std::string_view(ref));
    return it == objetos.end() ? pugi::xml_node() : it->second;
}

pugi::xml_node subclip_de(const IndiceObjetos& objetos, pugi::xml_node objeto) {
    pugi::xml_node sub;
    por_nombre(objeto, "ClipTrackItem", [&](pugi::xml_node cti) {
        const pugi::xml_node sc = cti.child("SubClip");
        if (sc && *sc.attribute("ObjectRef").value()) sub = resolver_ref(objetos, sc);
    });
    return sub;
}

}  // namespace vion::likejournal
